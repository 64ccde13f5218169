#pragma once

#include "framework/behaviors/Behavior.h"
#include "framework/behaviors/BehaviorFormulas.h"

#include <atomic>

// Holds the value inside [min, max]; the lower bound is tested first.
class QKMinMaxBehavior : public Behavior {
 public:
  explicit QKMinMaxBehavior(const QString& name)
      : Behavior(name, QStringLiteral("QKMinMaxBehavior")) {}
  QString className() const override { return QStringLiteral("QKMinMaxBehavior"); }
  void processPassedPtr(void* passed) override;
  bool passesWithoutChainLock() const override { return true; }
  float passStep(float v, QKSliderCell&) override { return passValue(v); }

  void setMinValue(float min);
  void setMaxValue(float max);
  float minValue() const { return min_.load(); }
  float maxValue() const { return max_.load(); }
  // The value this behaviour makes of `v` in a pass.
  float passValue(float v) const {
    return BehaviorFormulas::minMax(v, min_.load(std::memory_order_relaxed),
                                    max_.load(std::memory_order_relaxed));
  }

 protected:
  void wakeUp() override;
  QString layoutErrorLine() const override;

 private:
  std::atomic<float> min_{0.0f};
  std::atomic<float> max_{1.0f};
};
