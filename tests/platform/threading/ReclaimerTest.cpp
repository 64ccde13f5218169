#include "platform/threading/Reclaimer.h"

#include "tests/support/ReclaimerSlotsTaken.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A thread inside a read from its making until `leaveAndEnd`.
struct ReaderThread {
  std::promise<void> inside, leave;
  std::thread thread{[this] {
    const Reclaimer::Reader r;
    inside.set_value();
    leave.get_future().wait();
  }};
  ReaderThread() { inside.get_future().wait(); }
  void leaveAndEnd() {
    leave.set_value();
    thread.join();
  }
};

// The two ways a writer frees what it replaced: through the shared retire
// list, or with a list of its own that notes the readers inside. `replace`
// stands for one replacement and answers whether what it replaced is still
// held for a reader.
struct WriterKind {
  const char* name;
  std::function<std::function<bool()>()> replace;
};

const WriterKind kWriterKinds[] = {
    {"Retire",
     [] {
       auto object = std::make_shared<int>(7);
       std::weak_ptr<int> watched = object;
       Reclaimer::retire(std::move(object));
       return std::function<bool()>([watched] { return !watched.expired(); });
     }},
    {"OwnList",
     [] {
       auto inside = std::make_shared<Reclaimer::Inside>(Reclaimer::insideNow());
       return std::function<bool()>([inside] { return !Reclaimer::allLeft(*inside); });
     }},
};

class ReclaimerWriters : public testing::TestWithParam<WriterKind> {};

// A retire may only queue (a burst shares one barrier); a reader on its way
// out runs the free pass that lets go.
TEST_P(ReclaimerWriters, WithNoReaderInsideNothingIsHeldAfterAFreePass) {
  const std::function<bool()> held = GetParam().replace();
  { const Reclaimer::Reader passes; }
  EXPECT_FALSE(held());
}

// The outer read of a thread holds, however deep the replacement happened;
// leaving it lets go (a Reader on its way out frees what was retired).
TEST_P(ReclaimerWriters, NestedReadersHoldUntilTheOutermostLeaves) {
  std::function<bool()> held;
  {
    const Reclaimer::Reader outer;
    {
      const Reclaimer::Reader inner;
      held = GetParam().replace();
    }
    EXPECT_TRUE(held());
  }
  EXPECT_FALSE(held());
}

// A reader on another thread holds what was replaced while it was inside; a
// read begun after the replacement does not, and the reader that was inside
// lets go on its way out.
TEST_P(ReclaimerWriters, AReaderOnAnotherThreadHoldsWhatWasReplacedWhileItWasInside) {
  ReaderThread reader;
  const std::function<bool()> held = GetParam().replace();
  EXPECT_TRUE(held());
  {
    const Reclaimer::Reader late;
    EXPECT_TRUE(held());
  }
  EXPECT_TRUE(held()) << "a read begun after the replacement left";
  reader.leaveAndEnd();
  EXPECT_FALSE(held());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReclaimerWriters, testing::ValuesIn(kWriterKinds),
                         [](const testing::TestParamInfo<WriterKind>& info) {
                           return std::string(info.param.name);
                         });

// A writer sees the reader inside by the state of its read: a later read of
// the same thread is a new state, not the one the writer waits for.
TEST(Reclaimer, AWriterWaitsOnlyForTheReadInsideAtTheReplacement) {
  std::atomic<int> step{0};
  std::thread reader([&] {
    const auto readUntil = [&](int begun, int leave) {
      const Reclaimer::Read read = Reclaimer::enter();
      step = begun;
      while (step.load() != leave) std::this_thread::yield();
      Reclaimer::leave(read);
    };
    readUntil(1, 2);
    step = 3;
    while (step.load() != 4) std::this_thread::yield();
    readUntil(5, 6);
  });
  while (step.load() != 1) std::this_thread::yield();
  const Reclaimer::Inside inside = Reclaimer::insideNow();
  EXPECT_EQ(inside.size(), 1u);
  step = 2;
  while (step.load() != 3) std::this_thread::yield();
  step = 4;
  while (step.load() != 5) std::this_thread::yield();
  EXPECT_TRUE(Reclaimer::allLeft(inside)) << "a read begun after the replacement";
  EXPECT_EQ(Reclaimer::insideNow().size(), 1u);
  step = 6;
  reader.join();
  EXPECT_TRUE(Reclaimer::insideNow().empty());
}

// One barrier covers what was queued before it, and only that: an object
// retired after a later reader came in waits for that reader too, not only
// for the one inside at the earlier retire.
TEST(Reclaimer, EachRetireWaitsForTheReadersInsideAtItsOwnBarrier) {
  // Each retire comes after the pass interval, so that it runs a barrier
  // of its own instead of only queueing for a pass that shares one.
  const auto retired = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto object = std::make_shared<int>(7);
    std::weak_ptr<int> watched = object;
    Reclaimer::retire(std::move(object));
    return watched;
  };
  ReaderThread first;
  const std::weak_ptr<int> early = retired();
  ReaderThread second;
  const std::weak_ptr<int> late = retired();
  first.leaveAndEnd();
  EXPECT_TRUE(early.expired());
  EXPECT_FALSE(late.expired()) << "the second reader came in before it was retired";
  second.leaveAndEnd();
  EXPECT_TRUE(late.expired());
}

// A burst of retires (a project load or close) is held whole for a reader
// inside and freed whole once it leaves.
TEST(Reclaimer, ABurstOfRetiresIsHeldForAReaderInsideAndFreedWhenItLeaves) {
  ReaderThread reader;
  std::vector<std::weak_ptr<int>> watched;
  for (int i = 0; i < 10000; ++i) {
    auto object = std::make_shared<int>(i);
    watched.push_back(object);
    Reclaimer::retire(std::move(object));
  }
  const auto alive = [&] {
    return std::count_if(watched.begin(), watched.end(),
                         [](const std::weak_ptr<int>& w) { return !w.expired(); });
  };
  EXPECT_EQ(alive(), 10000);
  reader.leaveAndEnd();
  EXPECT_EQ(alive(), 0);
}

// A retired object a reader can still see waits for it; `collect` frees at
// once what none can.
TEST(Reclaimer, CollectKeepsWhatAReaderCanStillSee) {
  std::weak_ptr<int> watched;
  {
    const Reclaimer::Reader reader;
    auto object = std::make_shared<int>(7);
    watched = object;
    Reclaimer::retire(std::move(object));
    EXPECT_EQ(Reclaimer::collect(), 1u);
    EXPECT_FALSE(watched.expired());
  }
  EXPECT_TRUE(watched.expired());
  auto object = std::make_shared<int>(8);
  watched = object;
  Reclaimer::retire(std::move(object));
  EXPECT_EQ(Reclaimer::collect(), 0u);
  EXPECT_TRUE(watched.expired()) << "queued, then freed by the pass";
}

// A new thread takes an ended thread's slot instead of a new one.
TEST(Reclaimer, AThreadThatEndedGivesItsSlotToTheNext) {
  const auto slotOfANewThread = [] {
    const Reclaimer::Slot* slot = nullptr;
    std::thread([&] {
      const Reclaimer::Read read = Reclaimer::enter();
      slot = read.slot;
      Reclaimer::leave(read);
    }).join();
    return slot;
  };
  const Reclaimer::Slot* first = slotOfANewThread();
  EXPECT_EQ(slotOfANewThread(), first);
}

// A thread-local object made before the thread's first read may read in its
// destructor, after the thread's other thread-local objects are gone: it
// still has its slot, and the slot is given back all the same.
TEST(Reclaimer, AReadAtThreadExitKeepsTheSlotAndGivesItBack) {
  struct ReadsAtExit {
    ~ReadsAtExit() { const Reclaimer::Reader late; }
  };
  const Reclaimer::Slot* slot = nullptr;
  std::thread([&] {
    static thread_local ReadsAtExit readsAtExit;
    (void)&readsAtExit;
    const Reclaimer::Read read = Reclaimer::enter();
    slot = read.slot;
    Reclaimer::leave(read);
  }).join();
  const Reclaimer::Slot* next = nullptr;
  std::thread([&] {
    const Reclaimer::Read read = Reclaimer::enter();
    next = read.slot;
    Reclaimer::leave(read);
  }).join();
  EXPECT_EQ(next, slot) << "the slot of the thread that read at its exit stayed taken";
}

// An audio thread claims its slot in its set-up: its first read in a cycle
// then allocates nothing.
TEST(Reclaimer, AThreadThatClaimedItsSlotAheadAllocatesNothingOnItsFirstRead) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "allocations are not counted under a sanitizer";
#endif
  const ReclaimerSlotsTaken taken;
  long allocations = -1;
  std::thread([&] {
    Reclaimer::claimSlot();
    bench::startCountingAllocations();
    Reclaimer::leave(Reclaimer::enter());
    allocations = bench::stopCountingAllocations();
  }).join();
  EXPECT_EQ(allocations, 0);
}

}  // namespace
