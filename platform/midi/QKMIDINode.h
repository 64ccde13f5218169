#pragma once

#include "platform/midi/QKMIDIMessage.h"
#include "platform/midi/QKMIDIParser.h"
#include "platform/midi/QKMIDIPortList.h"

#include <QString>
#include <QStringList>

#include <rtmidi/RtMidi.h>

class JackMidiInApi;
class SafeMidiIn;
class SafeMidiOut;

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// One MIDI endpoint: a source the program listens to, a destination it sends
// to, or one of the program's own virtual endpoints (a virtual source that
// other programs send to, a virtual destination they read from).
//
// Ports are found by their stable name (QKMIDIPortList) at the moment they
// are opened. Received bytes are parsed on the input thread (under JACK the
// port's "MIDI input" worker, never JACK's process thread) and handed to the
// receiver there, in arrival order; running status carries across deliveries.
// Each delivery comes with the time the driver stamped the bytes with at
// their arrival (JACK's frame time, the ALSA sequencer's event time), in
// seconds of std::chrono::steady_clock: however late the input thread
// handles them, the times keep the driver's spacing. Every JACK input tells
// its times on one time line (JackFrameClock), so times from two of them
// compare; an ALSA input counts from the moment it handled its first
// message.
// Every RtMidi error is caught and logged; `lastError` keeps the last one.
class QKMIDINode : public std::enable_shared_from_this<QKMIDINode> {
 public:
  enum class Kind { Source, Destination, VirtualSource, VirtualDestination };
  // The messages and the time they arrived at (steady-clock seconds).
  using Receiver = std::function<void(const QKMIDIMessageArray&, double)>;

  QKMIDINode(Kind kind, RtMidi::Api api, QString name, Receiver receiver = {});
  ~QKMIDINode();
  QKMIDINode(const QKMIDINode&) = delete;
  QKMIDINode& operator=(const QKMIDINode&) = delete;

  static std::shared_ptr<QKMIDINode> createSource(RtMidi::Api api, const QString& name,
                                                  Receiver receiver);
  static std::shared_ptr<QKMIDINode> createDestination(RtMidi::Api api, const QString& name);
  static std::shared_ptr<QKMIDINode> createVirtualSource(RtMidi::Api api, const QString& name,
                                                         Receiver receiver);
  static std::shared_ptr<QKMIDINode> createVirtualDestination(RtMidi::Api api, const QString& name);

  const QString& name() const { return name_; }
  Kind kind() const { return kind_; }
  bool receives() const { return kind_ == Kind::Source || kind_ == Kind::VirtualSource; }
  bool isVirtual() const {
    return kind_ == Kind::VirtualSource || kind_ == Kind::VirtualDestination;
  }

  // A disabled source drops what arrives at once; its port is closed on the
  // next `open`/`close` call of the owner (never from the input thread).
  bool enabled() const { return enabled_.load(); }
  void setEnabled(bool enabled) { enabled_.store(enabled); }

  // The name of the client that holds this node's port: the same on every
  // run (QKMIDIPortList::clientName).
  QString clientName() const;

  // A source whose port already sends to one of the program's other ports
  // (a program that connected itself to the virtual endpoint) is not
  // connected a second time: its messages would arrive twice.
  bool reachesUsOtherwise() const { return reachesUsOtherwise_.load(); }
  void setReachesUsOtherwise(bool reaches) { reachesUsOtherwise_.store(reaches); }
  // Until the next poll notices such a program, in each JACK cycle in which
  // the source sends to that port too this node's port yields to it (from
  // the source's first message on). The port's full name; set before opening.
  void setYieldTo(const QString& fullPortName);
  // The full name of a virtual source's JACK port, empty elsewhere.
  QString fullPortName() const;

  // Opens the port (a virtual port under the node's name, or the system port
  // of that name); answers whether it is open. Names of the program's own
  // virtual ports are passed so that a system port is never one of them.
  // A failure is left to the caller to report, not logged. `failure`, when
  // given, is filled in under the same lock as the attempt: `lastError` and
  // `sourceGone` read afterwards may already tell of another thread's
  // attempt (the polling thread and the main thread both open).
  struct OpenFailure {
    bool sourceGone = false;
    QString error;
  };
  bool open(const QStringList& ownPortNames = {}, OpenFailure* failure = nullptr);
  // Closes the port; waits for a delivery in progress to finish.
  void close();
  bool isOpen() const;

  // Sends the messages in order (destinations). A closed destination's port
  // is opened on a worker, since opening a client may wait seconds for a
  // busy JACK server, and the caller (the data-source tick) must not: what
  // is sent meanwhile is held, kMostHeld messages at most (the oldest go
  // first), and goes out as the port opens; if it cannot open, the held
  // messages go and the next send tries again. A close drops what was held
  // before it. Answers false when nothing can be sent (a source).
  bool sendMsgs(const QKMIDIMessageArray& messages);
  // Short messages a JACK output's queue takes at once (JackMidiOutApi::kRingBytes).
  static constexpr std::size_t kMostHeld = 1024;

  // Feeds bytes as if they had arrived on the port at `time` (the input
  // path without the transport).
  void receiveBytes(const unsigned char* bytes, std::size_t count, double time);

  QString lastError() const;
  // Whether the last `open` failed because the system port was gone at a
  // moment of it (a program that quit, or quit and came back, between the
  // listing and the connection).
  bool sourceGone() const { return sourceGone_.load(); }
  // The API's name of the system port this node opened (empty for virtual
  // ports and closed nodes).
  QString openedPortRawName() const;

 private:
  static void inputCallback(double timeStamp, std::vector<unsigned char>* bytes, void* node);
  static void errorCallback(RtMidiError::Type type, const std::string& text, void* node);
  bool openInput(const QStringList& ownPortNames);
  bool openOutput(const QStringList& ownPortNames);
  std::unique_ptr<SafeMidiOut> newOutput();
  // `openedRaw` is given the listed port's API name.
  bool openPort(MidiApi& midi, const QStringList& ownPortNames, const char* connectionName,
                QString* openedRaw);
  void hold(const QKMIDIMessageArray& messages);
  void send(const QKMIDIMessage& message);
  void sendHeld();
  void requestOpen();
  // A destination's opening, on a worker: the client is made and connected
  // with no lock held, and becomes the node's port unless it was closed
  // meanwhile.
  void openAside();
  static void openListedPort(MidiApi& midi, const QKMIDIPortList::Port& port,
                             const char* connectionName);
  bool isListed(MidiApi& midi, const QStringList& ownPortNames) const;
  void setLastError(const QString& error);
  void logOverlongSysex(std::size_t count) const;
  // The arrival time of bytes the driver stamped `sincePrevious` seconds
  // after the port's previous ones (input thread).
  double arrivalTime(double sincePrevious);

  const Kind kind_;
  const RtMidi::Api api_;
  const QString name_;
  const Receiver receiver_;
  std::atomic<bool> enabled_{true};
  std::atomic<bool> reachesUsOtherwise_{false};
  std::atomic<bool> sourceGone_{false};
  // An owner's attempt, whose errors go to `lastError` only (a first send's
  // opening, with nobody above to tell, logs them).
  std::atomic<bool> opening_{false};

  mutable std::mutex portMutex_;  // guards the RtMidi objects and sending
  std::unique_ptr<SafeMidiIn> in_;
  std::unique_ptr<SafeMidiOut> out_;
  bool open_ = false;
  QString openedRaw_;
  QString yieldTo_;
  std::vector<unsigned char> sendBuffer_;
  QKMIDIMessageArray held_;  // sent while the port was not open
  std::size_t heldDropped_ = 0;
  unsigned closes_ = 0;  // counts `close` calls: an opening that began before one is dropped
  std::atomic<bool> openRequested_{false};

  // Input thread only (reset, with the port's input, before its thread starts).
  QKMIDIParser parser_;
  QKMIDIMessageArray received_;
  // The JACK input under `in_`, which tells each message's time itself;
  // null under ALSA. Set before its worker starts, cleared after it stopped.
  JackMidiInApi* jackIn_ = nullptr;
  bool arrived_ = false;  // whether the open port has delivered yet
  double lastArrival_ = 0.0;

  mutable std::mutex errorMutex_;
  QString lastError_;
};
