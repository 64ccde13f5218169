#pragma once

#include "platform/midi/QKAlsaConnections.h"
#include "platform/midi/QKJackWatch.h"
#include "platform/midi/QKMIDIMessage.h"
#include "platform/midi/QKMIDINode.h"
#include "platform/midi/QKMIDIPortList.h"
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
// thread (or the caller of `pollPortsNow`); the rest on the main thread.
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
  // delivered. Safe to call more than once.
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
  std::shared_ptr<QKMIDINode> virtualSource() const { return std::atomic_load(&virtualSource_); }
  std::shared_ptr<QKMIDINode> virtualDest() const { return std::atomic_load(&virtualDest_); }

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
  bool endpointsOpen() const { return endpointsOpen_.load(); }
  // Why MIDI is not working, in words for a preference pane or the log;
  // empty while it works.
  QString status() const;
  static const QString kWaitingForJack;

 private:
  struct Scan {
    std::vector<QKMIDIPortList::Port> sources;
    std::vector<QKMIDIPortList::Port> dests;
    QStringList reaching;  // sources already connected to one of our ports
  };
  Scan scanPorts();
  QStringList sourcesReachingUs(const std::vector<QKMIDIPortList::Port>& sources);
  bool openScanners();
  void openEndpoints();
  void setStatus(const QString& status);
  void closeEndpoints();
  // Follows the JACK server; answers whether the endpoints came or went.
  bool followJackServer();
  // Connects the watch and opens the endpoints; answers whether they opened.
  bool connectToJack();
  void rebuildEndpointLists();
  void reconcileSources();
  // Over JACK with a polling thread, the sources' opens and closes wait for
  // its next poll (a JACK call never runs on the caller's thread, the main
  // thread); otherwise they are made at once.
  void reconcileSoon();
  std::shared_ptr<QKMIDINode> makeSourceNode(const QString& name);
  // Puts `fresh` in place of `list` and adds the nodes it left out to
  // `removed`.
  void replaceNodes(NodeList& list, const NodeList& fresh, NodeList& removed);
  std::shared_ptr<QKMIDINode> findIn(const NodeList& list, const QString& name) const;
  static void scannerError(RtMidiError::Type type, const std::string& text, void* manager);

  const RtMidi::Api api_;
  const double pollInterval_;
  QStringList ownNames_;  // the virtual endpoints' names, fixed at set-up

  std::mutex setupMutex_;  // scanners, known lists, rebuilds
  std::unique_ptr<SafeMidiIn> scannerIn_;
  std::unique_ptr<SafeMidiOut> scannerOut_;
  QStringList knownSources_;  // raw names at the last rebuild
  QStringList knownDests_;
  QStringList knownReaching_;

  mutable std::mutex nodesMutex_;  // a leaf
  NodeList sources_;               // under nodesMutex_
  NodeList destinations_;          // under nodesMutex_
  std::shared_ptr<QKMIDINode> virtualSource_;
  std::shared_ptr<QKMIDINode> virtualDest_;

  mutable std::mutex enableMutex_;
  QHash<QString, bool> enableStates_;

  std::unique_ptr<QKJackWatch> jackWatch_;              // JACK only
  std::unique_ptr<QKAlsaConnections> alsaConnections_;  // ALSA only
  std::atomic<bool> active_{false};         // endpoints made (JACK: the server was there)
  std::atomic<bool> endpointsOpen_{false};  // and all of them open
  // A source went while it was being opened: it may be back by the next
  // poll under the same name, which the lists alone would not tell.
  std::atomic<bool> reopenGone_{false};
  // The polling thread's first poll connects to JACK whatever the probe says.
  std::atomic<bool> firstJackPoll_{false};
  std::atomic<bool> reconcileWanted_{false};
  mutable std::mutex statusMutex_;
  QString status_;
  std::unique_ptr<QKThreadLoop> pollLoop_;
  bool initialised_ = false;
};
