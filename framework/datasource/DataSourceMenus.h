#pragma once

#include "framework/datasource/DataSourceMenuItem.h"

class DataSourceDictionary;

// The source menus, built as data from the data-source tree on any thread
// (DataSourceMenuAdapter makes widgets of them on the main thread). Owned by
// the data-source controller (`menus()`), whose roots it reads.
class DataSourceMenus {
 public:
  explicit DataSourceMenus(const DataSourceDictionary& roots);
  DataSourceMenus(const DataSourceMenus&) = delete;
  DataSourceMenus& operator=(const DataSourceMenus&) = delete;

  DataSourceMenu getDataSourcesMenu() const;
  DataSourceMenu getDataSourceMenuWithDepth(int depth) const;
  DataSourceMenu getColorDataSourcesMenu() const;
  DataSourceMenu getPointDataSourcesMenu() const;
  DataSourceMenuItems extractMenuItemsMatchingMask(int mask, int toLevel,
                                                   int carryOverToLevel) const;
  DataSourceMenuItems extractMenuItemsToLevel(int toLevel, int carryOverToLevel) const;
  DataSourceMenuItems getDataSourceMenuItemArray() const;

 private:
  DataSourceMenu menuWithItems(DataSourceMenuItems items) const;

  const DataSourceDictionary& roots_;
};
