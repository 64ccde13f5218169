/*
 * Makes a holder's float children on its first placement and feeds them from a delegate. Each
 * child's set call leads to setDataSourceVal, which finds the child's slot by identity and asks
 * the subclass through pullComponent. The slots and the delegate are published atomically, so a
 * pull takes no lock here.
 */
#include "framework/datasource/DSComponentHolder.h"

#include <cmath>

#include "framework/datasource/DSFloatFrequent.h"
#include "framework/datasource/DataSourceController.h"

DSComponentHolder::DSComponentHolder(const QString& name, int32_t type,
                                     std::vector<QString> componentNames)
    : DataSourceHolder(name, type), componentNames_(std::move(componentNames)) {}

void DSComponentHolder::setParentSource(const std::shared_ptr<DataSourceHolder>& parent,
                                        DataSourceController* fromDSC) {
  DataSourceHolder::setParentSource(parent, fromDSC);
  // The flag is taken only while the holder is not deleted; a second placement finds it set and
  // makes nothing.
  if (isDeleted() || componentsCreated_.exchange(true)) return;
  createComponents(fromDSC);
}

void DSComponentHolder::createComponents(DataSourceController* dsc) {
  const KeyPath path = pathArray();
  // Weak, so that the children's set calls do not keep their own holder alive.
  const std::weak_ptr<DataSourceTarget> self =
      std::static_pointer_cast<DSComponentHolder>(shared_from_this());
  const auto pull = [](DataSourceTarget& holder, DataSource* child) {
    static_cast<DSComponentHolder&>(holder).setDataSourceVal(child);
  };
  // components_ has kMaxComponents slots, so a name past the third gets no child.
  const int count = std::min<int>(kMaxComponents, static_cast<int>(componentNames_.size()));
  for (int i = 0; i < count; ++i) {
    const QString& name = componentNames_[static_cast<std::size_t>(i)];
    if (elements().objectForKey(name)) continue;
    const auto child = DSFloatFrequent::createWithName(name, DSType::FloatFrequent, self, pull);
    // Stored before the child enters the tree, so that its first pull already finds the slot.
    components_[static_cast<std::size_t>(i)].store(child.get(), std::memory_order_release);
    if (dsc)
      dsc->setDataSource(child, path + KeyPath{name});
    else
      safelyInsertObject(child, name, nullptr);
  }
}

void DSComponentHolder::setDataSourceVal(DataSource* child) {
  for (std::size_t i = 0; i < components_.size(); ++i) {
    if (components_[i].load(std::memory_order_acquire) != child) continue;
    float value = 0.0f;
    // A failed pull or a NaN skips the set, which leaves the child's value and lastValue as they
    // were.
    if (pullComponent(static_cast<int>(i), value) && !std::isnan(value)) child->setValue(value);
    return;
  }
}

// An expired or empty delegate is published as null, which useDelegate answers with false.
void DSComponentHolder::publishDelegate(std::weak_ptr<void> delegate) {
  (void)delegate_.publish(delegate.expired()
                              ? nullptr
                              : std::make_shared<const std::weak_ptr<void>>(std::move(delegate)));
}

void DSComponentHolder::childSubscriptionsChanged(DataSource& child) {
  for (const auto& component : components_)
    if (component.load() == &child) return componentFollowersChanged();
}

void DSComponentHolder::prepareToBeDeleted() {
  publishDelegate({});
  DataSourceHolder::prepareToBeDeleted();
}
