/*
 * Offers a colour as three named components, R, G and B, whose values are pulled from a delegate
 * on request.
 */
#include "framework/datasource/DSColorHolder.h"

#include "framework/datasource/DataSourceMenuBuilder.h"

std::shared_ptr<DSColorHolder> DSColorHolder::createWithName(const QString& name) {
  // Reclaimed: its children's set calls reach it with no lock or count.
  return DataSourceTarget::shareOnMainThread(new DSColorHolder(name));
}

// The names stand in the order in which `pullComponent` numbers them, 0 for R to 2 for B; changing
// one order alone would swap colours.
DSColorHolder::DSColorHolder(const QString& name)
    : DSComponentHolder(name, DSType::ColorHolder,
                        {QStringLiteral("R"), QStringLiteral("G"), QStringLiteral("B")}) {}

void DSColorHolder::setDelegate(std::weak_ptr<DSColorHolderDelegate> delegate) {
  storeDelegate(delegate);
}

// An index outside 0 to 2 answers false and leaves `value` untouched; otherwise the answer is that
// of `useDelegate`.
bool DSColorHolder::pullComponent(int index, float& value) {
  if (index < 0 || index > 2) return false;
  return useDelegate<DSColorHolderDelegate>([&](DSColorHolderDelegate& delegate) {
    value = index == 0   ? delegate.rValForColorHolder(this)
            : index == 1 ? delegate.gValForColorHolder(this)
                         : delegate.bValForColorHolder(this);
  });
}

DataSourceMenuItems DSColorHolder::getDataSourcesMenuItems() const {
  DataSourceMenuItems items;
  for (const QString& name : componentNames()) {
    const auto child = elements().objectForKey(name);
    // A component without a child element is skipped, so the menu can have fewer than three items.
    if (child)
      items.push_back(DataSourceMenuBuilder::flatItemForPath(name, child->pathArray(), true));
  }
  return items;
}
