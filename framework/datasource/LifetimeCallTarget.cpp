/*
 * Wraps a call in a subscription target that holds only a weak handle on the object's Lifetime and
 * makes the call through it.
 */
#include "framework/datasource/LifetimeCallTarget.h"

std::shared_ptr<LifetimeCallTarget> LifetimeCallTarget::create(const Lifetime& lifetime,
                                                               Call call) {
  return std::make_shared<LifetimeCallTarget>(lifetime.weak(), std::move(call));
}

// Captures nothing, since the target arrives as an argument. The cast requires that the
// subscription's target is a LifetimeCallTarget.
DataSourceCall::Action LifetimeCallTarget::action() {
  return [](DataSourceTarget& target, DataSource* source) {
    static_cast<LifetimeCallTarget&>(target).run(source);
  };
}

LifetimeCallTarget::LifetimeCallTarget(Lifetime::Weak alive, Call call)
    : alive_(std::move(alive)), call_(std::move(call)) {}

void LifetimeCallTarget::run(DataSource* source) const {
  if (call_) alive_.run([&] { call_(source); });
}
