// A movie opening the worker pool drops unrun at quit is done all the same:
// its owner hears of it on the main thread and finds nothing to take.
#include "framework/media/MovieOpening.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

TEST(MovieOpening, OneDroppedByThePoolAtQuitIsDoneWithNothingToTake) {
  WorkerPool& pool = WorkerPool::shared();
  // The loading threads are held, so the opening waits in the queue.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> holding{0};
  for (int i = 0; i < WorkerPool::sharedLimits().backgroundThreads; ++i)
    ASSERT_TRUE(pool.post(WorkerPool::Priority::Loading, 0, [released, &holding] {
      ++holding;
      released.wait();
    }));
  ASSERT_TRUE(MainThread::processUntil(
      [&] { return holding.load() == WorkerPool::sharedLimits().backgroundThreads; }, 10.0));
  bool told = false;
  const std::shared_ptr<MovieOpening> opening = MovieOpening::start(
      QStringLiteral("/nowhere/clip.mov"), Movie::Options{}, [&] { told = true; });
  ASSERT_TRUE(opening);
  EXPECT_FALSE(opening->done());
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.set_value();
  });
  pool.shutdown();
  releaser.join();
  EXPECT_TRUE(opening->done());
  EXPECT_TRUE(MainThread::processUntil([&] { return told; }, 5.0));
  EXPECT_FALSE(opening->take().has_value());
}

}  // namespace
