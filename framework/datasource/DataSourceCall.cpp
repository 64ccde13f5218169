#include "framework/datasource/DataSourceCall.h"

#include "framework/datasource/DataSource.h"

std::shared_ptr<DataSourceCall> DataSourceCall::createWithTarget(
    std::weak_ptr<DataSourceTarget> target, Action action) {
  if (target.expired() || !action) return nullptr;
  return std::make_shared<DataSourceCall>(std::move(target), std::move(action));
}

DataSourceCall::DataSourceCall(std::weak_ptr<DataSourceTarget> target, Action action)
    : target_(std::move(target)), action_(std::move(action)) {
  targetIdentity_ = target_.lock().get();
}

DataSourceCall::DataSourceCall(std::shared_ptr<DataSourceTarget> ownedTarget, void* helper)
    : helper_(helper),
      ownedTarget_(std::move(ownedTarget)),
      target_(ownedTarget_),
      targetIdentity_(ownedTarget_.get()) {}

void DataSourceCall::bangTarget() const {
  if (!action_) return;
  DataSource* source = dataSource();
  if (!source) return;
  const std::shared_ptr<DataSourceTarget> target = target_.lock();
  if (!target) return;
  action_(*target, source);
}

bool DataSourceCall::follow() const {
  DataSource* const node = dataSource();
  if (!node) return false;
  node->takeFollowed(*this, [this](float value) { handOn(value); });
  return true;
}

void DataSourceCall::dataSourceNameChanged(DataSource* source) const {
  if (const auto target = target_.lock()) target->dataSourceNameChanged(source);
}

void DataSourceCall::dataSourceTypeChanged(DataSource* source) const {
  if (const auto target = target_.lock()) target->dataSourceTypeChanged(source);
}

void DataSourceCall::dataSourcePrepareToBeDeleted() const {
  if (!action_ && !followed_) return;
  if (const auto target = target_.lock()) target->currentDataSourceDeletedUnderMe();
}
