/*
 * Pairs the recursive mutex with the gate: the mutex is taken first, the gate is entered as depth_
 * leaves 0 and left when it returns to 0.
 */
#include "framework/controls/CellStateLock.h"

#include <cassert>
#include <thread>

namespace {

constexpr int kSpinsBeforeYield = 64;

[[gnu::always_inline]] inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

bool CellStateLock::takeGateLocked(bool wait) {
  // The gate is not recursive: a thread already holding it would spin here for ever.
  assert(gate_.load(std::memory_order_relaxed) != threadToken());
  for (int spins = 0;; ++spins) {
    // The plain load keeps waiting threads from repeating the costlier compare-exchange while the
    // gate is held.
    if (gate_.load(std::memory_order_relaxed) == 0 && tryEnterGate()) return true;
    if (!wait) return false;
    if (spins < kSpinsBeforeYield)
      spinPause();
    else
      std::this_thread::yield();
  }
}

void CellStateLock::lock() {
  mutex_.lock();
  if (depth_ == 0) takeGateLocked(true);
  ++depth_;
}

bool CellStateLock::try_lock() {
  if (!mutex_.try_lock()) return false;
  if (depth_ == 0 && !takeGateLocked(false)) {
    mutex_.unlock();
    return false;
  }
  ++depth_;
  return true;
}

void CellStateLock::unlock() {
  if (--depth_ == 0) leaveGate();
  mutex_.unlock();
}
