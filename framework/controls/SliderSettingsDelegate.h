#pragma once

#include "framework/controls/QKSliderCellDelegate.h"
#include "framework/controls/QKSliderControl.h"
#include "platform/foundation/Lifetime.h"
#include "platform/foundation/MainThread.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A slider delegate that reports every change a stored slider setting cares
// about (marks, binding, behaviour, envelope) to one function, on the
// thread the cell sends its notices from.
class SliderSettingsDelegate : public QKSliderCellDelegate {
 public:
  explicit SliderSettingsDelegate(std::function<void(QKSliderCell&)> changed)
      : changed_(std::move(changed)) {}

  // One delegate for a panel's sliders: a change reaches `changed` on the
  // main thread with the slider whose cell sent it, while the panel's
  // lifetime lasts.
  static std::shared_ptr<SliderSettingsDelegate> forSlidersOnMainThread(
      std::vector<QKSliderControl*> sliders, const Lifetime& lifetime,
      std::function<void(QKSliderControl*)> changed) {
    return std::make_shared<SliderSettingsDelegate>(
        [sliders = std::move(sliders), alive = lifetime.weak(),
         changed = std::move(changed)](QKSliderCell& cell) {
          QKSliderCell* sender = &cell;
          MainThread::run(alive, [sliders, changed, sender] {
            for (QKSliderControl* slider : sliders)
              if (slider->cell() == sender) changed(slider);
          });
        });
  }

  void QKSliderInterestingPointsChanged(QKSliderCell& s) override { changed_(s); }
  void QKSliderSyncFlagChanged(QKSliderCell& s) override { changed_(s); }
  void QKSliderBehavFlagChanged(QKSliderCell& s) override { changed_(s); }
  void QKSliderMaxEnvChanged(QKSliderCell& s) override { changed_(s); }
  void QKSliderMinEnvChanged(QKSliderCell& s) override { changed_(s); }

 private:
  std::function<void(QKSliderCell&)> changed_;
};
