#pragma once

#include <atomic>
#include <thread>

// Keeps a JACK client's process callback off an object that is being taken
// apart. Closing a client joins its process thread, but a client whose
// server shut down is never closed (libjack crashes closing it): its thread
// may still be inside a cycle that began before the server went. The
// callback enters the gate at the start of each cycle and does nothing once
// the gate is shut; shutting waits for a cycle already inside to leave.
class JackCycleGate {
 public:
  // Process thread. False when shut: the cycle touches nothing.
  bool enter() {
    inside_.fetch_add(1);
    if (!shut_.load()) return true;
    leave();
    return false;
  }
  void leave() { inside_.fetch_sub(1); }

  // Before the client is activated.
  void open() { shut_.store(false); }
  // No cycle is inside once it returns, and none enters until open. A cycle
  // copies a few events and never waits, so the wait is short.
  void shut() {
    shut_.store(true);
    while (inside_.load() != 0) std::this_thread::yield();
  }

 private:
  std::atomic<int> inside_{0};
  std::atomic<bool> shut_{true};
};
