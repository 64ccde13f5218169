/*
 * Turns a slider's value into a peak that decays. The first pass only records the slider's state
 * and leaves its value alone; later passes compare the input with the recorded one and store the
 * new output.
 */
#include "framework/behaviors/Fall.h"

#include "framework/controls/QKSliderCell.h"

Fall::Fall(const QString& name) : Behavior(name, name) { observeSliderDeletion(); }

void Fall::wakeUp() {
  if (QKSliderCell* slider =
          parameterSlider(QStringLiteral("smoothAmtSlider"), QStringLiteral("Smoothing factor"),
                          QStringLiteral("smoothAmtSlider"),
                          [this](QKSliderCell& sender) { smoothingSliderUsed(sender.value()); }))
    slider->setValue(smoothingFactor_.load(), false);
}

void Fall::smoothingSliderUsed(float factor) {
  smoothingFactor_.store(factor);
  markNeedsEvaluation();
}

void Fall::processPassedPtr(void* passed) {
  if (bypass()) return;
  QKSliderCell* slider = sliderFrom(passed);
  const auto state = recentValues_.find(*slider);
  if (!state) {
    recentValues_.start(*slider,
                        std::make_shared<FallElement>(slider->value(), slider->lastInputValue()));
    return;
  }
  const float v = slider->value();
  const float decayed = smoothingFactor_.load() * state->lastValue;
  float out = decayed;
  if (!(v == state->lastInputValue)) {  // a NaN on either side counts as a change
    // With factor 0.5 and output 0.8, a new input of 0.3 loses to 0.4. Being recorded, it does not
    // hold the output at 0.3 on later passes while it stays the same.
    state->lastInputValue = v;
    if (v > decayed) out = v;
  }
  state->lastValue = out;
  slider->justSetValue(out);
}
