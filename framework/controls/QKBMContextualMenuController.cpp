/*
 * Applies a chosen menu command to the selected buttons and keeps the trigger-mode items in step
 * with it. The item's title is the key throughout: it is checked against the known titles, picks
 * the call made on each cell, and decides whether the mode items or the inspector need a refresh.
 * A chosen data source takes a shorter way, straight to the button manager.
 */
#include "framework/controls/QKBMContextualMenuController.h"

#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKButtonInspector.h"
#include "framework/controls/QKButtonManager.h"

#include <QAction>

const QString QKBMContextualMenuController::kSynch = QStringLiteral("Synch To Data Source");
const QString QKBMContextualMenuController::kMIDIDetect = QStringLiteral("Start MIDI Detect");
const QString QKBMContextualMenuController::kOSCDetect = QStringLiteral("Start OSC Detect");
const QString QKBMContextualMenuController::kKeyDetect = QStringLiteral("Start Key Detect");
const QString QKBMContextualMenuController::kButtonDetect = QStringLiteral("Start Button Detect");
const QString QKBMContextualMenuController::kStraightSync =
    QStringLiteral("Straight Sync Triggering");
const QString QKBMContextualMenuController::kEdgeTrigger = QStringLiteral("Edge-Based Triggering");
const QString QKBMContextualMenuController::kTriggerOnRise = QStringLiteral("Trigger On Rise");
const QString QKBMContextualMenuController::kTriggerOnFall = QStringLiteral("Trigger On Fall");
const QString QKBMContextualMenuController::kShowSyncToggle = QStringLiteral("Show Sync. Toggle");

const QStringList& QKBMContextualMenuController::commandTitles() {
  // Built on the first call from the constants above; a title left out here would be ignored by
  // `buttonContextualMenuUsed`.
  static const QStringList titles = {kSynch,         kMIDIDetect,    kOSCDetect,   kKeyDetect,
                                     kButtonDetect,  kStraightSync,  kEdgeTrigger, kTriggerOnRise,
                                     kTriggerOnFall, kShowSyncToggle};
  return titles;
}

QKBMContextualMenuController::QKBMContextualMenuController()
    : ControlContextualMenu(commandTitles(), {kStraightSync, kShowSyncToggle}) {}

QKBMContextualMenuController::~QKBMContextualMenuController() = default;

// --- Commands -------------------------------------------------------------------------

void QKBMContextualMenuController::buttonContextualMenuUsed(QAction* command) {
  if (!command || !buttonManager_) return;
  const QString title = command->text();
  if (!commandTitles().contains(title)) return;
  // The buttons change first, so that the refresh below shows their new state.
  applyToSelected(title, flagFromItem(command));
  if (title == kStraightSync || title == kEdgeTrigger) {
    // The mode follows from the title and not from the item's check mark: choosing the straight
    // item gives 0 even if it was already on.
    const int mode = title == kEdgeTrigger ? 1 : 0;
    // With an inspector the mode goes to it alone; without one the menu sets its own items.
    if (inspector_)
      inspector_->showTriggerMode(mode);
    else
      showTriggerMode(mode);
  } else if (title == kTriggerOnRise || title == kTriggerOnFall) {
    refreshInspector();
  }
}

// Needs a button manager, which the caller has checked. The flag matters only to the sync, rise,
// fall and sync toggle commands; the detect and mode commands ignore it.
void QKBMContextualMenuController::applyToSelected(const QString& title, bool flag) {
  for (const auto& cell : buttonManager_->selectedButtons()) {
    if (title == kSynch)
      cell->setSyncFlag(flag);
    else if (title == kMIDIDetect)
      cell->startMIDIDetect();
    else if (title == kOSCDetect)
      cell->startOSCDetect();
    else if (title == kKeyDetect)
      cell->startKeyDetect();
    else if (title == kButtonDetect)
      cell->startButtonDetect();
    else if (title == kStraightSync)
      cell->setTriggerMode(0);
    else if (title == kEdgeTrigger)
      cell->setTriggerMode(1);
    else if (title == kTriggerOnRise)
      cell->setTriggerOnRise(flag);
    else if (title == kTriggerOnFall)
      cell->setTriggerOnFall(flag);
    else if (title == kShowSyncToggle)
      cell->setSyncToggleState(flag);
  }
}

void QKBMContextualMenuController::showTriggerMode(int mode) {
  if (mode != 0 && mode != 1) return;
  // The two items act as a pair: mode 1 sets edge to 1 and straight to 0, mode 0 the reverse.
  setItemState(kEdgeTrigger, mode == 1 ? 1 : 0);
  setItemState(kStraightSync, mode == 0 ? 1 : 0);
  item(kTriggerOnRise)->setEnabled(mode == 1);
  item(kTriggerOnFall)->setEnabled(mode == 1);
}

// Returns false only when there is no manager to take the path; true does not tell whether a
// button was selected.
bool QKBMContextualMenuController::useThisSource(const KeyPath& path) {
  if (!buttonManager_) return false;
  buttonManager_->selectedButtonsUseThisSource(path);
  return true;
}
