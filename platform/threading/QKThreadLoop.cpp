#include "platform/threading/QKThreadLoop.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/ThreadName.h"

#include <exception>

namespace {
// The loop state whose procedure runs on this thread, if any: stop() called
// from the procedure must not touch the std::thread object, which the
// starting thread may still be writing.
thread_local const void* loopOfThisThread = nullptr;
}  // namespace

QKThreadLoop::QKThreadLoop(double intervalSeconds, Procedure procedure, QString name)
    : shared_(std::make_shared<Shared>(intervalSeconds, std::move(procedure), std::move(name))) {}

QKThreadLoop::~QKThreadLoop() {
  stop();
  join();
}

void QKThreadLoop::start() {
  if (shared_->running.exchange(true)) return;
  // From its own procedure, after a stop there: its thread goes on (a new
  // one would be made over the running one's object, which ends the
  // program).
  if (loopOfThisThread == shared_.get()) return;
  join();  // a loop stopped from its own procedure left its thread to join
  {
    std::lock_guard<std::mutex> lock(shared_->wakeMutex);
    shared_->finished = false;
  }
  thread_ = std::thread(&QKThreadLoop::threadMain, shared_);
}

void QKThreadLoop::stop() {
  {
    std::lock_guard<std::mutex> lock(shared_->wakeMutex);
    shared_->running.store(false);
  }
  shared_->wake.notify_all();
  join();
}

bool QKThreadLoop::stopWithin(double seconds) {
  {
    std::lock_guard<std::mutex> lock(shared_->wakeMutex);
    shared_->running.store(false);
  }
  shared_->wake.notify_all();
  if (loopOfThisThread == shared_.get() || !thread_.joinable()) return true;
  bool finished = false;
  {
    std::unique_lock<std::mutex> lock(shared_->wakeMutex);
    finished = shared_->ended.wait_for(lock, std::chrono::duration<double>(seconds),
                                       [this] { return shared_->finished; });
  }
  if (finished) {
    thread_.join();
    return true;
  }
  thread_.detach();
  // The left thread keeps its state; a later start runs on a state of its own.
  shared_ = std::make_shared<Shared>(shared_->interval.load(), shared_->procedure, shared_->name);
  return false;
}

void QKThreadLoop::join() {
  if (loopOfThisThread == shared_.get()) return;  // from the procedure: joined later
  if (thread_.joinable()) thread_.join();
}

void QKThreadLoop::setInterval(double seconds) { shared_->interval.store(seconds); }

void QKThreadLoop::threadMain(const std::shared_ptr<Shared>& shared) {
  loopOfThisThread = shared.get();
  ThreadName::setForThisThread(shared->name);
  using Clock = std::chrono::steady_clock;
  auto next = Clock::now();
  while (shared->running.load()) {
    try {
      shared->procedure();
    } catch (const std::exception& e) {
      Log::line(QStringLiteral("caught exception in %1: %2").arg(shared->name, e.what()));
    } catch (...) {
      Log::line(QStringLiteral("caught unknown exception in %1").arg(shared->name));
    }
    shared->calls.fetch_add(1);

    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(shared->interval.load()));
    next += period;
    const auto now = Clock::now();
    if (next <= now && period.count() > 0) {
      // Late: skip the boundaries already passed instead of catching up.
      const auto behind = (now - next) / period + 1;
      next += behind * period;
    }
    std::unique_lock<std::mutex> lock(shared->wakeMutex);
    shared->wake.wait_until(lock, next, [&] { return !shared->running.load(); });
  }
  {
    std::lock_guard<std::mutex> lock(shared->wakeMutex);
    shared->finished = true;
  }
  shared->ended.notify_all();
}
