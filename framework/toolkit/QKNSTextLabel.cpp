/*
 * Applies the label theme once at construction and again on each redraw notification, through the
 * same method.
 */
#include "framework/toolkit/QKNSTextLabel.h"

#include "framework/render/InterfaceColorScheme.h"
#include "framework/toolkit/ThemeDict.h"
#include "framework/toolkit/ThemeNotifications.h"

QKNSTextLabel::QKNSTextLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  observers_.observe(QString::fromLatin1(ThemeNotifications::RedrawLabels), nullptr,
                     [this](const Notification&) { redrawNotification(); });
  redrawNotification();
}

void QKNSTextLabel::redrawNotification() {
  const QVariantMap attributes = ThemeDict::labelColors();
  // Without a fallback argument a missing colour comes back invalid, and the palette is then left
  // alone.
  const QColor color =
      ThemeDict::color(attributes, InterfaceColorScheme::kForegroundColorAttribute);
  if (color.isValid()) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    setPalette(palette);
  }
  // The current font is the fallback, so a missing entry keeps whatever an earlier theme set.
  setFont(ThemeDict::font(attributes, InterfaceColorScheme::kFontAttribute, font()));
  update();
}
