#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// A cell's state lock: recursive for the threads that set the cell, with a
// gate that the data-source tick takes on its own to pass the cell without
// the lock. Whoever holds the lock also holds the gate (taken at the
// outermost level), so the gate alone keeps every holder out: the tick tries
// it and, while any other thread holds the lock, leaves the cell for a later
// tick. The tick holds the gate only for a short computation in which it
// never waits, so a thread taking the lock meanwhile spins for it (yielding
// the processor when the wait grows).
//
// The gate's holder must not take the lock (it would wait for itself): what
// the tick runs under the gate calls nothing that locks the cell.
class CellStateLock {
 public:
  void lock();
  void unlock();
  // The lock and the gate, or neither; never waits.
  bool try_lock();

  // The tick's side: true when the gate was free (it is held then).
  [[gnu::always_inline]] bool tryEnterGate() {
    std::uintptr_t free = 0;
    return gate_.compare_exchange_strong(free, threadToken(), std::memory_order_acquire,
                                         std::memory_order_relaxed);
  }
  [[gnu::always_inline]] void leaveGate() { gate_.store(0, std::memory_order_release); }

 private:
  // A number of the calling thread's own, never 0.
  [[gnu::always_inline]] static std::uintptr_t threadToken() {
    return reinterpret_cast<std::uintptr_t>(&token_);
  }
  // At the outermost level, with the mutex held: the gate, or false when
  // the tick holds it (`wait`: wait for it instead).
  bool takeGateLocked(bool wait);

  std::atomic<std::uintptr_t> gate_{0};
  std::recursive_mutex mutex_;
  int depth_ = 0;  // under mutex_
  [[gnu::tls_model("initial-exec")]] static inline thread_local char token_ = 0;
};
