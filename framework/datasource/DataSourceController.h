#pragma once

#include "framework/datasource/DataSource.h"
#include "framework/datasource/DataSourceDictionary.h"
#include "framework/datasource/KeyPath.h"
#include "platform/threading/Published.h"

#include <QList>
#include <QMap>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

class AppControllerInterface;
class ControlSelectionInterface;
class DSInputNaming;
class DataSourceMenus;
class ExternalSynchObject;
class HardwareLearn;
class MIDIManagerInterface;
class QKButtonManagerInterface;
class QKDSBuiltIn;
class QKOSCManager;
class QKSliderManagerInterface;
class QKThreadLoop;
class QTimer;

// The hub of the control data: owns the roots of the data-source tree,
// changes the tree by key path, takes subscriptions, and ticks every node and
// every externally synchronised object every 0.0222 s on its own thread. It
// also owns the "Mouse" source, and the parts that play other roles over the
// tree, each reached through it: input naming (DSInputNaming), the
// hardware-learn mode (HardwareLearn) and the source menus (DataSourceMenus).
// The selection of sliders, buttons and other items belongs to the controls'
// coordinator (framework/controls, ControlSelection), which registers it
// here (setSelection) for the controls, lists and views to reach.
//
// Roots at start: "ZAPH" (holder), "Key", "MIDI", "OSC" (input holders,
// never ticked, hidden from menus) and "Mouse" (point holder).
//
// One tick (threadProc, or a test calling it directly), all inside one
// read section and under no lock of the tree: every root's tick step (which delivers pending
// values), the externally synchronised objects in the order they were added
// (after one reading of the master clock that they share), the slider manager's
// evaluateContinuousBehaviors, the MIDI manager's bang; then the tick counter advances (59999 wraps
// to 0).
//
// Threads: the tick thread; the main thread (interface, selection, most tree
// changes); the MIDI and OSC input threads and others, which create nodes and
// set values. Values set on immediate kinds reach their subscribers at once
// on the setting thread, concurrently with the tick.
//
// The tick walks each level through the array of its nodes that the
// level's last change published (DataSourceDictionary), so it takes no level
// lock, never waits for a writer and holds none up; a node taken out of a
// level lives until no walk can still step it. Every node of a level is
// stepped.
//
// Lock order. Readers of the tree (lookups, walks, the tick) take no lock:
// they read each level's published array inside a read section. Writers:
//   1. a level's mutex (DataSourceDictionary), one level at a time, held
//      only to change its map and publish it anew, over
//   2. a node's identity lock (its name, its parent and its step to
//      deleted; a leaf), taken when the node is stored, so that a node
//      being deleted is never stored in a live level;
//   3. a published value's mutex (a node's subscription list or set call,
//      a level's array; a leaf), held only to swap it, then the read gate's
//      retire-list lock, taken after it is let go; subscribers are called
//      with no lock of the node held;
//   4. the externally synchronised objects' published array, likewise; the
//      tick takes no lock for the objects (it counts itself in at their
//      gate after the tree walk, never inside it), and a change waits out
//      the gate with the mutex let go;
//   5. the slider manager's lock (evaluateContinuousBehaviors) and the MIDI
//      manager's poll list (bang, which only tries it), last.
// A holder being deleted closes its level, and a move takes a node only out
// of an open one.
// Consequences for callers:
//   - tree changes belong on other threads. A change made on the tick
//     thread (a subscriber's action, a set call, an externally synchronised
//     object, a continuous behaviour) is safe: the walk under way goes on
//     through the arrays it started with, so a node put in is stepped from
//     the next tick and one taken out may be stepped once more. But such a
//     change waits for another writer of the same level, and allocates on
//     the tick thread;
//   - a thread holding the slider or button manager's lock must not change
//     the tree, nor start reading it: the tick waits for that lock;
//   - nothing here waits for the main thread, and managers, subscribers and
//     externally synchronised objects are called with no lock of a node or
//     a level held.
// Waits: NotificationCenter::removeObserver waits for the removed handlers'
// deliveries on other threads to end. Never remove an observer (or stop a
// control's learn, which removes one) while holding a lock that an
// observer's handler may take, here or in a control: the delivering thread
// waits for the lock and the lock's holder for the delivery. Take the
// registration out under the lock and remove it after (ObserverSwitch).
class DataSourceController {
 public:
  enum class TickThread { Launch, Manual };

  // Manual: no tick thread; the owner calls threadProc (tests).
  explicit DataSourceController(TickThread tickThread = TickThread::Launch);
  ~DataSourceController();
  DataSourceController(const DataSourceController&) = delete;
  DataSourceController& operator=(const DataSourceController&) = delete;

  // Connections (not owned; they must outlive the tick thread).
  void setSliderManager(QKSliderManagerInterface* manager);
  void setButtonManager(QKButtonManagerInterface* manager);
  void setAppController(AppControllerInterface* appController);
  // The selection of sliders, buttons and other items; null clears it.
  // Main thread.
  void setSelection(ControlSelectionInterface* selection);
  // Takes the MIDI and OSC managers from the application controller.
  void awakeFromNib();

  // --- Tick ---
  void launchTheThread();
  // Ends the tick thread and waits for a tick under way (at quit).
  void stopTheThread();
  bool tickThreadRunning() const;
  // One tick, on one thread at a time (the tick thread's, or a caller's
  // that ticks by hand).
  void threadProc();
  static int32_t DSCTime() { return tickCounter_.load(std::memory_order_relaxed); }
  // The master clock's reading in measures (MasterClockInterface::
  // measures), taken once per tick just before the externally synchronised
  // objects run, so that they all see the same one and none of them calls
  // into the clock itself. Not a number outside that pass, or when the
  // application controller has no clock. Tick thread.
  double tickClockReading() const { return tickClockReading_.load(std::memory_order_relaxed); }

  // --- Tree by path ---
  std::shared_ptr<DataSource> dataSourceForKeyArray(const KeyPath& path) const;
  // The same, consuming the names it walked from the front of `path`.
  std::shared_ptr<DataSource> dataSourceForValidMutableKeyArray(KeyPath& path) const;
  // Puts the node at the path. What stood there is prepared for deletion
  // first (its subscribers hear currentDataSourceDeletedUnderMe) and
  // removed; a null node only deletes. A path of several names needs an
  // existing holder at its parent path: without one nothing changes and the
  // answer is false. A one-name path sets a root. Posts
  // "QKDSSourcesChangedNotification" (also when nothing changed), and reloads
  // the menus when a node they show was concerned.
  bool setDataSource(std::shared_ptr<DataSource> source, const KeyPath& forKeyArray);
  // Moves the node at `from` to `to`, keeping the same object with its
  // subscriptions and children; every moved path is announced. A node that
  // stood at `to` is prepared for deletion when the node takes its place. A
  // move into the node's own subtree is refused, and so is the move of a
  // node that is deleted, or whose holder is, while it moves (false, the
  // tree as it was).
  bool changeNameFrom(const KeyPath& from, const KeyPath& to);
  // The node at the path; when nothing is there and the path lies under
  // "MIDI", "Key" or "OSC", an infrequent float named after the last name is
  // created there (once, even when several threads ask at the same time).
  // Null when the path is elsewhere or its parent is missing.
  std::shared_ptr<DataSource> inputSourceForKeyArray(const KeyPath& path);
  // Top-level insertion and removal.
  bool safelyInsertObject(const std::shared_ptr<DataSource>& source, const QString& forKey);
  std::shared_ptr<DataSource> safelyRemoveObjectForKey(const QString& key);
  // A node now stands at the path: the slider manager, the button manager
  // and every externally synchronised object are told, so that controls
  // bound to it can bind again.
  void checkForBrokenSlidersAtKeyArray(const KeyPath& path);

  // --- Subscriptions ---
  // Subscribes the target to the node at the path (created first under
  // "MIDI", "Key" and "OSC", see inputSourceForKeyArray). Unless the node is
  // of type 0, the target receives the current value before this returns.
  bool subscribeObject(std::weak_ptr<DataSourceTarget> target, DataSourceCall::Action selector,
                       const KeyPath& toFetchSourceArray);
  template <class T>
  bool subscribeObject(const std::shared_ptr<T>& target, void (T::*selector)(DataSource*),
                       const KeyPath& toFetchSourceArray) {
    return subscribeCall(DataSourceCall::createWithTarget(target, selector), toFetchSourceArray);
  }
  // Removes every subscription of the target to the node at the path.
  void unsubscribeObject(const DataSourceTarget* target, const KeyPath& fetchingFromSourceArray);

  // --- External synchronisation ---
  // Ticked after the tree, in the order added; an object already there is
  // not added again.
  void addToExternalSynchArray(std::shared_ptr<ExternalSynchObject> object);
  // Waits for a tick under way to be done with the object.
  void removeFromExternalSynchArray(const ExternalSynchObject* object);

  // --- The roles kept apart, each its own class ---
  // MIDI, OSC and keys named into sources.
  DSInputNaming& inputNaming() { return *inputNaming_; }
  HardwareLearn& hardwareLearn() { return *hardwareLearn_; }
  const HardwareLearn& hardwareLearn() const { return *hardwareLearn_; }
  const DataSourceMenus& menus() const { return *menus_; }

  // --- Other ---
  QKSliderManagerInterface* sliderManager() const { return sliderManager_.load(); }
  QKButtonManagerInterface* buttonManager() const { return buttonManager_.load(); }
  // Null while no selection is registered (no controls' coordinator).
  ControlSelectionInterface* selection() const { return selection_.load(); }
  MIDIManagerInterface* midiManager() const { return midiManager_.load(); }
  QKOSCManager* oscManager() const { return oscManager_.load(); }
  QKDSBuiltIn* builtInDataSources() const { return builtInDataSources_.get(); }
  // An indented dump of the whole tree.
  QString description() const;

 private:
  bool subscribeCall(std::shared_ptr<DataSourceCall> call, const KeyPath& path);
  // Logs a binding to an OSC address no peer's message reads as.
  static void warnIfNoPeerReaches(const QString& address);
  // The holder at the path's parent (null: the top level, or `found` false
  // when there is no holder there).
  std::shared_ptr<DataSourceHolder> parentHolderForPath(const KeyPath& path, bool& found) const;
  bool insertAt(const std::shared_ptr<DataSourceHolder>& parent,
                const std::shared_ptr<DataSource>& source, const QString& key);
  // The children of `parent`, or the roots.
  DataSourceDictionary& levelOf(const std::shared_ptr<DataSourceHolder>& parent);
  bool removeFrom(const std::shared_ptr<DataSourceHolder>& parent, const QString& key,
                  const DataSource* source);
  void postSourcesChanged(bool reloadMenus);
  void startPointerSampling();
  static void advanceDSCTime();
  // The application controller's clock's reading, or not a number.
  double readTheClock() const;
  using ExternalSynchArray = std::vector<std::shared_ptr<ExternalSynchObject>>;
  // Inside the tick's read and the synch gate.
  void tickExternalSynchObjects(const ExternalSynchArray& objects);
  static inline std::atomic<int32_t> tickCounter_{0};

  // The roots.
  DataSourceDictionary elementDict_;
  std::unique_ptr<QKThreadLoop> threadLoop_;

  // After a change of the objects: a tick under way in them on another
  // thread ends before the change returns.
  void waitOutExternalSynchTick() const;

  // The externally synchronised objects, as an array that is never changed
  // once published: a change publishes a new one (null when empty) and
  // waits out a tick under way in them, which counts itself in at the gate.
  Published<const ExternalSynchArray> externalSynch_;
  ReadGate externalSynchGate_;
  std::atomic<double> tickClockReading_{std::numeric_limits<double>::quiet_NaN()};

  std::atomic<QKSliderManagerInterface*> sliderManager_{nullptr};
  std::atomic<QKButtonManagerInterface*> buttonManager_{nullptr};
  std::atomic<AppControllerInterface*> appController_{nullptr};
  std::atomic<ControlSelectionInterface*> selection_{nullptr};
  std::atomic<MIDIManagerInterface*> midiManager_{nullptr};
  std::atomic<QKOSCManager*> oscManager_{nullptr};

  std::shared_ptr<QKDSBuiltIn> builtInDataSources_;
  std::unique_ptr<DSInputNaming> inputNaming_;
  std::unique_ptr<HardwareLearn> hardwareLearn_;
  std::unique_ptr<DataSourceMenus> menus_;
};
