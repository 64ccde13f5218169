#pragma once

#include "framework/behaviors/QKOffsetBehavior.h"

// Offset that wraps into [0, 1] instead of clamping (exactly 1 stays 1).
class QKOffsetWrapBehavior : public QKOffsetBehavior {
 public:
  explicit QKOffsetWrapBehavior(const QString& name) : QKOffsetBehavior(name) {}
  QString className() const override { return QStringLiteral("QKOffsetWrapBehavior"); }
  bool passesWithoutChainLock() const override { return true; }
  float passStep(float v, QKSliderCell&) override { return passValue(v); }
  void processPassedPtr(void* passed) override;
  // The value this behaviour makes of `v` in a pass.
  float passValue(float v) const {
    return BehaviorFormulas::offsetWrap(v, val_.load(std::memory_order_relaxed));
  }
};
