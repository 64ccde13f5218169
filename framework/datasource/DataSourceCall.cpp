#include "framework/datasource/DataSourceCall.h"

#include "framework/datasource/DataSource.h"
#include "platform/threading/Reclaimer.h"

std::shared_ptr<DataSourceCall> DataSourceCall::createWithTarget(
    std::weak_ptr<DataSourceTarget> target, Action action) {
  if (target.expired() || !action) return nullptr;
  return std::make_shared<DataSourceCall>(std::move(target), std::move(action));
}

namespace {

// The target itself when its shared_ptr is a reclaimed target's own (not an
// alias into another object), marked reached; else null.
DataSourceTarget* reclaimedTarget(const std::shared_ptr<DataSourceTarget>& target) {
  auto* deleter = std::get_deleter<DataSourceTarget::ReclaimedDeleter>(target);
  if (!deleter || deleter->target() != target.get()) return nullptr;
  deleter->markReached();
  return target.get();
}

}  // namespace

DataSourceCall::DataSourceCall(std::weak_ptr<DataSourceTarget> target, Action action)
    : target_(std::move(target)), action_(std::move(action)) {
  const std::shared_ptr<DataSourceTarget> held = target_.lock();
  targetIdentity_ = held.get();
  if (action_) reclaimed_ = reclaimedTarget(held);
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
  if (reclaimed_) {
    // Nested in the push's read (a plain store); outermost only for a
    // delivery made outside one, as a subscription's first value.
    const Reclaimer::Reader reader;
    if (!target_.expired()) action_(*reclaimed_, source);
    return;
  }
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
