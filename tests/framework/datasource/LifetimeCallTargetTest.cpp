/*
 * Checks that a node's set call, routed through a LifetimeCallTarget, does not run against a
 * producer that has gone. DSCProc() on the node leads to the target's action, which runs the
 * lambda given to create() while the producer's Lifetime lasts. The first test ticks after that
 * end, the second ends the lifetime during a tick.
 */
#include "framework/datasource/DSFloatFrequent.h"
#include "framework/datasource/LifetimeCallTarget.h"
#include "platform/foundation/Lifetime.h"
#include "tests/support/HangWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

// A plug-in's output: the node's set call reaches the plug-in on the tick.
struct Producer {
  Lifetime lifetime;
};

struct Output {
  explicit Output(Producer& producer, std::function<void()> onCall = {}) {
    // Captures this, so the Output has to stay where it is and outlive the node's ticks.
    target = LifetimeCallTarget::create(producer.lifetime, [this, onCall](DataSource* source) {
      if (onCall) onCall();
      if (source) source->setValue(0.5f);
      ++calls;
    });
    node = DSFloatFrequent::createWithName(QStringLiteral("out"), target,
                                           LifetimeCallTarget::action());
  }
  std::atomic<int> calls{0};
  std::shared_ptr<LifetimeCallTarget> target;  // held as a tick under way holds it
  std::shared_ptr<DSFloatFrequent> node;
};

}  // namespace

TEST(LifetimeCallTarget, ATickAfterTheProducerHasGoneReachesNothingAndIsCounted) {
  auto producer = std::make_unique<Producer>();
  Output output(*producer);
  output.node->DSCProc();
  EXPECT_EQ(output.calls.load(), 1);
  EXPECT_FLOAT_EQ(output.node->value(), 0.5f);

  // The counter is static, so its growth is compared and not its value.
  const std::uint64_t lateBefore = Lifetime::lateCalls();
  producer.reset();
  std::thread([&] { output.node->DSCProc(); }).join();
  EXPECT_EQ(output.calls.load(), 1);
  EXPECT_EQ(Lifetime::lateCalls(), lateBefore + 1);
}

TEST(LifetimeCallTarget, TheProducersEndWaitsForATickUnderWay) {
  HangWatchdog watchdog("a producer going during a tick", 20.0);
  auto producer = std::make_unique<Producer>();
  std::atomic<bool> inside{false}, finished{false};
  Output output(*producer, [&] {
    inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    finished = true;
  });
  std::thread tick([&] { output.node->DSCProc(); });
  while (!inside) std::this_thread::yield();
  // Has to block until the action under way returns: the action sleeps 100 ms after setting
  // inside, so an early return would find finished still false.
  producer->lifetime.end();
  EXPECT_TRUE(finished.load()) << "the producer went while a tick was still using it";
  tick.join();
}
