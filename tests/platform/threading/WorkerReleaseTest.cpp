#include "platform/foundation/WorkerPool.h"
#include "platform/threading/WorkerRelease.h"
#include "tests/support/Eventually.h"
#include "tests/support/HeldWorkers.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Notes the thread its destructor runs on.
struct Noted {
  struct Record {
    std::mutex mutex;
    std::thread::id on;
    bool gone = false;
  };
  explicit Noted(std::shared_ptr<Record> record) : record(std::move(record)) {}
  ~Noted() {
    std::lock_guard<std::mutex> lock(record->mutex);
    record->on = std::this_thread::get_id();
    record->gone = true;
  }
  std::shared_ptr<Record> record;
};

bool gone(Noted::Record& record) {
  std::lock_guard<std::mutex> lock(record.mutex);
  return record.gone;
}

// The last reference let go of goes on one of the pool's threads: handed
// over from any other thread, at once on a worker.
TEST(WorkerRelease, TheLastReferenceGoesOnAWorker) {
  struct Case {
    const char* where;
    bool onWorker;
  };
  for (const Case& c : {Case{"the main thread", false}, Case{"a worker", true}}) {
    auto record = std::make_shared<Noted::Record>();
    auto object = std::make_shared<Noted>(record);
    std::thread::id releasedOn;
    if (c.onWorker) {
      std::promise<void> released;
      WorkerPool::shared().post([&, object = std::move(object)]() mutable {
        releasedOn = std::this_thread::get_id();
        WorkerRelease::letGo(std::move(object));
        EXPECT_TRUE(gone(*record)) << c.where << ": not at once";
        released.set_value();
      });
      released.get_future().wait();
    } else {
      releasedOn = std::this_thread::get_id();
      WorkerRelease::letGo(std::move(object));
    }
    ASSERT_TRUE(waitFor([&] { return gone(*record); })) << c.where;
    std::lock_guard<std::mutex> lock(record->mutex);
    if (c.onWorker)
      EXPECT_EQ(record->on, releasedOn) << c.where;
    else
      EXPECT_NE(record->on, releasedOn) << c.where;
  }
}

// A preset recall hands the pool a load and two releases per layer at once,
// while every worker may wait for the main thread: a release that finds the
// queue full still goes on a worker once one is free, never on the caller.
TEST(WorkerRelease, TheLastReferenceWaitsForAWorkerWhenTheQueueIsFull) {
  auto record = std::make_shared<Noted::Record>();
  auto object = std::make_shared<Noted>(record);
  {
    HeldWorkers held;
    int queued = 0;
    while (WorkerPool::shared().post([] {})) ++queued;
    ASSERT_GT(queued, 0);
    WorkerRelease::letGo(std::move(object));
    EXPECT_FALSE(gone(*record)) << "let go of on the calling thread";
  }
  ASSERT_TRUE(waitFor([&] { return gone(*record); }));
  std::lock_guard<std::mutex> lock(record->mutex);
  EXPECT_NE(record->on, std::this_thread::get_id());
}

}  // namespace
