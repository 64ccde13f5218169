/*
 * Owns the menu hung under a label item and replaces it whole on each reload, wiring the handler
 * before the menu is attached. Marks are lost with the old menu, so check has to be called again
 * afterwards.
 */
#include "framework/controls/DataSourceSubmenu.h"

#include "framework/controls/DataSourceMenuMarks.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceMenuAdapter.h"
#include "framework/datasource/DataSourceMenus.h"

#include <QAction>
#include <QMenu>

DataSourceSubmenu::~DataSourceSubmenu() { delete menu_; }

void DataSourceSubmenu::reload(const DataSourceController* controller,
                               std::function<void(QAction*)> chosen) {
  labelItem_->setMenu(nullptr);
  // Deletion waits for the event loop, so a reload started from one of this menu's own items does
  // not destroy it mid-signal.
  if (menu_) menu_->deleteLater();
  menu_ = nullptr;
  if (!controller) return;
  menu_ = DataSourceMenuAdapter::createMenu(controller->menus().getDataSourcesMenu());
  if (!menu_) return;
  DataSourceMenuMarks::onChosen(menu_, std::move(chosen));
  labelItem_->setMenu(menu_);
}

void DataSourceSubmenu::uncheckAll() { DataSourceMenuMarks::uncheckAll(menu_); }

bool DataSourceSubmenu::check(const KeyPath& path) {
  return DataSourceMenuMarks::checkFirstFor(menu_, path) != nullptr;
}
