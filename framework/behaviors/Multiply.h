#pragma once

#include "framework/behaviors/Behavior.h"
#include "framework/behaviors/BehaviorFormulas.h"

#include <atomic>

// Multiplies the value by a factor of 0 to 10 (the slider's ranged value).
class Multiply : public Behavior {
 public:
  explicit Multiply(const QString& name) : Behavior(name, name) {}
  QString className() const override { return QStringLiteral("Multiply"); }
  void processPassedPtr(void* passed) override;
  bool passesWithoutChainLock() const override { return true; }
  float passStep(float v, QKSliderCell&) override { return passValue(v); }

  void setMultiplyFactor(float factor);
  float multiplyFactor() const { return multiplyFactor_.load(); }
  // The value this behaviour makes of `v` in a pass.
  float passValue(float v) const {
    return BehaviorFormulas::multiply(v, multiplyFactor_.load(std::memory_order_relaxed));
  }

 protected:
  void wakeUp() override;

  std::atomic<float> multiplyFactor_{5.0f};
};
