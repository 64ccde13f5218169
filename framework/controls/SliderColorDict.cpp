/*
 * Turns a table of constants, a row of five colours to a leaf, into the nested slider appearance
 * dictionary. ControlAppearance::fromTable receives the table together with sliderLeaf, which maps
 * a row onto the ten keys a leaf holds. The columns are picked by the SliderColour enum and the
 * rows by position, so reordering either without its counterpart sends colours to the wrong part
 * or state.
 */
#include "framework/controls/SliderColorDict.h"

#include "framework/controls/ControlAppearance.h"
#include "framework/render/InterfaceColorScheme.h"

namespace {

using S = InterfaceColorScheme;
using Colour = ControlAppearance::Colour;

// A leaf's colours, in the order of the table below.
enum SliderColour { Frame, Fill, Head, NameText, OtherText };

// The built-in slider colours, a row to a leaf.
// clang-format off
constexpr Colour kSliderColours[ControlAppearance::kTableLeaves][5] = {
    // selected: unsync, unsync learning, sync, sync learning
    {0.152, {0.622, 0.368, 0.102}, {0.943, 0.558, 0.154}, 1.0, 1.0},
    {{0.022, 0.062, 0.144}, {0.096, 0.397, 0.972}, {0.943, 0.558, 0.154},
     {0.943, 0.558, 0.154}, {0.943, 0.558, 0.154}},
    {0.148, {0.230, 0.487, 0.074}, {0.498, 0.921, 0.214}, 1.0, 1.0},
    {{0.022, 0.062, 0.144}, {0.096, 0.397, 0.972}, {0.384, 0.977, 0.191},
     {0.943, 0.558, 0.154}, {0.943, 0.558, 0.154}},
    // unselected: unsync, unsync learning, sync, sync learning
    {0.148, 0.254, 0.660, 0.498, 0.498},
    {{0.022, 0.062, 0.144}, {0.073, 0.209, 0.485}, {0.096, 0.397, 0.972},
     {0.371, 0.573, 0.978}, {0.371, 0.573, 0.978}},
    {0.148, 0.25, {0.384, 0.977, 0.191}, 0.502, 0.498},
    {{0.022, 0.062, 0.144}, {0.073, 0.209, 0.485}, {0.384, 0.977, 0.191},
     {0.371, 0.573, 0.978}, {0.371, 0.573, 0.978}}};
// clang-format on

QVariantMap sliderLeaf(const ControlAppearance::LeafColours& c) {
  // Half of the ten entries come from the row; the envelope, mark, highlight and shadow colours
  // are the same in every leaf. In the first row, for example, c[Head] is {0.943, 0.558, 0.154}
  // and lands under QKSliderColor, while c[NameText] goes into the name's text attributes.
  return {{QStringLiteral("QKSliderFrameColor"), c[Frame]},
          {QStringLiteral("QKSliderColorBG"), c[Fill]},
          {QStringLiteral("QKSliderColor"), c[Head]},
          {QStringLiteral("QKSliderEnvColor"), S::grey(0, 0.7)},
          {QStringLiteral("QKSliderEnvHandleColor"), S::grey(0)},
          {QStringLiteral("IPs"), S::grey(1, 0.15)},
          {QStringLiteral("highlight"), S::grey(0.911, 0.1)},
          {QStringLiteral("shadow"), S::grey(0, 0.5)},
          {QStringLiteral("QKSliderTextAttribs"),
           S::textAttributes(S::font(S::interfaceFontFamily(), 9), c[NameText])},
          {QStringLiteral("QKSliderEnvTextAttribs"),
           S::textAttributes(S::font(S::smallFontFamily(), 8), c[OtherText])}};
}

}  // namespace

QVariantMap SliderColorDict::builtIn() {
  return ControlAppearance::fromTable(kSliderColours, sliderLeaf);
}
