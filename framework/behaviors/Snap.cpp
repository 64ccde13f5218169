/*
 * Pulls a passing slider's value to the closest point that slider reports, if it lies within the
 * proximity set in the panel.
 */
#include "framework/behaviors/Snap.h"

#include "framework/behaviors/BehaviorFormulas.h"
#include "framework/controls/QKSliderCell.h"

void Snap::wakeUp() {
  // The callback is empty because proximity() reads the slider on each pass.
  QKSliderCell* slider = addParameter(QStringLiteral("proximitySlider"),
                                      QStringLiteral("proximitySlider"), [](QKSliderCell&) {});
  if (!slider) return;
  slider->setSliderName(QStringLiteral("Proximity"));
  slider->setValue(0.1f, false);
  // Shared ownership keeps the cell alive for those reads.
  proximity_ = slider->shared_from_this();
}

float Snap::proximity() const { return proximity_ ? proximity_->value() : 0.0f; }

void Snap::processPassedPtr(void* passed) {
  if (bypass()) return;
  QKSliderCell* slider = sliderFrom(passed);
  const float v = slider->value();
  const std::optional<float> closest = slider->findInterestingPointClosestToValue(v);
  // Without a result the value is left unwritten. With a proximity of 0.1 and a mark at 0.5, 0.47
  // becomes 0.5.
  if (const std::optional<float> out = BehaviorFormulas::snap(v, closest, proximity()))
    slider->justSetValue(*out);
}
