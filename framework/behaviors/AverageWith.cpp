/*
 * Feeds two panel sliders into atomic fields and blends each passed slider's value with them.
 */
#include "framework/behaviors/AverageWith.h"

#include "framework/behaviors/BehaviorFormulas.h"
#include "framework/controls/QKSliderCell.h"

void AverageWith::wakeUp() {
  // The fields take the cells' starting values directly; without a view for an outlet, the field
  // keeps its default of 0.
  if (QKSliderCell* input = parameterSlider(
          QStringLiteral("AvgWithMe"), QStringLiteral("Input Value"), QStringLiteral("AvgWithMe"),
          [this](QKSliderCell& sender) { setAvgWithVal(sender.value()); }))
    avgVal_.store(input->value());
  if (QKSliderCell* weight =
          parameterSlider(QStringLiteral("wetDrySlider"), QStringLiteral("Average Weight"),
                          QStringLiteral("wetDrySlider"),
                          [this](QKSliderCell& sender) { setWetDry(sender.value()); }))
    wetDry_.store(weight->value());
}

void AverageWith::setAvgWithVal(float avgVal) {
  avgVal_.store(avgVal);
  markNeedsEvaluation();
}

void AverageWith::setWetDry(float wetDry) {
  wetDry_.store(wetDry);
  markNeedsEvaluation();
}

void AverageWith::processPassedPtr(void* passed) {
  if (bypass()) return;
  QKSliderCell* slider = sliderFrom(passed);
  // Each atomic is loaded once per pass, so a setter running meanwhile affects this pass or a
  // later one.
  slider->justSetValue(
      BehaviorFormulas::averageWith(slider->value(), avgVal_.load(), wetDry_.load()));
}
