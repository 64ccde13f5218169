#include "framework/toolkit/WidgetTheme.h"

#include "framework/render/InterfaceColorScheme.h"
#include "framework/toolkit/ThemeDict.h"

namespace {

QColor foreground(const QVariantMap& attributes) {
  return ThemeDict::color(attributes, InterfaceColorScheme::kForegroundColorAttribute);
}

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
  if (fieldText.isValid())
    setRole(palette, QPalette::PlaceholderText, halfway(fieldText, fieldFill));
  setRole(palette, QPalette::Highlight, ThemeDict::color(tables, QStringLiteral("highlight")));
  setRole(palette, QPalette::Button, face);
  setTextRoles(palette, {QPalette::ButtonText}, faceText, face);
  return palette;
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
