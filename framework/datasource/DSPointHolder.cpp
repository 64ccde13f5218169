/*
 * Feeds the two children "X" and "Y" from a weakly held delegate: a pull asks it for one component
 * by index, 0 for "X" and 1 for "Y", and a change of subscribers is passed on to it.
 */
#include "framework/datasource/DSPointHolder.h"

std::shared_ptr<DSPointHolder> DSPointHolder::createWithName(const QString& name) {
  // Reclaimed: its children's set calls reach it with no lock or count.
  return DataSourceTarget::shareOnMainThread(new DSPointHolder(name));
}

DSPointHolder::DSPointHolder(const QString& name)
    : DSComponentHolder(name, DSType::PointHolder, {QStringLiteral("X"), QStringLiteral("Y")}) {}

void DSPointHolder::setDelegate(std::weak_ptr<DSPointHolderDelegate> delegate) {
  storeDelegate(delegate);
}

void DSPointHolder::componentFollowersChanged() {
  useDelegate<DSPointHolderDelegate>(
      [&](DSPointHolderDelegate& delegate) { delegate.pointFollowersChanged(this); });
}

bool DSPointHolder::pullComponent(int index, float& value) {
  // Refused before the delegate is asked, with `value` left as it was.
  if (index != 0 && index != 1) return false;
  return useDelegate<DSPointHolderDelegate>([&](DSPointHolderDelegate& delegate) {
    value = index == 0 ? delegate.xValForPointHolder(this) : delegate.yValForPointHolder(this);
  });
}
