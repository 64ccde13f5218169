#include "framework/datasource/DSFloatFrequent.h"
#include "framework/datasource/DataSourceController.h"
#include "platform/foundation/MainThread.h"
#include "platform/threading/ReadGate.h"
#include "tests/framework/datasource/DataSourceFakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr double kTimeout = 5.0;

// A target that tells when and on which thread it was destroyed, and whose
// action can be held inside until released. The action touches the target's
// own members before and after it waits: a target destroyed too early shows
// as a dead mark here, or under the address sanitizer.
class Held : public DataSourceTarget {
 public:
  static constexpr int kAlive = 0x5eed;
  struct Record {
    std::atomic<bool> destroyed{false};
    std::atomic<bool> calledDead{false};
    std::thread::id destroyedOn;
  };

  explicit Held(Record* record) : record_(record) {}
  ~Held() override {
    mark_ = 0;
    record_->destroyedOn = std::this_thread::get_id();
    record_->destroyed.store(true);
  }

  void received(DataSource*) {
    if (mark_ != kAlive) record_->calledDead.store(true);
    deliveries_ = deliveries_ + 1;
    entered.store(true);
    while (hold.load() && !release.load()) std::this_thread::yield();
    if (onReceive) onReceive();
    if (mark_ != kAlive) record_->calledDead.store(true);
    deliveries_ = deliveries_ + 1;
  }

  std::atomic<bool> hold{false};
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::function<void()> onReceive;

 private:
  Record* record_;
  volatile int mark_ = kAlive;
  volatile long deliveries_ = 0;
};

class MainThreadTarget : public testing::Test {
 protected:
  DataSourceController dsc{DataSourceController::TickThread::Manual};
  std::shared_ptr<DSFloatFrequent> leaf = DSFloatFrequent::createWithName("leaf");
  Held::Record record;

  void SetUp() override { ASSERT_TRUE(dsc.setDataSource(leaf, {kZaph, "leaf"})); }

  std::shared_ptr<Held> subscribed() {
    auto target = DataSourceTarget::makeShared<Held>(&record);
    const auto call = DataSourceCall::createWithTarget(target, &Held::received);
    EXPECT_TRUE(leaf->addThisFetchCall(call));
    return target;
  }
  bool destroyedOnMainThreadSoon() {
    return MainThread::processUntil([&] { return record.destroyed.load(); }, kTimeout) &&
           record.destroyedOn == std::this_thread::get_id();
  }
};

// A target released on the main thread, a plain one and one that shares its
// owner with an outer object are each delivered to.
TEST_F(MainThreadTarget, EveryKindOfTargetIsDeliveredTo) {
  struct Outer : DataSourceTarget {
    RecordingTarget inner;
  };
  const auto onMainThread = DataSourceTarget::makeShared<RecordingTarget>();
  const auto plain = std::make_shared<RecordingTarget>();
  const auto outer = DataSourceTarget::makeShared<Outer>();
  const std::shared_ptr<RecordingTarget> alias(outer, &outer->inner);
  for (const auto& target : {onMainThread, plain, alias}) leaf->addThisFetchCall(callTo(target));
  leaf->setValue(0.25f);
  leaf->DSCProc();
  for (const auto& target : {onMainThread, plain, alias})
    EXPECT_EQ(target->values(), std::vector<float>{0.25f});
}

// A target let go last on the main thread goes at once there: reached or
// not, unsubscribed or not.
TEST_F(MainThreadTarget, WithNoReadUnderWayTheLastResetDestroysAtOnce) {
  struct Case {
    const char* name;
    bool subscribe;
    bool deliver;
    bool unsubscribe;
  };
  for (const Case& c :
       {Case{"never subscribed", false, false, false}, Case{"subscribed", true, false, false},
        Case{"delivered to", true, true, false}, Case{"unsubscribed", true, true, true}}) {
    SCOPED_TRACE(c.name);
    Held::Record fresh;
    auto target = DataSourceTarget::makeShared<Held>(&fresh);
    if (c.subscribe)
      leaf->addThisFetchCall(DataSourceCall::createWithTarget(target, &Held::received));
    if (c.deliver) {
      leaf->setValue(0.5f);
      leaf->DSCProc();
    }
    if (c.unsubscribe) leaf->removeFetchCallForObject(target.get());
    target.reset();
    EXPECT_TRUE(fresh.destroyed.load());
    EXPECT_EQ(fresh.destroyedOn, std::this_thread::get_id());
    // A push afterwards skips it.
    leaf->setValue(0.75f);
    leaf->DSCProc();
    EXPECT_FALSE(fresh.calledDead.load());
  }
}

// The last owner (the main thread, or a third thread) lets go while another
// thread is inside the target's action: the action runs to its end on a live
// target, and the main thread destroys it afterwards; the delivering thread
// never does.
TEST_F(MainThreadTarget, DroppedWhileADeliveryRunsOnAnotherThread) {
  const std::pair<const char*, std::function<void(std::shared_ptr<Held>)>> droppers[] = {
      {"on the main thread", [](std::shared_ptr<Held> owned) { owned.reset(); }},
      {"on a third thread",
       [](std::shared_ptr<Held> owned) {
         std::thread([owned = std::move(owned)]() mutable { owned.reset(); }).join();
       }},
  };
  for (const auto& [where, drop] : droppers) {
    SCOPED_TRACE(where);
    record.destroyed.store(false);
    record.calledDead.store(false);
    auto target = subscribed();
    Held* raw = target.get();
    raw->hold.store(true);
    leaf->setValue(1.0f);
    std::thread tick([&] { leaf->DSCProc(); });
    while (!raw->entered.load()) std::this_thread::yield();

    drop(std::move(target));  // the delivery holds it on
    EXPECT_FALSE(record.destroyed.load());
    raw->release.store(true);
    tick.join();
    EXPECT_FALSE(record.calledDead.load());
    EXPECT_TRUE(destroyedOnMainThreadSoon());
  }
}

// A delivery that read the subscription list before the last owner let go,
// but reaches the target only afterwards, skips it.
TEST_F(MainThreadTarget, ADeliveryReachingTheTargetAfterItsEndSkipsIt) {
  auto first = subscribed();
  Held::Record secondRecord;
  auto second = DataSourceTarget::makeShared<Held>(&secondRecord);
  leaf->addThisFetchCall(DataSourceCall::createWithTarget(second, &Held::received));
  first->hold.store(true);
  leaf->setValue(1.0f);
  std::thread tick([&] { leaf->DSCProc(); });
  while (!first->entered.load()) std::this_thread::yield();
  second.reset();  // the delivery is still inside `first`
  first->release.store(true);
  tick.join();
  EXPECT_FALSE(secondRecord.calledDead.load());
  EXPECT_TRUE(MainThread::processUntil([&] { return secondRecord.destroyed.load(); }, kTimeout));
}

// The target's own action lets go of it, on the main thread (an immediate
// delivery) and on another thread (the tick): the action keeps a live target
// to its end, and the main thread destroys it after.
TEST_F(MainThreadTarget, DroppedInsideItsOwnAction) {
  for (const bool onTick : {false, true}) {
    SCOPED_TRACE(onTick ? "on the tick" : "on the main thread");
    Held::Record fresh;
    auto target = DataSourceTarget::makeShared<Held>(&fresh);
    const auto call = DataSourceCall::createWithTarget(target, &Held::received);
    leaf->addThisFetchCall(call);
    target->onReceive = [&target] { target.reset(); };
    if (onTick) {
      leaf->setValue(1.0f);
      std::thread([&] { leaf->DSCProc(); }).join();
    } else {
      leaf->setValue(1.0f);
      leaf->DSCProc();
    }
    EXPECT_FALSE(fresh.calledDead.load());
    EXPECT_TRUE(MainThread::processUntil([&] { return fresh.destroyed.load(); }, kTimeout));
    EXPECT_EQ(fresh.destroyedOn, std::this_thread::get_id());
    leaf->removeFetchCallForObject(call->target());
  }
}

// Deletion in either order: the node before the target, or the target
// before the node and its retired subscription list.
TEST_F(MainThreadTarget, TheNodeAndTheTargetGoInEitherOrder) {
  auto target = subscribed();
  leaf->setValue(0.5f);
  leaf->DSCProc();
  leaf->prepareToBeDeleted();
  target.reset();
  EXPECT_TRUE(record.destroyed.load());

  Held::Record second;
  auto other = DSFloatFrequent::createWithName("other");
  auto early = DataSourceTarget::makeShared<Held>(&second);
  other->addThisFetchCall(DataSourceCall::createWithTarget(early, &Held::received));
  early.reset();
  EXPECT_TRUE(second.destroyed.load());
  other->setValue(0.5f);
  other->DSCProc();  // finds the call's target expired
  other->prepareToBeDeleted();
  other.reset();
  ReadGate::collect();
  EXPECT_FALSE(second.calledDead.load());
}

// Targets come and go on the main thread while another thread pushes to
// them without pause: no action ever runs on a destroyed target, and every
// target is destroyed on the main thread. For the sanitizers.
TEST_F(MainThreadTarget, TargetsComeAndGoBesideAPushingThread) {
  constexpr int kRounds = 400;
  constexpr int kTargets = 8;
  std::atomic<bool> stop{false};
  std::thread pusher([&] {
    float v = 0.0f;
    while (!stop.load()) {
      leaf->setValue(v += 1.0f);
      leaf->DSCProc();
    }
  });
  std::vector<std::unique_ptr<Held::Record>> records;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::shared_ptr<Held>> targets;
    for (int t = 0; t < kTargets; ++t) {
      records.push_back(std::make_unique<Held::Record>());
      targets.push_back(DataSourceTarget::makeShared<Held>(records.back().get()));
      leaf->addThisFetchCall(DataSourceCall::createWithTarget(targets.back(), &Held::received));
    }
    // Half are unsubscribed before they go, half just dropped.
    for (int t = 0; t < kTargets; t += 2) leaf->removeFetchCallForObject(targets[t].get());
    targets.clear();
    ReadGate::collect();
  }
  stop.store(true);
  pusher.join();
  ASSERT_TRUE(MainThread::processUntil(
      [&] {
        for (const auto& r : records)
          if (!r->destroyed.load()) return false;
        return true;
      },
      kTimeout));
  for (const auto& r : records) {
    EXPECT_FALSE(r->calledDead.load());
    EXPECT_EQ(r->destroyedOn, std::this_thread::get_id());
  }
}

}  // namespace
