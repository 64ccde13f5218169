#include "platform/threading/ReadGate.h"

#include "platform/foundation/MainThread.h"

#include <QCoreApplication>

#include <mutex>
#include <thread>
#include <vector>

namespace {

using Values = std::vector<std::shared_ptr<const void>>;

// Never destroyed: threads may still retire while statics go.
struct Waiting {
  std::mutex mutex;  // guards the rest
  Values values;
  bool checkScheduled = false;
};
Waiting& waiting() {
  static Waiting* const shared = new Waiting;
  return *shared;
}

constexpr double kCheckDelaySeconds = 0.02;

// Under the lock: everything waiting when no reader is inside (freed by the
// caller after the lock). The flag goes up before the look at the readers,
// so that a reader leaving meanwhile sees it.
Values takeFreeable(Waiting& w, std::atomic<bool>& anyWaiting) {
  anyWaiting.store(!w.values.empty(), std::memory_order_seq_cst);
  Values freeable;
  if (!w.values.empty() && !ReadGate::shared().readerInside()) {
    freeable.swap(w.values);
    anyWaiting.store(false, std::memory_order_seq_cst);
  }
  return freeable;
}

void scheduleCheckLocked(Waiting& w) {
  if (w.checkScheduled || w.values.empty() || !QCoreApplication::instance()) return;
  w.checkScheduled = true;
  MainThread::runLater(&w, kCheckDelaySeconds, [] {
    Waiting& w = waiting();
    {
      std::lock_guard<std::mutex> lock(w.mutex);
      w.checkScheduled = false;
    }
    if (ReadGate::collect() == 0) return;
    std::lock_guard<std::mutex> lock(w.mutex);
    scheduleCheckLocked(w);
  });
}

}  // namespace

void ReadGate::freeWaiting() {
  Waiting& w = waiting();
  Values freeable;  // destroyed after the lock
  std::unique_lock<std::mutex> lock(w.mutex, std::try_to_lock);
  if (lock.owns_lock()) freeable = takeFreeable(w, waiting_);
}

// Made before any code runs and never destroyed (it has nothing to
// destroy): a thread's first section allocates nothing.
ReadGate& ReadGate::shared() {
  static constinit ReadGate gate;
  return gate;
}

void ReadGate::waitOutReaders() const {
  while (readerInside()) std::this_thread::yield();
}

void ReadGate::retire(std::shared_ptr<const void> garbage) {
  if (!garbage) return;
  // The replacement was published before this look: a reader counted in
  // after it reads the replacement.
  if (!shared().readerInside()) {
    Waiting& w = waiting();
    Values freeable;  // destroyed after the lock, with `garbage`
    std::unique_lock<std::mutex> lock(w.mutex, std::try_to_lock);
    if (lock.owns_lock()) freeable = takeFreeable(w, waiting_);
    return;
  }
  Waiting& w = waiting();
  Values freeable;  // destroyed after the lock
  std::lock_guard<std::mutex> lock(w.mutex);
  w.values.push_back(std::move(garbage));
  freeable = takeFreeable(w, waiting_);
  scheduleCheckLocked(w);
}

std::size_t ReadGate::collect() {
  Waiting& w = waiting();
  Values freeable;  // destroyed after the lock
  std::lock_guard<std::mutex> lock(w.mutex);
  freeable = takeFreeable(w, waiting_);
  return w.values.size();
}
