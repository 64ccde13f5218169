// The media load pool: few threads, a budget of bytes in flight, loading
// before pre-rolls, a job that throws, and quitting with jobs queued.
#include "framework/media/MediaLoadPool.h"
#include "platform/foundation/MainThread.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// Holds the jobs posted through it until opened; counts how many run at once.
class Gate {
 public:
  MediaLoadPool::Job job(std::function<void()> then = {}) {
    return [this, then = std::move(then)] {
      const int now = ++running_;
      int peak = peak_.load();
      while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
      }
      {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
      }
      if (then) then();
      --running_;
      ++done_;
    };
  }
  void open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  bool waitDone(int count) {
    return MainThread::processUntil([&] { return done_.load() >= count; }, 10.0);
  }
  int peak() const { return peak_.load(); }
  int running() const { return running_.load(); }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  std::atomic<int> running_{0};
  std::atomic<int> peak_{0};
  std::atomic<int> done_{0};
};

// (threads, budget, bytes of each job) → how many run at once.
TEST(MediaLoadPool, JobsRunWithinTheThreadsAndTheBytesInFlight) {
  struct Case {
    const char* name;
    int threads;
    int64_t budget;
    int64_t jobBytes;
    int atOnce;
  };
  const Case cases[] = {
      {"threads bound", 2, 1000, 10, 2},
      {"bytes bound", 4, 100, 30, 3},
      {"one job fills the budget", 4, 100, 60, 1},
      {"a job beyond the budget runs alone", 4, 100, 500, 1},
      {"jobs that hold nothing", 3, 0, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaLoadPool pool(c.threads, c.budget);
    Gate gate;
    for (int i = 0; i < 8; ++i)
      ASSERT_TRUE(pool.post(MediaLoadPool::Lane::Preroll, c.jobBytes, gate.job()));
    ASSERT_TRUE(MainThread::processUntil([&] { return gate.running() == c.atOnce; }, 10.0));
    MainThread::processUntil([] { return false; }, 0.05);  // none more starts
    EXPECT_EQ(gate.running(), c.atOnce);
    gate.open();
    ASSERT_TRUE(gate.waitDone(8));
    EXPECT_EQ(gate.peak(), c.atOnce);
    EXPECT_EQ(pool.peakRunning(), c.atOnce);
    EXPECT_LE(pool.peakBytes(), std::max(c.budget, c.jobBytes));
    EXPECT_EQ(pool.queued(), 0u);
  }
}

// A project's media come in before the pre-rolls queued earlier.
TEST(MediaLoadPool, LoadingGoesBeforePrerolls) {
  MediaLoadPool pool(1, MediaLoadPool::kBytesInFlight);
  Gate gate;
  std::mutex mutex;
  std::vector<std::string> order;
  const auto note = [&](const char* what) {
    return [&, what] {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(what);
    };
  };
  ASSERT_TRUE(pool.post(MediaLoadPool::Lane::Preroll, 0, gate.job(note("preroll 1"))));
  ASSERT_TRUE(MainThread::processUntil([&] { return gate.running() == 1; }, 10.0));
  pool.post(MediaLoadPool::Lane::Preroll, 0, gate.job(note("preroll 2")));
  pool.post(MediaLoadPool::Lane::Loading, 0, gate.job(note("open 1")));
  pool.post(MediaLoadPool::Lane::Preroll, 0, gate.job(note("preroll 3")));
  pool.post(MediaLoadPool::Lane::Loading, 0, gate.job(note("open 2")));
  gate.open();
  ASSERT_TRUE(gate.waitDone(5));
  EXPECT_EQ(order,
            (std::vector<std::string>{"preroll 1", "open 1", "open 2", "preroll 2", "preroll 3"}));
}

// A job that throws is logged and the pool goes on; at quit the queued
// jobs are dropped, and a later post starts the threads again.
TEST(MediaLoadPool, AFailingJobIsLoggedAndQuittingDropsWhatIsQueued) {
  MediaLoadPool pool(1, MediaLoadPool::kBytesInFlight);
  LogCapture log;
  std::atomic<int> ran{0};
  pool.post(MediaLoadPool::Lane::Loading, 0, [] { throw std::runtime_error("broken movie"); });
  pool.post(MediaLoadPool::Lane::Loading, 0, [&] { ++ran; });
  ASSERT_TRUE(MainThread::processUntil([&] { return ran.load() == 1; }, 10.0));
  EXPECT_TRUE(log.lines().join('\n').contains(QStringLiteral("broken movie")))
      << log.lines().join('\n').toStdString();

  Gate gate;
  pool.post(MediaLoadPool::Lane::Preroll, 0, gate.job());
  ASSERT_TRUE(MainThread::processUntil([&] { return gate.running() == 1; }, 10.0));
  for (int i = 0; i < 5; ++i) pool.post(MediaLoadPool::Lane::Preroll, 0, [&] { ++ran; });
  EXPECT_EQ(pool.queued(), 5u);
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.open();
  });
  pool.shutdown();  // the job under way finishes; the queued ones go
  opener.join();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(pool.queued(), 0u);
  ASSERT_TRUE(pool.post(MediaLoadPool::Lane::Loading, 0, [&] { ++ran; }));
  EXPECT_TRUE(MainThread::processUntil([&] { return ran.load() == 2; }, 10.0));
}

// The bytes a decode is counted for: its pictures of 4:2:0 samples.
TEST(MediaLoadPool, ADecodeHoldsItsPictures) {
  EXPECT_EQ(MediaLoadPool::decodeBytes(QSize(1920, 1080)),
            int64_t(1920) * 1080 * 3 / 2 * MediaLoadPool::kPicturesPerDecode);
  EXPECT_EQ(MediaLoadPool::decodeBytes(QSize()), 0);
  EXPECT_LT(2 * MediaLoadPool::decodeBytes(QSize(1920, 1080)), MediaLoadPool::kBytesInFlight)
      << "two 1080p pre-rolls run side by side";
  EXPECT_GT(2 * MediaLoadPool::decodeBytes(QSize(3840, 2160)), MediaLoadPool::kBytesInFlight)
      << "a 4K pre-roll runs alone";
}

}  // namespace
