#pragma once

#include <cstddef>
#include <memory>

// Keeps an object that readers reached through a published pointer until no
// reader can still see it (as Reclaimer tells), and frees it on the main
// thread only. For objects whose destructors free memory or release other
// objects, which must not run on the tick or audio threads: Reclaimer's own
// `retire` may free on the last reader's way out, on the reader's thread.
//
// Main thread only. An object no reader can see is freed at once; the rest
// are freed by a later call or by a check the main thread runs shortly after
// (again until every one is gone).
class MainThreadRetirement {
 public:
  // After the pointer to `garbage` was replaced.
  static void retire(std::shared_ptr<const void> garbage);
  // Frees what no reader can see any more; answers how many objects wait.
  static std::size_t collect();

  MainThreadRetirement() = delete;

 private:
  static void scheduleCheck();
};
