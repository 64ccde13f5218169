#pragma once

#include "framework/datasource/DataSourceCall.h"
#include "framework/datasource/DataSourceTarget.h"
#include "platform/foundation/Lifetime.h"

#include <functional>
#include <memory>

// A set call or subscription (delivered on the tick thread, or wherever the
// node changes) that reaches an object which may go first: the call runs
// under the object's Lifetime, so the object's end waits for a delivery
// under way and a later one does nothing (counted as a late call). The
// delivering thread never waits for the end.
class LifetimeCallTarget : public DataSourceTarget {
 public:
  using Call = std::function<void(DataSource*)>;

  static std::shared_ptr<LifetimeCallTarget> create(const Lifetime& lifetime, Call call);
  // The action to subscribe with.
  static DataSourceCall::Action action();

  LifetimeCallTarget(Lifetime::Weak alive, Call call);
  void run(DataSource* source) const;

 private:
  const Lifetime::Weak alive_;
  const Call call_;
};
