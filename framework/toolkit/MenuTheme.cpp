#include "framework/toolkit/MenuTheme.h"

#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/WidgetTheme.h"
#include "framework/toolkit/ThemeNotifications.h"

#include <QApplication>
#include <QMenu>

namespace {

constexpr char kMenuClass[] = "QMenu";

}  // namespace

MenuTheme::MenuTheme() {
  apply();
  observers_.observe(QString::fromLatin1(ThemeNotifications::RedrawPopUps), nullptr,
                     [](const Notification&) { apply(); });
}

// Menus made afterwards take the application's own colours again.
MenuTheme::~MenuTheme() { QApplication::setPalette(QApplication::palette(), kMenuClass); }

// A menu class palette reaches the open menus as well as later ones.
void MenuTheme::apply() {
  QApplication::setPalette(WidgetTheme::menuPalette(QApplication::palette()), kMenuClass);
}
