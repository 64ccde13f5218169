#include "platform/midi/QKMIDINode.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/ThreadName.h"
#include "platform/midi/JackMidiInApi.h"
#include "platform/midi/JackMidiOutApi.h"
#include "platform/midi/QKMIDIPortList.h"
#include "platform/midi/SafeMidiIn.h"
#include "platform/midi/SafeMidiOut.h"

#include <QScopeGuard>

#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

namespace {
double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QString kindName(QKMIDINode::Kind kind) {
  switch (kind) {
    case QKMIDINode::Kind::Source:
      return QStringLiteral("source");
    case QKMIDINode::Kind::Destination:
      return QStringLiteral("destination");
    default:
      return QStringLiteral("virtual endpoint");
  }
}
}  // namespace

QKMIDINode::QKMIDINode(Kind kind, RtMidi::Api api, QString name, Receiver receiver)
    : kind_(kind), api_(api), name_(std::move(name)), receiver_(std::move(receiver)) {}

QKMIDINode::~QKMIDINode() { close(); }

std::shared_ptr<QKMIDINode> QKMIDINode::createSource(RtMidi::Api api, const QString& name,
                                                     Receiver receiver) {
  return std::make_shared<QKMIDINode>(Kind::Source, api, name, std::move(receiver));
}

std::shared_ptr<QKMIDINode> QKMIDINode::createDestination(RtMidi::Api api, const QString& name) {
  return std::make_shared<QKMIDINode>(Kind::Destination, api, name);
}

std::shared_ptr<QKMIDINode> QKMIDINode::createVirtualSource(RtMidi::Api api, const QString& name,
                                                            Receiver receiver) {
  return std::make_shared<QKMIDINode>(Kind::VirtualSource, api, name, std::move(receiver));
}

std::shared_ptr<QKMIDINode> QKMIDINode::createVirtualDestination(RtMidi::Api api,
                                                                 const QString& name) {
  return std::make_shared<QKMIDINode>(Kind::VirtualDestination, api, name);
}

QString QKMIDINode::clientName() const {
  using Client = QKMIDIPortList::Client;
  switch (kind_) {
    case Kind::Source:
      return QKMIDIPortList::clientName(Client::Source, name_);
    case Kind::Destination:
      return QKMIDIPortList::clientName(Client::Destination, name_);
    case Kind::VirtualSource:
      return QKMIDIPortList::clientName(Client::Receiving);
    case Kind::VirtualDestination:
      break;
  }
  return QKMIDIPortList::clientName(Client::Sending);
}

bool QKMIDINode::open(const QStringList& ownPortNames, OpenFailure* failure) {
  std::lock_guard<std::mutex> lock(portMutex_);
  if (open_) return true;
  // Owners' attempts take turns under the port lock, so the flag is this
  // attempt's.
  opening_.store(true);
  const auto attempted = qScopeGuard([this] { opening_.store(false); });
  setLastError({});
  sourceGone_.store(false);
  try {
    open_ = receives() ? openInput(ownPortNames) : openOutput(ownPortNames);
    // A half-made connection (client and port, no link) would refuse the
    // next try: it goes.
    if (!open_) {
      in_.reset();
      out_.reset();
    }
  } catch (const std::exception& e) {
    // RtMidi throws from its constructors (no sequencer device, no memory).
    setLastError(QString::fromUtf8(e.what()));
    in_.reset();
    out_.reset();
    open_ = false;
  }
  if (!open_ && failure) *failure = {sourceGone_.load(), lastError()};
  return open_;
}

bool QKMIDINode::openInput(const QStringList& ownPortNames) {
  if (!in_) {
    auto in = std::make_unique<SafeMidiIn>(api_, clientName().toStdString(), 1000);
    if (JackMidiInApi* jack = in->jack(); jack && !yieldTo_.isEmpty())
      jack->setYieldTo(yieldTo_.toStdString());
    jackIn_ = in->jack();
    in_ = std::move(in);
    arrived_ = false;  // the new input stamps its first message 0
    in_->setErrorCallback(&QKMIDINode::errorCallback, this);
    in_->ignoreTypes(false, false, false);  // let system exclusive and clock through
    in_->setCallback(&QKMIDINode::inputCallback, this);
  }
  return openPort(in_->api(), ownPortNames, QKMIDIPortList::kListenPortName, &openedRaw_);
}

std::unique_ptr<SafeMidiOut> QKMIDINode::newOutput() {
  auto out = std::make_unique<SafeMidiOut>(api_, clientName().toStdString());
  out->setErrorCallback(&QKMIDINode::errorCallback, this);
  return out;
}

bool QKMIDINode::openOutput(const QStringList& ownPortNames) {
  if (!out_) out_ = newOutput();
  return openPort(out_->api(), ownPortNames, QKMIDIPortList::kSendPortName, &openedRaw_);
}

// A virtual port under the node's name, or the system port of that name,
// connected through a port of ours called `connectionName`.
bool QKMIDINode::openPort(MidiApi& midi, const QStringList& ownPortNames,
                          const char* connectionName, QString* openedRaw) {
  if (isVirtual()) {
    midi.openVirtualPort(name_.toStdString());
  } else {
    bool found = false;
    for (const auto& port : QKMIDIPortList::list(midi, ownPortNames)) {
      if (port.name != name_) continue;
      openListedPort(midi, port, connectionName);
      *openedRaw = port.raw;
      found = true;
      break;
    }
    if (!found) {
      // Gone since the owner listed it, and perhaps back already.
      setLastError(QStringLiteral("no MIDI %1 named \"%2\"").arg(kindName(kind_), name_));
      sourceGone_.store(true);
    }
  }
  // RtMidi reports failures through the error callback (virtual ports have
  // no open state of their own).
  const bool opened = lastError().isEmpty() && (isVirtual() || midi.isPortOpen());
  if (!opened && !isVirtual() && !isListed(midi, ownPortNames)) sourceGone_.store(true);
  return opened;
}

// Under JACK the port is opened by its full name: its number in the listing
// may name another port by now, when a program before it in the list quit.
void QKMIDINode::openListedPort(MidiApi& midi, const QKMIDIPortList::Port& port,
                                const char* connectionName) {
  const std::string raw = port.bytes.toStdString();
  if (auto* in = dynamic_cast<JackMidiInApi*>(&midi))
    in->openPortNamed(raw, connectionName);
  else if (auto* out = dynamic_cast<JackMidiOutApi*>(&midi))
    out->openPortNamed(raw, connectionName);
  else
    midi.openPort(port.index, connectionName);
}

bool QKMIDINode::isListed(MidiApi& midi, const QStringList& ownPortNames) const {
  for (const auto& port : QKMIDIPortList::list(midi, ownPortNames))
    if (port.name == name_) return true;
  return false;
}

// The output goes after the lock is let go: under JACK it closes its client,
// waiting for the client's process thread, and senders need not wait too.
void QKMIDINode::close() {
  std::unique_ptr<SafeMidiOut> closedOut;
  std::lock_guard<std::mutex> lock(portMutex_);
  try {
    if (in_) in_->closePort();
  } catch (const std::exception& e) {
    setLastError(QString::fromUtf8(e.what()));
  }
  in_.reset();
  jackIn_ = nullptr;
  closedOut = std::move(out_);
  open_ = false;
  ++closes_;
  openedRaw_.clear();
  held_.clear();  // meant for the port that closed
  heldDropped_ = 0;
}

void QKMIDINode::setYieldTo(const QString& fullPortName) {
  std::lock_guard<std::mutex> lock(portMutex_);
  yieldTo_ = fullPortName;
}

QString QKMIDINode::fullPortName() const {
  std::lock_guard<std::mutex> lock(portMutex_);
  JackMidiInApi* jack = in_ ? in_->jack() : nullptr;
  return jack ? QString::fromStdString(jack->fullPortName()) : QString();
}

bool QKMIDINode::isOpen() const {
  std::lock_guard<std::mutex> lock(portMutex_);
  return open_;
}

bool QKMIDINode::sendMsgs(const QKMIDIMessageArray& messages) {
  if (receives()) return false;
  if (messages.empty()) return true;
  std::unique_lock<std::mutex> lock(portMutex_);
  if (!open_ || !out_) {
    hold(messages);
    lock.unlock();
    requestOpen();
    return true;
  }
  try {
    sendHeld();
    for (const QKMIDIMessage& message : messages) send(message);
    return true;
  } catch (const std::exception& e) {
    setLastError(QString::fromUtf8(e.what()));
    return false;
  }
}

// Channel and system messages leave from a fixed buffer: a tick's batch
// allocates nothing.
void QKMIDINode::send(const QKMIDIMessage& message) {
  unsigned char bytes[3];
  if (const std::size_t count = message.writeShortBytes(bytes)) {
    out_->sendMessage(bytes, count);
    return;
  }
  sendBuffer_ = message.bytes();
  if (!sendBuffer_.empty()) out_->sendMessage(&sendBuffer_);
}

void QKMIDINode::hold(const QKMIDIMessageArray& messages) {
  held_.insert(held_.end(), messages.begin(), messages.end());
  if (held_.size() <= kMostHeld) return;
  const std::size_t over = held_.size() - kMostHeld;
  held_.erase(held_.begin(), held_.begin() + std::ptrdiff_t(over));
  heldDropped_ += over;
}

void QKMIDINode::sendHeld() {
  if (heldDropped_ > 0)
    Log::limited(QStringLiteral("midi-held-") + name_,
                 QStringLiteral("MIDI destination \"%1\": %2 messages sent while it opened were "
                                "dropped, the oldest; the latest %3 go out now")
                     .arg(name_, QString::number(heldDropped_), QString::number(kMostHeld)),
                 60.0);
  heldDropped_ = 0;
  QKMIDIMessageArray messages;
  messages.swap(held_);
  for (const QKMIDIMessage& message : messages) send(message);
}

// On a thread of its own, detached: a server that does not answer keeps
// the open for as long as it likes, and nothing (a quit, the worker pool's
// shutdown) waits for it; a quit names the client it leaves opening
// (QKMIDIManager::closeAll). The thread holds the node: it may be let go of
// meanwhile (a set-up change).
void QKMIDINode::requestOpen() {
  if (openRequested_.exchange(true)) return;
  const std::shared_ptr<QKMIDINode> self = shared_from_this();
  try {
    std::thread([self] {
      ThreadName::setForThisThread(QStringLiteral("MIDI open"));
      try {
        self->openAside();
      } catch (const std::exception& e) {
        self->openRequested_.store(false);
        Log::line(QStringLiteral("\t\terr: opening the MIDI destination \"%1\" threw: %2")
                      .arg(self->name_, QString::fromUtf8(e.what())));
      } catch (...) {
        self->openRequested_.store(false);
        Log::line(
            QStringLiteral("\t\terr: opening the MIDI destination \"%1\" threw").arg(self->name_));
      }
    }).detach();
  } catch (const std::exception& e) {
    openRequested_.store(false);  // the next send asks again
    Log::limited(QStringLiteral("midi-open-thread"),
                 QStringLiteral("\t\terr: no thread to open the MIDI destination \"%1\" on: %2")
                     .arg(name_, QString::fromUtf8(e.what())),
                 60.0);
  }
}

void QKMIDINode::openAside() {
  auto done = qScopeGuard([this] { openRequested_.store(false); });
  unsigned closes = 0;
  {
    std::lock_guard<std::mutex> lock(portMutex_);
    if (open_) return;
    closes = closes_;
  }
  setLastError({});
  sourceGone_.store(false);
  std::unique_ptr<SafeMidiOut> out;
  QString raw;
  bool opened = false;
  try {
    out = newOutput();
    opened = openPort(out->api(), {}, QKMIDIPortList::kSendPortName, &raw);
  } catch (const std::exception& e) {
    // RtMidi throws from its constructors (no sequencer device, no memory).
    setLastError(QString::fromUtf8(e.what()));
  }
  bool openAgain = false;
  {
    std::lock_guard<std::mutex> lock(portMutex_);
    if (opened && !open_ && closes == closes_) {
      std::swap(out_, out);
      open_ = true;
      openedRaw_ = raw;
    }
    if (open_) {
      try {
        sendHeld();
      } catch (const std::exception& e) {
        setLastError(QString::fromUtf8(e.what()));
      }
    } else if (!opened) {
      held_.clear();  // nowhere to go; the next send tries again
      heldDropped_ = 0;
    } else {
      // Closed meanwhile: what was sent since is for a port of its own.
      openAgain = !held_.empty();
    }
  }
  // What was not taken goes here, with no lock held: a JACK client's close
  // waits for the server.
  out.reset();
  done.dismiss();
  openRequested_.store(false);
  if (openAgain) requestOpen();
}

void QKMIDINode::receiveBytes(const unsigned char* bytes, std::size_t count, double time) {
  received_.clear();
  const std::size_t overlong = parser_.overlongSysexCount();
  parser_.parse(bytes, count, received_);
  if (parser_.overlongSysexCount() != overlong)
    logOverlongSysex(parser_.overlongSysexCount() - overlong);
  if (received_.empty() || !enabled_.load() || !receiver_) return;
  receiver_(received_, time);
}

// The driver stamps each message with the time since the port's previous
// one (0 for its first): summed from the moment the first was handled. (A
// JACK input tells the time on the line all of them share instead.)
double QKMIDINode::arrivalTime(double sincePrevious) {
  if (!arrived_) {
    arrived_ = true;
    lastArrival_ = steadySeconds();
  } else if (std::isfinite(sincePrevious) && sincePrevious > 0.0) {
    lastArrival_ += sincePrevious;
  }
  return lastArrival_;
}

void QKMIDINode::logOverlongSysex(std::size_t count) const {
  const QString last = QStringLiteral("%1 data bytes").arg(parser_.lastOverlongSysexBytes());
  Log::line(QStringLiteral("\t\terr: MIDI %1 \"%2\" dropped %3: longer than the %4 data bytes one "
                           "may have")
                .arg(kindName(kind_), name_,
                     count == 1 ? QStringLiteral("a system-exclusive message of ") + last
                                : QStringLiteral("%1 system-exclusive messages, the last of %2")
                                      .arg(QString::number(count), last),
                     QString::number(QKMIDIParser::kMaxSysexBytes)));
}

void QKMIDINode::inputCallback(double timeStamp, std::vector<unsigned char>* bytes, void* node) {
  auto* self = static_cast<QKMIDINode*>(node);
  try {
    const double time =
        self->jackIn_ ? self->jackIn_->deliveryTime() : self->arrivalTime(timeStamp);
    if (bytes && !bytes->empty()) self->receiveBytes(bytes->data(), bytes->size(), time);
  } catch (const std::exception& e) {
    Log::limited(QStringLiteral("midi-input-exception"),
                 QStringLiteral("\t\terr: caught exception on MIDI input from %1: %2")
                     .arg(self->name_, QString::fromUtf8(e.what())));
  } catch (...) {
    Log::limited(
        QStringLiteral("midi-input-exception"),
        QStringLiteral("\t\terr: caught unknown exception on MIDI input from %1").arg(self->name_));
  }
}

void QKMIDINode::errorCallback(RtMidiError::Type type, const std::string& text, void* node) {
  auto* self = static_cast<QKMIDINode*>(node);
  const QString message = QString::fromStdString(text);
  // What comes and goes as programs do (a port gone before we reached it)
  // is no fault of ours.
  if (type == RtMidiError::DEBUG_WARNING) {
    self->sourceGone_.store(true);
    Log::line(
        QStringLiteral("MIDI %1 \"%2\": %3").arg(kindName(self->kind_), self->name_, message));
    return;
  }
  if (type != RtMidiError::WARNING) self->setLastError(message);
  // An open's failure is told once, by whoever opened the node (the manager
  // tells a port that went between its listing and the opening from an
  // error).
  if (type != RtMidiError::WARNING && self->opening_.load()) return;
  Log::limited(QStringLiteral("midi-error-") + self->name_,
               QStringLiteral("\t\terr: MIDI %1 \"%2\": %3")
                   .arg(kindName(self->kind_), self->name_, message));
}

void QKMIDINode::setLastError(const QString& error) {
  std::lock_guard<std::mutex> lock(errorMutex_);
  lastError_ = error;
}

QString QKMIDINode::openedPortRawName() const {
  std::lock_guard<std::mutex> lock(portMutex_);
  return openedRaw_;
}

QString QKMIDINode::lastError() const {
  std::lock_guard<std::mutex> lock(errorMutex_);
  return lastError_;
}
