#include "platform/foundation/JackClientOpening.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

#include <jack/thread.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// What the new thread is to run, on its creator's stack: the thread copies
// it out before it says it runs, and touches it no more.
struct Start {
  void* (*function)(void*);
  void* argument;
  std::atomic<bool> running{false};
};

void* runStarted(void* start) {
  auto* handed = static_cast<Start*>(start);
  void* (*function)(void*) = handed->function;
  void* argument = handed->argument;
  handed->running.store(true, std::memory_order_release);
  return function(argument);
}

// One client of ours, from its open to its close.
struct Record {
  QString name;
  JackClientOpening::ShutDownFlag shutDown;
  bool serverShutDown = false;  // under the registry's mutex
  bool leftAlone = false;       // an open was under way as the server shut down
};

// The clients open now and those of a server that shut down that are still
// to be closed. Its mutex is held for bookkeeping only, never across a call
// into libjack. Never destroyed: libjack's threads may call in at exit.
struct Registry {
  std::mutex mutex;
  std::condition_variable closed;
  // Keyed by the address libjack gave: a client's record stays until its
  // owner has let it go, so libjack never hands a new client an address
  // still on record (but see `open`).
  std::unordered_map<jack_client_t*, std::shared_ptr<Record>> clients;
  // Clients of a server that shut down that their owners have not let go
  // yet, left alone or not: libjack may free a client left alone at the
  // next open and give its address to that open's client.
  int awaitingClose = 0;
  // Opens and closes take turns: a close of ours never runs in libjack
  // while an open does (libjack's own lock already makes them wait for each
  // other there), so no open under way can free a client a close has
  // already chosen to close.
  int opensUnderWay = 0;
  int closesUnderWay = 0;
  // Clients refused at their open, closed by the registry itself (see
  // `open`); until then a shutdown counts them as any.
  std::vector<std::shared_ptr<Record>> strays;
  // Counts the server shutdowns noted: an open during which one was noted
  // may have joined the dying server after its notices went out.
  unsigned shutDowns = 0;
  std::unordered_multiset<std::string>* opening = new std::unordered_multiset<std::string>;
};

Registry& registry() {
  static Registry* registry = new Registry;
  return *registry;
}

std::atomic<bool> offMainThread{false};
std::atomic<int> mainThreadCallCount{0};

void noteMainThread(const char* what, const QString& name) {
  if (!offMainThread.load() || !MainThread::isMainThread()) return;
  mainThreadCallCount.fetch_add(1);
  Log::limited(QStringLiteral("jack-main-thread"),
               QStringLiteral("\t\terr: JACK: the client \"%1\" was %2 on the main thread")
                   .arg(name, QString::fromLatin1(what)),
               10.0);
}

// libjack's thread, as a client's server shuts down: notes the end for
// every client of ours (all are of the one server JACK_DEFAULT_SERVER
// names, and the others' callbacks may come later, or only after an open
// has freed them) and tells each owner, who closes the client on a thread
// of its own.
void serverShutDown(void*) {
  Registry& all = registry();
  std::vector<JackClientOpening::ShutDownFlag> owners;
  {
    std::lock_guard lock(all.mutex);
    ++all.shutDowns;
    const auto note = [&](Record& record) {
      if (record.serverShutDown) return;
      record.serverShutDown = true;
      // An open under way may be the one at which libjack frees it.
      record.leftAlone = all.opensUnderWay > 0;
      ++all.awaitingClose;
      owners.push_back(record.shutDown);
    };
    for (auto& [client, record] : all.clients) note(*record);
    for (auto& record : all.strays) note(*record);
  }
  all.closed.notify_all();
  for (const auto& owner : owners)
    if (owner) owner->store(true);
}

std::string serverName() {
  std::lock_guard lock(JackClientOpening::environmentMutex());
  const char* variable = std::getenv("JACK_DEFAULT_SERVER");
  return variable && *variable ? variable : "default";
}

// Closes `client`, whose record is `record` (none for a client not on
// record). Whether libjack may still hold the client is settled once no
// open is under way, and no open starts until the close has returned.
bool closeRecorded(jack_client_t* client, const std::shared_ptr<Record>& record) {
  Registry& all = registry();
  bool leftAlone = false;
  {
    std::unique_lock lock(all.mutex);
    ++all.closesUnderWay;
    all.closed.wait(lock, [&] { return all.opensUnderWay == 0; });
    leftAlone = record && record->leftAlone;
  }
  if (!leftAlone) jack_client_close(client);
  {
    std::lock_guard lock(all.mutex);
    --all.closesUnderWay;
    if (record && record->serverShutDown) --all.awaitingClose;
    // Only its own record: libjack may have given the address to a client
    // opened since.
    const auto found = all.clients.find(client);
    if (found != all.clients.end() && found->second == record) all.clients.erase(found);
    std::erase(all.strays, record);
  }
  all.closed.notify_all();
  return !leftAlone;
}

}  // namespace

jack_client_t* JackClientOpening::open(const char* name, jack_status_t* status,
                                       const ShutDownFlag& shutDown) {
  const QString named = QString::fromUtf8(name);
  noteMainThread("opened", named);
  prepareLibjack();
  Registry& all = registry();
  bool mayOpen = false;
  unsigned shutDownsBefore = 0;
  {
    // The wait and the count of opens under way in one hold of the mutex:
    // a server that shuts down once the wait is over finds this open under
    // way and leaves its clients to libjack.
    std::unique_lock lock(all.mutex);
    mayOpen = all.closed.wait_for(lock, std::chrono::duration<double>(kWaitForClosesSeconds), [&] {
      return all.awaitingClose == 0 && all.closesUnderWay == 0;
    });
    // A close of a running server's client that a slow server keeps past the
    // wait holds the open no longer: only a client of a server that shut
    // down can be freed by an open.
    if (!mayOpen && all.awaitingClose == 0) mayOpen = true;
    if (mayOpen) {
      shutDownsBefore = all.shutDowns;
      ++all.opensUnderWay;
      all.opening->insert(name);
    }
  }
  if (!mayOpen) {
    Log::limited(QStringLiteral("jack-open-waits"),
                 QStringLiteral("\t\terr: JACK: \"%1\" is not opened yet: a client of a server "
                                "that shut down is still to be closed")
                     .arg(named),
                 10.0);
    if (status) *status = JackFailure;
    return nullptr;
  }
  const std::string server = serverName();
  jack_status_t opened{};
  jack_client_t* client = jack_client_open(name, jack_options_t(JackNoStartServer | JackServerName),
                                           &opened, server.c_str());
  if (status) *status = opened;
  auto record = std::make_shared<Record>();
  record->name = named;
  record->shutDown = shutDown;
  if (client) jack_on_shutdown(client, &serverShutDown, nullptr);
  bool joinedADyingServer = false;
  bool addressOnRecord = false;
  {
    std::lock_guard lock(all.mutex);
    --all.opensUnderWay;
    all.opening->erase(all.opening->find(name));
    // An open under way as a server shut down may have freed a client left
    // alone whose owner has not let it go, and been given its address: the
    // two would be taken for one (the owner's close would close this
    // client, and this one's close would reach freed memory).
    addressOnRecord = client && all.clients.count(client) > 0;
    if (addressOnRecord) {
      record->shutDown = nullptr;  // the registry's own: nobody to tell
      all.strays.push_back(record);
    } else if (client) {
      all.clients[client] = record;
    }
    // A server that shut down during the open may have been the one it
    // joined, its notice gone out before this client's callback was set:
    // the client is taken as of that server, as the callback would have.
    if (client && all.shutDowns != shutDownsBefore) {
      joinedADyingServer = true;
      record->serverShutDown = true;
      record->leftAlone = all.opensUnderWay > 0;
      ++all.awaitingClose;
    }
  }
  all.closed.notify_all();
  if (joinedADyingServer && !addressOnRecord && shutDown) shutDown->store(true);
  if (addressOnRecord) {
    closeRecorded(client, record);
    Log::line(QStringLiteral("\t\terr: JACK: \"%1\" is not opened yet: libjack gave it the place "
                             "of a client of a server that shut down, still held")
                  .arg(named));
    if (status) *status = JackFailure;
    return nullptr;
  }
  return client;
}

bool JackClientOpening::close(jack_client_t* client) {
  if (!client) return true;
  Registry& all = registry();
  std::shared_ptr<Record> record;
  {
    std::lock_guard lock(all.mutex);
    const auto found = all.clients.find(client);
    if (found != all.clients.end()) record = found->second;
  }
  noteMainThread("closed", record ? record->name : QString());
  return closeRecorded(client, record);
}

bool JackClientOpening::waitForClosesOfShutDownClients(double seconds) {
  Registry& all = registry();
  std::unique_lock lock(all.mutex);
  return all.closed.wait_for(lock, std::chrono::duration<double>(seconds),
                             [&] { return all.awaitingClose == 0 && all.closesUnderWay == 0; });
}

QStringList JackClientOpening::openingNow() {
  Registry& all = registry();
  std::lock_guard lock(all.mutex);
  QStringList names;
  for (const std::string& name : *all.opening) names << QString::fromStdString(name);
  return names;
}

void JackClientOpening::keepOffMainThread() { offMainThread.store(true); }

int JackClientOpening::mainThreadCalls() { return mainThreadCallCount.load(); }

void JackClientOpening::prepareLibjack() {
  static std::once_flag once;
  std::call_once(once, [] { jack_set_thread_creator(&JackClientOpening::createRunningThread); });
}

// Looked for, not signalled: the new thread wakes nobody (who might take
// its place) before libjack has seen it run.
int JackClientOpening::createRunningThread(pthread_t* thread, const pthread_attr_t* attributes,
                                           void* (*function)(void*), void* argument) {
  Start start{function, argument};
  const int error = pthread_create(thread, attributes, &runStarted, &start);
  if (error != 0) return error;
  while (!start.running.load(std::memory_order_acquire))
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  return 0;
}
