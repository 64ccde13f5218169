/*
 * Offers ready-made menus over the root level. Each getter chooses a mask and a depth, has
 * DataSourceMenuBuilder extract the items and wraps them under one common title. Nothing is kept
 * between calls, so every menu reflects the tree at the time it is built.
 */
#include "framework/datasource/DataSourceMenus.h"

#include "framework/datasource/DataSourceDictionary.h"
#include "framework/datasource/DataSourceMenuBuilder.h"

#include <utility>

namespace {

// Root holders become headings with their children indented below; holders among those children
// open submenus.
constexpr int kMenuLevel = 2;

}  // namespace

// The dictionary cannot be copied, so it is held by reference and must outlive this object.
DataSourceMenus::DataSourceMenus(const DataSourceDictionary& roots) : roots_(roots) {}

DataSourceMenu DataSourceMenus::menuWithItems(DataSourceMenuItems items) const {
  return DataSourceMenu{QStringLiteral("Data Sources"), std::move(items)};
}

DataSourceMenu DataSourceMenus::getDataSourcesMenu() const {
  return getDataSourceMenuWithDepth(kMenuLevel);
}

DataSourceMenu DataSourceMenus::getDataSourceMenuWithDepth(int depth) const {
  // The depth also applies inside each submenu. At 1 or less, every root holder opens a submenu
  // directly.
  return menuWithItems(extractMenuItemsMatchingMask(DataSourceMenuMask::Leaves, depth, depth));
}

DataSourceMenu DataSourceMenus::getColorDataSourcesMenu() const {
  return menuWithItems(
      extractMenuItemsMatchingMask(DataSourceMenuMask::ColorHolders, kMenuLevel, kMenuLevel));
}

DataSourceMenu DataSourceMenus::getPointDataSourcesMenu() const {
  return menuWithItems(
      extractMenuItemsMatchingMask(DataSourceMenuMask::PointHolders, kMenuLevel, kMenuLevel));
}

DataSourceMenuItems DataSourceMenus::extractMenuItemsMatchingMask(int mask, int toLevel,
                                                                  int carryOverToLevel) const {
  return DataSourceMenuBuilder::extract(roots_, mask, toLevel, carryOverToLevel);
}

DataSourceMenuItems DataSourceMenus::extractMenuItemsToLevel(int toLevel,
                                                             int carryOverToLevel) const {
  return extractMenuItemsMatchingMask(DataSourceMenuMask::Leaves, toLevel, carryOverToLevel);
}

DataSourceMenuItems DataSourceMenus::getDataSourceMenuItemArray() const {
  return DataSourceMenuBuilder::flatList(roots_);
}
