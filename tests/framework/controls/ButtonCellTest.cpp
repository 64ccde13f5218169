/*
 * Checks a button cell on its own: how a set value is stored and when it bangs, which thread runs
 * the action, how triggers meant for the main thread are gathered, what a copy takes along and how
 * a lock group shares changes. The threaded tests bang from a worker, join it, and only then let
 * the main thread process events. Between those two steps the triggers are still waiting, so a
 * test can look at that state or alter the cell. The lock tests start from a master with two
 * members and follow one change through the group.
 */
#include "tests/framework/controls/ButtonFixture.h"

#include "bench/AllocationCount.h"
#include "platform/foundation/MainThread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/UnderSanitizer.h"

#include <QDialog>

#include <functional>
#include <future>
#include <thread>

namespace {

// One call of setIntValue; output says whether the call may bang.
struct Set {
  int value;
  bool output;
};

}  // namespace

using ButtonValue = ButtonFixture;

// Any value other than 0 and -1 is stored as 1. A momentary button (type 0) bangs only if the
// incoming number differs from the stored one, while a toggle button (type 1) bangs on each set
// with output.
TEST_F(ButtonValue, SettingTheValueStoresAndBangsByTheTable) {
  struct Case {
    const char* name;
    int type;
    std::vector<Set> sets;
    int finalValue;
    int bangs;
  };
  // The comparison uses the number before it is reduced. The first 7 meets 0 and is stored as 1;
  // the second 7 meets that 1, still differs, and bangs again. A second 1 would equal the stored 1
  // and stay silent.
  const Case cases[] = {
      {"seven on a button at 0 stores 1 and bangs", 0, {{7, true}}, 1, 1},
      {"seven again still differs from the stored 1", 0, {{7, true}, {7, true}}, 1, 2},
      {"an unchanged momentary button stays silent", 0, {{1, true}, {1, true}}, 1, 1},
      {"an unchanged toggle button bangs all the same", 1, {{1, true}, {1, true}}, 1, 2},
      {"minus one is mixed", 1, {{-1, true}}, -1, 1},
      {"without output nothing bangs", 1, {{1, false}, {0, false}, {0, false}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cell = button(c.type);
    for (const Set& s : c.sets) cell->setIntValue(s.value, s.output);
    EXPECT_EQ(cell->intValue(), c.finalValue);
    EXPECT_EQ(bangsOf(cell.get()), c.bangs);
  }
}

// The fraction is dropped first and the integer rule applied after: 2.5 becomes 2 and is stored as
// 1, -1.5 becomes -1 and means mixed, and both 0.999 and -0.5 become 0.
TEST_F(ButtonValue, FloatsAreTruncatedTowardZero) {
  struct Case {
    float in;
    int stored;
  };
  for (const Case& c : {Case{0.999f, 0}, Case{-1.5f, -1}, Case{2.5f, 1}, Case{-0.5f, 0}}) {
    auto cell = button(1);
    // Starting at 1 makes a result of 0 visible, since a new cell already holds 0.
    cell->setIntValue(1, false);
    cell->setFloatValue(c.in, false);
    EXPECT_EQ(cell->intValue(), c.stored) << c.in;
  }
}

TEST_F(ButtonValue, ToggleFlipsToggleButtonsAndBangsUnlessAModalWindowIsOpen) {
  auto toggleButton = button(1);
  // From the mixed state a toggle goes to on, not to off.
  toggleButton->setIntValue(-1, false);
  toggleButton->toggle();
  EXPECT_EQ(toggleButton->intValue(), 1);
  EXPECT_EQ(bangsOf(toggleButton.get()), 1);

  auto momentary = button(0);
  momentary->toggle();
  EXPECT_EQ(momentary->intValue(), 0);
  EXPECT_EQ(bangsOf(momentary.get()), 1);

  {
    QDialog dialog;
    dialog.setModal(true);
    // show() returns at once, unlike exec(), so the test can go on toggling while the modal dialog
    // is open.
    dialog.show();
    QCoreApplication::processEvents();
    toggleButton->toggle();
    momentary->toggle();
    dialog.hide();
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(toggleButton->intValue(), 0) << "the value still flips";
  EXPECT_EQ(bangsOf(toggleButton.get()), 1);
  EXPECT_EQ(bangsOf(momentary.get()), 1);
}

// The cell does not keep its target alive, so dropping the fixture's pointer leaves it with none.
// Setting a value still stores it then, but toggle returns before the flip.
TEST_F(ButtonValue, NoTargetOrDeletionMeansNoAction) {
  auto cell = button(1);
  alive.reset();
  cell->setIntValue(1);
  cell->toggle();
  EXPECT_EQ(bangCount(), 0);
  EXPECT_EQ(cell->intValue(), 1) << "toggle does nothing without a target";

  // A fresh target, so that the silence checked next comes from the deletion and not from a
  // missing target.
  alive = std::make_shared<int>(0);
  auto deleted = button(1);
  deleted->prepareToBeDeleted();
  deleted->bang();
  deleted->setIntValue(1);
  EXPECT_EQ(bangCount(), 0);
  EXPECT_TRUE(deleted->createSnapshot().isEmpty());
}

// A target whose owner lets it go while the action runs (a listener's
// controller closing on the main thread) lives until the action returns.
TEST_F(ButtonValue, TheCellHoldsItsTargetUntilTheActionReturns) {
  const std::vector<std::pair<const char*, std::function<void(QKButtonCell&)>>> triggers = {
      {"bang", [](QKButtonCell& cell) { cell.bang(); }},
      {"toggle", [](QKButtonCell& cell) { cell.toggle(); }},
      {"set value", [](QKButtonCell& cell) { cell.setIntValue(1); }},
  };
  for (const auto& [name, trigger] : triggers) {
    auto target = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = target;
    auto cell = QKButtonCell::create();
    cell->setTarget(target);
    bool heldDuringAction = false;
    cell->setAction([&](QKButtonCell&) {
      // Drops the test's only strong pointer in the middle of the action. If the target is still
      // alive on the next line, the cell must be holding it for the length of the call.
      target.reset();
      heldDuringAction = !watch.expired();
    });
    trigger(*cell);
    EXPECT_TRUE(heldDuringAction) << name;
    EXPECT_TRUE(watch.expired()) << name << ": let go once the action returned";
    // This cell was not made by button(), so the fixture does not know of it and the test has to
    // retire it.
    cell->prepareToBeDeleted();
  }
}

TEST_F(ButtonValue, ActionRunsOnTheCallersThreadOrLaterOnTheMainThread) {
  auto direct = button(0);
  auto queued = button(0);
  queued->setTriggerOnMain(true);
  QThread* worker = nullptr;
  std::thread([&] {
    worker = QThread::currentThread();
    direct->bang();
    queued->bang();
  }).join();
  // Joining the worker is what allows bangThreads to be read without the mutex here. The queued
  // cell has not run yet, so the first entry belongs to the direct one.
  ASSERT_EQ(bangsOf(direct.get()), 1);
  EXPECT_EQ(bangThreads.front(), worker);
  EXPECT_EQ(bangsOf(queued.get()), 0) << "queued, not run yet";

  ASSERT_TRUE(MainThread::processUntil([&] { return bangsOf(queued.get()) == 1; }, 2.0));
  EXPECT_EQ(bangThreads.back(), QCoreApplication::instance()->thread());
  EXPECT_EQ(banged.back(), queued.get()) << "the sender is the cell";
}

// A flood of input (a MIDI controller on another thread while the main
// thread is busy) once queued one main-thread call per trigger, without bound.
TEST_F(ButtonValue, TriggersForTheMainThreadAreRunTogetherUpToABound) {
  constexpr int kMax = QKButtonCell::kMaxPendingTriggers;
  struct Case {
    int triggers;
    int runs;
  };
  // The cases sit at one trigger, a few, exactly the bound, and far beyond it. Up to the bound
  // each trigger runs; of 10000 only kMaxPendingTriggers run and the rest are dropped.
  for (const Case& c : {Case{1, 1}, Case{5, 5}, Case{kMax, kMax}, Case{10000, kMax}}) {
    SCOPED_TRACE(c.triggers);
    // The log holds back repeated lines, so without the reset a line written by an earlier test or
    // case could suppress the one looked for here.
    Log::resetLimits();
    LogCapture log;
    auto cell = button(0);
    cell->setTriggerOnMain(true);
    std::thread([&] {
      for (int i = 0; i < c.triggers; ++i) cell->bang();
    }).join();
    // The condition is never true, so events are processed for the whole time. Stopping at the
    // expected count would hide a run too many.
    MainThread::processUntil([] { return false; }, 0.05);
    EXPECT_EQ(bangsOf(cell.get()), c.runs);
    // The warning is expected only when triggers were really dropped; filling the queue exactly to
    // the bound is not reported.
    EXPECT_EQ(log.contains(QStringLiteral("triggered faster than the main thread")),
              c.triggers > kMax);

    std::thread([&] { cell->bang(); }).join();
    EXPECT_TRUE(MainThread::processUntil([&] { return bangsOf(cell.get()) == c.runs + 1; }, 2.0))
        << "a trigger after the hand-off ran is handed over again";
  }
}

// A trigger handed to the main thread runs what the button did when it was
// made: a change of action or target between two triggers of one hand-off
// does not turn the first into the second, nor lose the second with the
// first's target.
TEST_F(ButtonValue, HandedOverTriggersRunWithTheTargetAndActionTheyWereMadeWith) {
  struct Case {
    const char* name;
    // Applied between the two triggers. The last argument is the test's own pointer to the first
    // target, so a case can let that target go.
    std::function<void(QKButtonCell&, std::vector<QString>&, std::shared_ptr<int>&)> change;
    std::vector<QString> runs;
  };
  const auto recording = [](std::vector<QString>& runs, QString name) {
    return [&runs, name](QKButtonCell&) { runs.push_back(name); };
  };
  const Case cases[] = {
      {"action changed",
       [&](QKButtonCell& cell, std::vector<QString>& runs, std::shared_ptr<int>&) {
         cell.setAction(recording(runs, "second"));
       },
       {"first", "second"}},
      {"target changed and the first gone",
       [](QKButtonCell& cell, std::vector<QString>&, std::shared_ptr<int>& first) {
         // The action is left alone here, so the single "first" expected comes from the second
         // trigger, which runs with the new target. The first trigger's target is gone by the time
         // the main thread gets to it, and it is skipped.
         auto second = std::make_shared<int>(2);
         cell.setTarget(second);
         first = second;  // the first target's last owner lets go
       },
       {"first"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QString> runs;
    auto target = std::make_shared<int>(1);
    auto cell = QKButtonCell::create();
    cell->setTriggerOnMain(true);
    cell->setTarget(target);
    cell->setAction(recording(runs, "first"));
    std::thread([&] { cell->bang(); }).join();
    // No events are processed between the two bangs, so the change happens while the first trigger
    // is still waiting.
    c.change(*cell, runs, target);
    std::thread([&] { cell->bang(); }).join();
    EXPECT_TRUE(MainThread::processUntil([&] { return runs.size() >= c.runs.size(); }, 2.0));
    MainThread::processUntil([] { return false; }, 0.05);
    EXPECT_EQ(runs, c.runs);
    cell->prepareToBeDeleted();
  }
}

// A flood's dropped triggers cost the input thread no log text: it is made
// only for a line the log lets through.
TEST_F(ButtonValue, ADroppedTriggerMakesNoLogText) {
  if (kUnderSanitizer) GTEST_SKIP() << "allocations are not counted under a sanitizer";
  Log::resetLimits();
  LogCapture log;
  auto cell = button(0);
  cell->setTriggerOnMain(true);
  // Starts at a value the count cannot produce, so the check fails if the worker never stores a
  // result.
  long allocations = -1;
  std::thread([&] {
    // Goes one past the bound on purpose: the first dropped trigger writes the log line and may
    // allocate for it, so it has to happen before counting starts.
    for (int i = 0; i <= QKButtonCell::kMaxPendingTriggers; ++i) cell->bang();  // the last logs
    bench::startCountingAllocations();
    for (int i = 0; i < 100; ++i) cell->bang();
    allocations = bench::stopCountingAllocations();
  }).join();
  EXPECT_EQ(allocations, 0);
  EXPECT_TRUE(log.contains(QStringLiteral("triggered faster than the main thread")));
  MainThread::processUntil([] { return false; }, 0.05);
}

// A hand-off that never runs (its call dropped with the main thread's queue)
// once left every later trigger waiting for it for good.
TEST_F(ButtonValue, AHandOffThatNeverRunsIsPostedAgain) {
  auto cell = button(0);
  cell->setTriggerOnMain(true);
  std::thread([&] { cell->bang(); }).join();
  QCoreApplication::removePostedEvents(nullptr, QEvent::MetaCall);  // the hand-off is lost
  // This trigger finds a hand-off already awaited and posts none of its own, which is why nothing
  // runs below.
  std::thread([&] { cell->bang(); }).join();
  MainThread::processUntil([] { return false; }, 0.05);
  EXPECT_EQ(bangsOf(cell.get()), 0) << "the lost hand-off is awaited a while";
  // Waits a fifth longer than the cell's patience, so the lost hand-off counts as overdue when the
  // third trigger comes.
  std::this_thread::sleep_for(
      std::chrono::duration<double>(QKButtonCell::kHandOffPatienceSeconds * 1.2));
  std::thread([&] { cell->bang(); }).join();
  EXPECT_TRUE(MainThread::processUntil([&] { return bangsOf(cell.get()) == 3; }, 2.0))
      << "every trigger kept runs with the hand-off posted again";
  // Looks for late extra runs: the new hand-off must deliver the three kept triggers once each.
  MainThread::processUntil([] { return false; }, 0.05);
  EXPECT_EQ(bangsOf(cell.get()), 3);
}

TEST_F(ButtonValue, ACopyKeepsItsSettingsButNotItsState) {
  auto original = button(1, QStringLiteral("Play"));
  original->setTitle2(QStringLiteral("Stop"));
  original->setKey(QStringLiteral("k"));
  original->setTriggerOnMain(true);
  original->setTriggerMode(0);
  original->setIntValue(1, false);
  original->useThisSource({QStringLiteral("MIDI"), QStringLiteral("x")});
  auto copy = original->copy();
  // Copies do not pass through button() either; adding this one to the list has the fixture retire
  // it at teardown.
  made.push_back(copy);
  EXPECT_EQ(copy->title(), QStringLiteral("Play"));
  EXPECT_EQ(copy->title2(), QStringLiteral("Stop"));
  EXPECT_EQ(copy->key(), QStringLiteral("k"));
  EXPECT_EQ(copy->buttonType(), 1);
  EXPECT_EQ(copy->triggerMode(), 0);
  EXPECT_TRUE(copy->triggerOnMain());
  EXPECT_EQ(copy->intValue(), 0);
  // The original was pointed at a MIDI path, but a copy starts at the default path, just as it
  // starts at value 0.
  EXPECT_EQ(copy->syncArray(), (KeyPath{"Mouse", "X"}));
}

// --- Lock groups -----------------------------------------------------------------------

class ButtonLockGroup : public ButtonFixture {
 protected:
  // The three cells are member initialisers, so they exist before this body runs. The record is
  // emptied after locking, so that each test counts from zero.
  ButtonLockGroup() {
    master->lockThisButtonToMe(a);
    master->lockThisButtonToMe(b);
    std::lock_guard<std::mutex> lock(mutex);
    banged.clear();
  }
  std::shared_ptr<QKButtonCell> master = button(0, "M");
  std::shared_ptr<QKButtonCell> a = button(0, "A");
  std::shared_ptr<QKButtonCell> b = button(0, "B");
};

// A change may start on the master or on a member and must reach all three cells, the one it
// started on included, exactly once and with the caller's output flag.
TEST_F(ButtonLockGroup, AChangeReachesEveryMemberOnceWithTheCallersOutputFlag) {
  struct Case {
    const char* name;
    int start;  // 0: M, 1: A
    bool output;
    int bangsEach;
  };
  const Case cases[] = {
      {"started on a member with output", 1, true, 1},
      {"a silent set on a member stays silent everywhere", 1, false, 0},
      {"a silent set on the master stays silent everywhere", 0, false, 0},
      {"started on the master with output", 0, true, 1},
  };
  int value = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(mutex);
      banged.clear();
    }
    (c.start == 0 ? master : a)->setIntValue(value, c.output);
    for (const auto& cell : {master, a, b}) {
      EXPECT_EQ(cell->intValue(), value) << cell->title().toStdString();
      EXPECT_EQ(bangsOf(cell.get()), c.bangsEach) << cell->title().toStdString();
    }
    // Alternates 1, 0, 1, 0 over the cases. These are momentary buttons, which stay silent when a
    // value is repeated, so each case has to be a real change.
    value = 1 - value;
  }
}

TEST_F(ButtonLockGroup, ANewMemberTakesTheMastersStateAndUnlockingFreesEveryone) {
  auto source = sourceAt({QStringLiteral("ZAPH"), QStringLiteral("s")}, DSType::FloatInfrequent);
  master->useThisSource({QStringLiteral("ZAPH"), QStringLiteral("s")});
  master->setSyncFlag(true);
  master->setThreshVal(0.3f);
  master->setTriggerOnFall(true);
  master->setIntValue(1, false);
  auto late = button(0, "late");
  master->lockThisButtonToMe(late);
  EXPECT_EQ(late->syncArray(), (KeyPath{"ZAPH", "s"}));
  EXPECT_TRUE(late->syncFlag());
  EXPECT_FLOAT_EQ(late->threshVal(), 0.3f);
  EXPECT_TRUE(late->triggerOnFall());
  EXPECT_EQ(late->intValue(), 1);
  // The list holds A, B and the new one; the master itself is not in it.
  EXPECT_EQ(master->lockedButtonArray().size(), 3u);

  master->lockThisButtonToMe(late);  // twice changes nothing
  EXPECT_EQ(master->lockedButtonArray().size(), 3u);

  // Unlocking the master dissolves the whole group, whereas unlocking a member removes only that
  // member.
  master->unlockMe();
  EXPECT_TRUE(master->lockedButtonArray().empty());
  for (const auto& cell : {a, b, late}) {
    EXPECT_FALSE(cell->lockedFlag());
    EXPECT_EQ(cell->lockedButtonSrc(), nullptr);
  }
  a->setIntValue(0, false);
  EXPECT_EQ(master->intValue(), 1) << "no longer shared";
}

// A deleted member takes itself off the master's list, and the remaining member still follows the
// master.
TEST_F(ButtonLockGroup, DeletingAMemberLeavesTheGroup) {
  a->prepareToBeDeleted();
  ASSERT_EQ(master->lockedButtonArray().size(), 1u);
  master->setIntValue(1, true);
  EXPECT_EQ(bangsOf(b.get()), 1);
  EXPECT_EQ(bangsOf(a.get()), 0);
}

// The worker sends opposite values through two members, each spreading over the group, while the
// main thread keeps adding and removing a third. The test passes if nothing breaks and the two
// permanent members are left.
TEST_F(ButtonLockGroup, MembershipChangesWhileAnotherThreadTriggers) {
  std::atomic<bool> stop{false};
  std::thread trigger([&] {
    int v = 0;
    while (!stop.load()) {
      a->setIntValue(v, false);
      b->setIntValue(1 - v, false);
      v = 1 - v;
    }
  });
  for (int i = 0; i < 200; ++i) {
    auto extra = button(0, "extra");
    master->lockThisButtonToMe(extra);
    extra->unlockMe();
    extra->prepareToBeDeleted();
  }
  // Has to come before the join, because the worker loops until it sees the flag.
  stop.store(true);
  trigger.join();
  EXPECT_EQ(master->lockedButtonArray().size(), 2u);
}
