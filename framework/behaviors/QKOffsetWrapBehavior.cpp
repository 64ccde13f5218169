/*
 * Repeats the base class's pass so that the non-virtual passValue resolves to the wrapping form:
 * 0.9 plus 0.3 gives about 0.2.
 */
#include "framework/behaviors/QKOffsetWrapBehavior.h"

#include "framework/behaviors/BehaviorFormulas.h"
#include "framework/controls/QKSliderCell.h"

void QKOffsetWrapBehavior::processPassedPtr(void* passed) {
  if (bypass()) return;
  QKSliderCell* slider = sliderFrom(passed);
  slider->justSetValue(passValue(slider->value()));
}
