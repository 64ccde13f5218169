#pragma once

#include "framework/behaviors/Behavior.h"
#include "framework/behaviors/BehaviorFormulas.h"
#include "framework/behaviors/PerSliderStates.h"
#include "framework/behaviors/SmoothElement.h"
#include "framework/controls/QKSliderCell.h"

#include <atomic>
#include <memory>
#include <optional>

// Eases each slider's value towards its input: out = (1 − f) × v + f × last.
// A slider's first pass leaves its value as it is and starts its state,
// which goes when the slider is deleted. Runs on every tick in its chain.
class Smooth : public Behavior {
 public:
  explicit Smooth(const QString& name);
  QString className() const override { return QStringLiteral("Smooth"); }
  void processPassedPtr(void* passed) override;
  bool passesWithoutChainLock() const override { return true; }
  float passStep(float v, QKSliderCell& slider) override { return passValue(v, slider); }

  // Smooth runs on every tick anyway: a new factor needs no extra pass.
  void smoothingSliderUsed(float factor) { smoothingFactor_.store(factor); }
  float smoothingFactor() const { return smoothingFactor_.load(); }
  std::size_t sliderStateCount() const { return recentValues_.size(); }
  // The value this behaviour makes of `v` in `slider`'s pass (the slider's
  // state lock held); a slider's first pass keeps `v` and starts its state.
  float passValue(float v, QKSliderCell& slider) {
    return eased(v, slider, BehaviorFormulas::smooth).value_or(v);
  }

 protected:
  void wakeUp() override;
  void sliderDeleted(long sliderID) override { recentValues_.remove(sliderID); }
  // The next output from the input, the last output and the factor.
  virtual float ease(float v, float last, float factor) const;

 private:
  // The eased value of `v` in `slider`'s pass, kept as the slider's last
  // output; none on the slider's first pass, which starts its state.
  template <typename Ease>
  std::optional<float> eased(float v, QKSliderCell& slider, Ease&& ease) {
    const auto state = recentValues_.find(slider);
    if (!state) {
      recentValues_.start(slider, std::make_shared<SmoothElement>(v));
      return std::nullopt;
    }
    const float out = ease(v, state->lastValue, smoothingFactor_.load(std::memory_order_relaxed));
    state->lastValue = out;
    return out;
  }

  std::atomic<float> smoothingFactor_{0.5f};
  PerSliderStates<SmoothElement> recentValues_;
};
