/*
 * Checks a queue of layers that takes files to play, holds each as pending on an item and loads
 * them when a trigger pass runs. Files enter through triggerThisFile(), which picks the item and
 * asks the picker for a trigger; the fixture's picker just counts, so a test starts the pass
 * itself with trigger(). The pass looks files up off the main thread and hands the loads to it,
 * which is why tests must process main-thread work before they look at results. Further tests
 * cover row stepping, notifications about the layer set, snapshots and the end of a queue with
 * work still under way.
 */
#include "app/mediabin/MBLayerController.h"
#include "app/plugins/clock/QKQuantizePicker.h"
#include "framework/taps/QKTapManager.h"
#include "platform/foundation/Lifetime.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/app/mediabin/FakeQueueHost.h"
#include "tests/support/Eventually.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ThreadCensus.h"
#include "platform/foundation/AppNotifications.h"
#include "framework/taps/TapsNotifications.h"
#include "app/mediabin/MediaBinNotifications.h"
#include "framework/toolkit/RenameNotifications.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// A picker that holds every trigger until the test lets it through.
class HoldingPicker : public QKQuantizePicker {
 public:
  void trigger() override { ++requests; }
  // Atomic, since triggerThisFile() is also called from several threads at once.
  std::atomic<int> requests{0};
};

// Layers A (top) to D (bottom): the queue starts as D, C, B, A.
struct QueueFixture {
  explicit QueueFixture(QStringList names = {"A", "B", "C", "D"})
      : host(names), controller(&host, 7) {
    controller.setQuantizePicker(&picker);
    controller.awakeFromNib();
    settle();
  }
  void settle() {
    // The condition is never true, so this processes main-thread work for the full 0.02 seconds.
    // It also gives an unwanted extra load the time to show up.
    MainThread::processUntil([] { return false; }, 0.02);
  }
  QStringList names() const {
    QStringList list;
    for (const auto& item : controller.items()) list << item->layerName();
    return list;
  }
  // One id per item in queue order; -1 means that no file waits there.
  QList<int> pending() const {
    QList<int> list;
    for (const auto& item : controller.items()) list << item->toBeTriggeredId();
    return list;
  }
  void setActive(QList<bool> flags) {
    const auto items = controller.items();
    for (int i = 0; i < flags.size(); ++i) items[i]->setActive(flags[i]);
  }
  // Lets the held triggers through and waits for their loads.
  void fire(size_t loads) {
    // Goes straight to the controller, past the counting picker. The argument is the total number
    // of loads since the host was made, not the number of new ones, and 0 just starts a pass and
    // settles.
    controller.trigger();
    // Three seconds is the limit, and running out of time is not reported here, so callers check
    // the loads themselves.
    MainThread::processUntil([&] { return host.loadsSoFar().size() >= loads; }, 3.0);
    settle();
  }
  // The controller holds pointers to the host and the picker. Members are destroyed in reverse
  // order, so it must stay declared after both.
  FakeQueueHost host;
  HoldingPicker picker;
  MBLayerController controller;
};

TEST(MBLayerController, QueueStartsBottomLayerFirstWithoutGroups) {
  FakeQueueHost host({"A", "G", "B"});
  // Of A, G and B from top to bottom, the group G is left out and the rest is reversed, which
  // gives B, A.
  host.layers[1].group = true;
  MBLayerController controller(&host, 1);
  controller.awakeFromNib();
  QStringList names;
  for (const auto& item : controller.items()) names << item->layerName();
  EXPECT_EQ(names, (QStringList{"B", "A"}));
  EXPECT_EQ(controller.nextTriggerRow(), 0);
  for (const auto& item : controller.items()) {
    EXPECT_TRUE(item->active());
    EXPECT_EQ(item->toBeTriggeredId(), -1);
  }
}

// Who gets a triggered file: the layer already playing it, then an "@"
// page hint, then the mode.
TEST(MBLayerController, AssignmentTable) {
  struct Case {
    const char* name;
    int mode;
    int onDeck;
    QList<bool> active;
    const char* page;
    const char* playingOn;  // null: not playing
    QList<bool> busy;       // layers showing a file, queue order
    QList<int> pendingBefore;
    int expectedItem;  // -1: nothing assigned
    int expectedOnDeck;
  };
  // Queue order: D, C, B, A.
  const Case cases[] = {
      {"manual on deck",
       MBLayerController::kManual,
       1,
       {1, 1, 1, 1},
       "Page",
       nullptr,
       {},
       {},
       1,
       1},
      {"cycle advances", MBLayerController::kCycle, 1, {1, 1, 1, 1}, "Page", nullptr, {}, {}, 1, 2},
      {"cycle skips inactive",
       MBLayerController::kCycle,
       1,
       {1, 1, 0, 1},
       "Page",
       nullptr,
       {},
       {},
       1,
       3},
      {"cycle with one active stays",
       MBLayerController::kCycle,
       1,
       {0, 1, 0, 0},
       "Page",
       nullptr,
       {},
       {},
       1,
       1},
      {"playing on a queued layer",
       MBLayerController::kManual,
       0,
       {1, 1, 1, 1},
       "Page",
       "B",
       {},
       {},
       2,
       0},
      {"playing on an inactive queued layer",
       MBLayerController::kCycle,
       0,
       {1, 1, 0, 1},
       "x@A",
       "B",
       {},
       {},
       2,
       0},
      {"playing outside the queue",
       MBLayerController::kManual,
       0,
       {1, 1, 1, 1},
       "Page",
       "Z",
       {},
       {},
       -1,
       0},
      {"page hint", MBLayerController::kManual, 0, {1, 1, 1, 1}, "x@A", nullptr, {}, {}, 3, 0},
      {"page hint after the first @",
       MBLayerController::kManual,
       0,
       {1, 1, 1, 1},
       "a@b@c",
       nullptr,
       {},
       {},
       0,
       0},
      {"page hint naming nothing",
       MBLayerController::kPoly,
       0,
       {1, 1, 1, 1},
       "x@",
       nullptr,
       {},
       {},
       0,
       0},
      {"poly first free",
       MBLayerController::kPoly,
       0,
       {1, 1, 1, 1},
       "Page",
       nullptr,
       {true, false, false, false},
       {-1, 99, -1, -1},
       2,
       0},
      {"poly all busy uses on deck and advances",
       MBLayerController::kPoly,
       1,
       {1, 1, 1, 1},
       "Page",
       nullptr,
       {true, true, true, false},
       {-1, -1, -1, 99},
       1,
       2},
      {"no active item", MBLayerController::kCycle, 2, {0, 0, 0, 0}, "Page", nullptr, {}, {}, 2, 2},
      {"row outside the queue",
       MBLayerController::kManual,
       -1,
       {1, 1, 1, 1},
       "x@A",
       "B",
       {},
       {},
       -1,
       -1},
  };
  // Each case gets its own fixture, so no pending file or on-deck row carries over to the next.
  for (const Case& c : cases) {
    QueueFixture f;
    const long file = f.host.addFile(QStringLiteral("clip"), QString::fromLatin1(c.page));
    if (c.playingOn) f.host.setPlaying(file, QString::fromLatin1(c.playingOn));
    const auto items = f.controller.items();
    // The flags are in queue order while the host lists its layers from the top, so the layer is
    // found through the item's name. An empty list leaves the layers as they are.
    for (int i = 0; i < c.busy.size(); ++i)
      const_cast<FakeQueueHost::LayerInfo*>(f.host.find(items[i]->layerName()))->showsFile =
          c.busy[i];
    // In "poly first free", D shows a file and C waits with 99, so item 2, B, gets the new one. In
    // "poly all busy", A waits with 99 and the others show files, so C on deck takes it and the
    // on-deck row moves from 1 to 2.
    for (int i = 0; i < c.pendingBefore.size(); ++i)
      items[i]->setToBeTriggeredId(c.pendingBefore[i]);
    // With no active item in cycle mode, the on-deck row 2 still gets the file and stays on deck.
    f.setActive(c.active);
    f.controller.setCycleMode(c.mode);
    f.controller.setNextTriggerRow(c.onDeck);
    // Counted after the set-up, so that the comparison covers triggerThisFile() alone.
    const int requests = f.picker.requests;
    f.controller.triggerThisFile(file);
    f.settle();
    EXPECT_EQ(f.picker.requests, requests + 1) << c.name;  // always, also when nothing is assigned
    // The chosen item must hold the new file, and the others must keep what they had: the id from
    // pendingBefore, or -1 where the case gives none.
    for (int i = 0; i < 4; ++i) {
      const int expected = i == c.expectedItem          ? int(file)
                           : i < c.pendingBefore.size() ? c.pendingBefore[i]
                                                        : -1;
      EXPECT_EQ(items[i]->toBeTriggeredId(), expected) << c.name << " item " << i;
    }
    EXPECT_EQ(f.controller.nextTriggerRow(), c.expectedOnDeck) << c.name;
    // With no item assigned, the most recent layer stays an empty string.
    EXPECT_EQ(f.controller.mostRecentLayer(),
              c.expectedItem >= 0 ? items[c.expectedItem]->layerName() : QString())
        << c.name;
  }
}

TEST(MBLayerController, TwoQuickTriggersManualKeepsTheSecondCycleSpreadsThem) {
  for (int mode : {int(MBLayerController::kManual), int(MBLayerController::kCycle)}) {
    QueueFixture f;
    const long first = f.host.addFile(QStringLiteral("one"));
    const long second = f.host.addFile(QStringLiteral("two"));
    f.controller.setCycleMode(mode);
    // Nothing is processed between the two calls, so the first assignment must already stand when
    // the second one chooses. In manual mode row 0 stays on deck and its file is replaced; in
    // cycle mode the row has moved to 1 and both files wait.
    f.controller.triggerThisFile(first);
    f.controller.triggerThisFile(second);
    if (mode == MBLayerController::kManual)
      EXPECT_EQ(f.pending(), (QList<int>{int(second), -1, -1, -1}));
    else
      EXPECT_EQ(f.pending(), (QList<int>{int(first), int(second), -1, -1}));
  }
}

TEST(MBLayerController, AnAssignedTriggerIsAnnounced) {
  QueueFixture f;
  const long file = f.host.addFile(QStringLiteral("clip"));
  QList<QVariantMap> posts;
  // The address of posts identifies the observer for its removal. The block writes to posts, so it
  // must be removed before that list goes out of scope.
  NotificationCenter::defaultCenter().addObserver(
      &posts, QString::fromLatin1(MediaBinNotifications::MBVisiblePagesChanged), nullptr,
      [&](const Notification& n) { posts << n.userInfo; });
  f.controller.triggerThisFile(file);
  // With row -1 on deck the second call assigns nothing, so it must not post either and the count
  // stays at one.
  f.controller.setNextTriggerRow(-1);
  f.controller.triggerThisFile(file);
  // No main-thread work is processed before this, so the post has to arrive during the
  // triggerThisFile() call itself.
  NotificationCenter::defaultCenter().removeObserver(&posts);
  ASSERT_EQ(posts.size(), 1);
  EXPECT_EQ(posts[0].value("BinId").toLongLong(), 7);
  EXPECT_EQ(posts[0].value("FileId").toLongLong(), file);
  EXPECT_EQ(posts[0].value(MediaBinNotifications::kReasonKey).toString(),
            MediaBinNotifications::kFileTriggered);
}

// One trigger run loads every pending file of the active items, in queue
// order, on the main thread; inactive items drop theirs silently.
TEST(MBLayerController, TriggerThreadLoadsEveryPendingFileOnTheMainThread) {
  QueueFixture f;
  f.controller.setCycleMode(MBLayerController::kCycle);
  std::vector<long> files;
  for (int i = 0; i < 4; ++i) files.push_back(f.host.addFile(QStringLiteral("f%1").arg(i)));
  // In cycle mode the four files go to D, C, B and A in turn. B, item 2, is switched off
  // afterwards, so three loads remain.
  for (long file : files) f.controller.triggerThisFile(file);
  f.controller.items()[2]->setActive(false);
  LogCapture log;
  // Five triggers for three files: a pending file must be loaded once, however many passes are
  // asked for.
  for (int i = 0; i < 5; ++i) f.controller.trigger();
  MainThread::processUntil([&] { return f.host.loadsSoFar().size() >= 3; }, 3.0);
  // The wait above ends at the third load; this gives a fourth one time to appear before the count
  // is checked.
  f.settle();
  const auto loads = f.host.loadsSoFar();
  ASSERT_EQ(loads.size(), 3u);
  const char* expected[] = {"D", "C", "A"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(loads[i].layer, QString::fromLatin1(expected[i]));
    EXPECT_TRUE(loads[i].onMain);
  }
  EXPECT_EQ(f.pending(), (QList<int>{-1, -1, -1, -1}));
  EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
}

// Triggers come several a second: each pass runs on a thread that was
// there before them (a worker of the program's pool), none on a thread made
// for it.
TEST(MBLayerController, TriggersMakeNoThreadOfTheirOwn) {
  QueueFixture f;
  f.controller.setCycleMode(MBLayerController::kCycle);
  std::vector<long> files;
  for (int i = 0; i < 21; ++i) files.push_back(f.host.addFile(QStringLiteral("f%1").arg(i)));
  std::mutex mutex;
  std::vector<int> passThreads;
  // Called during a pass's look-up, on the thread that does it, hence the lock around the list.
  // gettid() gives the kernel's thread id, which can be compared with the ids in the census.
  f.host.onLookUp = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    passThreads.push_back(int(::gettid()));
  };
  // The first trigger may start the pool's threads.
  f.controller.triggerThisFile(files[0]);
  f.fire(1);
  ASSERT_EQ(f.host.loadsSoFar().size(), 1u);
  // Taken once the first load is done, so threads started by the first trigger count as already
  // there.
  const std::vector<int> before = ThreadCensus::all();
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Drops the first pass, leaving 20 look-ups to expect from the remaining 20 files.
    passThreads.clear();
  }
  for (size_t i = 1; i < files.size(); ++i) {
    f.controller.triggerThisFile(files[i]);
    // The total includes the first file, so pass i ends with i + 1 loads. Waiting for each load
    // keeps the passes apart, one look-up for each trigger.
    f.fire(i + 1);
  }
  ASSERT_EQ(f.host.loadsSoFar().size(), files.size());
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(passThreads.size(), files.size() - 1);
  for (int id : passThreads)
    EXPECT_NE(std::find(before.begin(), before.end(), id), before.end())
        << "a trigger's pass ran on thread " << id << ", made after the first trigger";
}

TEST(MBLayerController, TriggerThreadDropsWhatItCannotLoadWithOneLineEach) {
  struct Case {
    const char* name;
    const char* line;
  };
  const Case cases[] = {
      {"missing file", "\t\terr: warning on file trigger - file did not exist"},
      {"missing layer", "\t\terr: warning on file trigger - layer did not exist"},
      {"in use elsewhere",
       "\t\terr: warning on file trigger - file was already in use by another layer"},
  };
  for (const Case& c : cases) {
    QueueFixture f;
    long file = f.host.addFile(QStringLiteral("clip"));
    const QString which = QString::fromLatin1(c.name);
    // An id far from the one just given out, so the host knows no such file.
    if (which == "missing file") file += 1000;
    f.controller.triggerThisFile(file);
    // The host lists layers from the top, so its last one is D, which is item 0 and on deck. No
    // notification is posted, so the queue still holds an item for the layer that has gone.
    if (which == "missing layer") f.host.layers.erase(f.host.layers.end() - 1);  // D goes
    // Must come after the assignment: a file already playing outside the queue would not be
    // assigned at all, and the pass would have nothing to drop.
    if (which == "in use elsewhere") f.host.setPlaying(file, QStringLiteral("Z"));
    // Starts after the assignment, so the lines compared come from the pass and what follows it.
    LogCapture log;
    f.controller.trigger();
    // The item is cleared even though its load fails; otherwise the same file would be tried again
    // by the next pass.
    EXPECT_TRUE(waitFor([&] { return f.pending()[0] == -1; })) << c.name;
    f.settle();
    EXPECT_EQ(log.lines(), QStringList{QString::fromLatin1(c.line)}) << c.name;
    EXPECT_TRUE(f.host.loadsSoFar().empty()) << c.name;
  }
}

// A file assigned from another thread while the trigger thread handles the
// same item is loaded by a later run, never written over.
TEST(MBLayerController, ConcurrentTriggersNeverLoseAFile) {
  QueueFixture f;
  std::vector<long> files;
  for (int i = 0; i < 64; ++i) files.push_back(f.host.addFile(QStringLiteral("f%1").arg(i)));
  f.controller.setCycleMode(MBLayerController::kCycle);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Each thread takes every fourth file: thread 0 takes 0, 4, 8 up to 60, thread 1 takes 1, 5,
      // 9 up to 61. That makes 16 each with no file shared.
      for (int i = t; i < 64; i += 4) {
        f.controller.triggerThisFile(files[i]);
        f.controller.trigger();
      }
    });
  std::thread reorder([&] {
    while (!stop.load()) {
      // Moves the first row down to just before the last, over and over, so items change places
      // while passes and assignments go through them. The move itself is done on the main thread.
      // Starting from D, C, B, A, one move gives C, B, D, A.
      MainThread::run([&] {
        f.controller.setDraggedRows({0});
        f.controller.moveDraggedRows(3);
      });
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  for (auto& thread : threads) thread.join();
  // The main thread has been held in join() until here. Its work is now processed until 100
  // milliseconds after the start, so moves and loads can be carried out.
  MainThread::processUntil(
      [&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(100); },
      1.0);
  stop.store(true);
  reorder.join();
  // One more pass picks up a file that was assigned after the last earlier pass had gone by its
  // item. The number of loads is not known here, as a later file may replace a pending one, so 0
  // is passed and the wait below looks at the items instead.
  f.fire(0);
  MainThread::processUntil(
      [&] {
        // Done when no item has a file waiting. A file that no pass picks up would keep this false
        // until the 3 seconds are over, and the check below would then fail.
        for (int id : f.pending())
          if (id != -1) return false;
        return true;
      },
      3.0);
  f.settle();
  EXPECT_EQ(f.pending(), (QList<int>{-1, -1, -1, -1}));
  // Every layer's last assigned file was loaded.
  const auto loads = f.host.loadsSoFar();
  EXPECT_FALSE(loads.empty());
  for (const auto& load : loads) EXPECT_TRUE(load.onMain);
}

TEST(MBLayerController, TriggerThisLayerLoadsOnlyThatLayersFile) {
  QueueFixture f;
  const long file = f.host.addFile(QStringLiteral("clip"));
  f.controller.items()[0]->setActive(false);  // not consulted
  f.controller.triggerThisFile(file);
  // The file waits on D, so naming C loads nothing and leaves the file where it is.
  f.controller.triggerThisLayer(QStringLiteral("C"));
  f.settle();
  EXPECT_TRUE(f.host.loadsSoFar().empty());
  // Loads without a trigger pass and without asking whether the item is active.
  f.controller.triggerThisLayer(QStringLiteral("D"));
  f.settle();
  ASSERT_EQ(f.host.loadsSoFar().size(), 1u);
  EXPECT_EQ(f.host.loadsSoFar()[0].layer, QStringLiteral("D"));
  LogCapture log;
  // A null name logs one line instead of being looked up.
  f.controller.triggerThisLayer(QString());
  EXPECT_EQ(log.lines(), QStringList{"\t\terr: triggerMe was nil"});
}

TEST(MBLayerController, EjectCancelsTheFirstPendingMatchAndStopsThePlayer) {
  QueueFixture f;
  const long file = f.host.addFile(QStringLiteral("clip"));
  const auto items = f.controller.items();
  // The same file waits on items 1 and 3 while A plays it. The eject clears item 1, leaves item 3
  // waiting and still reaches the player.
  items[1]->setToBeTriggeredId(int(file));
  items[3]->setToBeTriggeredId(int(file));
  f.host.setPlaying(file, QStringLiteral("A"));
  f.controller.ejectThisFile(file);
  f.settle();
  EXPECT_EQ(f.pending(), (QList<int>{-1, -1, -1, int(file)}));
  EXPECT_EQ(f.host.ejected, std::vector<long>{file});
  // -1 is also the mark for "no file waiting", so this id must not change the pending list.
  f.controller.ejectThisFile(-1);
  EXPECT_EQ(f.pending(), (QList<int>{-1, -1, -1, int(file)}));
}

// A load or an eject handed to the main thread by an input or trigger
// thread is dropped when the queue goes first (in ZAPH its host goes with
// it).
TEST(MBLayerController, WhatIsHandedToTheMainThreadIsDroppedOnceTheQueueIsGone) {
  struct Case {
    const char* name;
    bool pending;  // D waits for the file
    bool playing;  // A plays the file
    std::function<void(MBLayerController&, long file)> call;
  };
  const Case cases[] = {
      {"the trigger thread's load", true, false, [](MBLayerController& c, long) { c.trigger(); }},
      {"a movie's end loads the layer's pending file", true, false,
       [](MBLayerController& c, long) {
         // The thread is joined at once, so the call has returned before the queue goes, and what
         // remains is the work it left for the main thread.
         std::thread([&] { c.triggerThisLayer(QStringLiteral("D")); }).join();
       }},
      {"a release ejects the file", false, true,
       [](MBLayerController& c, long file) { std::thread([&] { c.ejectThisFile(file); }).join(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The host outlives the controller here, so its lists can still be read to prove that nothing
    // got through.
    FakeQueueHost host({"A", "B", "C", "D"});
    const long file = host.addFile(QStringLiteral("clip"));
    auto controller = std::make_unique<MBLayerController>(&host, 7);
    controller->awakeFromNib();
    MainThread::processUntil([] { return false; }, 0.02);
    if (c.pending) controller->items()[0]->setToBeTriggeredId(int(file));
    if (c.playing) host.setPlaying(file, QStringLiteral("A"));
    // The count keeps running across cases and tests, so just a rise above this value says
    // something about the case.
    const std::uint64_t lateBefore = Lifetime::lateCalls();
    c.call(*controller, file);
    // No main-thread work is processed between the call and this, so a load or eject handed over
    // in the call is still waiting when the queue goes.
    controller.reset();  // waits for a trigger thread under way
    // What was handed over comes after the queue has gone, and so may a
    // trigger thread that had not started yet: either is stopped.
    EXPECT_TRUE(MainThread::processUntil([&] { return Lifetime::lateCalls() > lateBefore; }, 5.0))
        << "nothing handed over was stopped";
    EXPECT_TRUE(host.loadsSoFar().empty());
    EXPECT_TRUE(host.ejected.empty());
  }
}

// The trigger thread looks the pending files up with the queue held: the
// queue goes only once the thread under way has finished with it.
TEST(MBLayerController, TheQueueGoesOnlyOnceItsTriggerThreadUnderWayHasFinished) {
  FakeQueueHost host({"A", "B", "C", "D"});
  const long file = host.addFile(QStringLiteral("clip"));
  auto controller = std::make_unique<MBLayerController>(&host, 7);
  controller->awakeFromNib();
  MainThread::processUntil([] { return false; }, 0.02);
  // Set on the item itself, which needs no picker; trigger() below then starts the pass.
  controller->items()[0]->setToBeTriggeredId(int(file));
  // The look-up lingers, as on pages being saved: until the queue's going
  // has returned, or a second has passed.
  std::atomic<bool> lookingUp{false}, goneReturned{false};
  host.onLookUp = [&] {
    lookingUp = true;
    // The limit matters: reset() waits for this look-up while the look-up waits for reset() to
    // return. Without the one second, a queue that waits correctly would hang here.
    waitFor([&] { return goneReturned.load(); }, 1.0);
    lookingUp = false;
  };
  controller->trigger();
  // The look-up must have begun, or reset() could run before there is a thread under way to wait
  // for.
  ASSERT_TRUE(waitFor([&] { return lookingUp.load(); }));
  controller.reset();
  // Read before goneReturned is set, since setting it lets a lingering look-up finish and would
  // hide that the queue did not wait.
  const bool stillLookingUp = lookingUp;
  goneReturned = true;
  EXPECT_FALSE(stillLookingUp) << "the queue went while its trigger thread was still using it";
  // Gives a load that was handed over before the queue went the chance to run; the host must still
  // see none.
  MainThread::processUntil([] { return false; }, 0.1);
  EXPECT_TRUE(host.loadsSoFar().empty());
}

TEST(MBLayerController, RowStepping) {
  struct Case {
    const char* name;
    QList<bool> active;
    int from;
    int next, prev;
  };
  const Case cases[] = {
      {"to the next active", {0, 1, 0, 1}, 1, 3, 3},
      {"wraps", {1, 0, 1, 0}, 2, 0, 0},
      {"only the on-deck active stays", {0, 1, 0, 0}, 1, 1, 1},
      {"from -1", {0, 0, 1, 1}, -1, 2, 3},
      {"from past the end", {0, 1, 1, 0}, 9, 1, 2},
      {"none active", {0, 0, 0, 0}, 2, 2, 2},
  };
  // In the first case, row 1 steps forward to 3, and backward past row 0 around to 3 as well. From
  // 9 the forward step starts again at the top and finds 1, while the backward step finds the last
  // active row, 2.
  for (const Case& c : cases) {
    QueueFixture f;
    f.setActive(c.active);
    f.controller.setNextTriggerRow(c.from);
    f.controller.nextRowButtonUsed();
    EXPECT_EQ(f.controller.nextTriggerRow(), c.next) << c.name;
    // Put back to the starting row, so both directions are measured from the same place.
    f.controller.setNextTriggerRow(c.from);
    f.controller.prevRowButtonUsed();
    EXPECT_EQ(f.controller.nextTriggerRow(), c.prev) << c.name;
  }
}

TEST(MBLayerController, RandomRowPicksAmongActiveItems) {
  struct Case {
    long draw;
    int row;
  };
  // Active rows 0, 2 and 3: u × 2 rounded picks the first, second or third.
  const Case cases[] = {{0, 0}, {536870912, 2}, {1073741823, 2}, {1610612736, 3}, {2147483647, 3}};
  for (const Case& c : cases) {
    QueueFixture f;
    f.setActive({1, 0, 1, 1});
    // Here u is the draw as a share of the largest one, 2147483647. A draw of 536870912 is about a
    // quarter, times 2 is about 0.5, which rounds to 1: the second active row, 2. A draw of
    // 1610612736 gives about 1.5, which rounds to 2: row 3.
    f.controller.setRandomGenerator([&] { return c.draw; });
    f.controller.randRowButtonUsed();
    EXPECT_EQ(f.controller.nextTriggerRow(), c.row) << c.draw;
  }
}

TEST(MBLayerController, FollowsTheLayerSet) {
  QueueFixture f;
  const long file = f.host.addFile(QStringLiteral("clip"));
  f.controller.setNextTriggerRow(2);  // B
  f.controller.items()[2]->setActive(false);
  // Row 2 is switched off but on deck, and it still gets the file. This gives the rename below a
  // flag and a pending file to preserve.
  f.controller.triggerThisFile(file);
  LogCapture log;
  auto post = [](const QVariantMap& info) {
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(TapsNotifications::TapReloadSTapList), nullptr, info);
  };
  // A rename keeps the item, its place, its flag and its pending file.
  f.host.layers[1].name = QStringLiteral("Bee");
  // The host's list already has the new name. The old and new names in the notification connect
  // "Bee" to the item that was called B, so it is not taken for a deletion and an addition.
  post({{"reason", "changeName"},
        {RenameNotifications::kOldNameKey, "B"},
        {RenameNotifications::kNewNameKey, "Bee"}});
  f.settle();
  EXPECT_EQ(f.names(), (QStringList{"D", "C", "Bee", "A"}));
  EXPECT_FALSE(f.controller.items()[2]->active());
  EXPECT_EQ(f.controller.items()[2]->toBeTriggeredId(), int(file));
  EXPECT_EQ(f.controller.mostRecentLayer(), QStringLiteral("Bee"));
  // A new layer is appended; a deleted one goes.
  f.host.layers.insert(f.host.layers.begin(), {QStringLiteral("E")});
  // E goes in at the top of the host's list but ends up last in the queue: new items are appended,
  // whatever the layer's place.
  post({{"reason", "createTap"}, {"createdTapName", "E"}});
  f.host.layers.erase(f.host.layers.end() - 1);
  post({{"reason", "deleteTap"}, {"deletedTapName", "D"}});
  // No item has this name, so it logs the one line expected below; the deletion of D logs nothing.
  post({{"reason", "deleteTap"}, {"deletedTapName", "nobody"}});
  f.settle();
  EXPECT_EQ(f.names(), (QStringList{"C", "Bee", "A", "E"}));
  EXPECT_EQ(log.lines(), QStringList{"\t\terr: deleted layer not in layer queue!"});
  // Every layer gone: the on-deck row becomes -1.
  f.host.layers.clear();
  // A notification without a reason still brings the queue into line with the host's now empty
  // list.
  post({});
  f.settle();
  EXPECT_TRUE(f.names().isEmpty());
  EXPECT_EQ(f.controller.nextTriggerRow(), -1);
}

TEST(MBLayerController, PresetRestoreSuspendsFollowingAndItemShortcuts) {
  QueueFixture f;
  NotificationCenter::defaultCenter().post(QString::fromLatin1(AppNotifications::PMRestoreStart));
  f.settle();
  EXPECT_TRUE(f.controller.loadingPreset());
  // Ignored while a preset is loading, so row 0 stays on deck. The same call after the restore
  // moves it to 3.
  f.controller.setNextTriggerRowByLayerItem(*f.controller.items()[3]);
  EXPECT_EQ(f.controller.nextTriggerRow(), 0);
  f.host.layers.insert(f.host.layers.begin(), {QStringLiteral("E")});
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(TapsNotifications::TapReloadSTapList), nullptr,
      {{"reason", "createTap"}, {"createdTapName", "E"}});
  f.settle();
  // The new layer is not followed yet; the end of the restore catches up and appends E.
  EXPECT_EQ(f.names().size(), 4);
  NotificationCenter::defaultCenter().post(QString::fromLatin1(AppNotifications::PMRestoreEnd));
  f.settle();
  EXPECT_FALSE(f.controller.loadingPreset());
  EXPECT_EQ(f.names(), (QStringList{"D", "C", "B", "A", "E"}));
  f.controller.setNextTriggerRowByLayerItem(*f.controller.items()[3]);
  EXPECT_EQ(f.controller.nextTriggerRow(), 3);
}

TEST(MBLayerController, SnapshotRoundTripAndBadInput) {
  QueueFixture f;
  f.setActive({1, 0, 1, 1});
  f.controller.setCycleMode(MBLayerController::kPoly);
  f.controller.setNextTriggerRow(2);
  const QVariantMap snapshot = f.controller.createSnapshot();
  EXPECT_EQ(snapshot.value("layerQueueArray").toList().size(), 4);
  EXPECT_EQ(snapshot.value("cycleModeButton").toInt(), 2);
  EXPECT_EQ(snapshot.value("nextTriggerRow").toInt(), 2);

  // This queue has an item E that the snapshot does not name. Loading replaces the whole queue, so
  // E is gone and the snapshot's order holds.
  QueueFixture g({"A", "B", "C", "D", "E"});
  QVariantMap edited = snapshot;
  QVariantList queue = edited.value("layerQueueArray").toList();
  queue << QVariantMap{{"active", true}};  // no layer name: dropped
  queue << QString("not an item");
  edited.insert("layerQueueArray", queue);
  edited.insert("nextTriggerRow", QString("seven"));  // mistyped: ignored
  // Differs from the 2 in the untouched snapshot, so the check below shows that the mistyped value
  // left the row alone.
  g.controller.setNextTriggerRow(1);
  g.controller.loadSnapshot(edited);
  EXPECT_EQ(g.names(), (QStringList{"D", "C", "B", "A"}));
  QList<bool> flags;
  for (const auto& item : g.controller.items()) flags << item->active();
  EXPECT_EQ(flags, (QList<bool>{true, false, true, true}));
  EXPECT_EQ(g.controller.cycleMode(), MBLayerController::kPoly);
  EXPECT_EQ(g.controller.nextTriggerRow(), 1);

  // Without "layerQueueArray" the queue stays.
  QueueFixture h;
  h.controller.loadSnapshot({{"cycleModeButton", 1}, {"nextTriggerRow", 9}});
  EXPECT_EQ(h.names().size(), 4);
  // Loading takes row 9 as it is, although the queue has four items. It is brought down to the
  // last row, 3, at the end of a restore.
  EXPECT_EQ(h.controller.nextTriggerRow(), 9);
  NotificationCenter::defaultCenter().post(QString::fromLatin1(AppNotifications::PMRestoreEnd));
  h.settle();
  EXPECT_EQ(h.controller.nextTriggerRow(), 3);  // corrected by the reload
}

TEST(MBLayerController, OldSnapshotActivatesTheNamedItems) {
  QueueFixture f;
  // The old form lists just the layers that were active. C and A are named, so D and B are
  // switched off, and the unknown name is passed over. "rotate" becomes cycle mode.
  f.controller.loadOldSnapshot(
      {{"triggerModePopUpButton", "rotate"},
       {"queueItems",
        QVariantList{QVariantMap{{"layerName", "A"},
                                 {"MBTriggerQueueItem-syncGen", "MIDI"},
                                 {"MBTriggerQueueItem-syncSpec", "note [60] ch. 1"}},
                     QVariantMap{{"layerName", "C"}}, QVariantMap{{"layerName", "nobody"}}}}});
  QList<bool> flags;
  for (const auto& item : f.controller.items()) flags << item->active();
  EXPECT_EQ(flags, (QList<bool>{false, true, false, true}));
  EXPECT_EQ(f.controller.cycleMode(), MBLayerController::kCycle);
  EXPECT_EQ(f.controller.nextTriggerRow(), 1);  // the last record that matched
  const auto a = f.controller.items()[3];
  // Bound to the legacy path (the binding itself needs a live source tree).
  EXPECT_EQ(a->syncArray(), (KeyPath{"MIDI", "note [60] ch. 1"}));
}

}  // namespace
