#pragma once

#include <atomic>

// Guards a short use of an object that another thread may replace, such as
// a view handed a value on the tick, with no read-modify-write on the user's
// side: the user raises a flag with a plain store around the use, and the
// replacer, after publishing the replacement, runs a process-wide barrier
// (membarrier; where the kernel lacks it, users fence) and waits out a use
// under way. The replacer waits only for the use itself, never for whatever
// else the user's thread is doing, so neither side can hold the other up
// for long.
//
// One user thread at a time: two concurrent users would clear each other's
// flag. Users on other threads need a lock of their own with the replacer.
class HandOffGate {
 public:
  HandOffGate();
  HandOffGate(const HandOffGate&) = delete;
  HandOffGate& operator=(const HandOffGate&) = delete;

  // Around the use: what the use reads after `enter` is either the
  // replacement or something the replacer waits for `leave` to let go.
  [[gnu::always_inline]] void enter() {
#if defined(__SANITIZE_THREAD__)
    busy_.store(true, std::memory_order_seq_cst);
#else
    busy_.store(true, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (__builtin_expect(usersFence_.load(std::memory_order_relaxed), 0))
      std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
  }
  [[gnu::always_inline]] void leave() { busy_.store(false, std::memory_order_release); }

  // The replacer's side, after storing the replacement: returns once no use
  // that may have read what it replaced is under way. Must not run on the
  // user's thread inside a use.
  void waitOutUse() const;

 private:
  std::atomic<bool> busy_{false};
  // Set when the process-wide barrier is not available: users fence.
  static inline std::atomic<bool> usersFence_{false};
};
