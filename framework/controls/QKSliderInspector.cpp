/*
 * Connects the palette's slider controls to the sliders the manager has selected. A full refresh
 * enters at updatingOnMainThread(), which takes the selection from the manager, reduces its flags
 * to a summary and writes that to the buttons, the menu and the pop-ups; a value refresh goes
 * straight to showValueOf(). In the other direction, the toggles and detect buttons call the
 * manager, which edits the whole selection, while the value field and the mark button edit the
 * first selected slider directly. The manager is a raw pointer that may be null, so the actions
 * test it before using it.
 */
#include "framework/controls/QKSliderInspector.h"

#include "framework/controls/BehaviorChainManagerInterface.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSMBehaviorListController.h"
#include "framework/controls/QKSMContextualMenuController.h"
#include "framework/controls/QKSMDSListController.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderManager.h"
#include "framework/controls/SliderControlView.h"
#include "framework/toolkit/QKNSPopUpButton.h"

#include <QGridLayout>
#include <QLineEdit>

const QString QKSliderInspector::kSliderTabLabel = QStringLiteral("Slider");
const QString QKSliderInspector::kAddMark = QStringLiteral("Add Mark");
const QString QKSliderInspector::kRemoveMark = QStringLiteral("Remove Mark");

namespace {

using Menu = QKSMContextualMenuController;

// Tests value(), the same number that addRemoveMarkButtonUsed() adds or removes, and not the
// rangedValue() shown in the field. The button's title and its action therefore depend on one
// test.
bool hasMarkAtValue(const QKSliderCell& slider) {
  return slider.interestingPoints().contains(slider.value());
}

}  // namespace

// Folds each flag over the sliders separately: sync flags on, on, off give the mixed value,
// whatever the other four flags are. The last two flags ask whether the slider has the toggle
// object at all, not whether that toggle is on.
QKSliderInspector::SelectionSummary QKSliderInspector::summarize(
    const std::vector<std::shared_ptr<QKSliderCell>>& sliders) {
  SelectionSummary summary;
  for (const auto& slider : sliders) {
    summary.sync.add(slider->syncFlag());
    summary.behavior.add(slider->behaviorFlag());
    summary.lockUI.add(slider->lockUIFlag());
    summary.syncToggleShown.add(slider->syncToggle() != nullptr);
    summary.behavToggleShown.add(slider->behavToggle() != nullptr);
  }
  return summary;
}

QKSliderInspector::QKSliderInspector(QWidget* parent)
    : ControlInspector(parent, kSliderTabLabel),
      menu_(std::make_unique<QKSMContextualMenuController>()),
      list_(std::make_unique<QKSMDSListController>(this)),
      behaviors_(std::make_unique<QKSMBehaviorListController>(this)) {
  // Passes the base class references to controllers that this object owns.
  useParts(*menu_, *list_);
  using I = QKSliderInspector;
  addRemoveMarkButton_ = makeButton(kAddMark, kAddMark, 0, &I::addRemoveMarkButtonUsed);
  lockUnlockMarksButton_ = makeButton(QStringLiteral("Edit Marks"), QStringLiteral("Edit Marks"), 1,
                                      &I::lockUnlockMarksButtonUsed);
  syncToggle_ = makeButton(QStringLiteral("Sync"), QStringLiteral("Sync"), 1, &I::syncToggleUsed);
  behaviorToggle_ =
      makeButton(QStringLiteral("Behav"), QStringLiteral("Behav"), 1, &I::behaviorToggleUsed);
  midiDetectButton_ =
      makeButton(QStringLiteral("MIDI"), QStringLiteral("MIDI"), 0, &I::midiDetectUsed);
  oscDetectButton_ = makeButton(QStringLiteral("OSC"), QStringLiteral("OSC"), 0, &I::oscDetectUsed);
  showSyncToggleButton_ =
      makeButton(QStringLiteral("Show S"), QStringLiteral("Show S"), 1, &I::showSyncToggleUsed);
  showBehavToggleButton_ =
      makeButton(QStringLiteral("Show B"), QStringLiteral("Show B"), 1, &I::showBehavToggleUsed);
  currentValField_ = new QLineEdit(this);
  // Only Return or Enter commits the text; leaving the field does not.
  connect(currentValField_, &QLineEdit::returnPressed, this, [this] { currentValFieldUsed(); });
  // Must come last: the grid takes the buttons, the value field and the chain pop-up, which all
  // have to exist by then.
  layOut();
}

// Detaches while the menu and the controllers still exist, since members are destroyed after this
// body. The manager must still be alive here, or have been replaced with null before.
QKSliderInspector::~QKSliderInspector() { setSliderManager(nullptr); }

void QKSliderInspector::layOut() {
  QGridLayout* grid = layOutSourceRows(syncToggle_);
  grid->addWidget(behaviorToggle_, 2, 0);
  grid->addWidget(behaviors_->behaviorPopUpButton(), 2, 1, 1, 3);
  grid->addWidget(midiDetectButton_, 3, 0);
  grid->addWidget(oscDetectButton_, 3, 1);
  grid->addWidget(showSyncToggleButton_, 3, 2);
  grid->addWidget(showBehavToggleButton_, 3, 3);
  grid->addWidget(currentValField_, 4, 0, 1, 2);
  grid->addWidget(addRemoveMarkButton_, 4, 2);
  grid->addWidget(lockUnlockMarksButton_, 4, 3);
}

// --- Connections ------------------------------------------------------------------------

void QKSliderInspector::setSliderManager(QKSliderManager* manager) {
  // The old manager is told first, while sliderManager_ still points to it. Passing the same
  // manager again skips this step but repeats the connection and the reloads below.
  if (sliderManager_ && sliderManager_ != manager)
    sliderManager_->disconnectInspector(this, menu_.get(), list_.get());
  sliderManager_ = manager;
  menu_->setSliderManager(manager);
  list_->setSliderManager(manager);
  behaviors_->setSliderManager(manager);
  if (!manager) return;
  manager->connectInspector(this, menu_.get(), list_.get());
  // The button counts the other way round from the manager's flag: 0 means locked, 1 means
  // unlocked. lockUnlockMarksButtonUsed() relies on the same convention.
  lockUnlockMarksButton_->setIntValue(manager->lockInterestingPoints() ? 0 : 1, false);
  registerPaletteButtons();
  menu_->reloadBCContextualMenu();
  behaviors_->reloadView();
}

// The keys are those the manager uses for its palette snapshots and must match them; the marks'
// lock button goes under "removeMarkButton". sliderManager_ must be set before this runs.
void QKSliderInspector::registerPaletteButtons() {
  const std::pair<const char*, QKButton*> buttons[] = {
      {"showSyncToggleButton", showSyncToggleButton_},
      {"useBehaviorButton", behaviorToggle_},
      {"showBehavToggleButton", showBehavToggleButton_},
      {"removeMarkButton", lockUnlockMarksButton_},
      {"midiDetectButton", midiDetectButton_}};
  for (const auto& [key, button] : buttons)
    sliderManager_->setPaletteButton(QString::fromLatin1(key), button->cell());
}

// --- Refresh ----------------------------------------------------------------------------

void QKSliderInspector::updateWithLockedStatus(bool) { refreshOnMainThread(); }

// Returns shared ownership, so the slider outlives the caller's edit even if it is deselected or
// deleted meanwhile. Null means no manager or an empty selection.
std::shared_ptr<QKSliderCell> QKSliderInspector::firstSelected() const {
  if (!sliderManager_) return nullptr;
  const auto selected = sliderManager_->selectedSliders();
  return selected.empty() ? nullptr : selected.front();
}

void QKSliderInspector::updatingOnMainThread() {
  if (showsAnotherTab() || !sliderManager_) return;
  // Counts only refreshes that pass the test above, including those for an empty selection.
  ++refreshCount_;
  showSelection(sliderManager_->selectedSliders());
}

void QKSliderInspector::showSelection(const std::vector<std::shared_ptr<QKSliderCell>>& sliders) {
  const SelectionSummary summary = summarize(sliders);
  if (!sliders.empty()) {
    behaviors_->reloadView();
    showValueOf(sliders);
    // The checks are cleared once, before the loop, because the loop only adds to them: two
    // sliders on different sources leave both sources checked.
    menu_->deselectAllDataSources();
    menu_->deselectAllBehaviorChains();
    list_->selectItemForSourceArray(sliders.front()->syncArray());
    for (const auto& slider : sliders) {
      menu_->selectDataSourceNamed(slider->syncArray());
      // A slider may remember a chain's name without having the chain; the name counts only when
      // the chain is there.
      const QString chain = slider->behaviorChain() ? slider->behaviorName() : QString();
      if (!chain.isEmpty()) menu_->selectBehaviorChainNamed(chain);
      behaviors_->selectItemForString(chain);
    }
    showChainOf(*sliders.front());
  }
  showFlag(syncToggle_, Menu::kSynch, summary.sync);
  showFlag(behaviorToggle_, Menu::kApplyBehavior, summary.behavior);
  menu_->setItemState(Menu::kLockUI, summary.lockUI.value());
  if (sliders.empty()) return;  // the toggles' states stay undecided
  showFlag(showSyncToggleButton_, Menu::kShowSyncToggle, summary.syncToggleShown);
  showFlag(showBehavToggleButton_, Menu::kShowBehavToggle, summary.behavToggleShown);
}

// A slider inside the chain window does not switch the chain shown there.
void QKSliderInspector::showChainOf(const QKSliderCell& first) {
  BehaviorChainManagerInterface& chains = sliderManager_->behaviorChainManager();
  // A control view that is not a QWidget gives null here, and the chain is then displayed as for a
  // slider outside the chain window.
  auto* view = dynamic_cast<QWidget*>(first.controlView());
  QWidget* chainWindow = chains.mainWindow();
  if (chainWindow && view && view->window() == chainWindow) return;
  chains.displayChainNamed(first.behaviorName());
}

// Touches only the value field and the mark button, and leaves refreshCount_ as it is.
void QKSliderInspector::updateValueRelatedOnly() {
  if (sliderManager_) showValueOf(sliderManager_->selectedSliders());
}

// One slider: its ranged value and whether a mark sits at it; more: both
// disabled; none: as they were.
void QKSliderInspector::showValueOf(const std::vector<std::shared_ptr<QKSliderCell>>& sliders) {
  if (sliders.empty()) return;
  const bool one = sliders.size() == 1;
  currentValField_->setEnabled(one);
  addRemoveMarkButton_->setEnabled(one);
  if (!one) return;
  const QKSliderCell& slider = *sliders.front();
  const QString title = hasMarkAtValue(slider) ? kRemoveMark : kAddMark;
  addRemoveMarkButton_->setTitle(title);
  addRemoveMarkButton_->setTitle2(title);
  // While the field has focus its text is left alone, so a moving slider does not overwrite what
  // is being typed. Six significant digits are shown: 0.123456789 appears as 0.123457.
  if (!currentValField_->hasFocus())
    currentValField_->setText(QString::number(static_cast<double>(slider.rangedValue()), 'g', 6));
}

// --- Actions ---------------------------------------------------------------------------------

void QKSliderInspector::syncToggleUsed() {
  // One flag goes to the whole selection, so a mixed selection becomes uniform after a click.
  if (sliderManager_)
    sliderManager_->setSelectedSlidersSyncFlag(resolvedToggleValue(syncToggle_) == 1);
}

void QKSliderInspector::behaviorToggleUsed() {
  if (sliderManager_)
    sliderManager_->setSelectedSlidersBehaviorFlag(resolvedToggleValue(behaviorToggle_) == 1);
}

void QKSliderInspector::midiDetectUsed() {
  if (sliderManager_) sliderManager_->selectedSlidersStartMIDIDetect();
}

void QKSliderInspector::oscDetectUsed() {
  if (sliderManager_) sliderManager_->selectedSlidersStartOSCDetect();
}

void QKSliderInspector::currentValFieldUsed() {
  bool isNumber = false;
  // toFloat() reads the C locale: "0.5" is accepted and "0,5" is not. The number is in the
  // slider's ranged units.
  const float value = currentValField_->text().trimmed().toFloat(&isNumber);
  if (!isNumber) return;
  if (auto slider = firstSelected()) slider->setValueWithRangedValue(value);
}

void QKSliderInspector::addRemoveMarkButtonUsed() {
  auto slider = firstSelected();
  if (!slider) return;
  const float value = slider->value();
  if (hasMarkAtValue(*slider))
    slider->removeInterestingPoint(value);
  else
    slider->addInterestingPoint(value);
  // Changes the button's title at once, without waiting for a refresh; the one-element list takes
  // the single-slider path.
  showValueOf({slider});
}

void QKSliderInspector::lockUnlockMarksButtonUsed() {
  // Button value 1 unlocks the marks and any other value locks them.
  if (sliderManager_)
    sliderManager_->setLockInterestingPoints(lockUnlockMarksButton_->intValue() != 1);
}

void QKSliderInspector::showSyncToggleUsed() {
  // Uses the button's own value, not resolvedToggleValue(): 1 shows the toggle, anything else
  // hides it.
  if (sliderManager_)
    sliderManager_->selectedSlidersSetSyncToggle(showSyncToggleButton_->intValue() == 1);
}

void QKSliderInspector::showBehavToggleUsed() {
  if (sliderManager_)
    sliderManager_->selectedSlidersSetBehavToggle(showBehavToggleButton_->intValue() == 1);
}
