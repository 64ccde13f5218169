#pragma once

#include "framework/controls/ControlContextualMenu.h"

class QKButtonInspector;
class QKButtonManager;

// The contextual menu every button pops up on a right click
// (ControlContextualMenu): the inspector's commands as ten items acting on
// every selected button, and the data sources that bind them. Main thread
// only.
class QKBMContextualMenuController : public ControlContextualMenu {
 public:
  static const QString kSynch;           // "Synch To Data Source"
  static const QString kMIDIDetect;      // "Start MIDI Detect"
  static const QString kOSCDetect;       // "Start OSC Detect"
  static const QString kKeyDetect;       // "Start Key Detect"
  static const QString kButtonDetect;    // "Start Button Detect"
  static const QString kStraightSync;    // "Straight Sync Triggering"
  static const QString kEdgeTrigger;     // "Edge-Based Triggering"
  static const QString kTriggerOnRise;   // "Trigger On Rise"
  static const QString kTriggerOnFall;   // "Trigger On Fall"
  static const QString kShowSyncToggle;  // "Show Sync. Toggle"
  // The ten command titles, in menu order.
  static const QStringList& commandTitles();

  QKBMContextualMenuController();
  ~QKBMContextualMenuController() override;

  void setButtonManager(QKButtonManager* manager) { buttonManager_ = manager; }
  // Shows the trigger mode chosen here.
  void setInspector(QKButtonInspector* inspector) { inspector_ = inspector; }

  QMenu* buttonContextualMenu() const { return menu(); }

  // The command of the item's title, on every selected button.
  void buttonContextualMenuUsed(QAction* item);
  // Binds every selected button to the item's source.
  void buttonCMDataSourceChosen(QAction* item) { dataSourceChosen(item); }
  // The trigger-mode items for all edge-based (1) or all straight (0)
  // buttons: the matching item on, the other off, the rise and fall items
  // enabled only for edges. Mixed (-1) changes nothing.
  void showTriggerMode(int mode);

 private:
  void commandUsed(QAction* command) override { buttonContextualMenuUsed(command); }
  bool useThisSource(const KeyPath& path) override;
  void applyToSelected(const QString& title, bool flag);

  QKButtonManager* buttonManager_ = nullptr;
  QKButtonInspector* inspector_ = nullptr;
};
