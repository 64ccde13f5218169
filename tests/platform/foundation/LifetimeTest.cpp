#include "platform/foundation/Lifetime.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

// An object that hands a call on and goes before the call arrives.
struct Poster {
  int calls = 0;
  Lifetime lifetime;
};

using Hand = std::function<void(Poster&, std::atomic<bool>& arrived)>;

struct LateCase {
  const char* name;
  Hand hand;
};

}  // namespace

TEST(Lifetime, ACallThatOutlivesItsObjectDoesNothingAndIsCounted) {
  WorkerPool pool(1, 8);
  const LateCase cases[] = {
      {"MainThread::post",
       [](Poster& p, std::atomic<bool>& arrived) {
         MainThread::post(p.lifetime, [&p] { ++p.calls; });
         MainThread::post([&arrived] { arrived = true; });
       }},
      {"MainThread::runLater",
       [](Poster& p, std::atomic<bool>& arrived) {
         MainThread::runLater(&p, p.lifetime, 0.01, [&p] { ++p.calls; });
         MainThread::runLater(&arrived, 0.05, [&arrived] { arrived = true; });
       }},
      {"MainThread::coalesce",
       [](Poster& p, std::atomic<bool>& arrived) {
         MainThread::coalesce(&p, p.lifetime, [&p] { ++p.calls; });
         MainThread::post([&arrived] { arrived = true; });
       }},
      {"WorkerPool::post",
       [&pool](Poster& p, std::atomic<bool>& arrived) {
         // Outlives this call: the worker may still be looking at it.
         static std::atomic<bool> gate;
         gate = false;
         pool.post([] {
           while (!gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
         });
         pool.post(p.lifetime, WorkerPool::Priority::Interactive, 0, [&p] { ++p.calls; });
         pool.post([&arrived] { arrived = true; });
         p.lifetime.end();  // the object goes while its job waits in the queue
         gate = true;
       }},
  };
  for (const LateCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> arrived{false};
    const std::uint64_t lateBefore = Lifetime::lateCalls();
    auto poster = std::make_unique<Poster>();
    c.hand(*poster, arrived);
    const int callsBeforeGoing = poster->calls;
    poster.reset();
    ASSERT_TRUE(MainThread::processUntil([&] { return arrived.load(); }, 5.0));
    EXPECT_EQ(callsBeforeGoing, 0);
    EXPECT_EQ(Lifetime::lateCalls(), lateBefore + 1) << "the late call did not arrive, or ran";
  }
}

TEST(Lifetime, ACallWhileTheObjectLivesRuns) {
  Poster p;
  bool ran = false;
  MainThread::post(p.lifetime, [&] { ran = true; });
  EXPECT_TRUE(MainThread::processUntil([&] { return ran; }, 5.0));
  EXPECT_FALSE(p.lifetime.weak().expired());
  EXPECT_NE(p.lifetime.target(), nullptr);
}

TEST(Lifetime, EndingWaitsForACallUnderWayOnAnotherThread) {
  auto p = std::make_unique<Poster>();
  std::atomic<bool> inside{false}, finished{false};
  std::thread other([weak = p->lifetime.weak(), &inside, &finished] {
    weak.run([&] {
      inside = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      finished = true;
    });
  });
  while (!inside) std::this_thread::yield();
  p->lifetime.end();
  EXPECT_TRUE(finished.load()) << "the lifetime ended while a call was still using the object";
  other.join();
  EXPECT_TRUE(p->lifetime.weak().expired());
  EXPECT_EQ(p->lifetime.target(), nullptr);
}

TEST(Lifetime, ACallOnTheMainThreadMayEndItsOwnLifetime) {
  auto p = std::make_unique<Poster>();
  bool ran = false;
  MainThread::post(p->lifetime, [&] {
    p.reset();  // the object goes from inside its own call
    ran = true;
  });
  EXPECT_TRUE(MainThread::processUntil([&] { return ran; }, 5.0));
  EXPECT_EQ(p, nullptr);
}

TEST(Lifetime, ASubscriptionTargetIsGoneOnceTheLifetimeEnds) {
  auto p = std::make_unique<Poster>();
  const std::weak_ptr<const void> target = p->lifetime.target();
  EXPECT_FALSE(target.expired());
  p.reset();
  EXPECT_TRUE(target.expired());
}
