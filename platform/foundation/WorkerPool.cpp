#include "platform/foundation/WorkerPool.h"

#include "platform/foundation/Lifetime.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/ThreadName.h"

#include <QString>

#include <algorithm>
#include <exception>

namespace {
bool isBackground(WorkerPool::Priority priority) {
  return priority != WorkerPool::Priority::Interactive;
}
}  // namespace

WorkerPool::Limits WorkerPool::sharedLimits() {
  Limits limits;
  // Loading and pre-rolls take half the machine's cores (two at least);
  // two threads more stay free for the work a performer waits for.
  limits.backgroundThreads = std::max(2, int(std::thread::hardware_concurrency()) / 2);
  limits.threads = limits.backgroundThreads + 2;
  // A set's pre-rolls are queued all at once, one per clip.
  limits.queued = {64, 64, std::numeric_limits<std::size_t>::max()};
  limits.bytesInFlight = int64_t(256) << 20;
  return limits;
}

WorkerPool& WorkerPool::shared() {
  static WorkerPool pool(sharedLimits());
  return pool;
}

WorkerPool::WorkerPool(int threads, std::size_t capacity)
    : WorkerPool(Limits{threads, threads, {capacity, capacity, capacity}}) {}

WorkerPool::WorkerPool(const Limits& limits) : limits_(limits) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  shutdown(false);
}

void WorkerPool::startThreadsLocked() {
  for (int i = 0; i < std::max(limits_.threads, 1); ++i) {
    threads_.emplace_back([this] { runWorker(); });
    ids_.push_back(threads_.back().get_id());
  }
}

bool WorkerPool::post(Priority priority, int64_t bytes, Work work, Work dropped) {
  return enqueue(
      {priority, std::max<int64_t>(bytes, 0), std::move(work), std::move(dropped), true});
}

bool WorkerPool::postRelease(Work release) {
  return enqueue({Priority::Interactive, 0, std::move(release), {}, false});
}

// A release is no job the bound holds back, and takes no place of one: a
// pile of movies let go at once leaves the performer's loads their room.
bool WorkerPool::enqueue(Entry entry) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t priority = size_t(entry.priority);
    if (stopping_ || closed_) return false;
    if (entry.bounded && boundedQueued_[priority] >= limits_.queued[priority]) return false;
    if (threads_.empty()) startThreadsLocked();
    if (entry.bounded) ++boundedQueued_[priority];
    queues_[priority].push_back(std::move(entry));
  }
  // A worker that cannot take the job (its priority's threads or the bytes
  // are taken) leaves it for the next: wake them all.
  wake_.notify_all();
  return true;
}

bool WorkerPool::isWorkerThread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::find(ids_.begin(), ids_.end(), std::this_thread::get_id()) != ids_.end();
}

void WorkerPool::shutdown(bool serveMainThread) {
  std::array<std::deque<Entry>, kPriorities> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (threads_.empty()) return;
    stopping_ = true;
    dropped.swap(queues_);
    boundedQueued_ = {};
  }
  wake_.notify_all();
  for (std::deque<Entry>& queue : dropped) {
    for (Entry& entry : queue) {
      entry.work = nullptr;  // what the job held goes first
      if (entry.dropped) runGuarded(entry.dropped);
    }
  }
  dropped = {};
  if (serveMainThread && MainThread::isMainThread()) {
    MainThread::processUntil(
        [this] {
          std::lock_guard<std::mutex> lock(mutex_);
          return running_ == 0;
        },
        30.0);
    // What the work handed to the main thread as it finished (a movie's last
    // reference, an outcome) runs now: the main loop may never run again.
    MainThread::runPending();
  }
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
  std::lock_guard<std::mutex> lock(mutex_);
  threads_.clear();
  ids_.clear();
  stopping_ = false;
}

bool WorkerPool::takeLocked(Entry* entry) {
  for (std::deque<Entry>& queue : queues_) {
    if (queue.empty()) continue;
    const Entry& next = queue.front();
    // A job that may not start yet holds back those of lower priority too.
    if (isBackground(next.priority) && backgroundRunning_ >= limits_.backgroundThreads)
      return false;
    if (bytesRunning_ > 0 && bytesRunning_ + next.bytes > limits_.bytesInFlight) return false;
    *entry = std::move(queue.front());
    queue.pop_front();
    if (entry->bounded) --boundedQueued_[size_t(entry->priority)];
    return true;
  }
  return false;
}

void WorkerPool::startedLocked(const Entry& entry) {
  ++running_;
  if (isBackground(entry.priority)) ++backgroundRunning_;
  bytesRunning_ += entry.bytes;
  peaks_.running = std::max(peaks_.running, running_);
  peaks_.background = std::max(peaks_.background, backgroundRunning_);
  peaks_.bytes = std::max(peaks_.bytes, bytesRunning_);
}

void WorkerPool::endedLocked(const Entry& entry) {
  --running_;
  if (isBackground(entry.priority)) --backgroundRunning_;
  bytesRunning_ -= entry.bytes;
}

void WorkerPool::runGuarded(const Work& work) {
  try {
    work();
  } catch (const std::exception& e) {
    Log::line(QStringLiteral("\t\terr: worker task failed: %1").arg(QString::fromUtf8(e.what())));
  } catch (...) {
    Log::line(QStringLiteral("\t\terr: worker task failed"));
  }
}

void WorkerPool::runWorker() {
  ThreadName::setForThisThread(QStringLiteral("worker"));
  for (;;) {
    Entry entry;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || takeLocked(&entry); });
      if (!entry.work) return;  // stopping, nothing taken
      startedLocked(entry);
    }
    runGuarded(entry.work);
    entry.work = nullptr;
    entry.dropped = nullptr;  // what it holds goes before the next job is taken
    {
      std::lock_guard<std::mutex> lock(mutex_);
      endedLocked(entry);
    }
    // A job held back by this one may start now.
    wake_.notify_all();
  }
}

WorkerPool::Peaks WorkerPool::peaks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peaks_;
}

void WorkerPool::resetPeaks() {
  std::lock_guard<std::mutex> lock(mutex_);
  peaks_ = {running_, backgroundRunning_, bytesRunning_};
}

std::size_t WorkerPool::queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t count = 0;
  for (const std::deque<Entry>& queue : queues_) count += queue.size();
  return count;
}

bool WorkerPool::post(const Lifetime& lifetime, Priority priority, int64_t bytes, Work work,
                      Work dropped) {
  const Lifetime::Weak weak = lifetime.weak();
  Work whileAlive = [weak, work = std::move(work)] { weak.run(work); };
  Work droppedWhileAlive;
  if (dropped) droppedWhileAlive = [weak, dropped = std::move(dropped)] { weak.run(dropped); };
  return post(priority, bytes, std::move(whileAlive), std::move(droppedWhileAlive));
}
