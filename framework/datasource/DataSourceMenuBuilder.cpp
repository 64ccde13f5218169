/*
 * Turns one level of the tree into menu items, recursing through the holders: each child holder is
 * asked for its own items, which leads back here with that holder's children. Items that stay in
 * the same menu gain one indent on each return to an outer level, while those put in a submenu
 * start again without any. Key paths come from the nodes, so indenting a title never affects which
 * node an item stands for.
 */
#include "framework/datasource/DataSourceMenuBuilder.h"

#include "framework/datasource/DataSourceDictionary.h"
#include "framework/datasource/DataSourceHolder.h"

bool DataSourceMenuBuilder::isHolderKind(int32_t type) {
  return type == DSType::Holder || type == DSType::UntickedHolder || type == DSType::ColorHolder ||
         type == DSType::PointHolder;
}

bool DataSourceMenuBuilder::isValueKind(int32_t type) {
  // Relies on the value kinds being numbered consecutively; a type added between these two counts
  // as a value.
  return type >= DSType::FloatFrequent && type <= DSType::ButtonFloat;
}

DataSourceMenuItem DataSourceMenuBuilder::itemForPath(const QString& title, const KeyPath& path,
                                                      bool enabled) {
  DataSourceMenuItem item;
  item.title = KeyPathAdditions::ownCopy(title);
  item.keyPath = path;
  item.toolTip = KeyPathAdditions::joined(path);
  item.enabled = enabled;
  return item;
}

DataSourceMenuItem DataSourceMenuBuilder::flatItemForPath(const QString& title, const KeyPath& path,
                                                          bool enabled) {
  DataSourceMenuItem item = itemForPath(title, path, enabled);
  item.plainTitle = QLatin1String(DataSourceMenuItem::kFlatListPlainTitle);
  return item;
}

void DataSourceMenuBuilder::appendIndented(DataSourceMenuItems& items,
                                           DataSourceMenuItems children) {
  for (auto& child : children) {
    // Indents add up: an item flattened through two levels passes here twice and ends with eight
    // spaces. Items inside its submenu are not touched.
    child.title.prepend(QLatin1String(DataSourceMenuItem::kIndent));
    items.push_back(std::move(child));
  }
}

DataSourceMenuItems DataSourceMenuBuilder::extract(const DataSourceDictionary& level, int mask,
                                                   int toLevel, int carryOverToLevel) {
  DataSourceMenuItems items;
  level.forEach([&](const QString& name, const std::shared_ptr<DataSource>& node) {
    const int32_t type = node->sourceType();
    const DataSourceHolder* holder = node->asHolder();
    if (isHolderKind(type) && holder) {
      DataSourceMenuItem item = itemForPath(name, node->pathArray(), false);
      // Holder masks equal the type numbers, so they compare directly. A matching holder is
      // offered without walking its children.
      if (mask != DataSourceMenuMask::Leaves && type == mask) {
        item.enabled = true;
        // With toLevel 2 the first level gives 2 - 1 = 1, so its holders become headings; their
        // children run with toLevel 1, where 1 - 1 = 0 makes holders open submenus.
        items.push_back(std::move(item));
      } else if (toLevel - 1 > 0) {
        DataSourceMenuItems children =
            holder->extractMenuItemsMatchingMask(mask, toLevel - 1, carryOverToLevel);
        // Leaves only the lambda, so the walk goes on with the next name.
        if (children.empty()) return;
        items.push_back(std::move(item));
        appendIndented(items, std::move(children));
      } else {
        DataSourceMenuItems children =
            holder->extractMenuItemsMatchingMask(mask, carryOverToLevel, carryOverToLevel);
        if (children.empty()) return;
        // The item was built disabled, as a heading; it must be enabled for its submenu to open.
        item.enabled = true;
        item.submenu = std::make_shared<DataSourceMenu>(
            DataSourceMenu{KeyPathAdditions::ownCopy(name), std::move(children)});
        items.push_back(std::move(item));
      }
    } else if (isValueKind(type)) {
      // With a holder mask this drops every value node, as value types are 1 to 5.
      if (mask != DataSourceMenuMask::Leaves && type != mask) return;
      items.push_back(itemForPath(name, node->pathArray(), true));
    }
  });
  return items;
}

DataSourceMenuItems DataSourceMenuBuilder::flatList(const DataSourceDictionary& level) {
  DataSourceMenuItems items;
  level.forEach([&](const QString& name, const std::shared_ptr<DataSource>& node) {
    const int32_t type = node->sourceType();
    const DataSourceHolder* holder = node->asHolder();
    if (isHolderKind(type) && holder) {
      DataSourceMenuItem heading = flatItemForPath(name, node->pathArray(), false);
      heading.toolTip.clear();
      items.push_back(std::move(heading));
      // The heading is already in the list, so a holder without children still shows, unlike in
      // extract().
      appendIndented(items, holder->getDataSourcesMenuItems());
    } else if (isValueKind(type)) {
      items.push_back(flatItemForPath(name, node->pathArray(), true));
    }
  });
  return items;
}
