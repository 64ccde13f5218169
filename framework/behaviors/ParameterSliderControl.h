#pragma once

#include "framework/controls/QKSliderControl.h"

// A slider view over a cell another object owns: a behaviour's parameter
// shown in its panel. The view draws and tracks the cell like any slider
// control; the owner keeps the cell after the view is gone.
class ParameterSliderControl : public QKSliderControl {
  Q_OBJECT
 public:
  ParameterSliderControl(QKSliderCell::Ptr cell, QWidget* parent);
};
