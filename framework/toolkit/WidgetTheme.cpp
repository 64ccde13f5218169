/*
 * Builds Qt palettes from the theme's colour tables and adjusts text colours that read badly on
 * their background. Both palette builders look colours up by key and pass them to setRole, which
 * skips invalid ones, so most lookups need no check of their own. Text roles also carry the fill
 * behind them, towards which the disabled group is dimmed. The contrast functions work on
 * luminance alone and touch no palette.
 */
#include "framework/toolkit/WidgetTheme.h"

#include "framework/render/InterfaceColorScheme.h"
#include "framework/toolkit/ThemeDict.h"

#include <algorithm>
#include <cmath>

namespace {

QColor foreground(const QVariantMap& attributes) {
  return ThemeDict::color(attributes, InterfaceColorScheme::kForegroundColorAttribute);
}

// Averages the colour channels but keeps the alpha of `from`: a red of 0.8 towards 0.2 gives 0.5.
QColor halfway(const QColor& from, const QColor& to) {
  return QColor::fromRgbF((from.redF() + to.redF()) / 2, (from.greenF() + to.greenF()) / 2,
                          (from.blueF() + to.blueF()) / 2, from.alphaF());
}

void setTextRoles(QPalette& palette, std::initializer_list<QPalette::ColorRole> roles,
                  const QColor& text, const QColor& background) {
  for (QPalette::ColorRole role : roles) WidgetTheme::setRole(palette, role, text, background);
}

}  // namespace

void WidgetTheme::setRole(QPalette& palette, QPalette::ColorRole role, const QColor& color,
                          const QColor& dimTowards) {
  // A colour missing from the theme leaves all three groups of the role as they were.
  if (!color.isValid()) return;
  palette.setColor(QPalette::Active, role, color);
  palette.setColor(QPalette::Inactive, role, color);
  palette.setColor(QPalette::Disabled, role,
                   dimTowards.isValid() ? halfway(color, dimTowards) : color);
}

QPalette WidgetTheme::bodyPalette(QPalette palette, const QColor& windowFill) {
  const QVariantMap tables = ThemeDict::tableColors();
  const QVariantMap popUps = ThemeDict::popUpColors();
  const QColor fieldFill = ThemeDict::color(tables, QStringLiteral("fill"));
  const QColor fieldText = ThemeDict::color(tables, QStringLiteral("textColor"));
  const QColor face = ThemeDict::color(popUps, QStringLiteral("fillColor"));
  const QColor faceText = foreground(ThemeDict::map(popUps, QStringLiteral("fontAttribs")));
  const QColor label = foreground(ThemeDict::labelColors());

  setRole(palette, QPalette::Window, windowFill);
  setTextRoles(palette, {QPalette::WindowText}, label, windowFill);
  for (QPalette::ColorRole role : {QPalette::Base, QPalette::AlternateBase})
    setRole(palette, role, fieldFill);
  setTextRoles(palette, {QPalette::Text, QPalette::HighlightedText}, fieldText, fieldFill);
  // halfway would make a valid colour out of an invalid one, and setRole would then overwrite the
  // given placeholder colour.
  if (fieldText.isValid())
    setRole(palette, QPalette::PlaceholderText, halfway(fieldText, fieldFill));
  setRole(palette, QPalette::Highlight, ThemeDict::color(tables, QStringLiteral("highlight")));
  setRole(palette, QPalette::Button, face);
  setTextRoles(palette, {QPalette::ButtonText}, faceText, face);
  return palette;
}

namespace {

// Relative luminance, from 0 for black to 1 for white. Channels are made linear before they are
// weighted, so a grey of 0.5 comes to about 0.21.
double luminance(const QColor& color) {
  const auto linear = [](double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const QColor rgb = color.toRgb();
  return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

}  // namespace

double WidgetTheme::contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  // Larger over smaller, so the order of the arguments does not matter; white and black give 1.05
  // / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor WidgetTheme::legibleOn(const QColor& text, const QColor& background, double ratio) {
  if (!text.isValid() || !background.isValid() || contrast(text, background) >= ratio) return text;
  // At a luminance near 0.18 white and black contrast equally with the background, at about 4.6,
  // so the default ratio can be reached on both sides of the limit.
  const QColor towards = luminance(background) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
  const QColor from = text.toRgb();
  QColor moved = from;
  // Each step mixes anew from the original colour, and step 20 is plain white or black, the answer
  // when the ratio is out of reach. Black text on black stops at step 10, with a contrast of about
  // 5.3, as step 9 gives only about 4.4.
  for (int step = 1; step <= 20 && contrast(moved, background) < ratio; ++step) {
    const double t = step / 20.0;
    moved =
        QColor::fromRgbF(float(from.redF() + (towards.redF() - from.redF()) * t),
                         float(from.greenF() + (towards.greenF() - from.greenF()) * t),
                         float(from.blueF() + (towards.blueF() - from.blueF()) * t), from.alphaF());
  }
  return moved;
}

QPalette WidgetTheme::menuPalette(QPalette palette) {
  const QVariantMap popUps = ThemeDict::popUpColors();
  const QColor fill = ThemeDict::color(popUps, QStringLiteral("fillColor"));
  const QColor text = foreground(ThemeDict::map(popUps, QStringLiteral("fontAttribs")));
  // The style etches a disabled item's title in the light colour: in the
  // fill it leaves no bright shadow beside the dimmed title.
  for (QPalette::ColorRole role :
       {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::Light})
    setRole(palette, role, fill);
  setTextRoles(
      palette,
      {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText}, text,
      fill);
  setRole(palette, QPalette::Highlight, ThemeDict::color(popUps, QStringLiteral("strokeColor")));
  return palette;
}
