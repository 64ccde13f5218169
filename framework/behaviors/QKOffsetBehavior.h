#pragma once

#include "framework/behaviors/Behavior.h"
#include "framework/behaviors/BehaviorFormulas.h"

#include <atomic>

// Adds an offset of −1 to 1 (the slider's ranged value) and clamps to [0, 1].
class QKOffsetBehavior : public Behavior {
 public:
  explicit QKOffsetBehavior(const QString& name)
      : Behavior(name, QStringLiteral("QKOffsetBehavior")) {}
  QString className() const override { return QStringLiteral("QKOffsetBehavior"); }
  void processPassedPtr(void* passed) override;
  bool passesWithoutChainLock() const override { return true; }
  float passStep(float v, QKSliderCell&) override { return passValue(v); }

  void sliderUsed(float val);
  float offset() const { return val_.load(); }
  // The value this behaviour makes of `v` in a pass.
  float passValue(float v) const {
    return BehaviorFormulas::offset(v, val_.load(std::memory_order_relaxed));
  }

 protected:
  void wakeUp() override;
  QString layoutErrorLine() const override;

  std::atomic<float> val_{0.0f};
};
