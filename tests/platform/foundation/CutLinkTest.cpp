#include "platform/foundation/CutLink.h"
#include "tests/support/HangWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

struct Counter {
  int calls = 0;
};

// An action reached at once from work done through the link (a binding that
// delivers the current value, a learn) calls through the link again.
TEST(CutLink, ACallFromInsideACallOnTheSameThreadGoesThrough) {
  HangWatchdog watchdog("a call through the link from inside a call", 20.0);
  Counter counter;
  auto link = std::make_shared<CutLink<Counter>>(&counter);
  link->call([&](Counter& outer) {
    ++outer.calls;
    link->call([](Counter& inner) { ++inner.calls; });
  });
  EXPECT_EQ(counter.calls, 2);

  // A cut from inside a call (the object goes in its own action) returns,
  // and the calls after it do nothing.
  link->call([&](Counter& c) {
    ++c.calls;
    link->cut();
    link->call([](Counter& inner) { ++inner.calls; });
  });
  EXPECT_EQ(counter.calls, 3);
}

// Calls from different threads still take turns, and a cut waits for a call
// under way on another thread.
TEST(CutLink, ACutWaitsForACallUnderWayOnAnotherThread) {
  HangWatchdog watchdog("a cut while another thread calls", 20.0);
  Counter counter;
  auto link = std::make_shared<CutLink<Counter>>(&counter);
  std::atomic<bool> inside{false};
  std::atomic<bool> finished{false};
  std::thread caller([&] {
    link->call([&](Counter& c) {
      inside.store(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ++c.calls;
      finished.store(true);
    });
  });
  while (!inside.load()) std::this_thread::yield();
  link->cut();
  EXPECT_TRUE(finished.load());
  caller.join();
  link->call([](Counter& c) { ++c.calls; });
  EXPECT_EQ(counter.calls, 1);
}

}  // namespace
