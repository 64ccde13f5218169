/*
 * Holds each passing slider's value between two bounds set in the panel. The bounds are separate
 * atomics, so a pass that falls between two edits can see one new bound with one old one.
 */
#include "framework/behaviors/QKMinMaxBehavior.h"

#include "framework/behaviors/BehaviorFormulas.h"
#include "framework/controls/QKSliderCell.h"

QString QKMinMaxBehavior::layoutErrorLine() const {
  return QStringLiteral("\t\terror while loading the QKMinMaxBehavior.nib");
}

void QKMinMaxBehavior::wakeUp() {
  // Each slider is set up on its own: if one is missing, its bound keeps its default and the other
  // still works.
  if (QKSliderCell* min =
          addParameter(QStringLiteral("minSlider"), QStringLiteral("minSlider"),
                       [this](QKSliderCell& sender) { setMinValue(sender.value()); }))
    min->setValue(min_.load(), false);
  if (QKSliderCell* max =
          addParameter(QStringLiteral("maxSlider"), QStringLiteral("maxSlider"),
                       [this](QKSliderCell& sender) { setMaxValue(sender.value()); }))
    max->setValue(max_.load(), false);
}

void QKMinMaxBehavior::setMinValue(float min) {
  // Stored before the evaluation is asked for, so the pass it causes reads the new bound.
  min_.store(min);
  markNeedsEvaluation();
}

void QKMinMaxBehavior::setMaxValue(float max) {
  max_.store(max);
  markNeedsEvaluation();
}

void QKMinMaxBehavior::processPassedPtr(void* passed) {
  if (bypass()) return;
  QKSliderCell* slider = sliderFrom(passed);
  slider->justSetValue(passValue(slider->value()));
}
