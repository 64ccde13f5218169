/*
 * Shifts each passing slider's value by an amount set in the panel. The slider's callback stores
 * the amount in an atomic and asks for another evaluation; a pass then loads it without taking a
 * lock.
 */
#include "framework/behaviors/Modulus.h"

#include "framework/behaviors/BehaviorFormulas.h"
#include "framework/controls/QKSliderCell.h"

void Modulus::wakeUp() {
  QKSliderCell* slider =
      addParameter(QStringLiteral("modSlider"), QStringLiteral("modulusSlider"),
                   [this](QKSliderCell& sender) { setModulusAmount(sender.value()); });
  if (!slider) return;
  slider->setSliderName(QStringLiteral("testSliderName"));
  slider->setMaxRange(1.0f);
  slider->setValue(0.5f);
  // Stored here as well, so the amount matches the slider's starting value whether or not setting
  // it ran the callback.
  modVal_.store(slider->value());
}

void Modulus::setModulusAmount(float modVal) {
  modVal_.store(modVal);
  markNeedsEvaluation();
}

void Modulus::processPassedPtr(void* passed) {
  if (bypass()) return;
  QKSliderCell* slider = sliderFrom(passed);
  slider->justSetValue(BehaviorFormulas::modulus(slider->value(), modVal_.load()));
}
