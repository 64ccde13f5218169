#include "framework/datasource/DataSourceTarget.h"

#include "platform/foundation/MainThread.h"
#include "platform/threading/MainThreadRetirement.h"
#include "platform/threading/Reclaimer.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

namespace {

// How long the main thread waits, outside any read of its own, for reads on
// other threads to end before it hands the target on instead. Reads are
// short (a tick's walk, a delivery); the wait is bounded so that a read held
// up by something the main thread holds costs this much and no deadlock.
constexpr auto kMainThreadWait = std::chrono::microseconds(2000);

bool allLeftWithin(const Reclaimer::Inside& inside, std::chrono::microseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!Reclaimer::allLeft(inside)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace

void DataSourceTarget::ReclaimedDeleter::operator()(DataSourceTarget* target) const {
  if (!reached_.load(std::memory_order_relaxed)) {
    delete target;
    return;
  }
  retire(target);
}

void DataSourceTarget::retire(DataSourceTarget* target) {
  // A read of this thread's own may be inside the target's action (the
  // target let go from there): it is never waited for.
  const bool readingHere = Reclaimer::readingHere();
  const bool onMainThread = MainThread::isMainThread();
  if (!readingHere) {
    // Orders the last owner's release before the look at the readers: a
    // read not found inside sees the target expired and never reaches it.
    const Reclaimer::Inside inside = Reclaimer::insideNow();
    if (inside.empty() || (onMainThread && allLeftWithin(inside, kMainThreadWait))) {
      delete target;
      return;
    }
  }
  std::shared_ptr<const DataSourceTarget> owned(target);
  if (onMainThread) {
    MainThreadRetirement::retire(std::move(owned));
  } else if (QCoreApplication::instance()) {
    MainThread::post(
        [owned = std::move(owned)]() mutable { MainThreadRetirement::retire(std::move(owned)); });
  } else {
    // No main thread to hand it to: freed by a later free pass once the
    // reads have ended.
    Reclaimer::retire(std::move(owned));
  }
}
