// The worker pool: its bounded queues, priorities, the threads background
// work may take, the bytes in flight, a job that throws, and quitting with
// jobs queued, a worker waiting for the main thread and what finished work
// handed to it.
#include "platform/foundation/MainThread.h"
#include "platform/foundation/WorkerPool.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Priority = WorkerPool::Priority;

// Holds the jobs made through it until opened; counts how many run at once.
class Gate {
 public:
  ~Gate() { open(); }
  WorkerPool::Work job(std::function<void()> then = {}) {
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
  bool waitRunning(int count) {
    return MainThread::processUntil([&] { return running_.load() == count; }, 10.0);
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

void settle() {
  MainThread::processUntil([] { return false; }, 0.05);
}

WorkerPool::Limits limits(int threads, int backgroundThreads, int64_t bytes) {
  WorkerPool::Limits limits;
  limits.threads = threads;
  limits.backgroundThreads = backgroundThreads;
  limits.bytesInFlight = bytes;
  return limits;
}

}  // namespace

TEST(WorkerPool, AFullQueueRefusesAndShutdownLetsAWorkerWaitingForTheMainThreadFinish) {
  WorkerPool pool(1, 2);
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  std::atomic<bool> started{false};
  std::atomic<bool> mainThreadRan{false};
  ASSERT_TRUE(pool.post([&] {
    started = true;
    opened.wait();
    MainThread::runAndWait([&] { mainThreadRan = true; });
  }));
  while (!started) std::this_thread::yield();
  EXPECT_TRUE(pool.post([] {}));
  EXPECT_TRUE(pool.post([] {}));
  EXPECT_FALSE(pool.post([] {}));  // bounded
  gate.set_value();
  pool.shutdown();  // on the main thread: serves the worker's call, then joins
  EXPECT_TRUE(mainThreadRan);
  // A later post starts the threads again.
  std::promise<bool> onWorker;
  ASSERT_TRUE(pool.post([&] { onWorker.set_value(pool.isWorkerThread()); }));
  EXPECT_TRUE(onWorker.get_future().get());
  EXPECT_FALSE(pool.isWorkerThread());
}

// A job that hands its last word to the main thread as it ends (a file's
// last reference, to go there) and ends just before the quit: the quit runs
// that word although the pool had nothing left to wait for, as the main loop
// may never run again.
TEST(WorkerPool, ShutdownRunsWhatTheFinishedWorkHandedToTheMainThread) {
  WorkerPool pool(1, 2);
  std::atomic<bool> handedOver{false};
  bool ranOnMain = false;
  ASSERT_TRUE(pool.post([&] {
    MainThread::post([&] { ranOnMain = true; });
    handedOver = true;
  }));
  while (!handedOver) std::this_thread::yield();
  // The job ends (the pool runs none); the main loop does not run meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (pool.resetPeaks(); pool.peaks().running > 0; pool.resetPeaks()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the job never ended";
    std::this_thread::yield();
  }
  pool.shutdown();
  EXPECT_TRUE(ranOnMain);
}

// Each priority's queue has its own bound: a full one refuses only its own.
// Releases go past the bound and take none of its room: a pile of movies let
// go at once leaves the loads theirs.
TEST(WorkerPool, EachPrioritysQueueIsBoundedOnItsOwn) {
  WorkerPool::Limits bounded = limits(1, 1, 0);
  bounded.queued = {1, 2, 3};
  WorkerPool pool(bounded);
  Gate gate;
  ASSERT_TRUE(pool.post(gate.job()));
  ASSERT_TRUE(gate.waitRunning(1));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(pool.postRelease([] {}));
  const Priority priorities[] = {Priority::Interactive, Priority::Loading, Priority::Background};
  for (int p = 0; p < WorkerPool::kPriorities; ++p) {
    SCOPED_TRACE(p);
    for (size_t i = 0; i < bounded.queued[p]; ++i) EXPECT_TRUE(pool.post(priorities[p], 0, [] {}));
    EXPECT_FALSE(pool.post(priorities[p], 0, [] {}));
  }
  EXPECT_TRUE(pool.postRelease([] {})) << "a release goes past the full queue";
  EXPECT_EQ(pool.queued(), 11u);
  gate.open();
  EXPECT_TRUE(MainThread::processUntil([&] { return pool.queued() == 0; }, 10.0));
}

TEST(WorkerPool, WorkThatThrowsIsLoggedAndTheWorkerGoesOn) {
  WorkerPool pool(1, 4);
  LogCapture log;
  std::promise<void> done;
  ASSERT_TRUE(pool.post([] { throw std::runtime_error("broken clip"); }));
  ASSERT_TRUE(pool.post(Priority::Background, 0, [&] { done.set_value(); }));
  EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(log.lines().join('\n').contains(QStringLiteral("broken clip")))
      << log.lines().join('\n').toStdString();
}

// (threads, background threads, budget, priority and bytes of each job) →
// how many run at once.
TEST(WorkerPool, JobsRunWithinTheirThreadsAndTheBytesInFlight) {
  struct Case {
    const char* name;
    int threads;
    int backgroundThreads;
    int64_t budget;
    Priority priority;
    int64_t jobBytes;
    int atOnce;
  };
  const Case cases[] = {
      {"every thread for interactive work", 3, 1, 1000, Priority::Interactive, 0, 3},
      {"background threads bound pre-rolls", 4, 2, 1000, Priority::Background, 10, 2},
      {"background threads bound loading", 4, 2, 1000, Priority::Loading, 0, 2},
      {"bytes bound", 4, 4, 100, Priority::Background, 30, 3},
      {"one job fills the budget", 4, 4, 100, Priority::Background, 60, 1},
      {"a job beyond the budget runs alone", 4, 4, 100, Priority::Background, 500, 1},
      {"jobs that hold nothing", 3, 3, 0, Priority::Background, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerPool pool(limits(c.threads, c.backgroundThreads, c.budget));
    Gate gate;
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(pool.post(c.priority, c.jobBytes, gate.job()));
    ASSERT_TRUE(gate.waitRunning(c.atOnce));
    settle();  // none more starts
    EXPECT_EQ(gate.running(), c.atOnce);
    gate.open();
    ASSERT_TRUE(gate.waitDone(8));
    EXPECT_EQ(gate.peak(), c.atOnce);
    EXPECT_EQ(pool.peaks().running, c.atOnce);
    EXPECT_EQ(pool.peaks().background, c.priority == Priority::Interactive ? 0 : c.atOnce);
    EXPECT_LE(pool.peaks().bytes, std::max(c.budget, c.jobBytes));
    EXPECT_EQ(pool.queued(), 0u);
  }
}

// A performer's work goes before a set's loading, which goes before the
// pre-rolls queued earlier; and while the background threads are all busy,
// interactive work still starts at once.
TEST(WorkerPool, JobsAreTakenByPriorityAndBackgroundWorkLeavesThreadsFree) {
  WorkerPool pool(limits(2, 1, WorkerPool::sharedLimits().bytesInFlight));
  Gate gate;
  std::mutex mutex;
  std::vector<std::string> order;
  const auto note = [&](const char* what) {
    return [&, what] {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(what);
    };
  };
  ASSERT_TRUE(pool.post(Priority::Background, 0, gate.job(note("preroll 1"))));
  ASSERT_TRUE(gate.waitRunning(1));
  pool.post(Priority::Background, 0, gate.job(note("preroll 2")));
  pool.post(Priority::Loading, 0, gate.job(note("open 1")));
  pool.post(Priority::Background, 0, gate.job(note("preroll 3")));
  pool.post(Priority::Loading, 0, gate.job(note("open 2")));
  settle();
  EXPECT_EQ(gate.running(), 1) << "one thread for background work";

  std::promise<void> layerLoad;
  ASSERT_TRUE(pool.post([&] { layerLoad.set_value(); }));
  EXPECT_EQ(layerLoad.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready)
      << "a layer load waited for the background work";

  gate.open();
  ASSERT_TRUE(gate.waitDone(5));
  EXPECT_EQ(order,
            (std::vector<std::string>{"preroll 1", "open 1", "open 2", "preroll 2", "preroll 3"}));
}

// At quit the job under way finishes and the queued ones of every priority
// are dropped, each telling its owner through its dropped call (a throwing
// one is logged), never the one that ran; a later post starts the threads
// again.
TEST(WorkerPool, QuittingDropsWhatIsQueuedAndTellsTheDroppedJobs) {
  WorkerPool pool(limits(1, 1, WorkerPool::sharedLimits().bytesInFlight));
  Gate gate;
  std::atomic<int> ran{0};
  std::atomic<int> dropped{0};
  std::atomic<int> runningJobDropped{0};
  pool.post(Priority::Background, 0, gate.job(), [&] { ++runningJobDropped; });
  ASSERT_TRUE(gate.waitRunning(1));
  for (Priority priority : {Priority::Interactive, Priority::Loading, Priority::Background})
    pool.post(
        priority, 0, [&] { ++ran; }, [&] { ++dropped; });
  pool.post(
      Priority::Loading, 0, [&] { ++ran; }, [] { throw std::runtime_error("gone"); });
  pool.post(Priority::Loading, 0, [&] { ++ran; });  // no dropped call
  EXPECT_EQ(pool.queued(), 5u);
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.open();
  });
  LogCapture log;
  pool.shutdown();
  opener.join();
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(dropped.load(), 3);
  EXPECT_EQ(runningJobDropped.load(), 0);
  EXPECT_TRUE(log.contains(QStringLiteral("worker task failed: gone")));
  EXPECT_EQ(pool.queued(), 0u);
  ASSERT_TRUE(pool.post(Priority::Loading, 0, [&] { ++ran; }));
  EXPECT_TRUE(MainThread::processUntil([&] { return ran.load() == 1; }, 10.0));
}
