/*
 * Shapes the passed slider's value with a triangle whose centre and peak are held in two atomics.
 * The slider actions and the graph's setters store them and then call markNeedsEvaluation, so that
 * an unchanged input is worked out again; processPassedPtr loads them on whichever thread runs the
 * pass.
 */
#include "framework/behaviors/Trianglize.h"

#include "framework/behaviors/BehaviorFormulas.h"
#include "framework/controls/QKSliderCell.h"

const QString Trianglize::kCenterOutlet = QStringLiteral("toCenterSlider");
const QString Trianglize::kHeightOutlet = QStringLiteral("toHeightSlider");

void Trianglize::wakeUp() {
  parameterSlider(kCenterOutlet, QStringLiteral("Center Pt"), QStringLiteral("centerSlider"),
                  [this](QKSliderCell& sender) { setCenterSlider(sender); });
  if (QKSliderCell* height =
          parameterSlider(kHeightOutlet, QStringLiteral("Peak Val"), QStringLiteral("heightSlider"),
                          [this](QKSliderCell& sender) { setHeightSlider(sender); }))
    height->setValue(32767.0f);  // the top of its envelope
  // Stored last, so the fields end at 0.5 and 1 even if setting the height slider above ran its
  // action.
  centerVal_.store(0.5f);
  heightVal_.store(1.0f);
}

void Trianglize::setCenterSlider(QKSliderCell& sender) {
  centerVal_.store(sender.value());
  redrawPanel();
  markNeedsEvaluation();
}

void Trianglize::setHeightSlider(QKSliderCell& sender) {
  heightVal_.store(sender.value());
  redrawPanel();
  markNeedsEvaluation();
}

void Trianglize::setCenterVal(float center) {
  centerVal_.store(center);
  markNeedsEvaluation();
}

void Trianglize::setHeightVal(float height) {
  heightVal_.store(height);
  markNeedsEvaluation();
}

void Trianglize::processPassedPtr(void* passed) {
  // A bypassed behaviour leaves the cell's value as it arrived.
  if (bypass()) return;
  QKSliderCell* slider = sliderFrom(passed);
  slider->justSetValue(
      BehaviorFormulas::trianglize(slider->value(), centerVal_.load(), heightVal_.load()));
}
