/*
 * Passes its cell and parent straight on to the general slider control.
 */
#include "framework/behaviors/ParameterSliderControl.h"

ParameterSliderControl::ParameterSliderControl(QKSliderCell::Ptr cell, QWidget* parent)
    : QKSliderControl(std::move(cell), parent) {}
