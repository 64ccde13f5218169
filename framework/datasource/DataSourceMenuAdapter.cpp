/*
 * Turns menu items held as plain data into Qt widgets: a combo box for a flat list, a tree of
 * QMenus for nested items. createMenu() and addItems() call each other once per submenu, and the
 * key path stored on an action is what keyPathForAction() reads back.
 */
#include "framework/datasource/DataSourceMenuAdapter.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

#include <QAction>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMenu>
#include <QStandardItemModel>

namespace {
constexpr double kItemPointSize = 9.0;
}

QComboBox* DataSourceMenuAdapter::createComboBox(const DataSourceMenuItems& items,
                                                 QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setFont(itemFont());
  auto* model = qobject_cast<QStandardItemModel*>(box->model());
  for (const DataSourceMenuItem& item : items) {
    box->addItem(item.title);
    box->setItemData(box->count() - 1, item.toolTip, Qt::ToolTipRole);
    // The row just added is the last one, so count() - 1 addresses it. With a model of another
    // class the cast gives null and every row stays selectable.
    if (model && (item.keyPath.isEmpty() || !item.enabled))
      model->item(box->count() - 1)->setEnabled(false);
  }
  return box;
}

QFont DataSourceMenuAdapter::itemFont() {
  QFont font(QStringLiteral("Lucida Grande"));
  font.setPointSizeF(kItemPointSize);
  // QFontInfo names the font really matched, so a different family means the requested one is not
  // installed.
  if (QFontInfo(font).family() == font.family()) return font;
  QFont fallback = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
  fallback.setPointSizeF(kItemPointSize);
  return fallback;
}

QMenu* DataSourceMenuAdapter::createMenu(const DataSourceMenu& menu, QWidget* parent) {
  if (!MainThread::isMainThread()) {
    Log::line("\t\terr: data-source menu built off the main thread");
    return nullptr;
  }
  auto* qmenu = new QMenu(menu.title, parent);
  qmenu->setToolTipsVisible(true);
  addItems(qmenu, menu.items);
  return qmenu;
}

void DataSourceMenuAdapter::addItems(QMenu* menu, const DataSourceMenuItems& items) {
  const QFont font = itemFont();
  for (const DataSourceMenuItem& item : items) {
    QAction* action = nullptr;
    if (item.submenu) {
      QMenu* submenu = createMenu(*item.submenu, menu);
      // Null when called off the main thread; the item is then left out.
      if (!submenu) continue;
      submenu->setTitle(item.title);
      action = menu->addMenu(submenu);
    } else {
      action = menu->addAction(item.title);
      // Only actions without a submenu get a path; for one that opens a submenu keyPathForAction()
      // answers an empty path.
      action->setData(QVariant(item.keyPath));
    }
    action->setFont(font);
    action->setToolTip(item.toolTip);
    action->setEnabled(item.enabled);
  }
}

KeyPath DataSourceMenuAdapter::keyPathForAction(const QAction* action) {
  if (!action) return {};
  return action->data().toStringList();
}
