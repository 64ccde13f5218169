/*
 * Checks the controller's tree of named nodes together with the tick that drives it. Nodes are
 * placed, replaced, moved and deleted by path, and the tests compare return values, notifications
 * and the call log that the fake managers and targets share. Ticks in the fixture run only when a
 * test calls threadProc, which makes their order and effects exact; the last test lets the
 * controller tick on its own thread. Several tests add threads to pin down what may happen while a
 * tick, a deletion or a node's creation is under way.
 */
#include "framework/datasource/DSFloatFrequent.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceControllerClient.h"
#include "framework/datasource/DataSourceHolder.h"
#include "framework/datasource/DataSourceNotifications.h"
#include "framework/datasource/HardwareLearn.h"
#include "tests/framework/datasource/DataSourceFakes.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace {

class DataSourceControllerTest : public testing::Test {
 protected:
  // The managers are connected before awakeFromNib, so the controller has them all when it sets
  // itself up.
  DataSourceControllerTest() {
    dsc.setSliderManager(&sliders);
    dsc.setButtonManager(&buttons);
    app.midi = &midi;
    dsc.setAppController(&app);
    dsc.awakeFromNib();
  }

  // Names the leaf after the last part of the path, whose parent holder must already exist. Uses
  // EXPECT because gtest's ASSERT macros need a function that returns void.
  template <class T = DSFloatFrequent>
  std::shared_ptr<T> leafAt(const KeyPath& path) {
    const auto leaf = T::createWithName(path.last());
    EXPECT_TRUE(dsc.setDataSource(leaf, path));
    return leaf;
  }
  std::shared_ptr<DataSourceHolder> holderAt(const KeyPath& path) {
    const auto holder = DataSourceHolder::createWithName(path.last());
    EXPECT_TRUE(dsc.setDataSource(holder, path));
    return holder;
  }
  // The target writes to the fixture's log as well as keeping its own events, so a delivery can be
  // ordered against the managers' calls.
  std::shared_ptr<RecordingTarget> subscribed(const KeyPath& path) {
    auto target = std::make_shared<RecordingTarget>(&log);
    EXPECT_TRUE(dsc.subscribeObject(target, &RecordingTarget::received, path));
    return target;
  }

  CallLog log;
  FakeSliderManager sliders{&log};
  FakeButtonManager buttons{&log};
  FakeMIDIManager midi{&log};
  FakeAppController app;
  // Declared last so that it is destroyed first, while the log, the managers and the app
  // controller it was given still exist.
  DataSourceController dsc{DataSourceController::TickThread::Manual};
};

// A root has depth 1 and no parent, so depth equals the number of names in the path. Mouse also
// starts with its X and Y children.
TEST_F(DataSourceControllerTest, StartsWithItsRoots) {
  struct Root {
    const char* name;
    int32_t type;
  };
  for (const Root& root : {Root{"ZAPH", DSType::Holder}, Root{"Key", DSType::InputHolder},
                           Root{"MIDI", DSType::InputHolder}, Root{"OSC", DSType::InputHolder},
                           Root{"Mouse", DSType::PointHolder}}) {
    const auto node = dsc.dataSourceForKeyArray({root.name});
    ASSERT_NE(node, nullptr) << root.name;
    EXPECT_EQ(node->sourceType(), root.type) << root.name;
    EXPECT_EQ(node->depth(), 1);
    EXPECT_EQ(node->parentSource(), nullptr);
  }
  EXPECT_NE(dsc.dataSourceForKeyArray({"Mouse", "X"}), nullptr);
  EXPECT_NE(dsc.dataSourceForKeyArray({"Mouse", "Y"}), nullptr);
  EXPECT_EQ(dsc.midiManager(), &midi);
  EXPECT_FALSE(dsc.tickThreadRunning());
}

TEST_F(DataSourceControllerTest, DeletingWhereNothingIsAnswersNoAndStillPosts) {
  NotificationCounter changed(DataSourceNotifications::SourcesChanged);
  // A null source asks for deletion. With a path that leads nowhere the answer is false, yet the
  // change is posted; the empty path below is turned away before any post, so the count stays at
  // 1.
  EXPECT_FALSE(dsc.setDataSource(nullptr, {kZaph, "nothing"}));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_FALSE(dsc.setDataSource(nullptr, {}));
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(DataSourceControllerTest, ReplacingTellsTheOldSubscribersAndKeepsTheName) {
  const auto old = leafAt({kZaph, "leaf"});
  const auto target = subscribed({kZaph, "leaf"});
  const auto replacement = DSFloatFrequent::createWithName("other");
  ASSERT_TRUE(dsc.setDataSource(replacement, {kZaph, "leaf"}));

  EXPECT_EQ(target->count("deleted"), 1);
  EXPECT_EQ(old->sourceType(), DSType::Deleted);
  EXPECT_EQ(dsc.dataSourceForKeyArray({kZaph, "leaf"}), replacement);
  // Placement renames a node to the last part of its path, so the one created as "other" is now
  // "leaf".
  EXPECT_EQ(replacement->sourceName(), "leaf");
  EXPECT_EQ(replacement->fetchCallCount(), 0u);  // subscriptions are not carried over

  ASSERT_TRUE(dsc.setDataSource(nullptr, {kZaph, "leaf"}));
  EXPECT_EQ(dsc.dataSourceForKeyArray({kZaph, "leaf"}), nullptr);
  EXPECT_EQ(replacement->sourceType(), DSType::Deleted);
}

TEST_F(DataSourceControllerTest, APathWithoutAParentHolderIsRefusedAndNoRootIsReplaced) {
  LogCapture captured;
  const auto midiRoot = dsc.dataSourceForKeyArray({"MIDI"});
  const auto target = std::make_shared<RecordingTarget>();
  // Subscribes on the node itself, so that a deletion of the MIDI root would show up in the
  // target's events.
  ASSERT_TRUE(midiRoot->addThisFetchCall(callTo(target)));
  leafAt({kZaph, "leaf"});

  // The new node bears the name of a root on purpose. If a missing parent were treated as "no
  // parent", this call would replace the real MIDI root and delete it under its subscribers.
  EXPECT_FALSE(
      dsc.setDataSource(DataSourceHolder::createWithName("MIDI"), {kZaph, "missing", "MIDI"}));
  // Here the parent exists but is a leaf, which cannot hold children, so the answer is the same as
  // for a missing one.
  EXPECT_FALSE(dsc.setDataSource(DSFloatFrequent::createWithName("x"), {kZaph, "leaf", "x"}));
  EXPECT_TRUE(captured.contains("\t\terr: couldn't find holder DS for ZAPH/missing/MIDI"));
  EXPECT_EQ(dsc.dataSourceForKeyArray({"MIDI"}), midiRoot);
  EXPECT_EQ(midiRoot->sourceType(), DSType::InputHolder);
  EXPECT_TRUE(target->events().isEmpty());
  EXPECT_EQ(dsc.dataSourceForKeyArray({"x"}), nullptr);

  // A one-name path still sets a root.
  const auto root = DataSourceHolder::createWithName("Extra");
  EXPECT_TRUE(dsc.setDataSource(root, {"Extra"}));
  EXPECT_EQ(dsc.dataSourceForKeyArray({"Extra"}), root);
}

TEST_F(DataSourceControllerTest, AMoveKeepsTheObjectAndItsSubscriptions) {
  holderAt({kZaph, "a"});
  holderAt({kZaph, "b"});
  const auto leaf = leafAt<DSFloatInfrequent>({kZaph, "a", "leaf"});
  const auto target = subscribed({kZaph, "a", "leaf"});
  // Drops the placements logged while the tree was built, so the entries checked below can only
  // come from the move.
  log.clear();

  ASSERT_TRUE(dsc.changeNameFrom({kZaph, "a", "leaf"}, {kZaph, "b", "moved"}));
  EXPECT_EQ(dsc.dataSourceForKeyArray({kZaph, "b", "moved"}), leaf);
  EXPECT_EQ(dsc.dataSourceForKeyArray({kZaph, "a", "leaf"}), nullptr);
  // The whole event list is compared: the subscriber hears of its new path once and gets no
  // deletion, which a move done as delete and insert would cause.
  EXPECT_EQ(target->events(), QStringList{"name ZAPH|b|moved"});
  EXPECT_TRUE(log.entries().contains("sliders placed ZAPH|b|moved"));
  EXPECT_TRUE(log.entries().contains("buttons placed ZAPH|b|moved"));

  // The infrequent leaf delivers without a tick, so the value must arrive at once through the
  // subscription made at the old path.
  leaf->setValue(0.5f);
  EXPECT_EQ(target->values().back(), 0.5f);
}

TEST_F(DataSourceControllerTest, AMovedHolderAnnouncesEveryNewPath) {
  holderAt({kZaph, "a"});
  holderAt({kZaph, "a", "inner"});
  const auto leaf = leafAt({kZaph, "a", "inner", "leaf"});
  log.clear();
  // The target path has one name, so the holder becomes a root. The leaf rises from depth 4 (ZAPH,
  // a, inner, leaf) to depth 3.
  ASSERT_TRUE(dsc.changeNameFrom({kZaph, "a"}, {"Top"}));
  const QStringList placed = log.entries().filter("sliders placed");
  // Parents come before their children, so a listener that handles a path has already heard of the
  // holder above it.
  EXPECT_EQ(placed, (QStringList{"sliders placed Top", "sliders placed Top|inner",
                                 "sliders placed Top|inner|leaf"}));
  EXPECT_EQ(leaf->depth(), 3);
  EXPECT_EQ(leaf->pathArray(), (KeyPath{"Top", "inner", "leaf"}));
}

TEST_F(DataSourceControllerTest, AMoveOntoAnOccupiedPathDeletesWhatWasThere) {
  const auto moving = leafAt({kZaph, "moving"});
  const auto occupant = leafAt({kZaph, "occupied"});
  const auto occupantTarget = subscribed({kZaph, "occupied"});
  ASSERT_TRUE(dsc.changeNameFrom({kZaph, "moving"}, {kZaph, "occupied"}));
  EXPECT_EQ(occupantTarget->count("deleted"), 1);
  EXPECT_EQ(occupant->sourceType(), DSType::Deleted);
  EXPECT_EQ(dsc.dataSourceForKeyArray({kZaph, "occupied"}), moving);

  // Moving a node onto its own path leaves it alone.
  const auto movingTarget = subscribed({kZaph, "occupied"});
  // The node found at the target path is the moving node itself, so the rule that deletes the
  // occupant must not apply here.
  ASSERT_TRUE(dsc.changeNameFrom({kZaph, "occupied"}, {kZaph, "occupied"}));
  EXPECT_EQ(movingTarget->count("deleted"), 0);
  EXPECT_EQ(dsc.dataSourceForKeyArray({kZaph, "occupied"}), moving);
}

TEST_F(DataSourceControllerTest, MovesThatCannotBeDoneChangeNothing) {
  LogCapture captured;
  const auto branch = holderAt({kZaph, "branch"});
  holderAt({kZaph, "branch", "inner"});
  leafAt({kZaph, "leaf"});
  NotificationCounter changed(DataSourceNotifications::SourcesChanged);

  // Each row is a move that must be refused, with the text expected in the log. The last row would
  // hang the branch below its own child and cut both off from the roots.
  struct BadMove {
    KeyPath from, to;
    const char* message;
  };
  const std::vector<BadMove> moves = {
      {{kZaph, "none"}, {kZaph, "x"}, "couldn't find DS at original path while changing name"},
      {{kZaph, "leaf"}, {kZaph, "none", "x"}, "couldn't find holder DS for new path"},
      {{kZaph, "leaf"}, {kZaph, "leaf", "x"}, "couldn't find holder DS for new path"},
      {{kZaph, "branch"}, {kZaph, "branch", "inner", "x"}, "can't move a DS into itself"},
  };
  for (const auto& move : moves) {
    EXPECT_FALSE(dsc.changeNameFrom(move.from, move.to)) << move.message;
    EXPECT_TRUE(captured.contains(move.message)) << move.message;
  }
  EXPECT_FALSE(dsc.changeNameFrom({}, {kZaph}));
  // Each of the four refused moves still posts a change, while the call with an empty original
  // path posts none, so the count equals the number of rows.
  EXPECT_EQ(changed.count(), static_cast<int>(moves.size()));
  EXPECT_EQ(dsc.dataSourceForKeyArray({kZaph, "branch"}), branch);
  EXPECT_EQ(branch->pathArray(), (KeyPath{kZaph, "branch"}));
}

// A node whose holder is being deleted is not moved into the live tree:
// the move answers false and nothing appears at the new path. Racing the
// deletion from another thread, either the move wins (the node lives on at
// its new path) or the deletion does (the move is refused).
TEST_F(DataSourceControllerTest, ANodeWhoseHolderIsBeingDeletedIsNotMoved) {
  const auto dying = holderAt({kZaph, "dying"});
  const auto orphan = leafAt({kZaph, "dying", "leaf"});
  dying->prepareToBeDeleted();  // mid-deletion: still in the tree
  EXPECT_FALSE(dsc.changeNameFrom({kZaph, "dying", "leaf"}, {kZaph, "saved"}));
  EXPECT_EQ(dsc.dataSourceForKeyArray({kZaph, "saved"}), nullptr);
  // Only the holder was prepared for deletion, but the mark reaches its children as well, which is
  // how the move can tell that the leaf is going.
  EXPECT_TRUE(orphan->isDeleted());

  // One race shows only one interleaving, so many rounds give both outcomes a chance to occur.
  for (int round = 0; round < 400; ++round) {
    holderAt({kZaph, "old"});
    const auto leaf = leafAt({kZaph, "old", "leaf"});
    // A starting gate: each thread counts itself in and spins until both have arrived, so the move
    // and the deletion begin as close together as possible.
    std::atomic<int> ready{0};
    auto together = [&] {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
    };
    // Needs no atomic, because only the mover writes it and it is read after the join.
    bool moved = false;
    std::thread mover([&] {
      together();
      moved = dsc.changeNameFrom({kZaph, "old", "leaf"}, {kZaph, "moved"});
    });
    std::thread deleter([&] {
      together();
      dsc.setDataSource(nullptr, {kZaph, "old"});
    });
    mover.join();
    deleter.join();
    const auto atNewPath = dsc.dataSourceForKeyArray({kZaph, "moved"});
    // The leaf must agree with the answer in both cases: in the tree and alive, or absent and
    // deleted. A node that is reachable but marked deleted would fail here.
    if (moved) {
      ASSERT_EQ(atNewPath, leaf) << "round " << round;
      ASSERT_FALSE(leaf->isDeleted()) << "round " << round;
    } else {
      ASSERT_EQ(atNewPath, nullptr) << "round " << round;
      ASSERT_TRUE(leaf->isDeleted()) << "round " << round;
    }
    // Frees the new path for the next round. The old holder is gone whichever side won, and if the
    // move lost there is nothing here to delete.
    dsc.setDataSource(nullptr, {kZaph, "moved"});
  }
}

// Pairs a path with what subscribeObject should answer and whether a node should exist at that
// path afterwards.
struct SubscribeCase {
  const char* name;
  KeyPath path;
  bool subscribed;
  bool created;
};
// GoogleTest finds this overload by the argument's type and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const SubscribeCase& c, std::ostream* os) { *os << c.name; }

class Subscribing : public DataSourceControllerTest,
                    public testing::WithParamInterface<SubscribeCase> {};

// Nothing is placed beforehand, so a node found at the path was made by the subscription itself.
// Cases without a node end at the early return.
TEST_P(Subscribing, CreatesInputNodesOnlyUnderTheInputRoots) {
  const SubscribeCase& c = GetParam();
  const auto target = std::make_shared<RecordingTarget>();
  EXPECT_EQ(dsc.subscribeObject(target, &RecordingTarget::received, c.path), c.subscribed);
  const auto node = dsc.dataSourceForKeyArray(c.path);
  EXPECT_EQ(node != nullptr, c.created);
  if (!node) return;
  EXPECT_EQ(node->sourceType(), DSType::FloatInfrequent);
  EXPECT_NE(dynamic_cast<DSFloatInfrequent*>(node.get()), nullptr);
  EXPECT_EQ(node->fetchCallCount(), 1u);
  EXPECT_EQ(target->values(), std::vector<float>{0.0f});  // the current value, at once
}

// An OSC address is one key even with slashes in it, since paths are arrays and are not split.
// Creation covers only the last name: MIDI/missing/x is refused because its parent does not exist,
// and no holder is made up for it. The case names become part of the test names, so they must be
// unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Paths, Subscribing,
    testing::Values(SubscribeCase{"MIDI", {"MIDI", "ctrl [7] ch. 1"}, true, true},
                    SubscribeCase{"Key", {"Key", "a"}, true, true},
                    SubscribeCase{"OSCAddressWithSlashes", {"OSC", "/fader/1"}, true, true},
                    SubscribeCase{"ElsewhereMissing", {"ZAPH", "missing"}, false, false},
                    SubscribeCase{"InputPathWithoutParent", {"MIDI", "missing", "x"}, false, false},
                    SubscribeCase{"Empty", {}, false, false}),
    [](const testing::TestParamInfo<SubscribeCase>& info) { return std::string(info.param.name); });

TEST_F(DataSourceControllerTest, SubscribingDeliversTheCurrentValueUnlessThePlainType) {
  const auto plain = DSFloatInfrequent::createWithName("p", DSType::Plain);
  ASSERT_TRUE(dsc.setDataSource(plain, {kZaph, "p"}));
  const auto leaf = leafAt<DSFloatInfrequent>({kZaph, "leaf"});
  leaf->setValue(0.75f);
  // The plain node hands nothing over at subscription, while the other passes on the 0.75 it
  // already had.
  EXPECT_TRUE(subscribed({kZaph, "p"})->values().empty());
  EXPECT_EQ(subscribed({kZaph, "leaf"})->values(), std::vector<float>{0.75f});
}

// Unsubscribing takes every subscription of the target to the node.
TEST_F(DataSourceControllerTest, UnsubscribingStopsDeliveries) {
  const auto leaf = leafAt<DSFloatInfrequent>({kZaph, "leaf"});
  const auto target = subscribed({kZaph, "leaf"});
  // A second subscription of the same target is not merged with the first: the node then holds two
  // calls, and each delivered the current value when it was made.
  ASSERT_TRUE(dsc.subscribeObject(target, &RecordingTarget::received, {kZaph, "leaf"}));
  ASSERT_EQ(leaf->fetchCallCount(), 2u);
  dsc.unsubscribeObject(target.get(), {kZaph, "leaf"});
  EXPECT_EQ(leaf->fetchCallCount(), 0u);
  // Unsubscribing at a path without a node must be harmless.
  dsc.unsubscribeObject(target.get(), {kZaph, "nothing"});
  leaf->setValue(1.0f);
  EXPECT_EQ(target->values().size(), 2u);  // only those at subscription
}

TEST_F(DataSourceControllerTest, InputNodesAreCreatedOnceWhenManyThreadsAskAtOnce) {
  // Sized up front so that each thread writes only its own slot, which needs no lock; the slots
  // are read after the joins.
  std::vector<std::shared_ptr<DataSource>> found(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < found.size(); ++i)
    threads.emplace_back([&, i] { found[i] = dsc.inputSourceForKeyArray({"OSC", "/race"}); });
  for (auto& t : threads) t.join();
  // Had two threads each created a node, some would hold one that is not in the tree and would
  // never hear its values.
  for (const auto& node : found) EXPECT_EQ(node, found.front());
  EXPECT_EQ(found.front()->sourceType(), DSType::FloatInfrequent);
  // Outside the input roots a missing node is answered with null instead of being created.
  EXPECT_EQ(dsc.inputSourceForKeyArray({"ZAPH", "x"}), nullptr);
}

TEST_F(DataSourceControllerTest, OneTickRunsTreeExternalSynchSlidersThenMIDI) {
  const auto leaf = leafAt({kZaph, "leaf"});
  const auto target = subscribed({kZaph, "leaf"});
  dsc.addToExternalSynchArray(std::make_shared<FakeExternalSynch>(&log, "first"));
  dsc.addToExternalSynchArray(std::make_shared<FakeExternalSynch>(&log, "second"));
  leaf->setValue(0.5f);
  log.clear();
  // The counter is static and runs on across tests, so the check is relative to its present value
  // and allows for the wrap from 59999 to 0.
  const int32_t before = DataSourceController::DSCTime();
  dsc.threadProc();
  // The full log is compared, so an extra call or a swapped step fails too. Values reach
  // subscribers first, the external objects follow in the order they were added, and MIDI comes
  // last.
  EXPECT_EQ(log.entries(),
            (QStringList{"target", "first tick", "second tick", "sliders evaluate", "midi bang"}));
  EXPECT_EQ(DataSourceController::DSCTime(), before == 59999 ? 0 : before + 1);
}

// The externally synchronised objects of one tick share one reading of the
// clock; outside their pass, or without a clock, there is none.
TEST_F(DataSourceControllerTest, TheExternalObjectsOfATickShareOneClockReading) {
  FakeMeasuresClock clock;
  std::vector<double> seen;
  for (const char* name : {"first", "second"}) {
    const auto synch = std::make_shared<FakeExternalSynch>(&log, name);
    synch->onTick = [&] { seen.push_back(dsc.tickClockReading()); };
    dsc.addToExternalSynchArray(synch);
  }
  app.clock = &clock;
  clock.reading = 3.25;
  dsc.threadProc();
  EXPECT_EQ(seen, (std::vector<double>{3.25, 3.25}));
  // Both objects asked for the reading, yet the clock was read once, so they cannot see different
  // times within a tick.
  EXPECT_EQ(clock.readings, 1);
  // NaN stands for "no reading", so callers must test with isnan; comparing it with == is false
  // even against itself.
  EXPECT_TRUE(std::isnan(dsc.tickClockReading()));
  app.clock = nullptr;
  seen.clear();
  dsc.threadProc();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(std::isnan(seen[0]) && std::isnan(seen[1]));
}

// The loop starts wherever earlier tests left the shared counter, so it takes at most 59999 ticks.
// The counter holds 60000 values, 0 to 59999, and DataSource reports the same one.
TEST_F(DataSourceControllerTest, TheCounterRunsToItsLastValueThenWraps) {
  while (DataSourceController::DSCTime() != 59999) dsc.threadProc();
  dsc.threadProc();
  EXPECT_EQ(DataSourceController::DSCTime(), 0);
  EXPECT_EQ(DataSource::DSCTime(), 0);
}

TEST_F(DataSourceControllerTest, AnObjectAddedTwiceTicksOnce) {
  const auto synch = std::make_shared<FakeExternalSynch>(&log, "synch");
  dsc.addToExternalSynchArray(synch);
  dsc.addToExternalSynchArray(synch);
  // Null is ignored, so the tick has no empty entry to call.
  dsc.addToExternalSynchArray(nullptr);
  log.clear();
  dsc.threadProc();
  EXPECT_EQ(log.entries().count("synch tick"), 1);
  dsc.removeFromExternalSynchArray(synch.get());
  log.clear();
  dsc.threadProc();
  EXPECT_EQ(log.entries().count("synch tick"), 0);
}

// A removal returns only once a tick under way is done with the object, so
// its owner may go then; a tick that a removal overtakes still runs the rest.
TEST_F(DataSourceControllerTest, ARemovalWaitsOutTheObjectsTickUnderWay) {
  const auto synch = std::make_shared<FakeExternalSynch>(&log, "synch");
  const auto after = std::make_shared<FakeExternalSynch>(&log, "after");
  // The ticking thread sets inTick on entry and tickDone just before it leaves; the test holds it
  // in between until release is set.
  std::atomic<bool> inTick{false}, release{false}, tickDone{false};
  synch->onTick = [&] {
    inTick = true;
    while (!release) std::this_thread::yield();
    tickDone = true;
  };
  dsc.addToExternalSynchArray(synch);
  dsc.addToExternalSynchArray(after);
  log.clear();
  std::thread ticking([&] { dsc.threadProc(); });
  while (!inTick) std::this_thread::yield();
  std::atomic<bool> removed{false};
  std::thread removing([&] {
    dsc.removeFromExternalSynchArray(synch.get());
    removed = true;
  });
  // Gives a removal that failed to wait time to return and set the flag. A slow machine can only
  // hide such an error, not make a correct removal fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(removed);
  release = true;
  removing.join();
  // Checked after the removal has returned but before the ticking thread is joined, so it shows
  // that the removal itself waited.
  EXPECT_TRUE(tickDone);
  ticking.join();
  // The array changed while the pass was under way, and the object behind the removed one still
  // had its turn.
  EXPECT_TRUE(log.entries().contains("after tick"));
  log.clear();
  dsc.threadProc();
  EXPECT_EQ(log.entries().filter(" tick"), (QStringList{"after tick"}));
}

// An object may leave, or let another in, from its own tick: that tick
// runs through the array it began with, and the next one sees the change.
TEST_F(DataSourceControllerTest, AnObjectChangesTheArrayFromItsOwnTick) {
  const auto leaving = std::make_shared<FakeExternalSynch>(&log, "leaving");
  const auto staying = std::make_shared<FakeExternalSynch>(&log, "staying");
  const auto joining = std::make_shared<FakeExternalSynch>(&log, "joining");
  leaving->onTick = [&] {
    // A removal made from inside the tick must not wait for that tick to end, because it would be
    // waiting for itself.
    dsc.removeFromExternalSynchArray(leaving.get());
    dsc.addToExternalSynchArray(joining);
  };
  dsc.addToExternalSynchArray(leaving);
  dsc.addToExternalSynchArray(staying);
  log.clear();
  dsc.threadProc();
  // The joining object is missing from the first tick and "staying" is not skipped, so the running
  // pass is unaffected by either change.
  EXPECT_EQ(log.entries().filter(" tick"), (QStringList{"leaving tick", "staying tick"}));
  log.clear();
  dsc.threadProc();
  EXPECT_EQ(log.entries().filter(" tick"), (QStringList{"staying tick", "joining tick"}));
}

// A change from an object's own tick goes through while another thread
// waits for that very tick to end.
TEST_F(DataSourceControllerTest, AnObjectLeavesFromItsTickWhileAnotherThreadWaitsForTheTick) {
  const auto other = std::make_shared<FakeExternalSynch>(&log, "other");
  const auto leaving = std::make_shared<FakeExternalSynch>(&log, "leaving");
  std::atomic<bool> inTick{false}, removing{false};
  leaving->onTick = [&] {
    // By now "other" has had its turn, but the tick that includes it is still running, so removing
    // it from the test's thread has to wait.
    inTick = true;
    while (!removing) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the other removal waits now
    // If this call queued behind the waiting removal, that one would wait for the tick and the
    // tick for it, and neither would end.
    dsc.removeFromExternalSynchArray(leaving.get());
  };
  dsc.addToExternalSynchArray(other);
  dsc.addToExternalSynchArray(leaving);
  std::thread ticking([&] { dsc.threadProc(); });
  while (!inTick) std::this_thread::yield();
  removing = true;
  dsc.removeFromExternalSynchArray(other.get());
  ticking.join();
  log.clear();
  dsc.threadProc();
  // Both removals took effect, so neither overwrote the other's change to the array.
  EXPECT_TRUE(log.entries().filter(" tick").isEmpty());
}

TEST_F(DataSourceControllerTest, AnExceptionSkipsTheRestOfTheTickAndIsLogged) {
  LogCapture captured;
  const auto synch = std::make_shared<FakeExternalSynch>(&log, "synch");
  // Thrown from the external pass, so the sliders and MIDI steps behind it are the ones that must
  // be missing.
  synch->onTick = [] { throw std::runtime_error("boom"); };
  dsc.addToExternalSynchArray(synch);
  log.clear();
  const int32_t before = DataSourceController::DSCTime();
  dsc.threadProc();
  EXPECT_TRUE(captured.contains("\t\tcaught exception in DSC: boom"));
  EXPECT_FALSE(log.entries().contains("sliders evaluate"));
  // The counter moves on even when the tick fails. Only a difference is asked for, since the next
  // value may be the wrapped 0.
  EXPECT_NE(DataSourceController::DSCTime(), before);
  synch->onTick = nullptr;
  log.clear();
  dsc.threadProc();
  EXPECT_TRUE(log.entries().contains("midi bang"));
  // The tick that threw let the array go: a removal does not wait for it.
  dsc.removeFromExternalSynchArray(synch.get());
}

TEST_F(DataSourceControllerTest, PlacementIsAnnouncedToManagersAndExternalObjects) {
  dsc.addToExternalSynchArray(std::make_shared<FakeExternalSynch>(&log, "synch"));
  log.clear();
  leafAt({kZaph, "leaf"});
  // Only the first three entries are compared, because placing a node under ZAPH also logs the
  // menu reloads.
  EXPECT_EQ(log.entries().mid(0, 3),
            (QStringList{"sliders placed ZAPH|leaf", "buttons placed ZAPH|leaf",
                         "synch placed ZAPH|leaf"}));
}

// Nodes under ZAPH count as shown and those under MIDI as hidden.
TEST_F(DataSourceControllerTest, MenusReloadOnlyWhenAShownNodeChanges) {
  NotificationCounter reload(DataSourceNotifications::ReloadContextualMenus);
  leafAt({"MIDI", "hidden"});
  dsc.setDataSource(nullptr, {"MIDI", "hidden"});
  EXPECT_EQ(reload.count(), 0);
  log.clear();
  leafAt({kZaph, "shown"});
  EXPECT_EQ(reload.count(), 1);
  EXPECT_EQ(log.entries().filter("reload"), (QStringList{"sliders reload", "buttons reload"}));
  // The move ends in a hidden place but takes a node out of the shown tree, so it reloads;
  // deleting the node from MIDI afterwards does not.
  dsc.changeNameFrom({kZaph, "shown"}, {"MIDI", "now hidden"});
  EXPECT_EQ(reload.count(), 2);
  dsc.setDataSource(nullptr, {"MIDI", "now hidden"});
  EXPECT_EQ(reload.count(), 2);
}

TEST_F(DataSourceControllerTest, HardwareLearnModeNotifiesOnlyChanges) {
  NotificationCounter changed(DataSourceNotifications::HardwareLearnModeChanged);
  // The mode starts as off, so switching it off is no change and posts nothing.
  dsc.hardwareLearn().setHardwareLearnMode(false);
  EXPECT_EQ(changed.count(), 0);
  dsc.hardwareLearn().setHardwareLearnMode(true);
  dsc.hardwareLearn().setHardwareLearnMode(true);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_TRUE(dsc.hardwareLearn().hardwareLearnMode());
  // The log was not cleared, so this also requires that building the fixture logged nothing. The
  // repeated switch adds no second pair of entries.
  EXPECT_EQ(log.entries(), (QStringList{"buttons learn 1", "sliders learn 1"}));
  const Notification note = changed.notes().front();
  EXPECT_EQ(note.object, &dsc);
  EXPECT_EQ(note.userInfo.value("hardwareLearnMode"), QVariant(true));
}

TEST_F(DataSourceControllerTest, AnswersTheFinderAndPassesProgramChanges) {
  struct Client : DataSourceControllerClient {
    DataSourceController* found = nullptr;
    void setDataSourceController(DataSourceController* controller) override { found = controller; }
  } client;
  // The client travels as the object of the notification, and the controller answers by handing
  // itself to it. That happens before post returns, as the next line relies on it.
  NotificationCenter::defaultCenter().post(DataSourceNotifications::ControllerFinder,
                                           static_cast<DataSourceControllerClient*>(&client));
  EXPECT_EQ(client.found, &dsc);
  dsc.inputNaming().programChangeReceived();
  // A program change goes to the sliders alone; an entry from the buttons would fail the
  // comparison.
  EXPECT_EQ(log.entries(), QStringList{"sliders program"});
}

TEST(DataSourceControllerThread, TicksOnItsOwnThreadUntilStopped) {
  // Without the Manual argument the controller starts its tick thread at once, so everything below
  // runs beside live ticks.
  DataSourceController dsc;
  EXPECT_TRUE(dsc.tickThreadRunning());
  const auto leaf = DSFloatFrequent::createWithName("leaf");
  ASSERT_TRUE(dsc.setDataSource(leaf, {"ZAPH", "leaf"}));
  const auto target = std::make_shared<RecordingTarget>();
  ASSERT_TRUE(dsc.subscribeObject(target, &RecordingTarget::received, {"ZAPH", "leaf"}));
  leaf->setValue(0.5f);
  // The first value is the one delivered at subscription; the second, 0.5, has to come from a
  // tick, since a frequent leaf does not deliver inside setValue.
  waitFor([&] { return target->values().size() >= 2; }, 5.0);
  ASSERT_EQ(target->values().size(), 2u);
  // The last delivery came from the controller's thread, so targets must expect calls from a
  // thread other than the one that subscribed them.
  EXPECT_NE(target->threads().back(), std::this_thread::get_id());
  dsc.stopTheThread();
  EXPECT_FALSE(dsc.tickThreadRunning());
  leaf->setValue(0.25f);
  // At 45 ticks a second a period is about 22 ms, so 50 ms would cover two ticks, enough for a
  // thread still running to deliver the 0.25.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(target->values().size(), 2u);
}

}  // namespace
