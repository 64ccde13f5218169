/*
 * Delays slider values by pushing each pass's value into that slider's ring and reading the ring
 * back at an earlier time. The constructor asks for deletion notices, through which a deleted
 * slider's ring is dropped; wakeUp supplies the slider that delay() reads.
 */
#include "framework/behaviors/NumberDelayBehavior.h"

#include <chrono>

double NumberDelayBehavior::steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

NumberDelayBehavior::NumberDelayBehavior(const QString& name)
    : Behavior(name, QStringLiteral("NumberDelayBehavior")) {
  observeSliderDeletion();
}

QString NumberDelayBehavior::layoutErrorLine() const {
  return QStringLiteral("\t\terror while loading the NumberDelayBehavior.nib");
}

void NumberDelayBehavior::wakeUp() {
  // The callback is empty because delay() reads the slider afresh on each pass.
  QKSliderCell* slider = addParameter(QStringLiteral("delaySlider"), QStringLiteral("delaySlider"),
                                      [](QKSliderCell&) {});
  if (!slider) return;
  slider->setSliderName(QStringLiteral("Delay (s)"));
  slider->setMaxRange(10.0f);
  slider->setValueWithRangedValue(1.0f, false);
  // Shared ownership keeps the cell alive for passes that read the delay.
  delaySlider_ = slider->shared_from_this();
}

float NumberDelayBehavior::delay() const {
  return delaySlider_ ? delaySlider_->rangedValue() : 0.0f;
}

void NumberDelayBehavior::processPassedPtr(void* passed) {
  if (bypass()) return;
  QKSliderCell* slider = sliderFrom(passed);
  const auto ring = delayElements_.find(*slider);
  const double now = clock_();
  if (!ring) {
    delayElements_.start(*slider, std::make_shared<NumberDelayElement>(slider->value(), now));
    return;
  }
  // Pushed before the read, so a delay of 0 gives back the value just pushed. At now = 100 a delay
  // of 1 s reads the ring at time 99.
  ring->pushFloat(slider->value(), now);
  slider->justSetValue(ring->valueForTime(now - static_cast<double>(delay())));
}
