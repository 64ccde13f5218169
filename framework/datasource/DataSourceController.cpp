/*
 * Keeps the top level of the tree, changes and looks up nodes by path, and runs the tick. A tick
 * steps the nodes, then the externally synchronised objects, the sliders and the MIDI manager
 * inside one read section, and last moves the counter. A change to the tree finds the parent
 * holder, takes out or inserts at that level, then posts notifications and reloads menus if
 * needed. The array of synchronised objects is replaced whole, and its writer waits for a tick
 * that may still use the old one. The thread starts last in construction and stops first in
 * destruction.
 */
#include "framework/datasource/DataSourceController.h"

#include "framework/datasource/AppControllerInterface.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DataSourceControllerClient.h"
#include "framework/datasource/DataSourceHolder.h"
#include "framework/datasource/DataSourceMenus.h"
#include "framework/datasource/DataSourceNotifications.h"
#include "framework/datasource/ExternalSynchObject.h"
#include "framework/datasource/HardwareLearn.h"
#include "framework/datasource/MIDIManagerInterface.h"
#include "framework/datasource/MasterClockInterface.h"
#include "framework/datasource/QKButtonManagerInterface.h"
#include "framework/datasource/QKDSBuiltIn.h"
#include "framework/datasource/QKSliderManagerInterface.h"
#include "platform/foundation/EscapedName.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/threading/QKThreadLoop.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

constexpr double kTickInterval = 0.0222;
// Must stay one below DataSource::kCounterPeriod, which the nodes add when the counter has
// wrapped: last update at 59990 and now at 5 gives -59985 + 60000 = 15 ticks.
constexpr int32_t kLastTick = 59999;

bool isInputRoot(const QString& name) {
  return name == QLatin1String("MIDI") || name == QLatin1String("Key") ||
         name == QLatin1String("OSC");
}

// {"MIDI", "a"} gives {"MIDI"}, and a path of one name gives the empty path.
KeyPath parentPath(const KeyPath& path) { return path.mid(0, path.size() - 1); }

void post(const char* name, void* object = nullptr, const QVariantMap& userInfo = {}) {
  NotificationCenter::defaultCenter().post(QString::fromLatin1(name), object, userInfo);
}

// The controller whose externally synchronised objects this thread ticks now.
thread_local const DataSourceController* externalSynchTickingHere = nullptr;

// The tick's use of the published array of externally synchronised objects.
class ExternalSynchTick {
 public:
  // The gate is entered before the thread is marked. On the way out the destructor's body restores
  // the mark first, and the section ends after it with the members.
  ExternalSynchTick(const ReadGate& gate, const DataSourceController* controller)
      : inside_(gate), outer_(std::exchange(externalSynchTickingHere, controller)) {}
  ~ExternalSynchTick() { externalSynchTickingHere = outer_; }
  ExternalSynchTick(const ExternalSynchTick&) = delete;
  ExternalSynchTick& operator=(const ExternalSynchTick&) = delete;

 private:
  const ReadGate::Section inside_;
  // Restored rather than cleared, so that a tick nested in another controller's tick leaves the
  // outer mark standing.
  const DataSourceController* const outer_;
};

}  // namespace

DataSourceController::DataSourceController(TickThread tickThread)
    : inputNaming_(std::make_unique<DSInputNaming>(*this)),
      hardwareLearn_(std::make_unique<HardwareLearn>(*this)),
      menus_(std::make_unique<DataSourceMenus>(elementDict_)) {
  NotificationCenter::defaultCenter().addObserver(
      this, QString::fromLatin1(DataSourceNotifications::ControllerFinder), nullptr,
      [this](const Notification& note) {
        // The poster must pass a pointer that was a DataSourceControllerClient* when it became
        // void*; this cast cannot adjust a pointer to a derived class.
        if (note.object)
          static_cast<DataSourceControllerClient*>(note.object)->setDataSourceController(this);
      });
  // The roots go in through the ordinary path. No manager is connected yet, so the menu reloads
  // inside it find none to call, while the notifications are posted all the same.
  setDataSource(DataSourceHolder::createWithName(QStringLiteral("ZAPH"), DSType::Holder),
                {QStringLiteral("ZAPH")});
  for (const char* input : {"Key", "MIDI", "OSC"}) {
    const QString name = QString::fromLatin1(input);
    setDataSource(DataSourceHolder::createWithName(name, DSType::InputHolder), {name});
  }
  builtInDataSources_ = QKDSBuiltIn::createWithController(this);
  startPointerSampling();
  // Last, so that the tick does not meet a controller whose roots and built-in sources are still
  // being set up.
  if (tickThread == TickThread::Launch) launchTheThread();
}

DataSourceController::~DataSourceController() {
  // First, because the tick uses the members that are destroyed after this body.
  stopTheThread();
  if (MainThread::isMainThread()) builtInDataSources_->stopSampling();
  NotificationCenter::defaultCenter().removeObserver(this);
}

void DataSourceController::startPointerSampling() {
  // Without an application object, or off the main thread, the pointer is neither sampled nor
  // followed; the rest of the controller works without it.
  if (!QCoreApplication::instance() || !MainThread::isMainThread()) return;
  builtInDataSources_->samplePointer();
  builtInDataSources_->followPointer();
}

// --- Connections ---

void DataSourceController::setSliderManager(QKSliderManagerInterface* manager) {
  sliderManager_.store(manager);
}

void DataSourceController::setButtonManager(QKButtonManagerInterface* manager) {
  buttonManager_.store(manager);
}

void DataSourceController::setAppController(AppControllerInterface* appController) {
  appController_.store(appController);
}

void DataSourceController::setSelection(ControlSelectionInterface* selection) {
  selection_.store(selection);
}

void DataSourceController::awakeFromNib() {
  AppControllerInterface* app = appController_.load();
  // Copies taken at this moment: an app controller set afterwards does not change them until this
  // runs again. Without an app controller both become null, and the tick then skips the MIDI
  // manager.
  midiManager_.store(app ? app->midiManager() : nullptr);
  oscManager_.store(app ? app->oscManager() : nullptr);
}

// --- Tick ---

void DataSourceController::launchTheThread() {
  // The loop is made once and kept when stopped, so a later launch starts the same one again.
  if (!threadLoop_)
    threadLoop_ = std::make_unique<QKThreadLoop>(
        kTickInterval, [this] { threadProc(); }, QStringLiteral("data-source tick"));
  threadLoop_->start();
}

void DataSourceController::stopTheThread() {
  if (threadLoop_) threadLoop_->stop();
}

bool DataSourceController::tickThreadRunning() const {
  return threadLoop_ && threadLoop_->running();
}

void DataSourceController::threadProc() {
  {
    // One section for the whole walk: each level's published nodes and
    // each node's subscribers are then read with no lock and no count.
    const ReadGate::Section read;
    // One catch covers all the steps: an exception skips the rest of this tick, but the counter
    // below still advances and the next tick runs as usual.
    try {
      elementDict_.DSCProcAllWhileReading(read);
      if (!externalSynch_.empty()) {
        // The gate is entered before the array is read. A writer replaces the array first and
        // waits second, so it either finds this tick inside the gate or has already published the
        // array this tick will read.
        const ExternalSynchTick inside(externalSynchGate_, this);
        if (const ExternalSynchArray* objects = externalSynch_.get(read)) {
          // The clock is read once, ahead of the loop, so that one reading stands for all the
          // objects of this tick.
          tickClockReading_.store(readTheClock(), std::memory_order_relaxed);
          tickExternalSynchObjects(*objects);
          tickClockReading_.store(std::numeric_limits<double>::quiet_NaN(),
                                  std::memory_order_relaxed);
        }
      }
      if (QKSliderManagerInterface* sliders = sliderManager_.load())
        sliders->evaluateContinuousBehaviors();
      if (MIDIManagerInterface* midi = midiManager_.load()) midi->bang();
    } catch (const std::exception& e) {
      Log::line(
          QStringLiteral("\t\tcaught exception in DSC: %1").arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
      Log::line("\t\tcaught exception in DSC: unknown exception");
    }
    advanceDSCTime();
  }
}

void DataSourceController::tickExternalSynchObjects(const ExternalSynchArray& objects) {
  for (const auto& object : objects) object->DSCProc();
}

double DataSourceController::readTheClock() const {
  AppControllerInterface* app = appController_.load(std::memory_order_relaxed);
  const MasterClockInterface* clock = app ? app->masterClock() : nullptr;
  // NaN stands for no clock, whether the app controller or its master clock is absent, and cannot
  // be mistaken for a position.
  return clock ? clock->measures() : std::numeric_limits<double>::quiet_NaN();
}

void DataSourceController::advanceDSCTime() {
  // A separate load and store, not one atomic increment: this relies on the tick being the
  // counter's only writer. After 59999 comes 0.
  const int32_t now = tickCounter_.load(std::memory_order_relaxed);
  tickCounter_.store(now >= kLastTick ? 0 : now + 1, std::memory_order_relaxed);
}

// --- Tree by path ---

std::shared_ptr<DataSource> DataSourceController::dataSourceForKeyArray(const KeyPath& path) const {
  return elementDict_.dataSourceForKeyArray(path);
}

std::shared_ptr<DataSource> DataSourceController::dataSourceForValidMutableKeyArray(
    KeyPath& path) const {
  std::shared_ptr<DataSource> found = elementDict_.dataSourceForKeyArray(path);
  // The emptied path tells the caller that all of it was resolved; when nothing is found the path
  // is left as it was.
  if (found) path.clear();
  return found;
}

std::shared_ptr<DataSourceHolder> DataSourceController::parentHolderForPath(const KeyPath& path,
                                                                            bool& found) const {
  // Null has two meanings, which `found` tells apart: with true the path belongs at the top level,
  // with false its parent is absent, deleted or not a holder. {"ZAPH"} gives null and true;
  // {"ZAPH", "x", "y"} without a holder at "x" gives null and false.
  found = true;
  if (path.size() <= 1) return nullptr;
  const auto parent = dataSourceForKeyArray(parentPath(path));
  if (parent && parent->asHolder() && !parent->isDeleted())
    return std::static_pointer_cast<DataSourceHolder>(parent);
  found = false;
  return nullptr;
}

bool DataSourceController::insertAt(const std::shared_ptr<DataSourceHolder>& parent,
                                    const std::shared_ptr<DataSource>& source, const QString& key) {
  return parent ? parent->safelyInsertObject(source, key, this) : safelyInsertObject(source, key);
}

DataSourceDictionary& DataSourceController::levelOf(
    const std::shared_ptr<DataSourceHolder>& parent) {
  return parent ? parent->elements() : elementDict_;
}

bool DataSourceController::removeFrom(const std::shared_ptr<DataSourceHolder>& parent,
                                      const QString& key, const DataSource* source) {
  // The expected node goes along with the key, so that a different node stored there in the
  // meantime is not taken out in its place.
  return levelOf(parent).removeObjectForKey(key, source);
}

bool DataSourceController::safelyInsertObject(const std::shared_ptr<DataSource>& source,
                                              const QString& forKey) {
  return elementDict_.insertAndPlace(source, forKey, nullptr, this);
}

std::shared_ptr<DataSource> DataSourceController::safelyRemoveObjectForKey(const QString& key) {
  if (key.isNull()) return nullptr;
  return elementDict_.removeObjectForKey(key);
}

bool DataSourceController::setDataSource(std::shared_ptr<DataSource> source,
                                         const KeyPath& forKeyArray) {
  // An empty path has no last name to use as the key below.
  if (forKeyArray.isEmpty()) return false;
  bool parentFound = false;
  const auto parent = parentHolderForPath(forKeyArray, parentFound);
  if (!parentFound) {
    // Placing the node elsewhere (at the top level, say) could replace a
    // whole root without telling its subscribers.
    Log::line(QStringLiteral("\t\terr: couldn't find holder DS for %1 while setting data source")
                  .arg(KeyPathAdditions::joined(forKeyArray)));
    postSourcesChanged(false);
    return false;
  }
  const QString& key = forKeyArray.last();
  bool reloadMenus = false;
  bool result = false;
  if (const auto existing = dataSourceForKeyArray(forKeyArray)) {
    // Asked before the removal, while the node still has the ancestors that the answer may come
    // from.
    reloadMenus = existing->visibleInContextualMenu();
    // Deleted only when taken out here: a node moved away meanwhile lives on
    // where it went.
    if (removeFrom(parent, key, existing.get())) existing->prepareToBeDeleted();
    // With a null `source` the call is a removal: true when a node stood at the path, false when
    // there was nothing to remove.
    result = !source;
  }
  if (source) {
    result = insertAt(parent, source, key);
    // The new node is asked only after it went in, when its parent is known; a refused one has no
    // effect on the menus.
    reloadMenus = reloadMenus || (result && source->visibleInContextualMenu());
  }
  postSourcesChanged(reloadMenus);
  return result;
}

bool DataSourceController::changeNameFrom(const KeyPath& from, const KeyPath& to) {
  if (from.isEmpty() || to.isEmpty()) return false;
  bool reloadMenus = false;
  bool result = false;
  const auto source = dataSourceForKeyArray(from);
  if (!source) {
    Log::line("\t\terr: couldn't find DS at original path while changing name");
  } else {
    // Asked here and again after the move, because visibility can come from the parent: leaving a
    // visible branch and entering one both call for a reload.
    reloadMenus = source->visibleInContextualMenu();
    bool parentFound = false;
    const auto newParent = parentHolderForPath(to, parentFound);
    bool intoItself = false;
    // Walks from the new parent up to its root. Moving {"ZAPH", "a"} to {"ZAPH", "a", "b"} finds
    // "a" itself as the new parent; carrying on would cut the branch off from the tree and make it
    // its own ancestor.
    for (auto ancestor = newParent; ancestor && !intoItself; ancestor = ancestor->parentSource())
      intoItself = ancestor.get() == source.get();
    if (!parentFound) {
      Log::line("\t\terr: couldn't find holder DS for new path while changing name");
    } else if (intoItself) {
      Log::line("\t\terr: can't move a DS into itself while changing name");
    } else {
      // What stands at `to` is prepared for deletion when the node takes its
      // place. A node whose holder is being deleted is not taken out, and a
      // node deleted meanwhile is not put in: the move is refused.
      if (const auto displaced = dataSourceForKeyArray(to); displaced && displaced != source)
        reloadMenus = reloadMenus || displaced->visibleInContextualMenu();
      // The level comes from the node's present parent, not from `from`, and the key and node are
      // both handed over, so a node that moved since the lookup is not taken from the wrong place.
      if (!levelOf(source->parentSource()).takeOutForMove(from.last(), source.get())) {
        Log::line("\t\terr: DS left its original path or is being deleted while changing name");
      } else if (!(result = insertAt(newParent, source, to.last()))) {
        Log::line("\t\terr: couldn't insert DS at new path while changing name");
        source->prepareToBeDeleted();  // out of the tree: its subscribers must hear of it
      }
      reloadMenus = reloadMenus || source->visibleInContextualMenu();
    }
  }
  postSourcesChanged(reloadMenus);
  return result;
}

std::shared_ptr<DataSource> DataSourceController::inputSourceForKeyArray(const KeyPath& path) {
  // The usual case ends here; the rest creates a missing input on demand.
  if (auto found = dataSourceForKeyArray(path)) return found;
  // Only nodes below the input roots are created, never a root. The parent must exist already:
  // {"MIDI", "a", "b"} gives null when there is no holder "a".
  if (path.size() < 2 || !isInputRoot(path.first())) return nullptr;
  bool parentFound = false;
  const auto parent = parentHolderForPath(path, parentFound);
  if (!parent) return nullptr;
  const QString& key = path.last();
  const auto created = DSFloatInfrequent::createWithName(key);
  bool inserted = false;
  // Two threads may both have missed the node above. One insertion wins, and the loser returns the
  // winner's node and drops its own, so both subscribe to the same one.
  auto present = parent->elements().setObjectIfAbsent(created, key, &inserted);
  if (!inserted) return present;
  // Done by the winner alone and after the insertion, so that the placement is announced once, for
  // the node that is in the tree.
  created->setParentSource(parent, this);
  postSourcesChanged(created->visibleInContextualMenu());
  return present;
}

void DataSourceController::postSourcesChanged(bool reloadMenus) {
  post(DataSourceNotifications::SourcesChanged);
  if (!reloadMenus) return;
  // The managers rebuild their menus before the notification goes out, so its observers run after
  // both reloads.
  if (QKSliderManagerInterface* sliders = sliderManager_.load()) sliders->reloadDSContextualMenu();
  if (QKButtonManagerInterface* buttons = buttonManager_.load()) buttons->reloadDSContextualMenu();
  post(DataSourceNotifications::ReloadContextualMenus);
}

void DataSourceController::checkForBrokenSlidersAtKeyArray(const KeyPath& path) {
  if (QKSliderManagerInterface* sliders = sliderManager_.load())
    sliders->wasThisDataSourceDeletedOutFromUnderAnySliders(path);
  if (QKButtonManagerInterface* buttons = buttonManager_.load())
    buttons->wasThisDataSourceDeletedOutFromUnderAnyButtons(path);
  // Holds the array by ownership, not by a read section, so the objects stay alive through the
  // loop even if one of them changes the array from its call.
  const std::shared_ptr<const ExternalSynchArray> objects = externalSynch_.owner();
  if (!objects) return;
  for (const auto& object : *objects) object->wasThisDataSourceDeletedOutFromUnderMe(path);
}

// --- Subscriptions ---

bool DataSourceController::subscribeObject(std::weak_ptr<DataSourceTarget> target,
                                           DataSourceCall::Action selector,
                                           const KeyPath& toFetchSourceArray) {
  // A dead target or an empty action makes a null call, which subscribeCall answers with false.
  return subscribeCall(DataSourceCall::createWithTarget(std::move(target), std::move(selector)),
                       toFetchSourceArray);
}

bool DataSourceController::subscribeCall(std::shared_ptr<DataSourceCall> call,
                                         const KeyPath& path) {
  auto source = dataSourceForKeyArray(path);
  // Only the input roots get a node made for them: a control may be bound to an input that has not
  // yet sent anything. Elsewhere a missing node means false.
  if (!source && !path.isEmpty() && isInputRoot(path.first())) {
    source = inputSourceForKeyArray(path);
    if (!source) {
      Log::line("\t\terr: dsc couldn't create a frequent source source during fetch subscription");
      return false;
    }
    // Reached only when the first lookup found no node, so an address already in the tree gives no
    // warning.
    if (path.size() == 2 && path.first() == QLatin1String("OSC")) warnIfNoPeerReaches(path.last());
  }
  if (!source || !call) return false;
  if (!source->addThisFetchCall(call)) return false;
  // Only this call is banged, on the subscribing thread, so that the newcomer has the present
  // value without waiting for the next push and the other subscribers hear nothing twice.
  if (source->sourceType() != DSType::Plain) call->bang();
  return true;
}

// A control bound to an OSC address no message can reach: a set saved before
// an address holding "\\" was written with it escaped stores the address as
// it stood, and the peer's messages now come under another name.
void DataSourceController::warnIfNoPeerReaches(const QString& address) {
  // Only a line in the log: the subscription stands either way.
  if (EscapedName::reachedByBytes(address)) return;
  Log::line(QStringLiteral("\t\terr: no OSC message reaches the control bound to the address "
                           "%1: a peer sending it is now heard as %2; bind the control again")
                .arg(address, EscapedName::ofBytes(address.toUtf8())));
}

void DataSourceController::unsubscribeObject(const DataSourceTarget* target,
                                             const KeyPath& fetchingFromSourceArray) {
  // Each pass removes one call, and a target may have subscribed several times; the loop ends when
  // none is left or the node is deleted.
  if (const auto source = dataSourceForKeyArray(fetchingFromSourceArray))
    while (source->removeFetchCallForObject(target)) {
    }
}

// --- External synchronisation ---

void DataSourceController::addToExternalSynchArray(std::shared_ptr<ExternalSynchObject> object) {
  if (!object) return;
  (void)externalSynch_.update([&](std::shared_ptr<const ExternalSynchArray>& current) {
    if (current && std::find(current->begin(), current->end(), object) != current->end()) return;
    // The published array is never altered in place, since a tick may be walking it; the object is
    // appended to a copy.
    auto objects = current ? std::make_shared<ExternalSynchArray>(*current)
                           : std::make_shared<ExternalSynchArray>();
    objects->push_back(std::move(object));
    current = std::move(objects);
  });
  waitOutExternalSynchTick();
}

void DataSourceController::removeFromExternalSynchArray(const ExternalSynchObject* object) {
  if (!object) return;
  (void)externalSynch_.update([&](std::shared_ptr<const ExternalSynchArray>& current) {
    if (!current) return;
    auto objects = std::make_shared<ExternalSynchArray>();
    for (const auto& candidate : *current)
      if (candidate.get() != object) objects->push_back(candidate);
    // Equal sizes mean that the object was not listed, so the present array stays published.
    if (objects->size() == current->size()) return;
    current = objects->empty() ? nullptr : std::move(objects);
  });
  // When this returns, no tick still walks an array holding the object, so the caller may take it
  // apart. The exception is a call from the object's own tick, which is not waited for.
  waitOutExternalSynchTick();
}

// Never on the thread of that tick (an object changing the array from its
// own tick): a wait there would never end.
void DataSourceController::waitOutExternalSynchTick() const {
  // The mark is compared with this controller, so a thread inside another controller's tick still
  // waits here.
  if (externalSynchTickingHere != this) externalSynchGate_.waitOutReaders();
}

// --- Other ---

QString DataSourceController::description() const {
  QString dump;
  // Each root writes its own line and, if it is a holder, its children after it, all into the one
  // string.
  elementDict_.forEach([&](const QString& name, const std::shared_ptr<DataSource>& root) {
    root->addObjectAtKey(name, dump);
  });
  return dump;
}
