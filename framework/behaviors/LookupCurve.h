#pragma once

#include "framework/behaviors/Behavior.h"

#include <memory>

class QKSingleSpline;

// Maps the value through a curve drawn in the panel's curve box
// ("waveformBox"). The behaviour owns the curve and the box edits it; the
// curve is evaluated on whichever thread passes the slider.
class LookupCurve : public Behavior {
 public:
  static const QString kSplineViewKey;    // "splineView"
  static const QString kWaveformBoxName;  // "waveformBox"

  explicit LookupCurve(const QString& name);
  ~LookupCurve() override;
  QString className() const override { return QStringLiteral("LookupCurve"); }
  void processPassedPtr(void* passed) override;

  std::optional<QVariantMap> createSnapshot() const override;
  // A snapshot without "splineView" is the older form, whose curve keys
  // stand at the top level.
  void loadSnapshot(const QVariantMap& snapshot) override;

  const std::shared_ptr<QKSingleSpline>& curve() const { return curve_; }

 private:
  const std::shared_ptr<QKSingleSpline> curve_;
};
