#include "platform/foundation/JackClientOpening.h"

#include <jack/thread.h>

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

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

// libjack's own functions, under the ones this program defines.
using Open = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
using Close = int (*)(jack_client_t*);
using SetError = void (*)(JackClientOpening::MessageFunction);

// Looked up in libjack itself, wherever it stands in the process's order
// (a libjack preloaded comes before this library).
template <typename Function>
Function libjacks(const char* name) {
  static void* const libjack = ::dlopen("libjack.so.0", RTLD_LAZY | RTLD_NOLOAD);
  void* const function = libjack ? ::dlsym(libjack, name) : ::dlsym(RTLD_NEXT, name);
  return reinterpret_cast<Function>(function);
}

Open libjackOpen() {
  static const Open open = libjacks<Open>("jack_client_open");
  return open;
}

Close libjackClose() {
  static const Close close = libjacks<Close>("jack_client_close");
  return close;
}

SetError libjackSetError() {
  static const SetError set = libjacks<SetError>("jack_set_error_function");
  return set;
}

// Held over every open, and over every close with its look at the
// generation. Never taken by a libjack thread.
std::mutex& clientsMutex() {
  static std::mutex mutex;
  return mutex;
}

// What libjack says, on the opening thread, before it frees the clients of
// a server that shut down.
constexpr const char* kLettingGo = "Jack server was closed but clients are still allocated";

std::atomic<std::uint64_t> currentGeneration{0};
std::atomic<JackClientOpening::MessageFunction> errorFunction{nullptr};

void readError(const char* text) {
  if (text && std::strncmp(text, kLettingGo, std::strlen(kLettingGo)) == 0)
    currentGeneration.fetch_add(1);
  if (const JackClientOpening::MessageFunction function = errorFunction.load())
    function(text);
  else
    std::fprintf(stderr, "%s\n", text ? text : "");
}

// The arguments after `status` that `options` announces, in libjack's order.
using Extra = std::array<const char*, 4>;

jack_client_t* openLocked(const char* name, jack_options_t options, jack_status_t* status,
                          const Extra& extra, std::uint64_t* generation) {
  JackClientOpening::prepareLibjack();
  const std::lock_guard lock(clientsMutex());
  jack_client_t* client =
      libjackOpen()(name, options, status, extra[0], extra[1], extra[2], extra[3]);
  if (generation) *generation = currentGeneration.load();
  return client;
}

// The generations of the clients another library opened on this thread and
// has not closed (RtMidi closes its own where it opened it). A few places,
// the oldest given up when all are taken; nothing to destroy, so that a
// close at the thread's or the process's end still finds them.
struct Opened {
  jack_client_t* client = nullptr;
  std::uint64_t generation = 0;
};
constexpr std::size_t kOpenedPlaces = 16;
thread_local std::array<Opened, kOpenedPlaces> openedHere{};
thread_local std::size_t nextPlace = 0;

void noteOpenedHere(jack_client_t* client, std::uint64_t generation) {
  Opened* place = nullptr;
  for (Opened& opened : openedHere)
    if (opened.client == client || (!place && !opened.client)) place = &opened;
  if (!place) place = &openedHere[nextPlace++ % kOpenedPlaces];
  *place = {client, generation};
}

Opened* openedHereAs(jack_client_t* client) {
  for (Opened& opened : openedHere)
    if (opened.client == client) return &opened;
  return nullptr;
}

}  // namespace

jack_client_t* JackClientOpening::open(const char* name, jack_status_t* status,
                                       std::uint64_t* generation) {
  const std::lock_guard environment(environmentMutex());
  return openLocked(name, JackNoStartServer, status, {}, generation);
}

bool JackClientOpening::close(jack_client_t* client, std::uint64_t generation) {
  const std::lock_guard lock(clientsMutex());
  if (currentGeneration.load() != generation) return false;
  libjackClose()(client);
  return true;
}

JackClientOpening::MessageFunction JackClientOpening::setErrorFunction(MessageFunction error) {
  prepareLibjack();
  const MessageFunction before = errorFunction.exchange(error);
  // Put back should another library have set libjack's own meanwhile.
  libjackSetError()(readError);
  return before;
}

void JackClientOpening::prepareLibjack() {
  static std::once_flag once;
  std::call_once(once, [] {
    jack_set_thread_creator(&JackClientOpening::createRunningThread);
    libjackSetError()(readError);
  });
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

// libjack's functions as the whole process calls them, RtMidi and PortAudio
// too: each passes through JackClientOpening.
extern "C" {

jack_client_t* jack_client_open(const char* name, jack_options_t options, jack_status_t* status,
                                ...) {
  Extra extra{};
  std::size_t taken = 0;
  va_list arguments;
  va_start(arguments, status);
  for (const int option : {JackServerName, JackLoadName, JackLoadInit, JackSessionID})
    if (options & option) extra[taken++] = va_arg(arguments, const char*);
  va_end(arguments);
  std::uint64_t generation = 0;
  jack_client_t* client = openLocked(name, options, status, extra, &generation);
  if (client) noteOpenedHere(client, generation);
  return client;
}

int jack_client_close(jack_client_t* client) {
  Opened* here = client ? openedHereAs(client) : nullptr;
  if (!here) {
    const std::lock_guard lock(clientsMutex());
    return libjackClose()(client);
  }
  const std::uint64_t generation = here->generation;
  *here = {};
  // One libjack freed is closed already.
  JackClientOpening::close(client, generation);
  return 0;
}

void jack_set_error_function(void (*function)(const char*)) {
  JackClientOpening::setErrorFunction(function);
}

}  // extern "C"
