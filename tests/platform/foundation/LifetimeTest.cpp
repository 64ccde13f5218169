/*
 * Covers calls handed to the main thread or a worker pool on behalf of an object that may be gone
 * when they arrive. A call goes through the object's Lifetime or a Weak taken from it: while the
 * lifetime lasts the call runs, afterwards it is dropped and counted in lateCalls. Ending a
 * lifetime waits for a call under way on another thread, but not for one it is itself called from.
 * The last two tests use the TakeTurns mode, in which calls from several threads run one at a
 * time.
 */
#include "platform/foundation/Lifetime.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/WorkerPool.h"
#include "tests/support/HangWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// An object that hands a call on and goes before the call arrives.
struct Poster {
  int calls = 0;
  // Declared last so that it is destroyed first: the lifetime has ended before the other members
  // go.
  Lifetime lifetime;
};

using Hand = std::function<void(Poster&, std::atomic<bool>& arrived)>;

// One way of handing a call on. Its hand queues the guarded call first and then an unguarded one
// that sets arrived, so once arrived is set the guarded call has had its turn.
struct LateCase {
  const char* name;
  Hand hand;
};

}  // namespace

TEST(Lifetime, ACallThatOutlivesItsObjectDoesNothingAndIsCounted) {
  // A single worker, so that one blocked job holds back all those queued behind it.
  WorkerPool pool(1, 8);
  const LateCase cases[] = {
      {"MainThread::post",
       [](Poster& p, std::atomic<bool>& arrived) {
         MainThread::post(p.lifetime, [&p] { ++p.calls; });
         MainThread::post([&arrived] { arrived = true; });
       }},
      {"MainThread::runLater",
       [](Poster& p, std::atomic<bool>& arrived) {
         // Due at 0.01 s, well ahead of the marker at 0.05 s.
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
         // Closed before the blocking job is posted, as the static may still be open from an
         // earlier run.
         gate = false;
         pool.post([] {
           while (!gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
         });
         pool.post(p.lifetime, WorkerPool::Priority::Interactive, 0, [&p] { ++p.calls; });
         pool.post([&arrived] { arrived = true; });
         // Ended here and not left to the reset in the loop below: once the gate opens, the worker
         // could run the job while the object still lives. The later destruction then meets a
         // lifetime already ended.
         p.lifetime.end();  // the object goes while its job waits in the queue
         gate = true;
       }},
  };
  for (const LateCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> arrived{false};
    // The count is shared by the whole process, so only its growth is compared.
    const std::uint64_t lateBefore = Lifetime::lateCalls();
    auto poster = std::make_unique<Poster>();
    c.hand(*poster, arrived);
    // Read before the reset, after which the counter is gone with its object.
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
  // The thread holds its own Weak and so does not touch p, which this thread uses meanwhile.
  std::thread other([weak = p->lifetime.weak(), &inside, &finished] {
    weak.run([&] {
      inside = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      finished = true;
    });
  });
  while (!inside) std::this_thread::yield();
  // The sleep keeps the call under way when this is reached; an end that did not wait would find
  // finished still false.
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
    // Waiting for the running call here would be waiting for itself. The flag set next is a local
    // of the test, so it outlives the object.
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

// An action reached at once from work done in a call (a binding that
// delivers the current value, a learn) calls in turn again on its thread.
TEST(Lifetime, TakingTurnsACallFromInsideACallOnTheSameThreadGoesThrough) {
  // A nested call that waited for its own thread's turn would hang for good; the watchdog bounds
  // that.
  HangWatchdog watchdog("a call taking its turn from inside a call", 20.0);
  for (const bool onMain : {true, false}) {
    SCOPED_TRACE(onMain ? "main thread" : "another thread");
    auto lifetime = std::make_unique<Lifetime>(Lifetime::Calls::TakeTurns);
    // Taken before the end and used after it, since a Weak may outlast its Lifetime.
    const Lifetime::Weak weak = lifetime->weak();
    int calls = 0;
    const std::uint64_t lateBefore = Lifetime::lateCalls();
    auto body = [&] {
      weak.run([&] {
        ++calls;
        weak.run([&] { ++calls; });
      });
      // The object goes in its own action: the end returns at once, and the
      // calls after it do nothing.
      weak.run([&] {
        ++calls;
        lifetime->end();
        weak.run([&] { ++calls; });
      });
    };
    if (onMain)
      body();
    else
      std::thread(body).join();
    // Two from the nested pair and one from the call that ends the lifetime; the call after the
    // end is dropped, which makes the single late one.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(Lifetime::lateCalls(), lateBefore + 1);
  }
}

// Calls from different threads, the main thread among them, run one at a
// time, and the end waits for the call under way.
TEST(Lifetime, TakingTurnsCallsFromDifferentThreadsRunOneAtATime) {
  HangWatchdog watchdog("calls taking turns on several threads", 20.0);
  auto lifetime = std::make_unique<Lifetime>(Lifetime::Calls::TakeTurns);
  const Lifetime::Weak weak = lifetime->weak();
  std::atomic<int> inside{0}, mostInside{0}, calls{0};
  auto call = [&] {
    weak.run([&] {
      const int now = ++inside;
      int most = mostInside.load();
      // Raises the maximum without a lock: a failed exchange reloads most, and the loop stops once
      // another thread has recorded a value as high.
      while (now > most && !mostInside.compare_exchange_weak(most, now)) {
      }
      // Stretches each call so that overlapping ones would be caught inside together.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++calls;
      --inside;
    });
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) call();
    });
  for (int i = 0; i < 20; ++i) call();
  for (std::thread& t : threads) t.join();
  // Three threads and this one make 20 calls each, 4 x 20 = 80, so none was dropped for finding
  // the turn taken.
  EXPECT_EQ(calls.load(), 80);
  EXPECT_EQ(mostInside.load(), 1) << "two calls ran at once";

  std::atomic<bool> started{false}, finished{false};
  std::thread other([&] {
    weak.run([&] {
      started = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      finished = true;
    });
  });
  while (!started) std::this_thread::yield();
  lifetime->end();
  EXPECT_TRUE(finished.load()) << "the lifetime ended while a call was still using the object";
  other.join();
}
