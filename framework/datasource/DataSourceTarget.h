#pragma once

#include "platform/threading/MainThreadRelease.h"

#include <memory>
#include <type_traits>
#include <utility>

class DataSource;

// What a subscription (DataSourceCall) delivers to. A call holds its target
// through a std::weak_ptr: it never keeps the target alive and it skips a
// target that is gone, so the owner may drop the target at any time. A
// delivery holds the target until its action returns.
//
// A target made by `makeShared` or `shareOnMainThread` is destroyed on the
// main thread only: should a delivery on the tick, MIDI or OSC thread hold
// it last, that thread hands it to the main thread instead of destroying it
// (the controls, whose destructors touch the interface, are made so).
//
// The action is given with the subscription. The operations below are
// optional (no-ops unless overridden) and run on the thread that changes the
// node.
class DataSourceTarget {
 public:
  virtual ~DataSourceTarget() = default;

  // A T made from `args`, destroyed on the main thread.
  template <class T, class... Args>
  static std::shared_ptr<T> makeShared(Args&&... args) {
    return shareOnMainThread(new T(std::forward<Args>(args)...));
  }
  // Takes `object` (new, owned by nothing else), to be destroyed on the main
  // thread: for a class that makes its own instances through a private
  // constructor.
  template <class T>
  static std::shared_ptr<T> shareOnMainThread(T* object) {
    static_assert(std::is_base_of_v<DataSourceTarget, T>);
    return MainThreadRelease::share(object);
  }

  // The node was placed or moved: its path or name changed.
  virtual void dataSourceNameChanged(DataSource* source) { (void)source; }
  virtual void dataSourceTypeChanged(DataSource* source) { (void)source; }
  // The node this target subscribed to is being deleted; no value follows.
  virtual void currentDataSourceDeletedUnderMe() {}
};
