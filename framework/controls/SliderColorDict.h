#pragma once

#include <QVariantMap>

// The slider appearance dictionary: the three levels of ControlAppearance
// (a leaf is read with ControlAppearance::leaf) down to a leaf of ten
// entries: the colours
// "QKSliderFrameColor", "QKSliderColorBG", "QKSliderColor",
// "QKSliderEnvColor", "QKSliderEnvHandleColor", "IPs", "highlight" and
// "shadow", and the text attributes "QKSliderTextAttribs" (the name) and
// "QKSliderEnvTextAttribs" (the value, envelope and path texts).
class SliderColorDict {
 public:
  // The built-in dictionary: a new one on every call.
  static QVariantMap builtIn();
};
