/*
 * Joins the base node's behaviour to a dictionary of children. Lookups, insertions and removals go
 * straight to the dictionary, while ticking, deletion, placement and description act on both the
 * children and the node itself. The tick and the deletion take the children first; placement and
 * description take the node first. Menus come from DataSourceMenuBuilder, which calls back into
 * each child holder.
 */
#include "framework/datasource/DataSourceHolder.h"

#include "framework/datasource/DataSourceMenuBuilder.h"

std::shared_ptr<DataSourceHolder> DataSourceHolder::createWithName(const QString& name,
                                                                   int32_t ofType) {
  // The constructor is protected, out of reach of std::make_shared. A shared_ptr must own the node
  // from the start, since sharedHolder() relies on shared_from_this().
  return std::shared_ptr<DataSourceHolder>(new DataSourceHolder(name, ofType));
}

DataSourceHolder::DataSourceHolder(const QString& name, int32_t type) : DataSource(name, type) {}

std::shared_ptr<DataSourceHolder> DataSourceHolder::sharedHolder() {
  return std::static_pointer_cast<DataSourceHolder>(shared_from_this());
}

std::shared_ptr<DataSource> DataSourceHolder::dataSourceForKeyArray(const KeyPath& path) const {
  return elements_.dataSourceForKeyArray(path);
}

std::shared_ptr<DataSource> DataSourceHolder::dataSourceForValidMutableKeyArray(
    KeyPath& path) const {
  std::shared_ptr<DataSource> found = elements_.dataSourceForKeyArray(path);
  // A lookup succeeds only when every name was walked, so a hit empties the path and a miss leaves
  // it whole.
  if (found) path.clear();
  return found;
}

bool DataSourceHolder::safelyInsertObject(const std::shared_ptr<DataSource>& node,
                                          const QString& forKey, DataSourceController* fromDSC) {
  return elements_.insertAndPlace(node, forKey, sharedHolder(), fromDSC);
}

std::shared_ptr<DataSource> DataSourceHolder::safelyRemoveObjectForKey(const QString& key) {
  // Only a null key stops here; an empty, non-null one is looked up like any other name.
  if (key.isNull()) return nullptr;
  return elements_.removeObjectForKey(key);
}

void DataSourceHolder::DSCProc() {
  const ReadGate::Section read;
  stepWhileReading(read);
}

void DataSourceHolder::stepWhileReading(const ReadGate::Section& read) {
  const int32_t type = sourceType();
  // These types skip the children's steps as well as their own.
  if (type == DSType::InputHolder || type == DSType::UntickedHolder || type == DSType::Deleted)
    return;
  elements_.DSCProcAllWhileReading(read);
  // Runs after the children's steps. The qualified call is needed: a plain DSCProc() would come
  // back to this class's override.
  DataSource::DSCProc();
}

void DataSourceHolder::prepareToBeDeleted() {
  if (isDeleted()) return;
  // The level is closed before the walk, so no child can join once the list is taken.
  for (const auto& child : elements_.close()) child->prepareToBeDeleted();
  DataSource::prepareToBeDeleted();
}

void DataSourceHolder::setParentSource(const std::shared_ptr<DataSourceHolder>& parent,
                                       DataSourceController* fromDSC) {
  DataSource::setParentSource(parent, fromDSC);
  const auto self = sharedHolder();
  // Walks a copy, so no read section stays open while the children are placed; child holders
  // repeat this for their own children.
  for (const auto& child : elements_.allObjects()) child->setParentSource(self, fromDSC);
}

bool DataSourceHolder::visibleInContextualMenu() const {
  const int32_t type = sourceType();
  if (type == DSType::Deleted || type == DSType::InputHolder) return false;
  return DataSource::visibleInContextualMenu();
}

void DataSourceHolder::addObjectAtKey(const QString& key, QString& toDescriptionString) const {
  DataSource::addObjectAtKey(key, toDescriptionString);
  elements_.forEach([&](const QString& name, const std::shared_ptr<DataSource>& child) {
    child->addObjectAtKey(name, toDescriptionString);
  });
}

QString DataSourceHolder::descriptionPrefix() const {
  switch (sourceType()) {
    case DSType::Holder:
      return QStringLiteral("DSH");
    case DSType::InputHolder:
      return QStringLiteral("DSIH");
    case DSType::UntickedHolder:
      return QStringLiteral("DSIVH");
    case DSType::ColorHolder:
      return QStringLiteral("DSCH");
    case DSType::PointHolder:
      return QStringLiteral("DSPH");
    default:
      // Reached by every type not listed, Deleted among them.
      return QStringLiteral("UDSH");
  }
}

DataSourceMenuItems DataSourceHolder::extractMenuItemsMatchingMask(int mask, int toLevel,
                                                                   int carryOverToLevel) const {
  return DataSourceMenuBuilder::extract(elements_, mask, toLevel, carryOverToLevel);
}

DataSourceMenuItems DataSourceHolder::extractMenuItemsToLevel(int toLevel,
                                                              int carryOverToLevel) const {
  return extractMenuItemsMatchingMask(DataSourceMenuMask::Leaves, toLevel, carryOverToLevel);
}

DataSourceMenuItems DataSourceHolder::getDataSourcesMenuItems() const {
  return DataSourceMenuBuilder::flatList(elements_);
}
