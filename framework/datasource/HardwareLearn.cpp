/*
 * Keeps the learn mode in one atomic flag and passes a change on to the button manager, the slider
 * manager and then the observers of the notification. It also compares a detected path with the
 * paths the button manager reports as bound.
 */
#include "framework/datasource/HardwareLearn.h"

#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceNotifications.h"
#include "framework/datasource/QKButtonManagerInterface.h"
#include "framework/datasource/QKSliderManagerInterface.h"
#include "platform/foundation/NotificationCenter.h"

HardwareLearn::HardwareLearn(DataSourceController& controller) : dsc_(controller) {}

void HardwareLearn::setHardwareLearnMode(bool mode) {
  // Test and set are one step: when two threads set the same new mode at once, only one of them
  // goes on to tell the managers.
  if (hardwareLearnMode_.exchange(mode) == mode) return;
  if (auto* buttons = dsc_.buttonManager()) buttons->setHardwareLearnMode(mode);
  if (auto* sliders = dsc_.sliderManager()) sliders->setHardwareLearnMode(mode);
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(DataSourceNotifications::HardwareLearnModeChanged), &dsc_,
      {{QString::fromLatin1(DataSourceNotifications::HardwareLearnModeKey), mode}});
}

bool HardwareLearn::modeIn(const Notification& changed) {
  return changed.userInfo.value(QString::fromLatin1(DataSourceNotifications::HardwareLearnModeKey))
      .toBool();
}

bool HardwareLearn::isThisDetectedSrcArraySafe(const KeyPath& path) const {
  QKButtonManagerInterface* buttons = dsc_.buttonManager();
  if (!buttons) return true;
  for (const KeyPath& bound : buttons->detectionButtonSyncArrays())
    if (bound == path) return false;
  return true;
}
