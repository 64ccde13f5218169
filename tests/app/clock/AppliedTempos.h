#pragma once

#include "app/plugins/clock/MasterClock.h"
#include "platform/foundation/NotificationObservers.h"

#include <mutex>
#include <utility>
#include <vector>

// Every tempo the clock took from a MIDI clock: the measure it applies, as
// beats per minute, each time it changes (on whichever thread changes it).
class AppliedTempos {
 public:
  explicit AppliedTempos(const MasterClock& clock) {
    observers_.observe(
        QString::fromLatin1(MasterClockInterface::kMeasureDurationChangedNotification), nullptr,
        [this, &clock](const Notification&) {
          std::lock_guard<std::mutex> lock(mutex_);
          bpm_.push_back(clock.beatsPerMeasure() * 60.0 / clock.measureDurationExact());
        });
  }
  std::vector<double> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(bpm_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<double> bpm_;
  NotificationObservers observers_;
};
