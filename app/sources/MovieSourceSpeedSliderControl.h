#pragma once

#include "app/sources/MovieSourceSpeedSliderCell.h"
#include "framework/controls/QKLogSliderControl.h"

// The movie panel's speed slider: a logarithmic slider drawn with an arrow
// (MovieSourceSpeedSliderCell).
class MovieSourceSpeedSliderControl : public QKLogSliderControl {
  Q_OBJECT
 public:
  explicit MovieSourceSpeedSliderControl(QWidget* parent = nullptr);
  static MovieSourceSpeedSliderControl* createWithFrame(const QRectF& frame,
                                                        QWidget* parent = nullptr);

  // A movie's default speed in the media inspector and the preferences:
  // "Speed", −10 to 10 at 1, marks at −2 to 2, filled from the middle.
  static void setUpDefaultSpeed(QKLogSliderControl& slider);
};
