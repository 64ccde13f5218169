#include "platform/threading/Reclaimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace {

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

TEST_P(ReclaimerWriters, WithNoReaderInsideNothingIsHeld) { EXPECT_FALSE(GetParam().replace()()); }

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
  std::promise<void> inside, leave;
  std::thread reader([&] {
    const Reclaimer::Reader r;
    inside.set_value();
    leave.get_future().wait();
  });
  inside.get_future().wait();
  const std::function<bool()> held = GetParam().replace();
  EXPECT_TRUE(held());
  {
    const Reclaimer::Reader late;
    EXPECT_TRUE(held());
  }
  EXPECT_TRUE(held()) << "a read begun after the replacement left";
  leave.set_value();
  reader.join();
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

// A retired object a reader can still see waits for it in the shared list.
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
  EXPECT_EQ(Reclaimer::collect(), 0u);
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

}  // namespace
