#include "platform/threading/MainThreadRelease.h"
#include "platform/threading/Published.h"
#include "platform/threading/ReadGate.h"

#include "platform/foundation/MainThread.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A value that tells when it was destroyed, and on which thread.
struct Tracked {
  struct Record {
    std::atomic<bool> destroyed{false};
    std::thread::id destroyedOn;
  };
  explicit Tracked(Record* r, int v = 0) : record(r), value(v) {}
  ~Tracked() {
    record->destroyedOn = std::this_thread::get_id();
    record->destroyed.store(true);
  }
  Record* record;
  int value;
};

// A thread inside a read section from its making until `leave`.
class ReaderInside {
 public:
  explicit ReaderInside(ReadGate::OnLeaving leaving = ReadGate::OnLeaving::FreeWaiting) {
    thread_ = std::thread([this, leaving] {
      const ReadGate::Section read(leaving);
      entered_.set_value();
      left_.get_future().wait();
    });
    entered_.get_future().wait();
  }
  ~ReaderInside() { leave(); }
  void leave() {
    if (!thread_.joinable()) return;
    left_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> entered_;
  std::promise<void> left_;
  std::thread thread_;
};

TEST(Published, AReplacedValueGoesAtOnceWhenNoReaderIsInside) {
  Tracked::Record first, second;
  Published<const Tracked> published;
  (void)published.publish(std::make_shared<const Tracked>(&first, 1));
  (void)published.publish(std::make_shared<const Tracked>(&second, 2));
  EXPECT_TRUE(first.destroyed.load());
  EXPECT_EQ(first.destroyedOn, std::this_thread::get_id());
}

// A reader inside (on this thread, or another) keeps what was replaced,
// however the section nests; the last reader frees it on its way out.
TEST(Published, AReaderInsideKeepsWhatWasReplacedUntilItLeaves) {
  for (const bool otherThread : {false, true}) {
    SCOPED_TRACE(otherThread ? "reader on another thread" : "nested reader on this thread");
    Tracked::Record first, second;
    Published<const Tracked> published;
    (void)published.publish(std::make_shared<const Tracked>(&first, 1));
    {
      std::unique_ptr<ReaderInside> reader;
      std::unique_ptr<ReadGate::Section> outer, inner;
      if (otherThread) {
        reader = std::make_unique<ReaderInside>();
      } else {
        outer = std::make_unique<ReadGate::Section>();
        inner = std::make_unique<ReadGate::Section>();
        EXPECT_EQ(published.get(*inner)->value, 1);
      }
      (void)published.publish(std::make_shared<const Tracked>(&second, 2));
      EXPECT_FALSE(first.destroyed.load());
      EXPECT_GE(ReadGate::collect(), 1u);
      inner.reset();
      EXPECT_FALSE(first.destroyed.load()) << "the outer section still reads";
    }
    EXPECT_TRUE(first.destroyed.load());
    EXPECT_EQ(ReadGate::collect(), 0u);
  }
}

// A value replaced while a reader that frees nothing (the audio thread's)
// was inside goes on the main thread, by a check it runs shortly after the
// reader has left.
TEST(Published, AValueKeptForAReaderThatFreesNothingGoesOnTheMainThread) {
  Tracked::Record first, second;
  Published<const Tracked> published;
  (void)published.publish(std::make_shared<const Tracked>(&first, 1));
  {
    ReaderInside reader(ReadGate::OnLeaving::FreeNothing);
    std::thread([&] {
      (void)published.publish(std::make_shared<const Tracked>(&second, 2));
    }).join();
  }
  ASSERT_TRUE(MainThread::processUntil([&] { return first.destroyed.load(); }, 5.0));
  EXPECT_EQ(first.destroyedOn, std::this_thread::get_id());
}

// Writers replace the value without pause while readers read it: no
// reader ever sees a value that is gone. For the sanitizers.
TEST(Published, ReadersNeverSeeAValueThatIsGone) {
  struct Value {
    explicit Value(int v) : value(v), alive(true) {}
    ~Value() { alive = false; }
    int value;
    std::atomic<bool> alive;
  };
  Published<const Value> published;
  (void)published.publish(std::make_shared<const Value>(0));
  std::atomic<bool> stop{false};
  std::atomic<int> dead{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!stop.load()) {
        const ReadGate::Section read;
        if (!published.get(read)->alive.load()) dead.fetch_add(1);
      }
    });
  for (int i = 1; i < 20000; ++i) (void)published.publish(std::make_shared<const Value>(i));
  stop.store(true);
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(dead.load(), 0);
  EXPECT_EQ(ReadGate::collect(), 0u);
}

// A writer that must know the old value is out of use waits for the readers
// of its own gate, and only those.
TEST(ReadGate, WaitOutReadersReturnsOnceTheReaderLeaves) {
  ReadGate gate;
  std::promise<void> entered;
  std::atomic<bool> release{false};
  std::atomic<bool> left{false};
  std::thread reader([&] {
    const ReadGate::Section read(gate);
    entered.set_value();
    while (!release.load()) std::this_thread::yield();
    left.store(true);
  });
  entered.get_future().wait();
  {
    ReaderInside otherGate;  // a reader of the shared gate is not waited for
    std::thread releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      release.store(true);
    });
    gate.waitOutReaders();
    EXPECT_TRUE(left.load());
    releaser.join();
  }
  reader.join();
}

// An object shared for the main thread is destroyed there whichever thread
// lets go last; on the main thread at once.
TEST(MainThreadRelease, TheLastOwnerOffTheMainThreadHandsTheObjectOver) {
  Tracked::Record here;
  auto onMain = MainThreadRelease::share(new Tracked(&here));
  onMain.reset();
  EXPECT_TRUE(here.destroyed.load());

  Tracked::Record there;
  auto owned = MainThreadRelease::share(new Tracked(&there));
  std::thread([owned = std::move(owned)]() mutable { owned.reset(); }).join();
  ASSERT_TRUE(MainThread::processUntil([&] { return there.destroyed.load(); }, 5.0));
  EXPECT_EQ(there.destroyedOn, std::this_thread::get_id());
}

// A hand-over the main thread never runs (the application ends with it still
// queued) destroys the object as the queued call goes, rather than losing it.
TEST(MainThreadRelease, AHandOverDroppedUnrunStillDestroysTheObject) {
  QCoreApplication::processEvents();  // nothing else of ours is queued
  Tracked::Record record;
  auto owned = MainThreadRelease::share(new Tracked(&record));
  std::thread([owned = std::move(owned)]() mutable { owned.reset(); }).join();
  EXPECT_FALSE(record.destroyed.load()) << "destroyed off the main thread";
  QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
  EXPECT_TRUE(record.destroyed.load());
  EXPECT_EQ(record.destroyedOn, std::this_thread::get_id());
}

}  // namespace
