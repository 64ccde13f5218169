/*
 * Keeps the registered sliders and the selected ones, and passes settings, edits and chain changes
 * on to them. Sliders arrive through a notification, receive an ID and the current settings, and
 * join a list guarded by sliderArrayLock_; each change of that list also publishes a copy, which
 * evaluateContinuousBehaviors() walks under a read gate instead of the lock. The selection and the
 * colours are guarded by stateMutex_. Loops that call into sliders run over copies or swapped-out
 * lists, so neither mutex is held during those calls. Changes that the inspector shows mostly end
 * with a request for it to refresh.
 */
#include "framework/controls/QKSliderManager.h"

#include "framework/controls/BehaviorChainInterface.h"
#include "framework/controls/BehaviorChainManagerInterface.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/SliderColorDict.h"
#include "framework/toolkit/SliderManagerClient.h"
#include "platform/threading/MainThreadRelease.h"
#include "framework/render/InterfaceColorScheme.h"
#include "framework/render/TheApplication.h"
#include "platform/foundation/MutDictAdditions.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "framework/controls/ControlsNotifications.h"
#include "framework/controls/SliderManagerInterface.h"

#include <algorithm>

namespace {
// The marks' lock, which holds for every slider and acts on what a set gives it.
constexpr QLatin1String kRemoveMarkKey("removeMarkButton");
}  // namespace

QVariantMap QKSliderManager::defaultSliderColorDict() { return SliderColorDict::builtIn(); }

// Saving and loading share this list, so a key added here is both written and read back. It is
// built on the first call.
const QStringList& QKSliderManager::paletteSnapshotKeys() {
  static const QStringList keys = {QStringLiteral("showSyncToggleButton"),
                                   QStringLiteral("useBehaviorButton"),
                                   QStringLiteral("showBehavToggleButton"), kRemoveMarkKey};
  return keys;
}

QKSliderManager::QKSliderManager()
    : behaviorChainManager_(BehaviorChainManagerInterface::makeDefault()),
      sliderColorDict_(defaultSliderColorDict()),
      liveness_(std::make_shared<QKSliderManager*>(this)) {
  if (TheApplication* app = TheApplication::instance();
      app && !TheApplication::smallFontAvailable())
    app->loadFonts();
  // Stored colours are merged into the built-in ones already in sliderColorDict_. A missing entry,
  // or one that is not a map, leaves the built-in colours.
  const QVariant stored =
      InterfaceColorScheme::storedScheme().value(InterfaceColorScheme::kSliderColorDict);
  if (stored.typeId() == QMetaType::QVariantMap)
    MutDictAdditions::recursivelyAddThisDict(sliderColorDict_, stored.toMap());

  // The callbacks capture this, so the destructor has to remove them before the object goes.
  NotificationCenter& center = NotificationCenter::defaultCenter();
  center.addObserver(this, QString::fromLatin1(ControlsNotifications::SMNewSlider), nullptr,
                     [this](const Notification& n) { newSliderNotification(n); });
  center.addObserver(this, QString::fromLatin1(ControlsNotifications::SMBehaviorNameChange),
                     nullptr, [this](const Notification& n) {
                       auto* chain = static_cast<BehaviorChainInterface*>(n.object);
                       if (!chain) return;
                       // The notification carries a raw pointer, but sliders need shared ownership
                       // of the chain. The owner is sought among the sliders' chains first and
                       // then by name in the chain manager. The final comparison rejects another
                       // chain that merely has the same name.
                       std::shared_ptr<BehaviorChainInterface> shared;
                       for (const auto& slider : registeredSliders())
                         if (auto used = slider->behaviorChain(); used.get() == chain)
                           shared = used;
                       if (!shared) shared = findBehaviorChainNamed(chain->chainName());
                       if (shared.get() == chain) behaviorNameChanged(shared);
                     });
  center.addObserver(this, QString::fromLatin1(ControlsNotifications::SMBehaviorChainDeleted),
                     nullptr, [this](const Notification& n) {
                       behaviorDeleted(static_cast<const BehaviorChainInterface*>(n.object));
                     });
  center.addObserver(this, QString::fromLatin1(SliderManagerClient::kFinderNotification), nullptr,
                     [this](const Notification& n) { sliderManagerFinderNotification(n); });

  // The delayed call holds only a weak reference, so it does nothing once the destructor has reset
  // liveness_. Locking it keeps the stored pointer alive, not the manager itself.
  std::weak_ptr<QKSliderManager*> alive = liveness_;
  MainThread::runLater(this, 1.0, [alive] {
    if (auto manager = alive.lock()) (*manager)->behaviorChainManager().openANewWindow();
  });
}

QKSliderManager::~QKSliderManager() {
  // The delayed call, the observers and the inspector requests are stopped before the registry is
  // emptied. Otherwise a notification could add a slider to a manager that is going away.
  MainThread::cancel(this);
  NotificationCenter::defaultCenter().removeObserver(this);
  liveness_.reset();
  stopRequests();
  SliderList sliders;
  ReadGate::Retired walked;  // retired after the lock
  {
    std::lock_guard<std::mutex> lock(sliderArrayLock_);
    sliders.swap(sliderArray_);
    // Publishing null makes a later walk find no list; evaluateContinuousBehaviors() tests for
    // that.
    walked = walkList_.publish(nullptr);
  }
  // A slider that has since been given another manager keeps it.
  for (const auto& slider : sliders)
    if (slider->sliderManager() == this) slider->setSliderManager(nullptr);
}

// --- Connections ------------------------------------------------------------------

void QKSliderManager::setBehaviorChainManager(
    std::unique_ptr<BehaviorChainManagerInterface> manager) {
  // Null is ignored and the present chain manager stays, because other methods use it without a
  // test.
  if (manager) behaviorChainManager_ = std::move(manager);
}

// --- Registry ---------------------------------------------------------------------------

void QKSliderManager::newSliderNotification(const Notification& notification) {
  auto* slider = static_cast<QKSliderCell*>(notification.object);
  if (!slider) return;
  // The slider must already be owned by a shared_ptr when the notification is posted. One posted
  // from the slider's own constructor has no owner yet, so lock() gives null and the slider is not
  // registered.
  SliderPtr shared = slider->weak_from_this().lock();
  if (!shared) return;
  // fetch_add() returns the count before the increment, so two sliders arriving at the same moment
  // still get different IDs.
  slider->setUniqueID(idCount_.fetch_add(1));
  // Manager and settings are in place before the slider joins the list, so a walk that finds it
  // there finds it configured.
  slider->setSliderManager(this);
  slider->setSoftTakeoverMode(softTakeoverMode());
  slider->setSoftTakeoverTolerance(softTakeoverTolerance());
  slider->setSoftTakeoverSpeed(softTakeoverSpeed());
  ReadGate::Retired replaced;  // retired after the lock
  {
    std::lock_guard<std::mutex> lock(sliderArrayLock_);
    sliderArray_.push_back(std::move(shared));
    replaced = publishWalkListLocked();
  }
}

// Call with sliderArrayLock_ held. The whole list is copied, so a walk in progress keeps reading
// its old, unchanged one. The caller declares the variable for the result outside its locked
// block, so that it is destroyed after the unlock.
ReadGate::Retired QKSliderManager::publishWalkListLocked() {
  return walkList_.publish(MainThreadRelease::share(new const SliderList(sliderArray_)));
}

void QKSliderManager::sliderManagerFinderNotification(const Notification& notification) {
  if (auto* client = static_cast<SliderManagerClient*>(notification.object))
    client->setSliderManager(this);
}

// Observers hear of the deletion while the slider is still selected and registered. After that it
// leaves the selection and then the registry. The registry may hold the last owner, so the caller
// should not count on the pointer afterwards.
void QKSliderManager::deleteThisSlider(QKSliderCell* slider) {
  if (!slider) return;
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(SliderManagerInterface::kDeleteSliderNotification), slider);
  bool wasSelected = false;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    wasSelected = std::erase_if(selectedSliderArray_,
                                [slider](const SliderPtr& s) { return s.get() == slider; }) > 0;
  }
  if (wasSelected) updateWithLockedStatus(false);
  ReadGate::Retired replaced;  // retired after the lock
  {
    std::lock_guard<std::mutex> lock(sliderArrayLock_);
    // The published copy still owns a registered slider, so erasing it here does not destroy it
    // under the lock. An unknown slider returns early and saves a needless new copy.
    if (std::erase_if(sliderArray_, [slider](const SliderPtr& s) { return s.get() == slider; }) ==
        0)
      return;
    replaced = publishWalkListLocked();
  }
}

QKSliderManager::SliderList QKSliderManager::registeredSliders() const {
  std::lock_guard<std::mutex> lock(sliderArrayLock_);
  return sliderArray_;
}

// Works on a copy with no lock held, so the message may register or delete sliders. One deleted
// during the loop stays alive in the copy and still receives the message.
void QKSliderManager::forEachRegistered(const std::function<void(QKSliderCell&)>& message) const {
  for (const auto& slider : registeredSliders()) message(*slider);
}

// --- Settings ---------------------------------------------------------------------------------

void QKSliderManager::setSoftTakeoverMode(int mode) {
  // The value is stored as well as sent, because newSliderNotification() gives the stored one to
  // sliders that register later. Tolerance and speed work the same way.
  softTakeoverMode_.store(mode);
  forEachRegistered([mode](QKSliderCell& s) { s.setSoftTakeoverMode(mode); });
}

void QKSliderManager::setSoftTakeoverTolerance(float tolerance) {
  softTakeoverTolerance_.store(tolerance);
  forEachRegistered([tolerance](QKSliderCell& s) { s.setSoftTakeoverTolerance(tolerance); });
}

void QKSliderManager::setSoftTakeoverSpeed(float speed) {
  softTakeoverSpeed_.store(speed);
  forEachRegistered([speed](QKSliderCell& s) { s.setSoftTakeoverSpeed(speed); });
}

void QKSliderManager::setLockInterestingPoints(bool locked) {
  lockInterestingPoints_.store(locked);
  // The sliders are not sent the new state, only asked to redraw.
  forEachRegistered([](QKSliderCell& s) { s.setNeedsDisplay(true); });
}

void QKSliderManager::setHardwareLearnMode(bool mode) {
  // exchange() stores the mode and returns the old one in a single step, so setting the same mode
  // twice sends only one broadcast.
  if (hardwareLearnMode_.exchange(mode) == mode) return;
  forEachRegistered([mode](QKSliderCell& s) { s.hardwareLearnModeUpdated(mode); });
}

// --- Messages to every slider --------------------------------------------------------------------

void QKSliderManager::programChangeReceived() {
  forEachRegistered([](QKSliderCell& s) { s.programChangeReceived(); });
}

void QKSliderManager::wasThisDataSourceDeletedOutFromUnderAnySliders(const KeyPath& path) {
  forEachRegistered([&path](QKSliderCell& s) { s.wasThisDataSourceDeletedOutFromUnderMe(path); });
}

void QKSliderManager::colorsUpdated() {
  forEachRegistered([](QKSliderCell& s) { s.forceRedraw(); });
}

// The walk reads the registry's published copy, and holds the chain the last
// slider used, which the next slider usually shares.
void QKSliderManager::evaluateContinuousBehaviors() {
  {
    // One section for the walk: it keeps the list (and its sliders) alive,
    // and each chain's pass nests in it.
    const ReadGate::Section read;
    // Null when no list is published, as before the first slider registers; the walk is then
    // skipped.
    if (const SliderList* sliders = walkList_.get(read)) {
      std::shared_ptr<BehaviorChainInterface> recentChain;
      for (const auto& slider : *sliders)
        if (slider->tickMayPass()) slider->evaluateBehaviors(recentChain);
    }
  }
  // Only when a chain raised its flag since the last pass: read before the
  // pass, so a flag raised during it is cleared by the next one.
  const std::uint64_t needed = BehaviorChainInterface::evaluationsNeeded();
  // With 7 noted at the last clearing, a count of 7 returns here, while 9 clears the flags and
  // notes 9. If a chain raises the count to 10 during that clearing, the next call sees 10 against
  // 9 and clears again. When resetChainEvalFlags() returns false nothing is noted, so the next
  // call retries.
  if (needed == evaluationsClearedAt_) return;
  if (behaviorChainManager_->resetChainEvalFlags()) evaluationsClearedAt_ = needed;
}

// --- Behaviour chains
// ------------------------------------------------------------------------------

std::shared_ptr<BehaviorChainInterface> QKSliderManager::findBehaviorChainNamed(
    const QString& name) const {
  return behaviorChainManager_->findChainNamed(name);
}

void QKSliderManager::behaviorNameChanged(const std::shared_ptr<BehaviorChainInterface>& chain) {
  if (!chain) return;
  const QString name = chain->chainName();
  SliderList touched;
  for (const auto& slider : registeredSliders()) {
    const auto current = slider->behaviorChain();
    // Also picks up sliders that have no chain but remember this name: if a chain is renamed to
    // "Pan", a slider still waiting for "Pan" is bound to it. A slider with a different chain is
    // left alone.
    if (current == chain || (!current && slider->behaviorName() == name)) touched.push_back(slider);
  }
  for (const auto& slider : touched) slider->useThisBehavior(chain);
  if (anySelected(touched)) updateWithLockedStatus(false);
}

// The pointer is only compared and never dereferenced, so this works even for a chain that is
// already being destroyed.
void QKSliderManager::behaviorDeleted(const BehaviorChainInterface* chain) {
  if (!chain) return;
  SliderList touched;
  for (const auto& slider : registeredSliders())
    if (slider->behaviorChain().get() == chain) touched.push_back(slider);
  for (const auto& slider : touched) slider->useThisBehavior(nullptr);
  if (anySelected(touched)) updateWithLockedStatus(false);
}

bool QKSliderManager::anySelected(const SliderList& sliders) const {
  // Asks the sliders' own selected flags instead of searching selectedSliderArray_, so stateMutex_
  // is not needed.
  return std::any_of(sliders.begin(), sliders.end(),
                     [](const SliderPtr& s) { return s->selected(); });
}

// --- Selection
// ---------------------------------------------------------------------------------------

void QKSliderManager::selectOnlyThisSlider(QKSliderCell* slider) {
  // A null slider, or one without a shared owner, simply clears the selection.
  SliderPtr shared = slider ? slider->weak_from_this().lock() : nullptr;
  SliderList previous;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // Swapped out under the lock, so that setSelected() runs after it is released.
    previous.swap(selectedSliderArray_);
    if (shared) selectedSliderArray_.push_back(shared);
  }
  // The old ones are deselected before the new one is selected. A slider that was already selected
  // is in both steps and must end as selected; the reverse order would leave it off.
  for (const auto& old : previous) old->setSelected(false);
  if (shared) shared->setSelected(true);
  updateWithLockedStatus(false);
}

void QKSliderManager::selectThisSliderToo(QKSliderCell* slider) {
  SliderPtr shared = slider ? slider->weak_from_this().lock() : nullptr;
  if (!shared) return;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // Appended at the end, so the slider selected first stays at the front, where the inspector
    // takes its value and chain from.
    selectedSliderArray_.push_back(shared);
  }
  shared->setSelected(true);
  updateWithLockedStatus(false);
}

void QKSliderManager::deselectThisSlider(QKSliderCell* slider) {
  if (!slider) return;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // Removes every entry for the slider, and does nothing if there is none.
    std::erase_if(selectedSliderArray_, [slider](const SliderPtr& s) { return s.get() == slider; });
  }
  slider->setSelected(false);
  updateWithLockedStatus(false);
}

// Unlike the other selection methods, this one does not ask the inspector to refresh.
void QKSliderManager::deselectAllSliders() {
  SliderList previous;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    previous.swap(selectedSliderArray_);
  }
  for (const auto& old : previous) old->setSelected(false);
}

// The pointers own nothing: they stay valid only as long as something else, such as the registry,
// holds the sliders.
std::vector<QKSliderCell*> QKSliderManager::selectedSliderArray() {
  std::vector<QKSliderCell*> raw;
  for (const auto& slider : selectedSliders()) raw.push_back(slider.get());
  return raw;
}

QKSliderManager::SliderList QKSliderManager::selectedSliders() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return selectedSliderArray_;
}

// --- Edits of the selection
// ----------------------------------------------------------------------------

void QKSliderManager::forEachSelected(const std::function<void(QKSliderCell&)>& edit) {
  // The selection is copied first, so an edit may change the selection without disturbing the
  // loop.
  for (const auto& slider : selectedSliders()) edit(*slider);
}

void QKSliderManager::selectedSlidersUseThisSource(const KeyPath& path) {
  if (path.isEmpty()) return;
  forEachSelected([&path](QKSliderCell& s) {
    s.useThisSource(path);
    // The source is set first and syncing switched on after it. A slider that already syncs does
    // not have its flag set again.
    if (!s.syncFlag()) s.setSyncFlag(true);
  });
}

void QKSliderManager::setSelectedSlidersSyncFlag(bool flag) {
  forEachSelected([flag](QKSliderCell& s) { s.setSyncFlag(flag); });
}

void QKSliderManager::selectedSlidersStartMIDIDetect() {
  forEachSelected([](QKSliderCell& s) { s.startMIDIDetect(); });
}

void QKSliderManager::selectedSlidersStartOSCDetect() {
  forEachSelected([](QKSliderCell& s) { s.startOSCDetect(); });
}

void QKSliderManager::selectedSlidersUseThisBehavior(
    const std::shared_ptr<BehaviorChainInterface>& chain) {
  forEachSelected([&chain](QKSliderCell& s) { s.useThisBehavior(chain); });
  // The flag follows the chain: choosing one switches behaviour on for the selection, and null
  // both removes the chain and switches it off.
  setSelectedSlidersBehaviorFlag(chain != nullptr);
}

void QKSliderManager::setSelectedSlidersBehaviorFlag(bool flag) {
  forEachSelected([flag](QKSliderCell& s) { s.setBehaviorFlag(flag); });
}

void QKSliderManager::selectedSlidersSetSyncToggle(bool shown) {
  forEachSelected([shown](QKSliderCell& s) { s.setSyncToggleState(shown); });
}

void QKSliderManager::selectedSlidersSetBehavToggle(bool shown) {
  forEachSelected([shown](QKSliderCell& s) { s.setBehavToggleState(shown); });
}

// --- Other operations
// -------------------------------------------------------------------------------------

void QKSliderManager::reloadDSContextualMenu() { reloadMenusOnMainThread(); }

QKSliderManager::SliderPtr QKSliderManager::visibleSliderAtPoint(const QPointF& point) const {
  auto covers = [&point](const SliderPtr& slider) {
    const QRectF visible = slider->absVisibleRect();
    return !visible.isNull() && visible.contains(point);
  };
  const SliderList selected = selectedSliders();
  // A single selected slider wins where sliders overlap, even if another registered earlier also
  // covers the point. With none or several selected, the first match in registration order is
  // returned.
  if (selected.size() == 1 && covers(selected.front())) return selected.front();
  for (const auto& slider : registeredSliders())
    if (covers(slider)) return slider;
  return nullptr;
}

QImage QKSliderManager::padlockImage() const {
  // Loaded once, on the first call. QImage shares its data implicitly, so returning it by value is
  // cheap.
  static const QImage padlock(
      Paths::resourcePath(QStringLiteral("images/padlock"), QStringLiteral("png")));
  return padlock;
}

QVariantMap QKSliderManager::sliderColorDict() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return sliderColorDict_;
}

void QKSliderManager::setSliderColorDict(const QVariantMap& dictionary) {
  // An empty dictionary is ignored. Any other replaces the colours completely, with no merging
  // into the built-in ones as in the constructor.
  if (dictionary.isEmpty()) return;
  std::lock_guard<std::mutex> lock(stateMutex_);
  sliderColorDict_ = dictionary;
}

void QKSliderManager::putPaletteSnapInDict(QVariantMap& dictionary) const {
  paletteButtons_.putSnapshots(paletteSnapshotKeys(), dictionary);
}

// The MIDI-detect button is loaded when a snapshot has it, but never saved.
// Only the marks' lock, which holds for every slider, acts on what it
// takes; the rest would edit the sliders selected as the set comes in (a
// MIDI detect taken on would bind them to the next controller moved).
void QKSliderManager::matchThisPaletteShortcutSnapshot(const QVariantMap& dictionary) {
  // A copy, so the key added next does not reach the shared list that saving uses.
  QStringList keys = paletteSnapshotKeys();
  keys << QStringLiteral("midiDetectButton");
  paletteButtons_.matchSnapshots(keys, dictionary, {kRemoveMarkKey});
  updateWithLockedStatus(false);
}

// --- Inspector requests
// ---------------------------------------------------------------------------------------

void QKSliderManager::updateWithLockedStatus(bool lockedStatus) {
  refreshInspectorOnMainThread(lockedStatus);
}

void QKSliderManager::updateValueRelatedOnly() {
  // The callback captures nothing and gets the inspector as its argument, so it remains valid
  // however late it runs.
  askInspectorOnMainThread(
      &idCount_, [](QKSMInterfaceManager& inspector) { inspector.updateValueRelatedOnly(); });
}
