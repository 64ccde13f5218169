#include "platform/midi/QKMIDIManager.h"

#include "platform/foundation/JackClientOpening.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/VariantNumbers.h"
#include "platform/midi/QKMIDIPortList.h"
#include "platform/midi/SafeMidiIn.h"
#include "platform/midi/SafeMidiOut.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>
#include <vector>

const QString QKMIDIManager::kWaitingForJack =
    QStringLiteral("MIDI waits for a JACK server to start");

// The manager's endpoints, lists and JACK watch, shared with the polling
// thread, which runs on this alone: a closing that leaves the thread stuck
// in a JACK call (a server that takes connections and does not answer)
// frees none of it under the thread. The thread reaches the manager itself
// (`setupChanged`, and the inputs `receivedMIDI`) only through the
// manager's Lifetime, and once it was left it closes what it opened.
struct QKMIDIManager::State {
  State(QKMIDIManager* manager, RtMidi::Api midiApi)
      : api(midiApi), owner(manager), ownerAlive(manager->lifetime_.weak()) {}

  const RtMidi::Api api;
  QKMIDIManager* const owner;  // reached only through `ownerAlive`
  const Lifetime::Weak ownerAlive;
  QStringList ownNames;     // the virtual endpoints' names, fixed at set-up
  bool pollThread = false;  // fixed at set-up

  struct Scan {
    std::vector<QKMIDIPortList::Port> sources;
    std::vector<QKMIDIPortList::Port> dests;
    QStringList reaching;  // sources already connected to one of our ports
  };

  std::mutex setupMutex;  // scanners, known lists, rebuilds
  std::unique_ptr<SafeMidiIn> scannerIn;
  std::unique_ptr<SafeMidiOut> scannerOut;
  QStringList knownSources;  // raw names at the last rebuild
  QStringList knownDests;
  QStringList knownReaching;

  mutable std::mutex nodesMutex;  // a leaf
  NodeList sources;               // under nodesMutex
  NodeList destinations;          // under nodesMutex
  std::shared_ptr<QKMIDINode> virtualSource;
  std::shared_ptr<QKMIDINode> virtualDest;

  mutable std::mutex enableMutex;
  QHash<QString, bool> enableStates;

  std::unique_ptr<QKJackWatch> jackWatch;              // JACK only
  std::unique_ptr<QKAlsaConnections> alsaConnections;  // ALSA only
  std::atomic<bool> active{false};         // endpoints made (JACK: the server was there)
  std::atomic<bool> endpointsOpen{false};  // and all of them open
  // A source went while it was being opened: it may be back by the next
  // poll under the same name, which the lists alone would not tell.
  std::atomic<bool> reopenGone{false};
  // The polling thread's first poll connects to JACK whatever the probe says.
  std::atomic<bool> firstJackPoll{false};
  std::atomic<bool> reconcileWanted{false};
  mutable std::mutex statusMutex;
  QString status;

  // The polling thread under way, and the closing that left it.
  std::mutex quitMutex;  // a leaf
  bool polling = false;
  std::atomic<bool> left{false};

  void pollOnThread();
  void closeLeft();
  bool poll();
  void ownerSetupChanged();
  QKMIDINode::Receiver receiver() const;
  bool openScanners();
  void openEndpoints();
  void setStatus(const QString& text);
  QString statusNow() const;
  void closeEndpoints();
  bool followJackServer();
  bool connectToJack();
  void rebuildEndpointLists();
  void reconcileSources();
  void reconcileSoon();
  bool sourceEnabled(const QString& name) const;
  std::shared_ptr<QKMIDINode> makeSourceNode(const QString& name);
  void replaceNodes(NodeList& list, const NodeList& fresh, NodeList& removed);
  std::shared_ptr<QKMIDINode> findIn(const NodeList& list, const QString& name) const;
  Scan scanPorts();
  QStringList sourcesReachingUs(const std::vector<QKMIDIPortList::Port>& sourcePorts);
  static void scannerError(RtMidiError::Type type, const std::string& text, void* state);
};

QKMIDIManager::QKMIDIManager() : QKMIDIManager(Options{}) {}

QKMIDIManager::QKMIDIManager(Options options)
    : api_(options.api.value_or(QKMIDIPortList::chooseApi())),
      pollInterval_(options.pollIntervalSeconds),
      state_(std::make_shared<State>(this, api_)) {}

QKMIDIManager::~QKMIDIManager() { closeAll(); }

QString QKMIDIManager::receivingNodeName() const { return QStringLiteral("QKMIDI in"); }
QString QKMIDIManager::sendingNodeName() const { return QStringLiteral("QKMIDI out"); }

void QKMIDIManager::receivedMIDI(const QKMIDIMessageArray&, double) {}

void QKMIDIManager::receivedMIDI(const QKMIDIMessageArray& messages) {
  using namespace std::chrono;
  receivedMIDI(messages, duration<double>(steady_clock::now().time_since_epoch()).count());
}

void QKMIDIManager::generalInit() {
  if (initialised_) return;
  initialised_ = true;
  State& state = *state_;
  state.ownNames = {receivingNodeName(), sendingNodeName()};
  state.pollThread = pollInterval_ > 0;
  if (api_ == RtMidi::UNIX_JACK) {
    state.jackWatch = std::make_unique<QKJackWatch>();
    state.setStatus(kWaitingForJack);
    // With a polling thread the endpoints open there, at its first poll
    // (at once): a JACK server may keep an open waiting for seconds, and
    // the caller is the main thread.
    if (state.pollThread)
      state.firstJackPoll.store(true);
    else
      state.connectToJack();
  } else {
    state.alsaConnections = std::make_unique<QKAlsaConnections>();
    state.openEndpoints();
  }
  if (state.pollThread) {
    pollLoop_ = std::make_unique<QKThreadLoop>(
        pollInterval_, [state = state_] { state->pollOnThread(); },
        QStringLiteral("MIDI port polling"));
    pollLoop_->start();
  }
}

// On the polling thread, which holds the state: once a closing has left it,
// it makes no new poll, and closes what the poll under way opened.
void QKMIDIManager::State::pollOnThread() {
  {
    const std::lock_guard<std::mutex> lock(quitMutex);
    if (left.load()) return;
    polling = true;
  }
  const auto pollDone = [this] {
    const std::lock_guard<std::mutex> lock(quitMutex);
    polling = false;
    return left.load();
  };
  try {
    poll();
  } catch (...) {
    if (pollDone()) closeLeft();
    throw;
  }
  if (pollDone()) closeLeft();
}

void QKMIDIManager::State::closeLeft() {
  closeEndpoints();
  if (jackWatch) jackWatch->disconnect();
  Log::line(
      QStringLiteral("MIDI: the JACK server answered the port polling thread that closing "
                     "had left; its clients are closed"));
}

QKMIDINode::Receiver QKMIDIManager::State::receiver() const {
  return [alive = ownerAlive, manager = owner](const QKMIDIMessageArray& messages, double time) {
    alive.run([&] { manager->receivedMIDI(messages, time); });
  };
}

void QKMIDIManager::State::ownerSetupChanged() {
  ownerAlive.run([this] { owner->setupChanged(); });
}

bool QKMIDIManager::State::openScanners() {
  using Client = QKMIDIPortList::Client;
  std::lock_guard<std::mutex> lock(setupMutex);
  try {
    // Over JACK they list the ports in one call (QKMIDIPortList::list).
    scannerIn = std::make_unique<SafeMidiIn>(
        api, QKMIDIPortList::clientName(Client::ListSources).toStdString());
    scannerIn->setErrorCallback(&State::scannerError, this);
    scannerOut = std::make_unique<SafeMidiOut>(
        api, QKMIDIPortList::clientName(Client::ListDests).toStdString());
    scannerOut->setErrorCallback(&State::scannerError, this);
    return true;
  } catch (const std::exception& e) {
    setStatus(QStringLiteral("MIDI (%1) is not available: %2")
                  .arg(QKMIDIPortList::apiName(api), QString::fromUtf8(e.what())));
    scannerIn.reset();
    scannerOut.reset();
    return false;
  }
}

void QKMIDIManager::State::openEndpoints() {
  // Without the API (no sequencer device, say) there is nothing to open:
  // the endpoints stay closed and the status says why.
  if (!openScanners()) {
    Log::limited(QStringLiteral("midi-unavailable"), QStringLiteral("\t\terr: ") + statusNow(),
                 60.0);
    return;
  }
  if (left.load()) return;  // closed by the thread that closing left
  auto source = QKMIDINode::createVirtualSource(api, ownNames.at(0), receiver());
  auto dest = QKMIDINode::createVirtualDestination(api, ownNames.at(1));
  QStringList failures;
  for (const auto& node : {source, dest}) {
    if (!node->open())
      failures << QStringLiteral("couldn't create the MIDI endpoint \"%1\": %2")
                      .arg(node->name(), node->lastError());
  }
  for (const QString& failure : failures) Log::line(QStringLiteral("\t\terr: ") + failure);
  setStatus(failures.join(QStringLiteral("; ")));
  std::atomic_store(&virtualSource, source);
  std::atomic_store(&virtualDest, dest);
  active.store(true);
  endpointsOpen.store(failures.isEmpty());
  rebuildEndpointLists();
  reconcileSources();
}

void QKMIDIManager::State::closeEndpoints() {
  active.store(false);
  endpointsOpen.store(false);
  NodeList nodes;
  {
    const std::lock_guard<std::mutex> lock(nodesMutex);
    nodes = std::exchange(sources, {});
    nodes.insert(nodes.end(), destinations.begin(), destinations.end());
    destinations.clear();
  }
  nodes.push_back(std::atomic_exchange(&virtualSource, std::shared_ptr<QKMIDINode>()));
  nodes.push_back(std::atomic_exchange(&virtualDest, std::shared_ptr<QKMIDINode>()));
  for (const auto& node : nodes)
    if (node) node->close();
  std::lock_guard<std::mutex> lock(setupMutex);
  // Over JACK the scanners' clients are ZAPH's own, closed through
  // JackClientClosing as they go (never waited for long); over ALSA the
  // close is local.
  scannerIn.reset();
  scannerOut.reset();
  knownSources.clear();
  knownDests.clear();
  knownReaching.clear();
}

void QKMIDIManager::closeAll() {
  if (left_) return;  // the left polling thread closes the endpoints
  const bool pollEnded = !pollLoop_ || pollLoop_->stopWithin(kQuitWaitSeconds);
  bool stillPolling = false;
  if (!pollEnded) {
    const std::lock_guard<std::mutex> lock(state_->quitMutex);
    state_->left.store(true);
    stillPolling = state_->polling;
  }
  // Nothing reaches this object any more: no set-up change, no input.
  lifetime_.end();
  const QStringList opening = JackClientOpening::openingNow();
  if (stillPolling) {
    left_ = true;
    Log::line(QStringLiteral("\t\terr: the JACK server has not answered the MIDI port polling "
                             "thread in %1 s (%2): the thread is left, and closes MIDI's clients "
                             "once the server answers")
                  .arg(QString::number(kQuitWaitSeconds),
                       opening.isEmpty() ? QStringLiteral("a JACK call")
                                         : QStringLiteral("opening the client \"%1\"")
                                               .arg(opening.join(QStringLiteral("\", \"")))));
    return;
  }
  state_->closeEndpoints();
  if (state_->jackWatch) state_->jackWatch->disconnect();
  // Nothing waits for an open a server keeps waiting (a destination's is on
  // a thread of its own): it is left, named.
  for (const QString& name : opening)
    Log::limited(QStringLiteral("jack-left-opening-") + name,
                 QStringLiteral("\t\terr: the JACK server has not answered the opening of the "
                                "client \"%1\": it is left to its thread")
                     .arg(name),
                 60.0);
}

bool QKMIDIManager::State::connectToJack() {
  if (!jackWatch->connect()) {
    Log::line("\t\terr: MIDI: no JACK server is running; MIDI starts when one does");
    return false;
  }
  if (left.load()) return false;  // closed by the thread that closing left
  openEndpoints();
  if (active.load()) Log::line("MIDI: the JACK server is running; MIDI endpoints open");
  return active.load();
}

bool QKMIDIManager::State::followJackServer() {
  if (!jackWatch) return false;
  if (active.load() && !jackWatch->alive()) {
    Log::line("\t\terr: MIDI: the JACK server went away; MIDI starts again when it is back");
    // Every client of the dead server is closed before any new open
    // (JackClientOpening): the watch's first, then the endpoints' and the
    // scanners'.
    jackWatch->disconnect();
    closeEndpoints();
    setStatus(kWaitingForJack);
    return true;
  }
  if (!active.load() && firstJackPoll.exchange(false)) return connectToJack();
  if (!active.load() && jackWatch->connectWhenWorthIt()) {
    if (left.load()) return false;
    openEndpoints();
    if (active.load()) Log::line("MIDI: the JACK server is running; MIDI endpoints open");
    return active.load();
  }
  return false;
}

void QKMIDIManager::setupChanged() {
  state_->rebuildEndpointLists();
  state_->reconcileSoon();
}

void QKMIDIManager::State::rebuildEndpointLists() {
  std::vector<std::shared_ptr<QKMIDINode>> removed;
  {
    std::lock_guard<std::mutex> lock(setupMutex);
    const Scan scan = scanPorts();
    knownSources = QKMIDIPortList::rawNames(scan.sources);
    knownDests = QKMIDIPortList::rawNames(scan.dests);
    knownReaching = scan.reaching;

    std::vector<std::shared_ptr<QKMIDINode>> fresh;
    for (const auto& port : scan.sources) {
      auto node = findIn(sources, port.name);
      if (node && !node->openedPortRawName().isEmpty() && node->openedPortRawName() != port.raw)
        removed.push_back(std::exchange(node, nullptr));  // plugged in again: a fresh node
      if (!node) node = makeSourceNode(port.name);
      node->setReachesUsOtherwise(scan.reaching.contains(port.name));
      fresh.push_back(node);
    }
    std::vector<std::shared_ptr<QKMIDINode>> dests;
    for (const auto& port : scan.dests) {
      auto node = findIn(destinations, port.name);
      if (node && !node->openedPortRawName().isEmpty() && node->openedPortRawName() != port.raw)
        removed.push_back(std::exchange(node, nullptr));
      dests.push_back(node ? node : QKMIDINode::createDestination(api, port.name));
    }
    replaceNodes(sources, fresh, removed);
    replaceNodes(destinations, dests, removed);
  }
  for (const auto& node : removed) node->close();
}

void QKMIDIManager::State::replaceNodes(NodeList& list, const NodeList& fresh, NodeList& removed) {
  const std::lock_guard<std::mutex> lock(nodesMutex);
  for (const auto& old : list)
    if (std::find(fresh.begin(), fresh.end(), old) == fresh.end()) removed.push_back(old);
  list = fresh;
}

QKMIDIManager::NodeList QKMIDIManager::sources() const {
  const std::lock_guard<std::mutex> lock(state_->nodesMutex);
  return state_->sources;
}

QKMIDIManager::NodeList QKMIDIManager::destinations() const {
  const std::lock_guard<std::mutex> lock(state_->nodesMutex);
  return state_->destinations;
}

std::shared_ptr<QKMIDINode> QKMIDIManager::virtualSource() const {
  return std::atomic_load(&state_->virtualSource);
}

std::shared_ptr<QKMIDINode> QKMIDIManager::virtualDest() const {
  return std::atomic_load(&state_->virtualDest);
}

bool QKMIDIManager::endpointsOpen() const { return state_->endpointsOpen.load(); }

std::shared_ptr<QKMIDINode> QKMIDIManager::State::makeSourceNode(const QString& name) {
  auto node = QKMIDINode::createSource(api, name, receiver());
  if (const auto receiving = std::atomic_load(&virtualSource))
    node->setYieldTo(receiving->fullPortName());
  std::lock_guard<std::mutex> lock(enableMutex);
  node->setEnabled(enableStates.value(name, true));
  enableStates.insert(name, node->enabled());
  return node;
}

void QKMIDIManager::State::reconcileSources() {
  reconcileWanted.store(false);
  NodeList nodes;
  {
    const std::lock_guard<std::mutex> lock(nodesMutex);
    nodes = sources;
  }
  for (const auto& node : nodes) {
    if (left.load()) return;  // closed by the thread that closing left
    const bool wanted = node->enabled() && !node->reachesUsOtherwise();
    if (wanted && !node->isOpen()) {
      QKMIDINode::OpenFailure failure;
      if (node->open(ownNames, &failure)) continue;
      if (failure.sourceGone) {
        Log::limited(QStringLiteral("midi-gone-") + node->name(),
                     QStringLiteral("MIDI: the source \"%1\" went before it could be opened; "
                                    "it is tried again at the next poll")
                         .arg(node->name()),
                     60.0);
        reopenGone.store(true);
      } else
        Log::line(QStringLiteral("\t\terr: couldn't open the MIDI source \"%1\": %2")
                      .arg(node->name(), failure.error));
    } else if (!wanted && node->isOpen()) {
      node->close();
    }
  }
}

bool QKMIDIManager::pollPortsNow() { return state_->poll(); }

// The set-up change reaches the manager (a subclass's `setupChanged`)
// through its Lifetime, and the sources' opens come after it, outside that
// call: a closing waits for a call under way, never for an open.
bool QKMIDIManager::State::poll() {
  bool changed = followJackServer() || (active.load() && reopenGone.exchange(false));
  if (!changed && active.load()) {
    std::lock_guard<std::mutex> lock(setupMutex);
    const Scan scan = scanPorts();
    changed = QKMIDIPortList::rawNames(scan.sources) != knownSources ||
              QKMIDIPortList::rawNames(scan.dests) != knownDests || scan.reaching != knownReaching;
  }
  if (changed) {
    ownerSetupChanged();
    reconcileSources();
  } else if (reconcileWanted.load()) {
    reconcileSources();
  }
  return changed;
}

QKMIDIManager::State::Scan QKMIDIManager::State::scanPorts() {
  Scan scan;
  try {
    if (scannerIn) scan.sources = QKMIDIPortList::list(scannerIn->api(), ownNames);
    if (scannerOut) scan.dests = QKMIDIPortList::list(scannerOut->api(), ownNames);
    scan.reaching = sourcesReachingUs(scan.sources);
  } catch (const std::exception& e) {
    Log::limited(QStringLiteral("midi-scan"),
                 QStringLiteral("\t\terr: couldn't list the MIDI ports: %1")
                     .arg(QString::fromUtf8(e.what())),
                 60.0);
  }
  return scan;
}

// Sources already connected to a port of ours other than the one their own
// node makes. Over JACK the receiving endpoint does not count: the node's
// own port yields to it in every process cycle in which the source reaches
// both, so it stays connected, and a source moved off the endpoint is heard
// from the next cycle on (let go, it was connected again only at the next
// poll, and what the source sent meanwhile was lost).
QStringList QKMIDIManager::State::sourcesReachingUs(
    const std::vector<QKMIDIPortList::Port>& sourcePorts) {
  QStringList reaching;
  const auto receiving = std::atomic_load(&virtualSource);
  const QString yieldedTo = jackWatch && receiving ? receiving->fullPortName() : QString();
  for (const auto& port : sourcePorts) {
    const QString ownConnection =
        QKMIDIPortList::clientName(QKMIDIPortList::Client::Source, port.name);
    const QStringList peers = jackWatch         ? jackWatch->connections(port.bytes)
                              : alsaConnections ? alsaConnections->connections(port.raw)
                                                : QStringList();
    for (const QString& peer : peers) {
      if (!yieldedTo.isEmpty() && peer == yieldedTo) continue;
      if (QKMIDIPortList::isOwnPort(QKMIDIPortList::stableName(peer), ownNames) &&
          !QKMIDIPortList::belongsTo(peer, ownConnection)) {
        reaching << port.name;
        break;
      }
    }
  }
  return reaching;
}

QString QKMIDIManager::status() const { return state_->statusNow(); }

QString QKMIDIManager::State::statusNow() const {
  std::lock_guard<std::mutex> lock(statusMutex);
  return status;
}

void QKMIDIManager::State::setStatus(const QString& text) {
  std::lock_guard<std::mutex> lock(statusMutex);
  status = text;
}

void QKMIDIManager::State::scannerError(RtMidiError::Type, const std::string& text, void*) {
  // A missing JACK server is reported on every listing: once a minute is enough.
  Log::limited(QStringLiteral("midi-scan"),
               QStringLiteral("\t\terr: MIDI: %1").arg(QString::fromStdString(text)), 60.0);
}

std::shared_ptr<QKMIDINode> QKMIDIManager::State::findIn(const NodeList& list,
                                                         const QString& name) const {
  const std::lock_guard<std::mutex> lock(nodesMutex);
  for (const auto& node : list)
    if (node->name() == name) return node;
  return nullptr;
}

std::shared_ptr<QKMIDINode> QKMIDIManager::findSourceNodeNamed(const QString& name) {
  return state_->findIn(state_->sources, name);
}

std::shared_ptr<QKMIDINode> QKMIDIManager::findDestNodeNamed(const QString& name) {
  return state_->findIn(state_->destinations, name);
}

bool QKMIDIManager::sourceEnabled(const QString& name) const { return state_->sourceEnabled(name); }

bool QKMIDIManager::State::sourceEnabled(const QString& name) const {
  std::lock_guard<std::mutex> lock(enableMutex);
  return enableStates.value(name, true);
}

void QKMIDIManager::setSourceEnabled(const QString& name, bool enabled) {
  {
    std::lock_guard<std::mutex> lock(state_->enableMutex);
    state_->enableStates.insert(name, enabled);
  }
  if (auto node = findSourceNodeNamed(name)) node->setEnabled(enabled);
  state_->reconcileSoon();
}

// Over JACK with a polling thread, the sources' opens and closes wait for
// its next poll (a JACK call never runs on the caller's thread, the main
// thread); otherwise they are made at once.
void QKMIDIManager::State::reconcileSoon() {
  if (jackWatch && pollThread)
    reconcileWanted.store(true);
  else
    reconcileSources();
}

QVariantMap QKMIDIManager::createSnapshot() const {
  QVariantMap states;
  {
    std::lock_guard<std::mutex> lock(state_->enableMutex);
    for (auto it = state_->enableStates.cbegin(); it != state_->enableStates.cend(); ++it)
      states.insert(it.key(), it.value());
  }
  return {{QStringLiteral("src"), states}};
}

void QKMIDIManager::loadSnapshot(const QVariantMap& snapshot) {
  const QVariant src = snapshot.value(QStringLiteral("src"));
  if (src.typeId() != QMetaType::QVariantMap) return;
  const QVariantMap states = src.toMap();
  {
    std::lock_guard<std::mutex> lock(state_->enableMutex);
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
      // A mistyped entry is skipped: the source keeps its state.
      if (VariantNumbers::isNumber(it.value(), true))
        state_->enableStates.insert(it.key(), it.value().toBool());
    }
  }
  for (const auto& node : sources()) node->setEnabled(sourceEnabled(node->name()));
  state_->reconcileSoon();
}
