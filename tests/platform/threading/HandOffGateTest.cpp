#include "platform/threading/HandOffGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Meter {
  std::atomic<bool> gone{false};
};

// A user hands values to whatever meter is current, inside the gate; the
// replacer swaps meters and marks each old one gone once the gate lets it.
// A use that sees its meter gone read one the replacer had already let go.
TEST(HandOffGate, NoUseSeesAMeterAfterTheReplacerLetItGo) {
  HandOffGate gate;
  std::vector<std::unique_ptr<Meter>> meters;
  meters.push_back(std::make_unique<Meter>());
  std::atomic<Meter*> current{meters.back().get()};
  std::atomic<bool> stop{false};
  std::atomic<long> uses{0}, faults{0};
  std::thread user([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      gate.enter();
      Meter* const meter = current.load(std::memory_order_seq_cst);
      for (int spin = 0; spin < 20; ++spin)
        if (meter->gone.load(std::memory_order_relaxed)) ++faults;
      gate.leave();
      uses.fetch_add(1, std::memory_order_relaxed);
    }
  });
  for (int round = 0; round < 2000; ++round) {
    meters.push_back(std::make_unique<Meter>());
    Meter* const old = current.exchange(meters.back().get(), std::memory_order_seq_cst);
    gate.waitOutUse();
    old->gone.store(true, std::memory_order_relaxed);
  }
  while (uses.load() < 1000) std::this_thread::yield();
  stop = true;
  user.join();
  EXPECT_EQ(faults.load(), 0);
}

// The replacer waits for a use under way only, not for a user thread that
// is busy elsewhere between its uses.
TEST(HandOffGate, TheReplacerDoesNotWaitForAUserBetweenItsUses) {
  HandOffGate gate;
  std::promise<void> used, release;
  std::thread user([&] {
    gate.enter();
    gate.leave();
    used.set_value();
    release.get_future().wait();
  });
  used.get_future().wait();
  auto waited = std::async(std::launch::async, [&] { gate.waitOutUse(); });
  EXPECT_EQ(waited.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  release.set_value();
  user.join();
}

}  // namespace
