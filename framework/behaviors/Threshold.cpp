/*
 * Turns each passing slider's value into 1 or 0 against a threshold set in the panel.
 */
#include "framework/behaviors/Threshold.h"

#include "framework/behaviors/BehaviorFormulas.h"
#include "framework/controls/QKSliderCell.h"

void Threshold::wakeUp() {
  parameterSlider(QStringLiteral("threshSlider"), QStringLiteral("Threshold"),
                  QStringLiteral("threshSlider"),
                  [this](QKSliderCell& sender) { setThreshold(sender.value()); });
}

void Threshold::setThreshold(float thresh) {
  // Stored before the evaluation is asked for, so the pass it causes reads the new threshold.
  thresh_.store(thresh);
  markNeedsEvaluation();
}

void Threshold::processPassedPtr(void* passed) {
  if (bypass()) return;
  QKSliderCell* slider = sliderFrom(passed);
  // At a threshold of 0.5, an input of 0.5 gives 0 and 0.51 gives 1.
  slider->justSetValue(BehaviorFormulas::threshold(slider->value(), thresh_.load()));
}
