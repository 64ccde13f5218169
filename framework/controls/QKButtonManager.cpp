/*
 * Keeps the registered and the selected button cells in two lists, each under its own mutex, and
 * passes edits and messages on to them. Cells enter the registry through a notification and leave
 * it through deleteThisButton. A selection change updates the list under the lock, then tells the
 * cells, then asks the inspector to refresh. Loops over cells run on copies with no mutex held, so
 * a cell can call back into the manager without a deadlock, and the shared pointers in the copy
 * keep it alive meanwhile.
 */
#include "framework/controls/QKButtonManager.h"

#include "framework/controls/ControlAppearance.h"
#include "framework/controls/DSMenuReloading.h"
#include "framework/controls/QKBMInterfaceManager.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/render/InterfaceColorScheme.h"
#include "framework/toolkit/ButtonManagerClient.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/MutDictAdditions.h"
#include "platform/foundation/NotificationCenter.h"
#include "framework/controls/ControlsNotifications.h"

#include <algorithm>

namespace {

using S = InterfaceColorScheme;
using Colour = ControlAppearance::Colour;

// A leaf's colours, in the order of the table below.
enum ButtonColour { OffFill, OnFill, OffStroke, OnStroke, OffText, OnText };

// The built-in button colours, a row to a leaf.
// clang-format off
constexpr Colour kButtonColours[ControlAppearance::kTableLeaves][6] = {
    // selected: unsync, unsync learning, sync, sync learning
    {0.2579, {0.5125, 0.1994, 0.2073}, 0.3091, {0.7189, 0.2797, 0.2908}, 0.8996, 0.9469},
    {{0.1973, 0.3627, 0.7273}, {0.1973, 0.3627, 0.7273}, {0.2809, 0.4762, 0.916},
     {0.8438, 0.342, 0.3518}, {0.6922, 0.7855, 0.9872}, {0.6922, 0.7855, 0.9872}},
    {0.2579, {0.5125, 0.1994, 0.2073}, 0.313, {0.7189, 0.2797, 0.2908},
     {0.5441, 0.9795, 0.2301}, {0.5441, 0.9795, 0.2301}},
    {{0.1973, 0.3627, 0.7273}, {0.1973, 0.3627, 0.7273}, {0.2809, 0.4762, 0.916},
     {0.7787, 0.3603, 0.3698}, {0.3841, 0.9768, 0.1592}, {0.3841, 0.9768, 0.1592}},
    // unselected: unsync, unsync learning, sync, sync learning
    {0.1594, {0.4552, 0.062, 0.0645}, 0.2067, {0.6765, 0.0921, 0.0958}, 0.4035, 0.498},
    {{0.0727, 0.2093, 0.4845}, {0.0727, 0.2093, 0.4845}, {0.1327, 0.3111, 0.6842},
     {0.6239, 0.1612, 0.1625}, {0.3709, 0.5732, 0.9775}, {0.3709, 0.5732, 0.9775}},
    {0.1594, {0.4552, 0.062, 0.0645}, 0.2067, {0.6765, 0.0921, 0.0958},
     {0.3407, 0.5008, 0.1451}, {0.241, 0.5407, 0.0814}},
    {{0.0727, 0.2093, 0.4845}, {0.0727, 0.2093, 0.4845}, {0.1327, 0.3111, 0.6842},
     {0.6239, 0.1612, 0.1625}, {0.3549, 0.8329, 0.1243}, {0.3549, 0.8329, 0.1243}}};
// clang-format on

QVariantMap appearanceLeaf(const ControlAppearance::LeafColours& c) {
  // The keys are those QKButtonCellPainter builds from "on", "off" and "transition"; an entry
  // under another name would leave the painter on its built-in value. The pressed look is the same
  // in all leaves, a light grey with black text. The radius of 1 differs from the painter's
  // built-in 2, so cells with a manager get tighter corners by default.
  const QFont font = S::font(S::interfaceFontFamily(), 9);
  const QVariant transition = S::grey(0.7482);
  return {{QStringLiteral("offFillColor"), c[OffFill]},
          {QStringLiteral("onFillColor"), c[OnFill]},
          {QStringLiteral("transitionFillColor"), transition},
          {QStringLiteral("offStrokeColor"), c[OffStroke]},
          {QStringLiteral("onStrokeColor"), c[OnStroke]},
          {QStringLiteral("transitionStrokeColor"), transition},
          {QStringLiteral("offFontAttribs"), S::textAttributes(font, c[OffText])},
          {QStringLiteral("onFontAttribs"), S::textAttributes(font, c[OnText])},
          {QStringLiteral("transitionFontAttribs"), S::textAttributes(font, S::grey(0))},
          {QStringLiteral("strokeWidth"), 1.0},
          {QStringLiteral("radius"), 1.0}};
}

// The keys of the palette-wide toggles, which act on what a set gives them.
constexpr QLatin1String kShowShortcutKey("showShortcutButton");
constexpr QLatin1String kHardwareLearnKey("hardwareLearnButton");

}  // namespace

// The one list used both to write and to match palette snapshots. A button missing from it would
// be left out of both, even if the inspector registers it.
const QStringList& QKButtonManager::paletteButtonKeys() {
  static const QStringList keys = {kShowShortcutKey,
                                   QStringLiteral("useValueButton"),
                                   QStringLiteral("midiDetectButton"),
                                   QStringLiteral("oscDetectButton"),
                                   QStringLiteral("keyDetectButton"),
                                   QStringLiteral("triggerOnFallButton"),
                                   QStringLiteral("triggerOnRiseButton"),
                                   QStringLiteral("triggerModeButton"),
                                   QStringLiteral("showSyncToggleButton"),
                                   kHardwareLearnKey};
  return keys;
}

QVariantMap QKButtonManager::defaultAppearanceDict() {
  // The table's rows carry no names, so their order decides which state gets which colours:
  // selected before unselected, then unsync before sync, then normal before learning.
  return ControlAppearance::fromTable(kButtonColours, appearanceLeaf);
}

QKButtonManager::QKButtonManager() : appearanceDict_(defaultAppearanceDict()) {
  // The stored colours are laid over the complete defaults, so a scheme that holds just some
  // entries still leaves a full dictionary. A stored value that isn't a map is ignored.
  const QVariant stored = InterfaceColorScheme::storedScheme().value(S::kButtonColorDict);
  if (stored.typeId() == QMetaType::QVariantMap)
    MutDictAdditions::recursivelyAddThisDict(appearanceDict_, stored.toMap());
  // Observing starts last, once the appearance is ready, because a notification hands this manager
  // to a cell that may draw with it.
  NotificationCenter& center = NotificationCenter::defaultCenter();
  center.addObserver(this, QString::fromLatin1(ControlsNotifications::BNewButton), nullptr,
                     [this](const Notification& n) { newButtonNotification(n); });
  center.addObserver(this, QString::fromLatin1(ButtonManagerClient::kFinderNotification), nullptr,
                     [this](const Notification& n) { buttonManagerFinderNotification(n); });
}

QKButtonManager::~QKButtonManager() {
  // The order matters. Observers go first, since their lambdas capture `this` and could register
  // another cell; inspector requests capture it too and are stopped next. Only then are the lists
  // emptied.
  NotificationCenter::defaultCenter().removeObserver(this);
  stopRequests();
  {
    std::lock_guard<std::mutex> lock(selectionMutex_);
    // The cells are dropped without a deselect() call.
    selectedButtonArray_.clear();
  }
  // Cells that outlive the manager must not reach it any more.
  ButtonList registered;
  {
    std::lock_guard<std::mutex> lock(registryMutex_);
    // Swapped out so that the cells are called, and perhaps destroyed, with the mutex free.
    registered.swap(buttonArray_);
  }
  for (const auto& cell : registered)
    if (cell->knownButtonManager() == this) cell->setButtonManager(nullptr);
}

// --- Connections ------------------------------------------------------------------

std::shared_ptr<QKButtonCell> QKButtonManager::hardwareLearnButton() const {
  return paletteButton(kHardwareLearnKey);
}

bool QKButtonManager::showShortcutsRequested() const {
  auto button = paletteButton(kShowShortcutKey);
  // False as well when no such palette button has been set.
  return button && button->intValue() == 1;
}

// --- Registry -------------------------------------------------------------------------

void QKButtonManager::newButtonNotification(const Notification& notification) {
  // The cast is unchecked, so whoever posts this notification must put a QKButtonCell in `object`.
  auto* cell = static_cast<QKButtonCell*>(notification.object);
  if (!cell) return;
  // Empty when no shared_ptr owns the cell yet, as during its constructor; such a cell is not
  // registered. The notification therefore has to be posted after the cell is owned.
  std::shared_ptr<QKButtonCell> shared = cell->weak_from_this().lock();
  if (!shared) return;
  // Called before the lock is taken, as the cell may call back.
  cell->setButtonManager(this);
  std::lock_guard<std::mutex> lock(registryMutex_);
  // A repeated notification sets the manager again but adds no second entry, so broadcasts reach a
  // cell once.
  if (std::find(buttonArray_.begin(), buttonArray_.end(), shared) == buttonArray_.end())
    buttonArray_.push_back(std::move(shared));
}

void QKButtonManager::buttonManagerFinderNotification(const Notification& notification) {
  // A client asks by notification and is answered with this manager. The cast is unchecked here
  // too.
  if (auto* client = static_cast<ButtonManagerClient*>(notification.object))
    client->setButtonManager(this);
}

// Takes the selection entry out first and the registry entry last: the registry may hold the
// reference that keeps `cell` alive through deselect(). The two mutexes are locked one after the
// other, never nested, so they need no fixed order. A cell that wasn't selected causes no refresh.
void QKButtonManager::deleteThisButton(QKButtonCell* cell) {
  if (!cell) return;
  bool wasSelected = false;
  {
    std::lock_guard<std::mutex> lock(selectionMutex_);
    auto it = std::find_if(selectedButtonArray_.begin(), selectedButtonArray_.end(),
                           [cell](const auto& selected) { return selected.get() == cell; });
    if (it != selectedButtonArray_.end()) {
      selectedButtonArray_.erase(it);
      wasSelected = true;
    }
  }
  if (wasSelected) {
    cell->deselect();
    refreshInspector();
  }
  std::shared_ptr<QKButtonCell> gone;  // let go after the lock
  // Locals are destroyed in reverse order, so this lock is released before `gone`. If that was the
  // last reference, the cell's destructor runs with the mutex free and may use the manager.
  std::lock_guard<std::mutex> lock(registryMutex_);
  const auto it = std::find_if(buttonArray_.begin(), buttonArray_.end(),
                               [cell](const auto& registered) { return registered.get() == cell; });
  if (it == buttonArray_.end()) return;
  gone = std::move(*it);
  buttonArray_.erase(it);
}

QKButtonManager::ButtonList QKButtonManager::registeredButtons() {
  std::lock_guard<std::mutex> lock(registryMutex_);
  return buttonArray_;
}

// --- Selection ----------------------------------------------------------------------------

void QKButtonManager::selectThisButton(QKButtonCell* cell) {
  if (!cell) return;
  // Refuses a cell that no shared_ptr owns, since the list could not keep it alive.
  std::shared_ptr<QKButtonCell> shared = cell->weak_from_this().lock();
  if (!shared) return;
  ButtonList previous;
  {
    std::lock_guard<std::mutex> lock(selectionMutex_);
    // The cell is already the whole selection, so nothing is redone and the inspector isn't asked
    // to refresh.
    if (selectedButtonArray_.size() == 1 && selectedButtonArray_.front() == shared) return;
    previous.swap(selectedButtonArray_);
    selectedButtonArray_.push_back(shared);
  }
  // The list is final before any cell hears of the change. With A selected and B chosen, the list
  // becomes {B}, then A is deselected, B selected and the inspector refreshed; code that reads the
  // selection during these calls already finds B.
  for (const auto& old : previous) old->deselect();
  shared->select();
  refreshInspector();
}

void QKButtonManager::deselectAllButtons() {
  ButtonList previous;
  {
    std::lock_guard<std::mutex> lock(selectionMutex_);
    previous.swap(selectedButtonArray_);
  }
  // An empty selection causes no refresh.
  if (previous.empty()) return;
  for (const auto& old : previous) old->deselect();
  refreshInspector();
}

void QKButtonManager::deselectThisButton(QKButtonCell* cell) {
  if (!cell) return;
  {
    std::lock_guard<std::mutex> lock(selectionMutex_);
    std::erase_if(selectedButtonArray_,
                  [cell](const auto& selected) { return selected.get() == cell; });
  }
  // Runs even if the cell wasn't in the list, so its own flag is cleared in any case; the refresh
  // is asked for either way.
  cell->deselect();
  refreshInspector();
}

// The copy that held the references is gone on return, so these pointers stay valid only while
// something else owns the cells. Code that keeps or calls them later should use selectedButtons().
std::vector<QKButtonCell*> QKButtonManager::selectedButtonArray() {
  std::vector<QKButtonCell*> raw;
  for (const auto& cell : selectedButtons()) raw.push_back(cell.get());
  return raw;
}

QKButtonManager::ButtonList QKButtonManager::selectedButtons() const {
  std::lock_guard<std::mutex> lock(selectionMutex_);
  return selectedButtonArray_;
}

// --- Edits of the selection ------------------------------------------------------------------

void QKButtonManager::forEachSelected(const std::function<void(QKButtonCell&)>& edit) {
  // Works on a copy: an edit that changes the selection doesn't disturb the loop, and a cell
  // deselected midway still gets the edit.
  for (const auto& cell : selectedButtons()) edit(*cell);
}

void QKButtonManager::setSelectedButtonsSyncFlag(bool flag) {
  forEachSelected([flag](QKButtonCell& cell) { cell.setSyncFlag(flag); });
}

void QKButtonManager::setSelectedButtonsValThresh(float threshold) {
  forEachSelected([threshold](QKButtonCell& cell) { cell.setThreshVal(threshold); });
}

void QKButtonManager::setSelectedButtonsRiseToggle(bool rise) {
  forEachSelected([rise](QKButtonCell& cell) { cell.setTriggerOnRise(rise); });
}

void QKButtonManager::setSelectedButtonsFallToggle(bool fall) {
  forEachSelected([fall](QKButtonCell& cell) { cell.setTriggerOnFall(fall); });
}

void QKButtonManager::setSelectedButtonsTriggerMode(int mode) {
  forEachSelected([mode](QKButtonCell& cell) { cell.setTriggerMode(mode); });
}

void QKButtonManager::selectedButtonsStartMIDIDetect() {
  forEachSelected([](QKButtonCell& cell) { cell.startMIDIDetect(); });
}

void QKButtonManager::selectedButtonsStartOSCDetect() {
  forEachSelected([](QKButtonCell& cell) { cell.startOSCDetect(); });
}

void QKButtonManager::selectedButtonsStartKeyDetect() {
  forEachSelected([](QKButtonCell& cell) { cell.startKeyDetect(); });
}

void QKButtonManager::selectedButtonsUseThisSource(const KeyPath& path) {
  // An empty path would leave the cells bound to nothing, so the old binding is kept.
  if (path.isEmpty()) return;
  forEachSelected([&path](QKButtonCell& cell) {
    // The path is set before the binding is switched on, so the cell doesn't first bind to its old
    // source. A cell already bound just gets the new path and no second switch.
    cell.useThisSource(path);
    if (!cell.syncFlag()) cell.setSyncFlag(true);
  });
}

void QKButtonManager::selectedButtonsSetSyncToggle(bool shown) {
  forEachSelected([shown](QKButtonCell& cell) { cell.setSyncToggleState(shown); });
}

// --- Hardware learn, appearance, broadcasts
// --------------------------------------------------------

void QKButtonManager::forEachRegistered(const std::function<void(QKButtonCell&)>& message) {
  for (const auto& cell : registeredButtons()) message(*cell);
}

void QKButtonManager::setHardwareLearnMode(bool mode) {
  // The exchange stores the mode and tells whether it changed in one step, so of two threads that
  // set the same mode just one broadcasts. Cells that ask the manager during the broadcast already
  // read the new mode.
  if (hardwareLearnMode_.exchange(mode) == mode) return;
  forEachRegistered([mode](QKButtonCell& cell) { cell.hardwareLearnModeUpdated(mode); });
}

void QKButtonManager::setAppearanceDict(const QVariantMap& dictionary) {
  // An empty dictionary keeps the current colours.
  if (dictionary.isEmpty()) return;
  // Replaces the dictionary whole, with no merge as in the constructor; entries it lacks come from
  // the painter's built-in values. Nothing is redrawn here, so colorsUpdated() has to follow for
  // the change to show.
  appearanceDict_ = dictionary;
}

void QKButtonManager::colorsUpdated() {
  // A redraw is enough, because the painter reads the dictionary anew on each draw.
  forEachRegistered([](QKButtonCell& cell) { cell.forceRedraw(); });
}

void QKButtonManager::showShortcuts(int senderValue) {
  // Sent as a notification instead of a loop over the registry, so observers other than registered
  // cells can follow it too.
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(ControlsNotifications::BMShowShortcuts), nullptr,
      {{QStringLiteral("sender"), senderValue}});
}

void QKButtonManager::wasThisDataSourceDeletedOutFromUnderAnyButtons(const KeyPath& path) {
  // Goes to the registered cells, not just the selected ones, since an unselected cell can be
  // bound to the deleted source as well.
  forEachRegistered(
      [&path](QKButtonCell& cell) { cell.wasThisDataSourceDeletedOutFromUnderMe(path); });
}

void QKButtonManager::reloadDSContextualMenu() { reloadMenusOnMainThread(); }

bool QKButtonManager::isThisDetectedSrcArraySafe(const KeyPath& path) const {
  const std::vector<KeyPath> bound = detectionButtonSyncArrays();
  // Compares whole paths, so one that merely begins like a bound path passes. If the MIDI detect
  // button is bound to a path, that path gives false and others not bound to these buttons give
  // true.
  return std::find(bound.begin(), bound.end(), path) == bound.end();
}

std::vector<KeyPath> QKButtonManager::detectionButtonSyncArrays() const {
  std::vector<KeyPath> paths;
  for (const QLatin1String key :
       {QLatin1String("midiDetectButton"), QLatin1String("keyDetectButton"),
        QLatin1String("oscDetectButton"), kHardwareLearnKey}) {
    auto button = paletteButton(key);
    // A button that keeps a path while its binding is off doesn't reserve it.
    if (button && button->syncFlag()) paths.push_back(button->syncArray());
  }
  return paths;
}

void QKButtonManager::putPaletteSnapInDict(QVariantMap& dictionary) const {
  paletteButtons_.putSnapshots(paletteButtonKeys(), dictionary);
}

// Only the palette-wide toggles act on what they take (the shortcuts shown,
// hardware-learn mode); the rest would edit the controls selected as the set
// comes in (a Sync taken on binds them to their paths). The inspector then
// shows the selection again.
void QKButtonManager::matchThisPaletteShortcutSnapshot(const QVariantMap& dictionary) {
  static const QStringList acting = {kShowShortcutKey, kHardwareLearnKey};
  paletteButtons_.matchSnapshots(paletteButtonKeys(), dictionary, acting);
  refreshInspector(false);
}

// --- Inspector requests
// --------------------------------------------------------------------------------

void QKButtonManager::refreshInspector(bool lockedStatus) {
  refreshInspectorOnMainThread(lockedStatus);
}

// The request reads the latest value when it runs.
void QKButtonManager::showIncomingValue(float value) {
  // Stored before the request is made, so the request can't run with an older value. It loads the
  // value instead of capturing it: if 0.1, 0.2 and 0.3 arrive before it runs, the inspector shows
  // 0.3.
  incomingValue_.store(value);
  askInspectorOnMainThread(&incomingValue_, [this](QKBMInterfaceManager& inspector) {
    inspector.updateValueRelatedOnlyWithValue(incomingValue_.load());
  });
}
