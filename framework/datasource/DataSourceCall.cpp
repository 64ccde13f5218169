/*
 * Carries deliveries and news from a node to a weakly held target, which is locked for the length
 * of each call, so that a target that has gone is passed over.
 */
#include "framework/datasource/DataSourceCall.h"

#include "framework/datasource/DataSource.h"

std::shared_ptr<DataSourceCall> DataSourceCall::createWithTarget(
    std::weak_ptr<DataSourceTarget> target, Action action) {
  if (target.expired() || !action) return nullptr;
  return std::make_shared<DataSourceCall>(std::move(target), std::move(action));
}

DataSourceCall::DataSourceCall(std::weak_ptr<DataSourceTarget> target, Action action)
    : target_(std::move(target)), action_(std::move(action)) {
  // Kept as a bare address so that a call can still be matched after its target has gone.
  targetIdentity_ = target_.lock().get();
}

void DataSourceCall::bang() const {
  if (cancelled() || !action_) return;
  DataSource* source = dataSource();
  if (!source) return;
  const std::shared_ptr<DataSourceTarget> target = target_.lock();
  if (!target) return;
  action_(*target, source);
}

void DataSourceCall::dataSourceNameChanged(DataSource* source) const {
  if (const auto target = target_.lock()) target->dataSourceNameChanged(source);
}

void DataSourceCall::dataSourceTypeChanged(DataSource* source) const {
  if (const auto target = target_.lock()) target->dataSourceTypeChanged(source);
}

void DataSourceCall::dataSourcePrepareToBeDeleted() const {
  // The cancelled flag is not tested here: the node cancels its calls before it sends this news
  // through them.
  if (!action_) return;
  if (const auto target = target_.lock()) target->currentDataSourceDeletedUnderMe();
}
