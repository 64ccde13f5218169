/*
 * Translates both ways between the selected cells and the palette's controls. On a refresh the
 * manager's selection is condensed into one summary, which is written to the controls and the
 * contextual menu; a control's action goes to the manager, which applies it to the selected cells.
 * The cells hold the settings, and no copy is kept here. Until a manager is set, refreshes stop
 * early and actions change no cell.
 */
#include "framework/controls/QKButtonInspector.h"

#include "framework/controls/QKBMContextualMenuController.h"
#include "framework/controls/QKBMDSListController.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKButtonManager.h"
#include "framework/toolkit/SimpleLevelView.h"

#include <QGridLayout>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

const QString QKButtonInspector::kButtonTabLabel = QStringLiteral("Button");

namespace {
using Menu = QKBMContextualMenuController;
}

// Flags are accumulated over the cells, while the threshold is overwritten on each pass. Two cells
// with sync on and off and thresholds 0.2 and 0.7 give a mixed sync and 0.7. With no cells the
// threshold stays unset and `paths` is empty, so callers must check before taking its front.
QKButtonInspector::SelectionSummary QKButtonInspector::summarize(
    const std::vector<std::shared_ptr<QKButtonCell>>& cells) {
  SelectionSummary summary;
  for (const auto& cell : cells) {
    summary.paths.push_back(cell->syncArray());
    summary.sync.add(cell->syncFlag());
    summary.edgeTriggered.add(cell->triggerMode() == 1);
    summary.syncToggleShown.add(cell->syncToggle() != nullptr);
    summary.rise.add(cell->triggerOnRise());
    summary.fall.add(cell->triggerOnFall());
    summary.threshold = cell->threshVal();
  }
  return summary;
}

QKButtonInspector::QKButtonInspector(QWidget* parent)
    : ControlInspector(parent, kButtonTabLabel),
      menu_(std::make_unique<QKBMContextualMenuController>()),
      list_(std::make_unique<QKBMDSListController>(this)) {
  useParts(*menu_, *list_);
  using I = QKButtonInspector;
  syncToggle_ = makeButton(QStringLiteral("Sync"), QStringLiteral("Sync"), 1, &I::syncToggleUsed);
  triggerModeButton_ =
      makeButton(QStringLiteral("Straight"), QStringLiteral("Edge"), 1, &I::triggerModeButtonUsed);
  riseToggle_ = makeButton(QStringLiteral("Rise"), QStringLiteral("Rise"), 1, &I::riseToggleUsed);
  fallToggle_ = makeButton(QStringLiteral("Fall"), QStringLiteral("Fall"), 1, &I::fallToggleUsed);
  midiDetectButton_ =
      makeButton(QStringLiteral("MIDI"), QStringLiteral("MIDI"), 0, &I::midiDetectClicked);
  oscDetectButton_ = makeButton(QStringLiteral("OSC"), QStringLiteral("OSC"), 0, &I::oscDetectUsed);
  keyDetectButton_ =
      makeButton(QStringLiteral("Key"), QStringLiteral("Key"), 0, &I::keyDetectClicked);
  showSyncToggleButton_ = makeButton(QStringLiteral("Show S"), QStringLiteral("Show S"), 1,
                                     &I::showSyncToggleButtonUsed);
  showShortcutButton_ = makeButton(QStringLiteral("Shortcuts"), QStringLiteral("Shortcuts"), 1,
                                   &I::showShortcutsClicked);
  // Its action belongs to the palette, which switches hardware-learn mode.
  hardwareLearnButton_ = makeButton(QStringLiteral("Learn"), QStringLiteral("Learn"), 1, {});
  hardwareLearnButton_->setTriggerMode(1);

  threshSlider_ = new QSlider(Qt::Horizontal, this);
  threshSlider_->setRange(0, kThresholdSteps);
  // valueChanged also fires when code moves the slider, so a refresh has to block it (see
  // showSelection).
  connect(threshSlider_, &QSlider::valueChanged, this, [this] { valThreshUsed(); });
  levelView_ = new SimpleLevelView(this);
  menu_->setInspector(this);
  layOut();
}

// Disconnects in the body, while the menu and the list passed to the manager still exist; members
// are destroyed only afterwards. The manager is held by plain pointer, so it must still be alive
// here or have been replaced by null before.
QKButtonInspector::~QKButtonInspector() { setButtonManager(nullptr); }

void QKButtonInspector::layOut() {
  // The sync toggle goes into the source rows; the rows added here start at 2.
  QGridLayout* grid = layOutSourceRows(syncToggle_);
  grid->addWidget(triggerModeButton_, 2, 0);
  grid->addWidget(riseToggle_, 2, 1);
  grid->addWidget(fallToggle_, 2, 2);
  grid->addWidget(threshSlider_, 2, 3);
  grid->addWidget(midiDetectButton_, 3, 0);
  grid->addWidget(oscDetectButton_, 3, 1);
  grid->addWidget(keyDetectButton_, 3, 2);
  grid->addWidget(levelView_, 3, 3);
  grid->addWidget(showSyncToggleButton_, 4, 0);
  grid->addWidget(showShortcutButton_, 4, 1);
  grid->addWidget(hardwareLearnButton_, 4, 2);
}

// --- Connections ----------------------------------------------------------------------

void QKButtonInspector::setButtonManager(QKButtonManager* manager) {
  // Setting the same manager again skips the disconnect but connects and registers once more. The
  // old manager is left before the pointer changes.
  if (buttonManager_ && buttonManager_ != manager)
    buttonManager_->disconnectInspector(this, menu_.get(), list_.get());
  buttonManager_ = manager;
  // Null is passed on as well, so that the menu and the list drop the old manager too.
  menu_->setButtonManager(manager);
  list_->setButtonManager(manager);
  if (!manager) return;
  manager->connectInspector(this, menu_.get(), list_.get());
  registerPaletteButtons();
}

void QKButtonInspector::registerPaletteButtons() {
  // The keys must match QKButtonManager::paletteButtonKeys(): the manager finds its shortcut,
  // detect and learn buttons by them, and takes palette snapshots in that list's order. It is
  // given the cells, not the button widgets.
  const std::pair<const char*, QKButton*> buttons[] = {
      {"showShortcutButton", showShortcutButton_},
      {"useValueButton", syncToggle_},
      {"midiDetectButton", midiDetectButton_},
      {"oscDetectButton", oscDetectButton_},
      {"keyDetectButton", keyDetectButton_},
      {"triggerOnFallButton", fallToggle_},
      {"triggerOnRiseButton", riseToggle_},
      {"triggerModeButton", triggerModeButton_},
      {"showSyncToggleButton", showSyncToggleButton_},
      {"hardwareLearnButton", hardwareLearnButton_}};
  for (const auto& [key, button] : buttons)
    buttonManager_->setPaletteButton(QString::fromLatin1(key), button->cell());
}

// --- Refresh ----------------------------------------------------------------------------

void QKButtonInspector::updateWithLockedStatus(bool) { refreshOnMainThread(); }

void QKButtonInspector::updateValueRelatedOnlyWithValue(float value) { levelView_->setVal(value); }

void QKButtonInspector::updatingOnMainThread() {
  if (showsAnotherTab() || !buttonManager_) return;
  showSelection(buttonManager_->selectedButtons());
}

void QKButtonInspector::showSelection(const std::vector<std::shared_ptr<QKButtonCell>>& cells) {
  // With nothing selected only the sync flag is reset; the other controls and the menu's checks
  // stay as they were.
  if (cells.empty()) {
    showFlag(syncToggle_, Menu::kSynch, TriStateAccumulator());
    return;
  }
  // Clears the old checks first, because the loop below only adds one for each path.
  menu_->deselectAllDataSources();
  const SelectionSummary summary = summarize(cells);
  list_->selectItemForSourceArray(summary.paths.front());
  for (const KeyPath& path : summary.paths) menu_->selectDataSourceNamed(path);
  if (summary.threshold) {
    // Without the blocker, setValue would run valThreshUsed and write the last cell's threshold to
    // the whole selection: for 0.2 and 0.7 the slider goes to 700, and both cells would become
    // 0.7.
    const QSignalBlocker quiet(threshSlider_);
    // Rounded, so a product just under a whole step doesn't fall to the step below.
    threshSlider_->setValue(static_cast<int>(std::lround(*summary.threshold * kThresholdSteps)));
  }
  showFlag(syncToggle_, Menu::kSynch, summary.sync);
  showFlag(showSyncToggleButton_, Menu::kShowSyncToggle, summary.syncToggleShown);
  showFlag(riseToggle_, Menu::kTriggerOnRise, summary.rise);
  showFlag(fallToggle_, Menu::kTriggerOnFall, summary.fall);
  showTriggerMode(summary.edgeTriggered.value());
}

void QKButtonInspector::showTriggerMode(int mode) {
  triggerModeButton_->setIntValue(mode, false);
  if (mode != 0 && mode != 1) return;  // mixed: the rest stays as it is
  riseToggle_->setVisible(mode == 1);
  fallToggle_->setVisible(mode == 1);
  menu_->showTriggerMode(mode);
}

// --- Actions --------------------------------------------------------------------------------

void QKButtonInspector::syncToggleUsed() {
  if (buttonManager_)
    buttonManager_->setSelectedButtonsSyncFlag(resolvedToggleValue(syncToggle_) == 1);
}

void QKButtonInspector::riseToggleUsed() {
  // Read once, so the cells and the menu item get the same value.
  const int value = resolvedToggleValue(riseToggle_);
  if (buttonManager_) buttonManager_->setSelectedButtonsRiseToggle(value == 1);
  menu_->setItemState(Menu::kTriggerOnRise, value);
}

void QKButtonInspector::fallToggleUsed() {
  const int value = resolvedToggleValue(fallToggle_);
  if (buttonManager_) buttonManager_->setSelectedButtonsFallToggle(value == 1);
  menu_->setItemState(Menu::kTriggerOnFall, value);
}

void QKButtonInspector::showSyncToggleButtonUsed() {
  // Just 1 adds the toggles; 0 and mixed both take them away.
  if (buttonManager_)
    buttonManager_->selectedButtonsSetSyncToggle(showSyncToggleButton_->intValue() == 1);
}

void QKButtonInspector::valThreshUsed() {
  // The inverse of the step in showSelection: 250 becomes 0.25. The cast comes before the
  // division, which would otherwise drop the fraction.
  if (buttonManager_)
    buttonManager_->setSelectedButtonsValThresh(static_cast<float>(threshSlider_->value()) /
                                                kThresholdSteps);
}

void QKButtonInspector::triggerModeButtonUsed() {
  const int mode = triggerModeButton_->intValue();
  // A mixed mode can't be applied to cells, so it is ignored.
  if (mode != 0 && mode != 1) return;
  if (buttonManager_) buttonManager_->setSelectedButtonsTriggerMode(mode);
  // Updates the rise and fall toggles and the menu at once, without waiting for a refresh.
  showTriggerMode(mode);
}

void QKButtonInspector::midiDetectClicked() {
  // Detection starts in each selected cell, not in the palette's own button; the OSC and key
  // actions work alike.
  if (buttonManager_) buttonManager_->selectedButtonsStartMIDIDetect();
}

void QKButtonInspector::oscDetectUsed() {
  if (buttonManager_) buttonManager_->selectedButtonsStartOSCDetect();
}

void QKButtonInspector::keyDetectClicked() {
  if (buttonManager_) buttonManager_->selectedButtonsStartKeyDetect();
}

void QKButtonInspector::showShortcutsClicked() {
  // Unlike the edits above, this is broadcast and doesn't depend on the selection.
  if (buttonManager_) buttonManager_->showShortcuts(showShortcutButton_->intValue());
}
