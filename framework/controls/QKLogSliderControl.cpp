/*
 * Wraps a logarithmic slider cell in a slider widget. Both public ways to build one make a fresh
 * cell and pass it to the protected constructor, and the two conversions reach the cell through
 * `ask`.
 */
#include "framework/controls/QKLogSliderControl.h"

#include "framework/controls/QKLogSliderCell.h"

QKLogSliderControl::QKLogSliderControl(QWidget* parent)
    : QKLogSliderControl(QKLogSliderCell::create(), parent) {}

QKLogSliderControl::QKLogSliderControl(std::shared_ptr<QKLogSliderCell> cell, QWidget* parent)
    : QKSliderControl(std::move(cell), parent) {}

QKLogSliderControl* QKLogSliderControl::createWithFrame(const QRectF& frame, QWidget* parent) {
  auto* control = new QKLogSliderControl(QKLogSliderCell::create(), parent);
  control->setFrame(frame);
  return control;
}

float QKLogSliderControl::valueForRangedValue(float ranged) const {
  // The constructors accept a logarithmic cell and nothing else, which the static cast relies on;
  // 0 is the answer when there is no cell to ask.
  return ask(0.0f, [ranged](QKSliderCell& c) {
    return static_cast<QKLogSliderCell&>(c).valueForRangedValue(ranged);
  });
}

float QKLogSliderControl::rangedValueForValue(float normalised) const {
  return ask(0.0f, [normalised](QKSliderCell& c) {
    return static_cast<QKLogSliderCell&>(c).rangedValueForValue(normalised);
  });
}
