#include "framework/toolkit/DialogTheme.h"

#include "framework/render/InterfaceColorScheme.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/QKNSTextLabel.h"
#include "framework/toolkit/ThemeDict.h"
#include "framework/toolkit/ThemedList.h"
#include "framework/toolkit/WidgetTheme.h"
#include "framework/toolkit/ThemeNotifications.h"

#include <QApplication>

#include <utility>

namespace {

constexpr char kDialogClass[] = "QDialog";

// The fill of an unlocked palette, as the palettes draw it.
QColor windowFill() {
  const QVariantMap unlocked =
      InterfaceColorScheme::currentDictionary(InterfaceColorScheme::kWinColorDict)
          .value(QStringLiteral("unlocked"))
          .toMap();
  return ThemeDict::color(unlocked, QStringLiteral("fill"), QColor::fromRgbF(0.17f, 0.17f, 0.17f));
}

}  // namespace

DialogTheme::DialogTheme(QStringList windowClasses) : classes_(std::move(windowClasses)) {
  classes_.prepend(QString::fromLatin1(kDialogClass));
  apply();
  for (const QString& name : {QString::fromLatin1(PaletteNotifications::RedrawWindows),
                              QString::fromLatin1(ThemeNotifications::RedrawTables),
                              QString::fromLatin1(ThemeNotifications::RedrawPopUps),
                              QString::fromLatin1(ThemeNotifications::RedrawLabels)})
    observers_.observe(name, nullptr, [this](const Notification&) { apply(); });
}

// Dialogs made afterwards take the application's own colours again.
DialogTheme::~DialogTheme() {
  for (const QString& name : classes_)
    QApplication::setPalette(QApplication::palette(), name.toLatin1().constData());
}

QPalette DialogTheme::palette(const QPalette& base) {
  const QColor fill = windowFill();
  QPalette palette = WidgetTheme::bodyPalette(base, fill);
  // The style etches disabled titles in the light colour.
  WidgetTheme::setRole(palette, QPalette::Light, fill);
  // A dialog's question, its fields and its buttons' titles are read, not
  // glanced at: a label colour the theme keeps dim for the palettes is
  // brightened on the dialog until it reads. The colour is asked for at 7 to
  // 1: text drawn smooth shows a little less than its colour.
  const std::pair<QPalette::ColorRole, QPalette::ColorRole> roles[] = {
      {QPalette::WindowText, QPalette::Window},
      {QPalette::Text, QPalette::Base},
      {QPalette::ButtonText, QPalette::Button}};
  for (const auto& [text, under] : roles) {
    const QColor background = palette.color(QPalette::Active, under);
    WidgetTheme::setRole(
        palette, text, WidgetTheme::legibleOn(palette.color(QPalette::Active, text), background, 7),
        background);
  }
  return palette;
}

// A class palette reaches the open dialogs as well as later ones.
void DialogTheme::apply() const {
  const QPalette themed = palette(QApplication::palette());
  for (const QString& name : classes_)
    QApplication::setPalette(themed, name.toLatin1().constData());
}
