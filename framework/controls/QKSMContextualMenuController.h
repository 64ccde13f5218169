#pragma once

#include "framework/controls/ControlContextualMenu.h"
#include "platform/foundation/NotificationObservers.h"

class QKSliderManager;

// The contextual menu every slider pops up on a right click
// (ControlContextualMenu): seven commands acting on every selected slider
// (choosing one sets its flag on every selected slider when it is off or
// mixed, and clears it when it is on), the data sources that bind them and a
// submenu of the behaviour chains that applies one. Main thread only.
class QKSMContextualMenuController : public ControlContextualMenu {
 public:
  static const QString kSynch;            // "Synch To Data Source"
  static const QString kApplyBehavior;    // "Apply Behavior Chain"
  static const QString kMIDIDetect;       // "Start MIDI Detect"
  static const QString kOSCDetect;        // "Start OSC Detect"
  static const QString kLockUI;           // "Lock Slider UI"
  static const QString kShowSyncToggle;   // "Show Sync. Toggle"
  static const QString kShowBehavToggle;  // "Show Behav. Toggle"
  static const QString kBehaviorChains;   // "Behavior Chains"
  static const QStringList& commandTitles();

  QKSMContextualMenuController();
  ~QKSMContextualMenuController() override;

  void setSliderManager(QKSliderManager* manager) { sliderManager_ = manager; }

  QMenu* sliderContextualMenu() const { return menu(); }
  QMenu* behaviorChainsMenu() const { return behaviorChainsMenu_; }

  void sliderContextualMenuUsed(QAction* item);
  void sliderCMDataSourceChosen(QAction* item) { dataSourceChosen(item); }
  // Applies the chain to every selected slider, then refreshes the inspector.
  void sliderCMBehaviorChainChosen(QAction* item);
  void reloadBCContextualMenu();
  void deselectAllBehaviorChains();
  void selectBehaviorChainNamed(const QString& name);

 private:
  void commandUsed(QAction* command) override { sliderContextualMenuUsed(command); }
  bool useThisSource(const KeyPath& path) override;
  void applyToSelected(const QString& title, bool flag);

  QAction* behaviorChainsLabelItem_ = nullptr;
  QMenu* behaviorChainsMenu_ = nullptr;  // owned by the menu
  QKSliderManager* sliderManager_ = nullptr;
  NotificationObservers observers_;
};
