/*
 * Runs the sliders' shared context menu: commands, data sources and behaviour chains are applied
 * to the sliders selected at the moment of choosing. Commands are recognised by their titles,
 * which serve as both label and identifier. The chain submenu is rebuilt from the manager's
 * registry whenever the chains change, and choosing a chain also refreshes the inspector.
 */
#include "framework/controls/QKSMContextualMenuController.h"

#include "framework/controls/BehaviorChainManagerInterface.h"
#include "framework/controls/MenuItemState.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderManager.h"
#include "framework/datasource/DataSourceMenuAdapter.h"

#include <QAction>
#include <QMenu>

const QString QKSMContextualMenuController::kSynch = QStringLiteral("Synch To Data Source");
const QString QKSMContextualMenuController::kApplyBehavior = QStringLiteral("Apply Behavior Chain");
const QString QKSMContextualMenuController::kMIDIDetect = QStringLiteral("Start MIDI Detect");
const QString QKSMContextualMenuController::kOSCDetect = QStringLiteral("Start OSC Detect");
const QString QKSMContextualMenuController::kLockUI = QStringLiteral("Lock Slider UI");
const QString QKSMContextualMenuController::kShowSyncToggle = QStringLiteral("Show Sync. Toggle");
const QString QKSMContextualMenuController::kShowBehavToggle = QStringLiteral("Show Behav. Toggle");
const QString QKSMContextualMenuController::kBehaviorChains = QStringLiteral("Behavior Chains");

// The list is built on the first call from the constants above, so calls must come after those
// have been initialised. A new command needs its title here and a branch in applyToSelected.
const QStringList& QKSMContextualMenuController::commandTitles() {
  static const QStringList titles = {kSynch,  kApplyBehavior,  kMIDIDetect,     kOSCDetect,
                                     kLockUI, kShowSyncToggle, kShowBehavToggle};
  return titles;
}

QKSMContextualMenuController::QKSMContextualMenuController()
    : ControlContextualMenu(commandTitles(), {kLockUI, kShowSyncToggle}) {
  behaviorChainsLabelItem_ = menu()->addAction(kBehaviorChains);
  behaviorChainsLabelItem_->setFont(DataSourceMenuAdapter::itemFont());
  // The submenu does not exist until the first reload, so the functions that mark chains test for
  // null.
  observers_.observe(QString::fromLatin1(BehaviorChainManagerInterface::kChainsChangedNotification),
                     nullptr, [this](const Notification&) { reloadBCContextualMenu(); });
}

QKSMContextualMenuController::~QKSMContextualMenuController() = default;

// --- Commands ------------------------------------------------------------------------------

void QKSMContextualMenuController::sliderContextualMenuUsed(QAction* command) {
  if (!command || !sliderManager_) return;
  const QString title = command->text();
  // Items that are not commands, such as the "Behavior Chains" label, stop here.
  if (!commandTitles().contains(title)) return;
  // The flag is worked out once, before the loop, so the selected sliders end up alike: with two
  // synched and one not, the mixed item turns sync on for all three.
  applyToSelected(title, flagFromItem(command));
}

void QKSMContextualMenuController::applyToSelected(const QString& title, bool flag) {
  for (const auto& slider : sliderManager_->selectedSliders()) {
    if (title == kSynch)
      slider->setSyncFlag(flag);
    else if (title == kApplyBehavior)
      slider->setBehaviorFlag(flag);
    else if (title == kMIDIDetect)
      slider->startMIDIDetect();
    else if (title == kOSCDetect)
      slider->startOSCDetect();
    else if (title == kLockUI)
      slider->setLockUIFlag(flag);
    else if (title == kShowSyncToggle)
      slider->setSyncToggleState(flag);
    else if (title == kShowBehavToggle)
      slider->setBehavToggleState(flag);
  }
}

bool QKSMContextualMenuController::useThisSource(const KeyPath& path) {
  // False reports that there was no manager to pass the source to.
  if (!sliderManager_) return false;
  sliderManager_->selectedSlidersUseThisSource(path);
  return true;
}

// --- Behaviour chains ----------------------------------------------------------------------------

void QKSMContextualMenuController::reloadBCContextualMenu() {
  // The old submenu is detached from its label before it is deleted, so the action is not left
  // pointing at it. On the first run the pointer is null and the delete does nothing.
  behaviorChainsLabelItem_->setMenu(nullptr);
  delete behaviorChainsMenu_;
  behaviorChainsMenu_ = new QMenu(menu());
  behaviorChainsLabelItem_->setMenu(behaviorChainsMenu_);
  // Without a manager the label keeps an empty submenu.
  if (!sliderManager_) return;
  const QFont font = DataSourceMenuAdapter::itemFont();
  for (const QString& name : sliderManager_->behaviorChainManager().chainNames()) {
    QAction* chain = behaviorChainsMenu_->addAction(name);
    chain->setFont(font);
    // The submenu is the connection's context and owns the chain actions, so deleting it at the
    // next reload drops both together. The new actions start without the old marks.
    QObject::connect(chain, &QAction::triggered, behaviorChainsMenu_,
                     [this, chain] { sliderCMBehaviorChainChosen(chain); });
  }
}

void QKSMContextualMenuController::sliderCMBehaviorChainChosen(QAction* chain) {
  if (!chain || !sliderManager_) return;
  for (const auto& slider : sliderManager_->selectedSliders()) {
    slider->useBehaviorNamed(chain->text());
    // Naming a chain is separate from switching behaviour on, so the flag is raised where it is
    // still off; sliders that have it on are not set again.
    if (!slider->behaviorFlag()) slider->setBehaviorFlag(true);
  }
  // One refresh after the loop covers the whole selection.
  refreshInspector();
}

void QKSMContextualMenuController::deselectAllBehaviorChains() {
  // No submenu has been built yet, so there is nothing to unmark.
  if (!behaviorChainsMenu_) return;
  for (QAction* chain : behaviorChainsMenu_->actions()) MenuItemState::set(chain, 0);
}

void QKSMContextualMenuController::selectBehaviorChainNamed(const QString& name) {
  if (!behaviorChainsMenu_) return;
  // Marks the first chain of that name and leaves other marks alone, so a caller wanting a single
  // mark runs deselectAllBehaviorChains first. An unknown name changes nothing.
  for (QAction* chain : behaviorChainsMenu_->actions())
    if (chain->text() == name) return MenuItemState::set(chain, 1);
}
