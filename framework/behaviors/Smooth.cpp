/*
 * Eases each slider's value from its last output towards its input, keeping one state per slider.
 */
#include "framework/behaviors/Smooth.h"

#include "framework/behaviors/BehaviorFormulas.h"
#include "framework/controls/QKSliderCell.h"

// Deletion notices are asked for here, so that sliderDeleted can drop the state of a slider that
// is gone.
Smooth::Smooth(const QString& name) : Behavior(name, name) { observeSliderDeletion(); }

void Smooth::wakeUp() {
  if (QKSliderCell* slider =
          parameterSlider(QStringLiteral("smoothAmtSlider"), QStringLiteral("Smoothing factor"),
                          QStringLiteral("smoothAmtSlider"),
                          [this](QKSliderCell& sender) { smoothingSliderUsed(sender.value()); }))
    slider->setValue(smoothingFactor_.load(), false);
}

float Smooth::ease(float v, float last, float factor) const {
  return BehaviorFormulas::smooth(v, last, factor);
}

void Smooth::processPassedPtr(void* passed) {
  if (bypass()) return;
  QKSliderCell* slider = sliderFrom(passed);
  // Goes through the virtual ease, so a subclass's easing takes effect here; passValue uses the
  // plain formula instead.
  const auto ease = [this](float v, float last, float factor) {
    return this->ease(v, last, factor);
  };
  // Empty on a slider's first pass, when nothing is written. With a factor of 0.5, a last output
  // of 0.2 and an input of 0.8, the output is 0.5.
  if (const std::optional<float> out = eased(slider->value(), *slider, ease))
    slider->justSetValue(*out);
}
