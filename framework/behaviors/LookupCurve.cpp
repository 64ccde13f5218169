/*
 * Replaces a slider's value by the height of a curve at that value. The one curve object lives as
 * long as the behaviour: passes evaluate it, snapshots save it and reload it in place, and the
 * panel shows the same object.
 */
#include "framework/behaviors/LookupCurve.h"

#include "framework/behaviors/BehaviorPanel.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/curves/QKSingleSpline.h"
#include "framework/fx/FXChain.h"

const QString LookupCurve::kSplineViewKey = QStringLiteral("splineView");
const QString LookupCurve::kWaveformBoxName = QStringLiteral("waveformBox");

LookupCurve::LookupCurve(const QString& name)
    : Behavior(name, name), curve_(std::make_shared<QKSingleSpline>()) {}

LookupCurve::~LookupCurve() = default;

void LookupCurve::processPassedPtr(void* passed) {
  if (bypass()) return;
  QKSliderCell* slider = sliderFrom(passed);
  slider->justSetValue(curve_->evaluateAt(slider->value()));
}

std::optional<QVariantMap> LookupCurve::createSnapshot() const {
  std::optional<QVariantMap> snapshot = Behavior::createSnapshot();
  // No curve is saved when the base class gives no snapshot.
  if (snapshot) snapshot->insert(kSplineViewKey, curve_->createSnapshot());
  return snapshot;
}

void LookupCurve::loadSnapshot(const QVariantMap& snapshot) {
  Behavior::loadSnapshot(snapshot);
  const QVariant curve = snapshot.value(kSplineViewKey);
  if (curve.typeId() == QMetaType::QVariantMap) {
    curve_->loadSnapshot(curve.toMap());
    if (panel()) panel()->curveReloaded();
    return;
  }
  if (snapshot.contains(kSplineViewKey)) return;  // mistyped: the curve stays
  // Without the curve's own key, the curve's entries lie directly in the behaviour's map, so the
  // curve gets a copy with the behaviour's and chain's keys taken out.
  QVariantMap legacy = snapshot;
  for (const QString& key :
       {FXObject::kBypassButtonKey, FXChain::kNameKey, FXChain::kFrameHeightKey})
    legacy.remove(key);
  curve_->loadSnapshot(legacy);
  if (panel()) panel()->curveReloaded();
}
