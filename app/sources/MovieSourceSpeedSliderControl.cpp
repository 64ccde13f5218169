/*
 * Pairs the logarithmic slider control with the arrow cell and holds the set-up of a default speed
 * slider, which works on any logarithmic slider control passed in.
 */
#include "app/sources/MovieSourceSpeedSliderControl.h"

MovieSourceSpeedSliderControl::MovieSourceSpeedSliderControl(QWidget* parent)
    : QKLogSliderControl(MovieSourceSpeedSliderCell::create(), parent) {}

MovieSourceSpeedSliderControl* MovieSourceSpeedSliderControl::createWithFrame(const QRectF& frame,
                                                                              QWidget* parent) {
  auto* control = new MovieSourceSpeedSliderControl(parent);
  control->setFrame(frame);
  return control;
}

void MovieSourceSpeedSliderControl::setUpDefaultSpeed(QKLogSliderControl& slider) {
  slider.setSliderName(QStringLiteral("Speed"));
  // The range comes before the value and the marks, which are given as speeds and depend on it.
  slider.setMinRange(-10.0f);
  slider.setMaxRange(10.0f);
  slider.setValueWithRangedValue(1.0f, false);
  for (float mark : {-2.0f, -1.0f, 0.0f, 1.0f, 2.0f})
    slider.addInterestingPoint(slider.valueForRangedValue(mark));
  slider.setFillValue(0.5f);
}
