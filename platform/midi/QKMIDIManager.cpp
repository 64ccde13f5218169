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

QKMIDIManager::QKMIDIManager() : QKMIDIManager(Options{}) {}

QKMIDIManager::QKMIDIManager(Options options)
    : api_(options.api.value_or(QKMIDIPortList::chooseApi())),
      pollInterval_(options.pollIntervalSeconds) {}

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
  ownNames_ = {receivingNodeName(), sendingNodeName()};
  if (api_ == RtMidi::UNIX_JACK) {
    jackWatch_ = std::make_unique<QKJackWatch>();
    setStatus(kWaitingForJack);
    // With a polling thread the endpoints open there, at its first poll
    // (at once): a JACK server may keep an open waiting for seconds, and
    // the caller is the main thread.
    if (pollInterval_ > 0)
      firstJackPoll_.store(true);
    else
      connectToJack();
  } else {
    alsaConnections_ = std::make_unique<QKAlsaConnections>();
    openEndpoints();
  }
  if (pollInterval_ > 0) {
    pollLoop_ = std::make_unique<QKThreadLoop>(
        pollInterval_, [this] { pollPortsNow(); }, QStringLiteral("MIDI port polling"));
    pollLoop_->start();
  }
}

bool QKMIDIManager::openScanners() {
  using Client = QKMIDIPortList::Client;
  std::lock_guard<std::mutex> lock(setupMutex_);
  try {
    // Over JACK they list the ports in one call (QKMIDIPortList::list).
    scannerIn_ = std::make_unique<SafeMidiIn>(
        api_, QKMIDIPortList::clientName(Client::ListSources).toStdString());
    scannerIn_->setErrorCallback(&QKMIDIManager::scannerError, this);
    scannerOut_ = std::make_unique<SafeMidiOut>(
        api_, QKMIDIPortList::clientName(Client::ListDests).toStdString());
    scannerOut_->setErrorCallback(&QKMIDIManager::scannerError, this);
    return true;
  } catch (const std::exception& e) {
    setStatus(QStringLiteral("MIDI (%1) is not available: %2")
                  .arg(QKMIDIPortList::apiName(api_), QString::fromUtf8(e.what())));
    scannerIn_.reset();
    scannerOut_.reset();
    return false;
  }
}

void QKMIDIManager::openEndpoints() {
  // Without the API (no sequencer device, say) there is nothing to open:
  // the endpoints stay closed and the status says why.
  if (!openScanners()) {
    Log::limited(QStringLiteral("midi-unavailable"), QStringLiteral("\t\terr: ") + status(), 60.0);
    return;
  }
  auto source = QKMIDINode::createVirtualSource(
      api_, ownNames_.at(0),
      [this](const QKMIDIMessageArray& messages, double time) { receivedMIDI(messages, time); });
  auto dest = QKMIDINode::createVirtualDestination(api_, ownNames_.at(1));
  QStringList failures;
  for (const auto& node : {source, dest}) {
    if (!node->open())
      failures << QStringLiteral("couldn't create the MIDI endpoint \"%1\": %2")
                      .arg(node->name(), node->lastError());
  }
  for (const QString& failure : failures) Log::line(QStringLiteral("\t\terr: ") + failure);
  setStatus(failures.join(QStringLiteral("; ")));
  std::atomic_store(&virtualSource_, source);
  std::atomic_store(&virtualDest_, dest);
  active_.store(true);
  endpointsOpen_.store(failures.isEmpty());
  rebuildEndpointLists();
}

void QKMIDIManager::closeEndpoints() {
  active_.store(false);
  endpointsOpen_.store(false);
  NodeList nodes;
  {
    const std::lock_guard<std::mutex> lock(nodesMutex_);
    nodes = std::exchange(sources_, {});
    nodes.insert(nodes.end(), destinations_.begin(), destinations_.end());
    destinations_.clear();
  }
  nodes.push_back(std::atomic_exchange(&virtualSource_, std::shared_ptr<QKMIDINode>()));
  nodes.push_back(std::atomic_exchange(&virtualDest_, std::shared_ptr<QKMIDINode>()));
  for (const auto& node : nodes)
    if (node) node->close();
  std::lock_guard<std::mutex> lock(setupMutex_);
  // Over JACK the scanners' clients are ZAPH's own, closed through
  // JackClientClosing as they go (never waited for long); over ALSA the
  // close is local.
  scannerIn_.reset();
  scannerOut_.reset();
  knownSources_.clear();
  knownDests_.clear();
  knownReaching_.clear();
}

void QKMIDIManager::closeAll() {
  if (pollLoop_) pollLoop_->stop();
  closeEndpoints();
  if (jackWatch_) jackWatch_->disconnect();
  // Nothing waits for an open a server keeps waiting (a destination's is on
  // a thread of its own): it is left, named.
  for (const QString& name : JackClientOpening::openingNow())
    Log::limited(QStringLiteral("jack-left-opening-") + name,
                 QStringLiteral("\t\terr: the JACK server has not answered the opening of the "
                                "client \"%1\": it is left to its thread")
                     .arg(name),
                 60.0);
}

bool QKMIDIManager::connectToJack() {
  if (!jackWatch_->connect()) {
    Log::line("\t\terr: MIDI: no JACK server is running; MIDI starts when one does");
    return false;
  }
  openEndpoints();
  if (active_.load()) Log::line("MIDI: the JACK server is running; MIDI endpoints open");
  return active_.load();
}

bool QKMIDIManager::followJackServer() {
  if (!jackWatch_) return false;
  if (active_.load() && !jackWatch_->alive()) {
    Log::line("\t\terr: MIDI: the JACK server went away; MIDI starts again when it is back");
    // Every client of the dead server is closed before any new open
    // (JackClientOpening): the watch's first, then the endpoints' and the
    // scanners'.
    jackWatch_->disconnect();
    closeEndpoints();
    setStatus(kWaitingForJack);
    return true;
  }
  if (!active_.load() && firstJackPoll_.exchange(false)) return connectToJack();
  if (!active_.load() && jackWatch_->connectWhenWorthIt()) {
    openEndpoints();
    if (active_.load()) Log::line("MIDI: the JACK server is running; MIDI endpoints open");
    return active_.load();
  }
  return false;
}

void QKMIDIManager::setupChanged() { rebuildEndpointLists(); }

void QKMIDIManager::rebuildEndpointLists() {
  std::vector<std::shared_ptr<QKMIDINode>> removed;
  {
    std::lock_guard<std::mutex> lock(setupMutex_);
    const Scan scan = scanPorts();
    knownSources_ = QKMIDIPortList::rawNames(scan.sources);
    knownDests_ = QKMIDIPortList::rawNames(scan.dests);
    knownReaching_ = scan.reaching;

    std::vector<std::shared_ptr<QKMIDINode>> sources;
    for (const auto& port : scan.sources) {
      auto node = findIn(sources_, port.name);
      if (node && !node->openedPortRawName().isEmpty() && node->openedPortRawName() != port.raw)
        removed.push_back(std::exchange(node, nullptr));  // plugged in again: a fresh node
      if (!node) node = makeSourceNode(port.name);
      node->setReachesUsOtherwise(scan.reaching.contains(port.name));
      sources.push_back(node);
    }
    std::vector<std::shared_ptr<QKMIDINode>> dests;
    for (const auto& port : scan.dests) {
      auto node = findIn(destinations_, port.name);
      if (node && !node->openedPortRawName().isEmpty() && node->openedPortRawName() != port.raw)
        removed.push_back(std::exchange(node, nullptr));
      dests.push_back(node ? node : QKMIDINode::createDestination(api_, port.name));
    }
    replaceNodes(sources_, sources, removed);
    replaceNodes(destinations_, dests, removed);
  }
  for (const auto& node : removed) node->close();
  reconcileSources();
}

void QKMIDIManager::replaceNodes(NodeList& list, const NodeList& fresh, NodeList& removed) {
  const std::lock_guard<std::mutex> lock(nodesMutex_);
  for (const auto& old : list)
    if (std::find(fresh.begin(), fresh.end(), old) == fresh.end()) removed.push_back(old);
  list = fresh;
}

QKMIDIManager::NodeList QKMIDIManager::sources() const {
  const std::lock_guard<std::mutex> lock(nodesMutex_);
  return sources_;
}

QKMIDIManager::NodeList QKMIDIManager::destinations() const {
  const std::lock_guard<std::mutex> lock(nodesMutex_);
  return destinations_;
}

std::shared_ptr<QKMIDINode> QKMIDIManager::makeSourceNode(const QString& name) {
  auto node = QKMIDINode::createSource(
      api_, name,
      [this](const QKMIDIMessageArray& messages, double time) { receivedMIDI(messages, time); });
  if (const auto receiving = virtualSource()) node->setYieldTo(receiving->fullPortName());
  std::lock_guard<std::mutex> lock(enableMutex_);
  node->setEnabled(enableStates_.value(name, true));
  enableStates_.insert(name, node->enabled());
  return node;
}

void QKMIDIManager::reconcileSources() {
  for (const auto& node : sources()) {
    const bool wanted = node->enabled() && !node->reachesUsOtherwise();
    if (wanted && !node->isOpen()) {
      QKMIDINode::OpenFailure failure;
      if (node->open(ownNames_, &failure)) continue;
      if (failure.sourceGone) {
        Log::limited(QStringLiteral("midi-gone-") + node->name(),
                     QStringLiteral("MIDI: the source \"%1\" went before it could be opened; "
                                    "it is tried again at the next poll")
                         .arg(node->name()),
                     60.0);
        reopenGone_.store(true);
      } else
        Log::line(QStringLiteral("\t\terr: couldn't open the MIDI source \"%1\": %2")
                      .arg(node->name(), failure.error));
    } else if (!wanted && node->isOpen()) {
      node->close();
    }
  }
}

bool QKMIDIManager::pollPortsNow() {
  bool changed = followJackServer() || (active_.load() && reopenGone_.exchange(false));
  if (!changed && active_.load()) {
    std::lock_guard<std::mutex> lock(setupMutex_);
    const Scan scan = scanPorts();
    changed = QKMIDIPortList::rawNames(scan.sources) != knownSources_ ||
              QKMIDIPortList::rawNames(scan.dests) != knownDests_ ||
              scan.reaching != knownReaching_;
  }
  if (changed)
    setupChanged();
  else if (reconcileWanted_.exchange(false))
    reconcileSources();
  return changed;
}

QKMIDIManager::Scan QKMIDIManager::scanPorts() {
  Scan scan;
  try {
    if (scannerIn_) scan.sources = QKMIDIPortList::list(scannerIn_->api(), ownNames_);
    if (scannerOut_) scan.dests = QKMIDIPortList::list(scannerOut_->api(), ownNames_);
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
QStringList QKMIDIManager::sourcesReachingUs(const std::vector<QKMIDIPortList::Port>& sources) {
  QStringList reaching;
  const auto receiving = virtualSource();
  const QString yieldedTo = jackWatch_ && receiving ? receiving->fullPortName() : QString();
  for (const auto& port : sources) {
    const QString ownConnection =
        QKMIDIPortList::clientName(QKMIDIPortList::Client::Source, port.name);
    const QStringList peers = jackWatch_         ? jackWatch_->connections(port.bytes)
                              : alsaConnections_ ? alsaConnections_->connections(port.raw)
                                                 : QStringList();
    for (const QString& peer : peers) {
      if (!yieldedTo.isEmpty() && peer == yieldedTo) continue;
      if (QKMIDIPortList::isOwnPort(QKMIDIPortList::stableName(peer), ownNames_) &&
          !QKMIDIPortList::belongsTo(peer, ownConnection)) {
        reaching << port.name;
        break;
      }
    }
  }
  return reaching;
}

QString QKMIDIManager::status() const {
  std::lock_guard<std::mutex> lock(statusMutex_);
  return status_;
}

void QKMIDIManager::setStatus(const QString& status) {
  std::lock_guard<std::mutex> lock(statusMutex_);
  status_ = status;
}

void QKMIDIManager::scannerError(RtMidiError::Type, const std::string& text, void*) {
  // A missing JACK server is reported on every listing: once a minute is enough.
  Log::limited(QStringLiteral("midi-scan"),
               QStringLiteral("\t\terr: MIDI: %1").arg(QString::fromStdString(text)), 60.0);
}

std::shared_ptr<QKMIDINode> QKMIDIManager::findIn(const NodeList& list, const QString& name) const {
  const std::lock_guard<std::mutex> lock(nodesMutex_);
  for (const auto& node : list)
    if (node->name() == name) return node;
  return nullptr;
}

std::shared_ptr<QKMIDINode> QKMIDIManager::findSourceNodeNamed(const QString& name) {
  return findIn(sources_, name);
}

std::shared_ptr<QKMIDINode> QKMIDIManager::findDestNodeNamed(const QString& name) {
  return findIn(destinations_, name);
}

bool QKMIDIManager::sourceEnabled(const QString& name) const {
  std::lock_guard<std::mutex> lock(enableMutex_);
  return enableStates_.value(name, true);
}

void QKMIDIManager::setSourceEnabled(const QString& name, bool enabled) {
  {
    std::lock_guard<std::mutex> lock(enableMutex_);
    enableStates_.insert(name, enabled);
  }
  if (auto node = findSourceNodeNamed(name)) node->setEnabled(enabled);
  reconcileSoon();
}

void QKMIDIManager::reconcileSoon() {
  if (jackWatch_ && pollLoop_)
    reconcileWanted_.store(true);
  else
    reconcileSources();
}

QVariantMap QKMIDIManager::createSnapshot() const {
  QVariantMap states;
  {
    std::lock_guard<std::mutex> lock(enableMutex_);
    for (auto it = enableStates_.cbegin(); it != enableStates_.cend(); ++it)
      states.insert(it.key(), it.value());
  }
  return {{QStringLiteral("src"), states}};
}

void QKMIDIManager::loadSnapshot(const QVariantMap& snapshot) {
  const QVariant src = snapshot.value(QStringLiteral("src"));
  if (src.typeId() != QMetaType::QVariantMap) return;
  const QVariantMap states = src.toMap();
  {
    std::lock_guard<std::mutex> lock(enableMutex_);
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
      // A mistyped entry is skipped: the source keeps its state.
      if (VariantNumbers::isNumber(it.value(), true))
        enableStates_.insert(it.key(), it.value().toBool());
    }
  }
  for (const auto& node : sources()) node->setEnabled(sourceEnabled(node->name()));
  reconcileSoon();
}
