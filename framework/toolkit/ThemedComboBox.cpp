/*
 * Builds one palette from the pop-up colours and gives it to the face, the drop-down's window and
 * the list view. The constructor applies it once and registers an observer that applies it again
 * whenever the pop-up redraw notification arrives.
 */
#include "framework/toolkit/ThemedComboBox.h"

#include "framework/render/InterfaceColorScheme.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/ThemeDict.h"
#include "framework/toolkit/ThemeNotifications.h"

#include <QAbstractItemView>
#include <QPalette>

namespace {

void setInEveryGroup(QPalette& palette, QPalette::ColorRole role, const QColor& color) {
  // An absent entry arrives as an invalid colour; skipping it leaves the role as it was.
  if (!color.isValid()) return;
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    palette.setColor(group, role, color);
}

}  // namespace

ThemedComboBox::ThemedComboBox(QWidget* parent) : QComboBox(parent) {
  applyTheme();
  observers_.observe(QString::fromLatin1(ThemeNotifications::RedrawPopUps), nullptr,
                     [this](const Notification&) { applyTheme(); });
}

ThemedComboBox::~ThemedComboBox() = default;

// The list is a window of its own, so it does not take the face's palette.
void ThemedComboBox::applyTheme() {
  const QVariantMap colors = ThemeDict::popUpColors();
  const QColor fill = ThemeDict::color(colors, QStringLiteral("fillColor"));
  const QColor stroke = ThemeDict::color(colors, QStringLiteral("strokeColor"));
  const QColor text = ThemeDict::color(ThemeDict::map(colors, QStringLiteral("fontAttribs")),
                                       InterfaceColorScheme::kForegroundColorAttribute);
  // Starting from the present palette keeps the roles and colours the theme doesn't mention.
  QPalette palette = this->palette();
  for (QPalette::ColorRole role : {QPalette::Button, QPalette::Window, QPalette::Base})
    setInEveryGroup(palette, role, fill);
  for (QPalette::ColorRole role :
       {QPalette::ButtonText, QPalette::WindowText, QPalette::Text, QPalette::HighlightedText})
    setInEveryGroup(palette, role, text);
  // The selected row is filled with the stroke colour, while its text took the ordinary text
  // colour through HighlightedText above.
  setInEveryGroup(palette, QPalette::Highlight, stroke);
  setPalette(palette);
  view()->window()->setPalette(palette);
  // Its rows are drawn from the view's own palette, over the menu colours.
  view()->setPalette(palette);
  // Requests a repaint of the face.
  update();
}
