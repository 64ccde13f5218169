#pragma once

#include "framework/datasource/DataSourceTarget.h"
#include "framework/datasource/FloatBits.h"

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <type_traits>

class DataSource;

// One subscription to a node, or a node's producer hook (its set call): a
// target and an action. The call neither owns its target (it holds a
// std::weak_ptr) nor its node. Each delivery locks the target and holds it
// until the action returns.
//
// A follow call (`createFollowingBeside`) is the exception, for a set call
// banged on every tick: its target is a helper that the producer makes for
// this call alone, which the call owns, and its value lies at a place the
// producer fixes for the call's life (a slider cell's value slot). A bang
// takes no lock and no count and makes no call out: it reads the value
// there and gives it to the node (DataSource::takePulledValue, which asks
// for no delivery), and the node's step delivers after every such pull.
// Only a value that differs from the last one handed on is handed to the
// helper (for a meter), and none while the helper holds its hand-ons (its
// own request to the main thread pending), so a steady value, or one the
// helper has no use for yet, reads nothing but the call's line and the
// value's.
class DataSourceCall {
 public:
  using Action = std::function<void(DataSourceTarget& target, DataSource* source)>;

  // Null unless both a living target and an action are given.
  static std::shared_ptr<DataSourceCall> createWithTarget(std::weak_ptr<DataSourceTarget> target,
                                                          Action action);
  // With a member function of the target as the action.
  template <class T>
  static std::shared_ptr<DataSourceCall> createWithTarget(const std::shared_ptr<T>& target,
                                                          void (T::*action)(DataSource*)) {
    if (!target || !action) return nullptr;
    return createWithTarget(std::weak_ptr<DataSourceTarget>(target),
                            [action](DataSourceTarget& t, DataSource* source) {
                              (static_cast<T&>(t).*action)(source);
                            });
  }

  // A follow call: gives the node the value at `followed` on each bang, and
  // calls the helper's member `HandOn` (value) with a value that differs
  // from the call's record of the last one the helper took (handedRecord),
  // which the helper keeps. The helper is built from `args` in one block
  // with the call, just ahead of it; `helper` is set to it and keeps the
  // call as well. `followed` must live as long as the helper (the helper
  // keeps its owner).
  template <auto HandOn, class T, class... Args>
  static std::shared_ptr<DataSourceCall> createFollowingBeside(std::shared_ptr<T>& helper,
                                                               const std::atomic<float>& followed,
                                                               Args&&... args) {
    const auto call = makeBeside(helper, std::forward<Args>(args)...);
    call->followed_ = &followed;
    call->handOn_ = &handOnThrough<HandOn, T>;
    return call;
  }

  DataSourceCall(std::weak_ptr<DataSourceTarget> target, Action action);
  // A follow call's: `helper` is the owned target as its hand-on takes it.
  DataSourceCall(std::shared_ptr<DataSourceTarget> ownedTarget, void* helper);
  DataSourceCall(const DataSourceCall&) = delete;
  DataSourceCall& operator=(const DataSourceCall&) = delete;

  // Sends the action to the target with the node, when the call has a node,
  // is not cancelled and the target is alive; the target is held until the
  // action returns. True when a follow call gave the node its value, which
  // the node's step then delivers.
  bool bang() const {
    if (cancelled()) return false;
    if (followed_) return follow();
    bangTarget();
    return false;
  }
  // Asks the processor for a follow call's value line ahead of the bang;
  // nothing is read there.
  void prefetchFollowed() const {
    if (followed_) __builtin_prefetch(followed_);
  }
  // Whether this is a follow call (see createFollowingBeside).
  bool follows() const { return followed_ != nullptr; }
  // A follow call's value, where the producer keeps it.
  float followedValue() const { return followed_->load(); }
  // Whether a follow call's value differs bit for bit from the last one its
  // helper took (the record's NaN differs from any value a pull reads but
  // that very NaN).
  bool differsFromHanded(float value) const {
    return !sameBits(value, handed_.load(std::memory_order_relaxed));
  }
  // Hands a follow call's value to its helper, on the thread that bangs the
  // call (the tick).
  void handOn(float value) const { handOn_(helper_, value); }
  // A follow call's record of the last value its helper took (NaN: none),
  // which the helper keeps: bangs hand on only values that differ from it.
  std::atomic<float>& handedRecord() const { return handed_; }
  // A follow call's helper may hold its hand-ons while it has no use for a
  // value (a request of its own pending): bangs then hand on nothing, and
  // the first changed value after the release goes out. Any thread; holding
  // answers whether they were held already.
  bool holdHandOns() const {
    return handOnsHeld_.load(std::memory_order_seq_cst) ||
           handOnsHeld_.exchange(true, std::memory_order_seq_cst);
  }
  void releaseHandOns() const { handOnsHeld_.store(false, std::memory_order_seq_cst); }
  bool handOnsHeld() const { return handOnsHeld_.load(std::memory_order_seq_cst); }

  // Passed on to the target when it is alive.
  void dataSourceNameChanged(DataSource* source) const;
  void dataSourceTypeChanged(DataSource* source) const;
  void dataSourcePrepareToBeDeleted() const;

  // The target's identity (for unsubscribing); never dereferenced.
  const DataSourceTarget* target() const { return targetIdentity_; }
  bool targetIsAlive() const { return !target_.expired(); }
  DataSource* dataSource() const { return dataSource_.load(std::memory_order_acquire); }
  void setDataSource(DataSource* source) { dataSource_.store(source, std::memory_order_release); }

  // An unsubscribed call delivers nothing more, even from a list that a
  // push on another thread took before the call was removed.
  void cancel() { cancelled_.store(true, std::memory_order_release); }
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  // Worth keeping in a subscription list.
  bool isLive() const { return !cancelled() && targetIsAlive(); }

 private:
  using HandOn = void (*)(void* target, float value);

  // The helper built from `args` and a call that owns it, in one block, the
  // call's first line aligned.
  template <class T, class... Args>
  static std::shared_ptr<DataSourceCall> makeBeside(std::shared_ptr<T>& helper, Args&&... args) {
    static_assert(std::is_base_of_v<DataSourceTarget, T>);
    struct Together {
      explicit Together(Args&&... a) : target(std::forward<Args>(a)...), call(nullptr, &target) {}
      T target;
      alignas(64) DataSourceCall call;
    };
    const auto together = std::make_shared<Together>(std::forward<Args>(args)...);
    helper = std::shared_ptr<T>(together, &together->target);
    together->call.target_ = std::weak_ptr<DataSourceTarget>(helper);
    together->call.targetIdentity_ = helper.get();
    return std::shared_ptr<DataSourceCall>(together, &together->call);
  }
  template <auto Handed, class T>
  static void handOnThrough(void* target, float value) {
    (static_cast<T*>(target)->*Handed)(value);
  }
  void bangTarget() const;
  // A follow call's bang (out of line: it writes the node).
  bool follow() const;

  // What a follow call's bang reads, together.
  std::atomic<bool> cancelled_{false};
  mutable std::atomic<bool> handOnsHeld_{false};
  // A follow call's record of the last value its helper took.
  mutable std::atomic<float> handed_{std::numeric_limits<float>::quiet_NaN()};
  std::atomic<DataSource*> dataSource_{nullptr};
  void* const helper_ = nullptr;  // a follow call's owned target, as `handOn_` takes it
  const std::atomic<float>* followed_ = nullptr;
  HandOn handOn_ = nullptr;

  std::shared_ptr<DataSourceTarget> ownedTarget_;
  std::weak_ptr<DataSourceTarget> target_;
  const DataSourceTarget* targetIdentity_;
  Action action_;
};
