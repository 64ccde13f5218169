/*
 * Copies a page list into a new QMenu in list order, tagging separators as well as items so that
 * each action carries its list tag. Without a parent, the caller has to delete the menu.
 */
#include "framework/media/PageListMenuBuilder.h"

#include "framework/media/QKPageListMenu.h"
#include "framework/toolkit/QKNSPopUpButton.h"

#include <QMenu>

QMenu* PageListMenuBuilder::build(const QKPageListMenu& list, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setFont(QKPageListMenu::font());
  for (const QKPageListMenu::Item& item : list.items()) {
    if (item.separator) {
      QKNSPopUpButton::setTag(menu->addSeparator(), item.tag);
      continue;
    }
    QAction* action = menu->addAction(QString(item.indentation * 4, QLatin1Char(' ')) + item.title);
    action->setFont(QKPageListMenu::font());
    action->setEnabled(item.enabled);
    QKNSPopUpButton::setTag(action, item.tag);
  }
  return menu;
}
