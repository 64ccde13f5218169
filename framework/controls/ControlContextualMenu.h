#pragma once

#include "framework/controls/ContextualMenuProvider.h"
#include "framework/controls/DSMenuReloading.h"
#include "framework/datasource/KeyPath.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class DataSourceController;
class DataSourceSubmenu;
class QAction;
class QMenu;

// What the slider and button contextual menus share: their commands as items
// told apart by their titles, each showing its flag over the selection as
// on, off or mixed (MenuItemState), then a "Data Sources" submenu that binds
// every selected control to the chosen source. The submenu is rebuilt from
// the data-source controller on request; an item carries its source's key
// path, and the selection's sources are checked by comparing paths. Main
// thread only.
class ControlContextualMenu : public DSMenuReloading, public ContextualMenuProvider {
 public:
  static const QString kDataSources;  // "Data Sources"

  ~ControlContextualMenu() override;
  ControlContextualMenu(const ControlContextualMenu&) = delete;
  ControlContextualMenu& operator=(const ControlContextualMenu&) = delete;

  void setDataSourceController(DataSourceController* controller) { controller_ = controller; }
  // The inspector's refresh, after a source was chosen.
  void setRefresh(std::function<void()> refresh) { refresh_ = std::move(refresh); }

  QMenu* contextualMenu() override { return menu_.get(); }
  // The command item with that title; null for another title.
  QAction* item(const QString& title) const;
  QAction* dataSourcesLabelItem() const { return dataSourcesLabelItem_; }
  QMenu* dataSourcesMenu() const;

  // The item's on (1), off (0) or mixed (-1) state (MenuItemState).
  void setItemState(const QString& title, int state);
  int itemState(const QString& title) const;

  // Rebuilds the data-source submenu.
  void reloadDSContextualMenu() override;
  void deselectAllDataSources();
  // Checks the first item for `path`; false when there is none.
  bool selectDataSourceNamed(const KeyPath& path);

 protected:
  // The command items in the order of `commandTitles`, with a separator
  // before each of `separatedTitles`, then the data-source item. A command
  // item calls `commandUsed`.
  ControlContextualMenu(const QStringList& commandTitles, const QStringList& separatedTitles);

  QMenu* menu() const { return menu_.get(); }
  // A command's flag, from its item's state: on gives off, off or mixed on.
  static bool flagFromItem(const QAction* command);
  // The command of the item's title, on every selected control.
  virtual void commandUsed(QAction* command) = 0;
  // Binds every selected control to the source at `path`; false when there
  // is no selection to bind (no manager).
  virtual bool useThisSource(const KeyPath& path) = 0;
  // Binds the selection to the item's source, then refreshes the inspector.
  void dataSourceChosen(QAction* source);
  void refreshInspector() const;

 private:
  const QStringList& commandTitles_;
  std::unique_ptr<QMenu> menu_;
  QAction* dataSourcesLabelItem_ = nullptr;
  std::unique_ptr<DataSourceSubmenu> dataSources_;
  DataSourceController* controller_ = nullptr;
  std::function<void()> refresh_;
};
