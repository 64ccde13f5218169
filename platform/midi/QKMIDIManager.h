#pragma once

#include "platform/midi/QKAlsaConnections.h"
#include "platform/midi/QKJackWatch.h"
#include "platform/midi/QKMIDIMessage.h"
#include "platform/midi/QKMIDINode.h"
#include "platform/midi/QKMIDIPortList.h"
#include "platform/foundation/Lifetime.h"
#include "platform/threading/QKThreadLoop.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <rtmidi/RtMidi.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>
#include <optional>

class SafeMidiIn;
class SafeMidiOut;

// The program's MIDI: the system's sources (each listened to while enabled)
// and destinations, matched by name, and the program's own two virtual
// endpoints, one that other programs send to (`virtualSource`, named
// `receivingNodeName`) and one they read from (`virtualDest`, named
// `sendingNodeName`).
//
// Incoming messages reach `receivedMIDI` on the input thread of the port
// they came in on. A thread polls the port lists; when a controller is
// plugged in or out it calls `setupChanged`, which rebuilds the lists,
// keeping the nodes (and enable states) of ports that are still there.
// Enable states are kept by name, also for sources that are unplugged, so a
// controller plugged in again comes back as the user left it.
//
// Over JACK, MIDI waits for the server: started before it, the manager
// opens its endpoints when the server comes up, and when the server goes
// away the endpoints are closed (every client of the dead server, before
// any new open) and reopened once it is back, each time with the
// set-up-changed path. With a polling thread every JACK call is made there
// (the first poll, at once, opens the endpoints), never on the caller's
// thread of `generalInit` (the main thread).
//
// Set-up is two-phase: construct, then `generalInit` (which calls virtual
// methods); a subclass calls `generalInit` from its own constructor and
// `closeAll` from its destructor, so that no input reaches a half-destroyed
// object.
//
// Threads: `receivedMIDI` on input threads; `setupChanged` on the polling
// thread (or the caller of `pollPortsNow`), both through the manager's
// Lifetime (none comes once `closeAll` began to leave); the rest on the
// main thread.
// Lock order: the set-up mutex, then the node arrays' locks, then a node's
// own lock. Nodes are closed with no lock of the manager held.
class QKMIDIManager {
 public:
  struct Options {
    std::optional<RtMidi::Api> api;    // default: QKMIDIPortList::chooseApi()
    double pollIntervalSeconds = 1.0;  // 0: no polling thread (call pollPortsNow)
  };

  QKMIDIManager();
  explicit QKMIDIManager(Options options);
  virtual ~QKMIDIManager();
  QKMIDIManager(const QKMIDIManager&) = delete;
  QKMIDIManager& operator=(const QKMIDIManager&) = delete;

  // Opens the virtual endpoints, lists the sources and destinations, opens
  // the enabled sources and starts polling for changes.
  virtual void generalInit();
  // Stops polling and closes every endpoint; once it returns nothing more is
  // delivered. Safe to call more than once. A polling thread that a JACK
  // server keeps waiting is waited for kQuitWaitSeconds at most, then left,
  // logged with the client it is opening: it closes the endpoints itself
  // once the server answers, and calls nothing of this object any more.
  void closeAll();

  virtual QString receivingNodeName() const;
  virtual QString sendingNodeName() const;
  // Messages in arrival order, on the input thread of their port, with the
  // time the driver stamped them with at their arrival (steady-clock seconds,
  // QKMIDINode).
  virtual void receivedMIDI(const QKMIDIMessageArray& messages, double time);
  // Messages with no driver's stamp (handed in by hand): they arrive now.
  void receivedMIDI(const QKMIDIMessageArray& messages);
  // Rebuilds the endpoint lists from the system's current ports.
  virtual void setupChanged();

  RtMidi::Api api() const { return api_; }
  using NodeList = std::vector<std::shared_ptr<QKMIDINode>>;
  // The endpoint lists now, as copies.
  NodeList sources() const;
  NodeList destinations() const;
  std::shared_ptr<QKMIDINode> findSourceNodeNamed(const QString& name);
  std::shared_ptr<QKMIDINode> findDestNodeNamed(const QString& name);
  // Null while the endpoints are closed.
  std::shared_ptr<QKMIDINode> virtualSource() const;
  std::shared_ptr<QKMIDINode> virtualDest() const;

  // Enable states by source name; a source never seen is enabled.
  bool sourceEnabled(const QString& name) const;
  void setSourceEnabled(const QString& name, bool enabled);

  // {"src": {source name: enabled}}, every source ever seen or loaded.
  QVariantMap createSnapshot() const;
  // Applies the enable states under "src"; other keys are ignored.
  void loadSnapshot(const QVariantMap& snapshot);

  // Lists the ports now; when they differ from the known lists (or the JACK
  // server came or went, or a source went while it was being opened), runs
  // `setupChanged` and answers true.
  bool pollPortsNow();
  // True while the program's own endpoints are open: false while MIDI waits
  // for its JACK server, and when the API or an endpoint could not be had
  // (then `status` says why).
  bool endpointsOpen() const;
  // Why MIDI is not working, in words for a preference pane or the log;
  // empty while it works.
  QString status() const;
  static const QString kWaitingForJack;
  // How long closing waits for the polling thread before it leaves the
  // thread stuck in a JACK call.
  static constexpr double kQuitWaitSeconds = 1.5;

 private:
  // What the port-polling thread works on, shared with it: a quit that
  // leaves the thread stuck in a JACK call frees none of it under the
  // thread (QKMIDIManager.cpp).
  struct State;

  // Guards the polling thread's and the inputs' calls into this object
  // (`setupChanged`, `receivedMIDI`); ended by `closeAll`.
  Lifetime lifetime_;
  const RtMidi::Api api_;
  const double pollInterval_;
  const std::shared_ptr<State> state_;
  std::unique_ptr<QKThreadLoop> pollLoop_;
  bool initialised_ = false;
  bool left_ = false;  // the polling thread was left stuck: it closes the endpoints
};
