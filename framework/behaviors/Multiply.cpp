/*
 * Scales each passing slider's value by a factor that the panel writes to an atomic and passes
 * read from it.
 */
#include "framework/behaviors/Multiply.h"

#include "framework/behaviors/BehaviorFormulas.h"
#include "framework/controls/QKSliderCell.h"

void Multiply::wakeUp() {
  QKSliderCell* slider =
      addParameter(QStringLiteral("multiplySlider"), QStringLiteral("multiplySlider"),
                   [this](QKSliderCell& sender) { setMultiplyFactor(sender.rangedValue()); });
  if (!slider) return;
  slider->setSliderName(QStringLiteral("multiply by"));
  // The range comes before the value, because the factor below is given in ranged units (5 by
  // default).
  slider->setMaxRange(10.0f);
  slider->setValueWithRangedValue(multiplyFactor_.load(), false);
}

void Multiply::setMultiplyFactor(float factor) {
  // Stored before the evaluation is asked for, so the pass it causes reads the new factor.
  multiplyFactor_.store(factor);
  markNeedsEvaluation();
}

void Multiply::processPassedPtr(void* passed) {
  if (bypass()) return;
  QKSliderCell* slider = sliderFrom(passed);
  slider->justSetValue(passValue(slider->value()));
}
