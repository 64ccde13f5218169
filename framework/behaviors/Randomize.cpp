/*
 * Mixes each passing slider's value with a random number drawn anew on that pass, weighted by a
 * factor set in the panel.
 */
#include "framework/behaviors/Randomize.h"

#include "framework/behaviors/BehaviorFormulas.h"
#include "framework/controls/QKSliderCell.h"

void Randomize::wakeUp() {
  if (QKSliderCell* slider =
          parameterSlider(QStringLiteral("randomizeSlider"), QStringLiteral("Random Factor"),
                          QStringLiteral("randomizeSlider"),
                          [this](QKSliderCell& sender) { setRandomFactor(sender.value()); }))
    slider->setValue(randomFactor_.load(), false);
}

void Randomize::processPassedPtr(void* passed) {
  if (bypass()) return;
  QKSliderCell* slider = sliderFrom(passed);
  // With a factor of 0.5, an input of 0.8 and a draw of 0.2 the result is 0.5; a factor of 0 keeps
  // the input.
  slider->justSetValue(
      BehaviorFormulas::randomize(slider->value(), randomFactor_.load(), random_.next01()));
}
