#pragma once

#include "framework/datasource/KeyPath.h"

#include <atomic>

class DataSourceController;
struct Notification;

// The hardware-learn mode (every control learns its source from the next
// input that moves) and the paths no control in detect mode may adopt.
// Owned by the data-source controller (`hardwareLearn()`), whose slider and
// button managers it tells. Any thread.
class HardwareLearn {
 public:
  explicit HardwareLearn(DataSourceController& controller);
  HardwareLearn(const HardwareLearn&) = delete;
  HardwareLearn& operator=(const HardwareLearn&) = delete;

  bool hardwareLearnMode() const { return hardwareLearnMode_.load(); }
  // Only a change is passed on (button manager, slider manager) and posted,
  // with the data-source controller as the notification's object.
  void setHardwareLearnMode(bool mode);
  // The mode a "HardwareLearnModeChanged" notification tells of.
  static bool modeIn(const Notification& changed);
  // False for a path bound to one of the buttons that switch detection or
  // learning on: a control in detect mode never adopts it.
  bool isThisDetectedSrcArraySafe(const KeyPath& path) const;

 private:
  DataSourceController& dsc_;
  std::atomic<bool> hardwareLearnMode_{false};
};
