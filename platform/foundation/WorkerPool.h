#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

class Lifetime;

// The program's few threads for the slow work a performer must never wait
// for on the main thread: layer loads, RAM reads, bug reports, probes, and a
// set's media getting ready in the background (movies opened ahead of the
// file loader, pre-rolls).
//
// Every job has a priority and a cost. Jobs are taken by priority
// (Interactive, then Loading, then Background), in the order posted within
// one. Loading and Background jobs run on at most `backgroundThreads` threads
// at once, so the rest stay free for the work a performer waits for. A job's
// cost is the bytes it holds while it runs (the pictures a decode keeps): it
// starts only while it fits beside the jobs under way within `bytesInFlight`
// (a job alone always runs). Each priority's queue is bounded: a post past
// its bound, or while shutting down, is refused and answers false (the
// releases, which go past the bound, do not count toward it). Work that
// throws is caught and logged.
//
// `shutdown` (at quit) lets the work under way finish, drops what is still
// queued and joins the threads (a later post starts them again); while it
// waits it keeps running the main thread's queued calls, so a worker waiting
// for the main thread still finishes, and once the work is done it runs
// those the work queued as it ended. A job may carry a `dropped` call: a
// job dropped unrun has it called instead (on the thread that shuts the pool
// down, with no lock held, caught and logged like the work), so whoever
// waits for the job hears of it; a job that ran never has it called.
class WorkerPool {
 public:
  using Work = std::function<void()>;

  enum class Priority { Interactive, Loading, Background };
  static constexpr int kPriorities = 3;

  struct Limits {
    int threads = 1;
    // Threads that Loading and Background jobs take at most, together.
    int backgroundThreads = 1;
    // Jobs waiting, per priority.
    std::array<std::size_t, kPriorities> queued{64, 64, 64};
    int64_t bytesInFlight = std::numeric_limits<int64_t>::max();
  };

  // What ran at once since the last reset, for statistics and tests.
  struct Peaks {
    int running = 0;
    int background = 0;  // Loading and Background jobs
    int64_t bytes = 0;
  };

  // The program's pool (half the machine's cores for loading and pre-rolls,
  // two at least, and two threads more; 256 MB of pictures in flight),
  // started on first use.
  static WorkerPool& shared();
  static Limits sharedLimits();

  // `threads` threads for every priority, `capacity` jobs waiting in each,
  // no bound on bytes.
  WorkerPool(int threads, std::size_t capacity);
  explicit WorkerPool(const Limits& limits);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // An interactive job that holds nothing.
  bool post(Work work) { return post(Priority::Interactive, 0, std::move(work)); }
  bool post(Priority priority, int64_t bytes, Work work, Work dropped = {});
  // A job that uses an object that may go first: it runs (or its `dropped`
  // call runs) only while the object's lifetime has not ended, and holds the
  // end off while it runs, so keep it to the part that needs the object.
  bool post(const Lifetime& lifetime, Priority priority, int64_t bytes, Work work,
            Work dropped = {});
  // An interactive job that only lets go of what it holds: past the queue's
  // bound too (refused, it would let go on the caller's thread, which may
  // be the main or the render thread); refused only while shutting down.
  bool postRelease(Work release);
  void shutdown(bool serveMainThread = true);
  // Whether the calling thread is one of this pool's.
  bool isWorkerThread() const;

  const Limits& limits() const { return limits_; }
  Peaks peaks() const;
  void resetPeaks();
  std::size_t queued() const;

 private:
  struct Entry {
    Priority priority = Priority::Interactive;
    int64_t bytes = 0;
    Work work;
    Work dropped;
    bool bounded = true;  // counts toward its priority's bound
  };
  bool enqueue(Entry entry);
  void runWorker();
  static void runGuarded(const Work& work);
  void startThreadsLocked();
  // The next job that may start now, by priority (under mutex_).
  bool takeLocked(Entry* entry);
  void startedLocked(const Entry& entry);
  void endedLocked(const Entry& entry);

  const Limits limits_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::array<std::deque<Entry>, kPriorities> queues_;
  std::array<std::size_t, kPriorities> boundedQueued_{};  // the entries of each that count
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> ids_;
  bool stopping_ = false;
  // Set as the pool goes: a post from another thread then (a detached
  // thread at the program's exit, with the shared pool) starts no thread
  // that the pool's own end would destroy running.
  bool closed_ = false;
  int running_ = 0;
  int backgroundRunning_ = 0;
  int64_t bytesRunning_ = 0;
  Peaks peaks_;
};
