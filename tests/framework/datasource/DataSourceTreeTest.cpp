/*
 * Checks how data source nodes are built, placed, looked up, ticked, subscribed to and deleted.
 * Most tests put nodes under ZAPH with holderAt and leafAt, attach a target through a
 * DataSourceCall, then set a value or run a tick and compare what arrived. Ticks come only from
 * explicit threadProc and DSCProc calls, so each expected count follows from the calls in the
 * test. The dictionary tests work one level lower: their nodes append their own name when stepped,
 * which makes the order of a walk visible. Tests with threads hand over through atomics and join
 * before reading the results.
 */
#include "framework/datasource/DSColorHolder.h"
#include "framework/datasource/DSFloatFreqNonRepeat.h"
#include "framework/datasource/DSFloatFrequent.h"
#include "framework/datasource/DSFloatInfreqRepeat.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DSPointHolder.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceDictionary.h"
#include "framework/datasource/DataSourceHolder.h"
#include "platform/threading/ReadGate.h"
#include "tests/framework/datasource/DataSourceFakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

// The base class refuses a null name while DSFloatFrequent accepts one. A later null name is
// ignored, and a node that has not been placed reports depth -1.
TEST(DataSourceConstruction, NullNamesAndNullCalls) {
  EXPECT_EQ(DataSource::createWithName(QString()), nullptr);
  const auto unnamed = DSFloatFrequent::createWithName(QString());
  ASSERT_NE(unnamed, nullptr);
  EXPECT_TRUE(unnamed->sourceName().isNull());

  const auto node = DataSource::createWithName(QStringLiteral("kept"));
  node->setSourceName(QString());
  EXPECT_EQ(node->sourceName(), QStringLiteral("kept"));
  EXPECT_EQ(node->depth(), -1);

  const auto target = std::make_shared<RecordingTarget>();
  // A call needs both a target and an action. An empty target, a null action and an empty function
  // each give null instead of a call that would fail on delivery.
  EXPECT_EQ(
      DataSourceCall::createWithTarget(std::weak_ptr<DataSourceTarget>(), [](auto&, auto*) {}),
      nullptr);
  EXPECT_EQ(DataSourceCall::createWithTarget(target, nullptr), nullptr);
  EXPECT_EQ(DataSourceCall::createWithTarget(std::weak_ptr<DataSourceTarget>(target), {}), nullptr);
}

// The node is made by a function, so it is built inside the running test and not while the test
// cases are being registered.
struct DescriptionCase {
  const char* name;
  std::function<std::shared_ptr<DataSource>()> make;
  QString text;
};
// Makes GoogleTest show the case by name; it would otherwise print the struct as raw bytes.
void PrintTo(const DescriptionCase& c, std::ostream* os) { *os << c.name; }

class Descriptions : public testing::TestWithParam<DescriptionCase> {};

// A float keeps the tag of its class even with the type ButtonFloat, while a plain
// DataSourceHolder changes its tag with the type, and the unknown type 42 gives UDSH.
TEST_P(Descriptions, NameTheClassAndType) {
  EXPECT_EQ(GetParam().make()->description(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Descriptions,
    testing::Values(
        DescriptionCase{"Plain", [] { return DataSource::createWithName("n"); }, "<DS: n>"},
        DescriptionCase{"Frequent", [] { return DSFloatFrequent::createWithName("n"); },
                        "<DSFF: n>"},
        DescriptionCase{"NonRepeat", [] { return DSFloatFreqNonRepeat::createWithName("n"); },
                        "<DSFFNR: n>"},
        DescriptionCase{"Infrequent", [] { return DSFloatInfrequent::createWithName("n"); },
                        "<DSFI: n>"},
        DescriptionCase{"ButtonFloat",
                        [] { return DSFloatInfrequent::createWithName("n", DSType::ButtonFloat); },
                        "<DSFI: n>"},
        DescriptionCase{"InfreqRepeat", [] { return DSFloatInfreqRepeat::createWithName("n"); },
                        "<DSFIR: n>"},
        DescriptionCase{"Holder", [] { return DataSourceHolder::createWithName("n"); }, "<DSH: n>"},
        DescriptionCase{"InputHolder",
                        [] { return DataSourceHolder::createWithName("n", DSType::InputHolder); },
                        "<DSIH: n>"},
        DescriptionCase{
            "UntickedHolder",
            [] { return DataSourceHolder::createWithName("n", DSType::UntickedHolder); },
            "<DSIVH: n>"},
        DescriptionCase{"ColorHolder", [] { return DSColorHolder::createWithName("n"); },
                        "<DSCH: n>"},
        DescriptionCase{"PointHolder", [] { return DSPointHolder::createWithName("n"); },
                        "<DSPH: n>"},
        DescriptionCase{"OtherHolder", [] { return DataSourceHolder::createWithName("n", 42); },
                        "<UDSH: n>"}),
    [](const testing::TestParamInfo<DescriptionCase>& info) {
      // Becomes the end of the test name, so the case names must be unique and made of letters and
      // digits.
      return std::string(info.param.name);
    });

class DataSourceTree : public testing::Test {
 protected:
  DataSourceController dsc{DataSourceController::TickThread::Manual};

  // Uses EXPECT because ASSERT needs a function that returns void. On a failure the holder is
  // still returned, though not placed.
  std::shared_ptr<DataSourceHolder> holderAt(const KeyPath& path) {
    const auto holder = DataSourceHolder::createWithName(path.last());
    EXPECT_TRUE(dsc.setDataSource(holder, path));
    return holder;
  }
  // The default class delivers on the next tick. Tests that expect a delivery within setValue ask
  // for DSFloatInfreqRepeat or DSFloatInfrequent instead.
  template <class T = DSFloatFrequent>
  std::shared_ptr<T> leafAt(const KeyPath& path) {
    const auto leaf = T::createWithName(path.last());
    EXPECT_TRUE(dsc.setDataSource(leaf, path));
    return leaf;
  }
};

TEST_F(DataSourceTree, LookupsStopAtLeavesAndMissingNames) {
  const auto branch = holderAt({kZaph, "branch"});
  const auto deep = leafAt({kZaph, "branch", "deep"});
  const auto leaf = leafAt({kZaph, "leaf"});

  struct Lookup {
    KeyPath path;
    std::shared_ptr<DataSource> expected;
  };
  // An empty path finds nothing, and a path that goes on below a leaf gives null rather than the
  // leaf itself.
  const std::vector<Lookup> lookups = {
      {{}, nullptr},
      {{kZaph}, dsc.dataSourceForKeyArray({kZaph})},
      {{kZaph, "branch"}, branch},
      {{kZaph, "branch", "deep"}, deep},
      {{kZaph, "leaf"}, leaf},
      {{kZaph, "leaf", "below"}, nullptr},
      {{kZaph, "missing", "deep"}, nullptr},
      {{"nowhere"}, nullptr},
  };
  for (const auto& lookup : lookups)
    EXPECT_EQ(dsc.dataSourceForKeyArray(lookup.path), lookup.expected)
        << lookup.path.join('/').toStdString();
  // The ZAPH row above compares a lookup with itself and would pass with null on both sides, so
  // the root is checked here separately.
  EXPECT_NE(dsc.dataSourceForKeyArray({kZaph}), nullptr);

  KeyPath consumed{kZaph, "branch", "deep"};
  // This lookup works on the caller's own path and uses it up: all three names are gone once the
  // node is found.
  EXPECT_EQ(dsc.dataSourceForValidMutableKeyArray(consumed), deep);
  EXPECT_TRUE(consumed.isEmpty());
  KeyPath relative{"deep"};
  // A holder resolves names from its own level, so the path starts below the branch.
  EXPECT_EQ(branch->dataSourceForKeyArray(relative), deep);
}

// The tick steps a level's children in name order and follows every change
// of the level at once: a node taken out is stepped no more, one put in is
// stepped from the next tick.
TEST(DataSourceDictionaryTick, StepsChildrenInNameOrderThroughEveryChange) {
  struct Order : DataSourceTarget {
    QStringList names;
  };
  const auto order = std::make_shared<Order>();
  // Builds a node with a set call that adds the node's name to the list each time it is stepped.
  // The cast holds because Order is the only target passed in.
  const auto node = [&order](const char* name) {
    return DataSource::createWithName(
        QString::fromLatin1(name), DSType::Plain, order,
        [](DataSourceTarget& target, DataSource* source) {
          static_cast<Order&>(target).names.append(source->sourceName());
        });
  };
  DataSourceDictionary level;
  const auto tick = [&] {
    order->names.clear();
    level.DSCProcAll();
    return order->names.join(' ');
  };
  // Kept in a variable because takeOutForMove below needs the node as well as its key.
  const auto b = node("b");
  EXPECT_TRUE(level.setObject(b, QStringLiteral("b")).inserted);
  EXPECT_TRUE(level.setObject(node("c"), QStringLiteral("c")).inserted);
  bool inserted = false;
  level.setObjectIfAbsent(node("a"), QStringLiteral("a"), &inserted);
  EXPECT_TRUE(inserted);
  EXPECT_EQ(tick(), QStringLiteral("a b c"));

  // The key a is taken, so x is not stored and the next tick still shows a.
  level.setObjectIfAbsent(node("x"), QStringLiteral("a"), &inserted);
  EXPECT_FALSE(inserted);
  EXPECT_EQ(tick(), QStringLiteral("a b c"));
  // Stored under the key c, the new node replaces the old one. The dictionary does not rename it,
  // so the walk reports z.
  EXPECT_TRUE(level.setObject(node("z"), QStringLiteral("c")).inserted);
  EXPECT_EQ(tick(), QStringLiteral("a b z"));
  EXPECT_NE(level.removeObjectForKey(QStringLiteral("a")), nullptr);
  EXPECT_EQ(tick(), QStringLiteral("b z"));
  // Once taken out for a move, the node is no longer stepped here, although the test still holds
  // it.
  EXPECT_TRUE(level.takeOutForMove(QStringLiteral("b"), b.get()));
  EXPECT_EQ(tick(), QStringLiteral("z"));
  // Passes the node along with the key, which is still c even though the node is called z.
  EXPECT_TRUE(level.removeObjectForKey(QStringLiteral("c"), level.objectForKey("c").get()));
  EXPECT_EQ(tick(), QString());
}

// A level filled in bulk with no tick between the writes is stepped in name
// order on the next tick, and a node taken out and freed between two ticks
// is never stepped.
TEST(DataSourceDictionaryTick, BulkChangesBetweenTicksShowOnTheNextTick) {
  struct Order : DataSourceTarget {
    QStringList names;
  };
  const auto order = std::make_shared<Order>();
  const auto node = [&order](const QString& name) {
    return DataSource::createWithName(
        name, DSType::Plain, order, [](DataSourceTarget& target, DataSource* source) {
          static_cast<Order&>(target).names.append(source->sourceName());
        });
  };
  // Zero padding makes text order equal number order: n007 comes before n010, whereas n7 would
  // come after n10.
  const auto key = [](int i) { return QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0')); };
  const auto keys = [&key](int from, int to, int step) {
    QStringList list;
    for (int i = from; i < to; i += step) list << key(i);
    return list;
  };
  DataSourceDictionary level;
  const auto tick = [&] {
    order->names.clear();
    level.DSCProcAll();
    return order->names;
  };
  // Filled from the highest key down, so a result in name order cannot be the order of insertion.
  for (int i = 299; i >= 0; --i) level.setObject(node(key(i)), key(i));
  EXPECT_EQ(tick(), keys(0, 300, 1));

  for (int i = 1; i < 300; i += 2) EXPECT_NE(level.removeObjectForKey(key(i)), nullptr);
  // Adds n300 to n308 after the odd keys are gone, which leaves the 155 even keys from n000 to
  // n308.
  for (int i = 300; i < 310; i += 2) level.setObject(node(key(i)), key(i));
  EXPECT_EQ(tick(), keys(0, 310, 2)) << "the removed nodes are freed before this tick";

  // Takes a node out and puts a new one under the same key with no tick in between. The key must
  // show once, neither missing nor doubled.
  level.removeObjectForKey(key(0));
  level.setObject(node(key(0)), key(0));
  EXPECT_EQ(tick(), keys(0, 310, 2));
}

// Ticks on several threads walk a level while another thread changes it:
// each walk steps every node at most once, in name order, and a walk that
// starts after a write sees it.
TEST(DataSourceDictionaryTick, WalksOnSeveralThreadsFollowAConcurrentWriter) {
  // Each walking thread points this at a list of its own, kept on its stack.
  static thread_local QStringList* stepped = nullptr;
  // The target does nothing itself but has to stay alive, because a call whose target is gone is
  // skipped and the nodes would record no steps.
  const auto target = std::make_shared<DataSourceTarget>();
  const auto node = [&target](const QString& name) {
    return DataSource::createWithName(
        name, DSType::Plain, target,
        [](DataSourceTarget&, DataSource* source) { stepped->append(source->sourceName()); });
  };
  DataSourceDictionary level;
  std::atomic<bool> stop{false};
  std::atomic<int> faults{0};
  const auto walk = [&] {
    QStringList mine;
    stepped = &mine;
    while (!stop.load()) {
      mine.clear();
      level.DSCProcAll();
      // Strictly ascending names rule out a wrong order and a node stepped twice in the same
      // check.
      for (qsizetype i = 1; i < mine.size(); ++i)
        if (!(mine[i - 1] < mine[i])) ++faults;
    }
    // Cleared before the list goes out of scope, so the pointer is not left dangling.
    stepped = nullptr;
  };
  std::thread first(walk), second(walk);
  QStringList mine;
  stepped = &mine;
  for (int round = 0; round < 200; ++round) {
    // 37 names and a removal in every third round have no common factor, so a name is set in some
    // rounds and removed in others: k02 is removed in round 2, set in 39 and 76, and removed again
    // in 113.
    const QString name = QStringLiteral("k%1").arg(round % 37, 2, 10, QLatin1Char('0'));
    if (round % 3 == 2)
      level.removeObjectForKey(name);
    else
      level.setObject(node(name), name);
    mine.clear();
    level.DSCProcAll();
    // The writer walks the level right after its own write, so a name it has just set has to be in
    // that walk. Removal rounds are exempt.
    if (!mine.contains(name) && round % 3 != 2) ++faults;
  }
  stepped = nullptr;
  // The walkers loop until this is set, so it has to come before the joins. The fault count is
  // read only after both have ended.
  stop = true;
  first.join();
  second.join();
  EXPECT_EQ(faults.load(), 0);
}

// A step may take a node out of the level being walked (the walk reads
// the array published before): the node taken out lives until no walk can
// still step it, and the walk goes on through the array it started with.
TEST(DataSourceDictionaryTick, ANodeTakenOutDuringAWalkLivesUntilTheWalkEnds) {
  // The hook runs in the middle of a walk, after a has been recorded and before the walk goes on
  // to b.
  struct Steps : DataSourceTarget {
    QStringList names;
    std::function<void()> onA;
  };
  const auto steps = std::make_shared<Steps>();
  const auto node = [&steps](const char* name) {
    return DataSource::createWithName(QString::fromLatin1(name), DSType::Plain, steps,
                                      [](DataSourceTarget& target, DataSource* source) {
                                        auto& s = static_cast<Steps&>(target);
                                        s.names.append(source->sourceName());
                                        if (source->sourceName() == "a" && s.onA) s.onA();
                                      });
  };
  DataSourceDictionary level;
  level.setObject(node("a"), QStringLiteral("a"));
  // A weak pointer, so the test does not keep b alive itself and can see when it is really freed.
  std::weak_ptr<DataSource> b = level.setObject(node("b"), QStringLiteral("b")).inserted
                                    ? level.objectForKey(QStringLiteral("b"))
                                    : nullptr;
  bool aliveAfterRemoval = false;
  steps->onA = [&] {
    // The returned pointer is dropped at the end of this statement. From then on only the
    // protection of the running walk keeps b alive.
    EXPECT_NE(level.removeObjectForKey(QStringLiteral("b")), nullptr);
    // Asks for reclamation while the walk is still running, which must leave b alone.
    ReadGate::collect();
    aliveAfterRemoval = !b.expired();
  };
  level.DSCProcAll();
  EXPECT_TRUE(aliveAfterRemoval) << "freed while the walk could still step it";
  // The walk still reaches b although it was removed during the step of a.
  EXPECT_EQ(steps->names.join(' '), QStringLiteral("a b"));

  // Without this the next walk would try to remove b a second time and fail the check inside the
  // hook.
  steps->onA = nullptr;
  // No walk is running now, so the same request frees the node.
  ReadGate::collect();
  EXPECT_TRUE(b.expired());
  steps->names.clear();
  level.DSCProcAll();
  EXPECT_EQ(steps->names.join(' '), QStringLiteral("a"));
}

// An input that delivers at once and has no set call is left out of the
// walk; its clock fields still read as if every walk of its level stepped
// it. A twin with a set call that does nothing is stepped, and must read the
// same throughout.
TEST_F(DataSourceTree, AQuietInputKeepsTheClockOfAStepsNodeItIsNotGiven) {
  struct Kind {
    const char* name;
    // Returns the common base, so the three kinds go through the same steps.
    std::function<std::shared_ptr<DSFloatFrequent>(const QString&)> make;
  };
  const Kind kinds[] = {
      {"Infrequent", [](const QString& n) { return DSFloatInfrequent::createWithName(n); }},
      {"InfreqRepeat", [](const QString& n) { return DSFloatInfreqRepeat::createWithName(n); }},
      {"FreqNonRepeat", [](const QString& n) { return DSFloatFreqNonRepeat::createWithName(n); }},
  };
  const auto idle = std::make_shared<DataSourceTarget>();
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const auto holder = holderAt({kZaph, kind.name});
    const auto quiet = kind.make(QStringLiteral("quiet"));
    const auto stepped = kind.make(QStringLiteral("stepped"));
    // The call does nothing, but having one is what gets this twin stepped.
    stepped->setSetCall(DataSourceCall::createWithTarget(idle, [](auto&, auto*) {}));
    ASSERT_TRUE(dsc.setDataSource(quiet, {kZaph, kind.name, "quiet"}));
    ASSERT_TRUE(dsc.setDataSource(stepped, {kZaph, kind.name, "stepped"}));
    float value = 0.0f;
    // Each entry is applied to both twins alike. The lambdas read value by reference, and it grows
    // by 10 after each entry: the second sets 11, the third 22 and then 23.
    const std::pair<const char*, std::function<void(DSFloatFrequent&)>> steps[] = {
        {"ticks", [&](DSFloatFrequent&) {}},
        {"a set", [&](DSFloatFrequent& n) { n.setValue(value + 1.0f); }},
        {"two sets",
         [&](DSFloatFrequent& n) { n.setValue(value + 2.0f), n.setValue(value + 3.0f); }},
        {"a time set by hand", [&](DSFloatFrequent& n) { n.setLastUpdateTime(12); }},
        {"a step of its own", [&](DSFloatFrequent& n) { n.DSCProc(); }},
    };
    const auto same = [&](const char* when) {
      EXPECT_EQ(quiet->lastUpdateTime(), stepped->lastUpdateTime()) << when;
      EXPECT_EQ(quiet->timeSinceLastUpdate(), stepped->timeSinceLastUpdate()) << when;
    };
    for (const auto& [name, step] : steps) {
      SCOPED_TRACE(name);
      dsc.threadProc();
      step(*quiet);
      step(*stepped);
      value += 10.0f;
      // Compared before the next tick as well, so a clock that only agrees after a walk would be
      // caught.
      same("before the tick");
      dsc.threadProc();
      same("after one tick");
      dsc.threadProc();
      same("after two");
    }
    // The time set by hand has been overwritten by later ticks, so the comparisons were not all
    // made on a stuck value.
    EXPECT_NE(stepped->lastUpdateTime(), 12);

    // A level not walked, and a node taken out, keep the clock as it was.
    holder->setSourceType(DSType::UntickedHolder);
    // Read before the tick. While the level is unticked, both twins must stay at this time.
    const int32_t frozen = stepped->lastUpdateTime();
    dsc.threadProc();
    same("unticked");
    EXPECT_EQ(quiet->lastUpdateTime(), frozen);
    holder->setSourceType(DSType::Holder);
    dsc.threadProc();
    same("ticked again");
    ASSERT_EQ(holder->safelyRemoveObjectForKey(QStringLiteral("quiet")), quiet);
    ASSERT_EQ(holder->safelyRemoveObjectForKey(QStringLiteral("stepped")), stepped);
    dsc.threadProc();
    same("taken out");
    // Starting from a frozen time of N, the tick N+1 passes while the level is unticked, and the
    // next one brings both nodes to N+2. The tick after the removal adds nothing.
    EXPECT_EQ(quiet->lastUpdateTime(), frozen + 2) << "one tick unticked, one ticked";
  }
}

// An input given a set call is stepped from the next walk on, also when the
// call comes before the level has placed it.
TEST_F(DataSourceTree, AnInputGivenASetCallIsSteppedFromTheNextWalk) {
  struct Counter : DataSourceTarget {
    int bangs = 0;
  };
  const auto counter = std::make_shared<Counter>();
  const auto counting = [&counter] {
    return DataSourceCall::createWithTarget(
        counter, [](DataSourceTarget& t, DataSource*) { ++static_cast<Counter&>(t).bangs; });
  };
  const auto holder = holderAt({kZaph, "inputs"});
  const auto placed = leafAt<DSFloatInfrequent>({kZaph, "inputs", "placed"});
  // Ticked once without a call, so the level has already settled on leaving the node out when the
  // call arrives.
  dsc.threadProc();
  placed->setSetCall(counting());
  dsc.threadProc();
  dsc.threadProc();
  // Two ticks since the call was set give two steps.
  EXPECT_EQ(counter->bangs, 2);
  // Taking the call away ends the stepping, so the count stays at 2.
  placed->setSetCall(nullptr);
  dsc.threadProc();
  EXPECT_EQ(counter->bangs, 2);

  // Stored, given a call before its parent is known, then placed.
  const auto late = DSFloatInfrequent::createWithName(QStringLiteral("late"));
  // Goes straight into the level and bypasses the placement that would tell the node its parent.
  ASSERT_TRUE(holder->elements().setObject(late, QStringLiteral("late")).inserted);
  late->setSetCall(counting());
  // Steps only this holder's level. The node called placed has no call any more, so the one new
  // count comes from late.
  holder->DSCProc();
  EXPECT_EQ(counter->bangs, 3);
  // Learning the parent afterwards must neither lose the step nor double it, so the next walk adds
  // exactly one.
  late->setParentSource(holder, &dsc);
  holder->DSCProc();
  EXPECT_EQ(counter->bangs, 4);
}

TEST_F(DataSourceTree, PlacementSetsNameParentDepthAndPath) {
  const auto branch = holderAt({kZaph, "branch"});
  const auto leaf = DSFloatFrequent::createWithName("original");
  ASSERT_TRUE(dsc.setDataSource(leaf, {kZaph, "branch", "renamed"}));
  // The last name of the path replaces the one given at creation.
  EXPECT_EQ(leaf->sourceName(), "renamed");
  EXPECT_EQ(leaf->parentSource(), branch);
  // Depth counts from the root as 1: ZAPH is 1, branch 2 and the leaf 3.
  EXPECT_EQ(leaf->depth(), 3);
  EXPECT_EQ(leaf->pathArray(), (KeyPath{kZaph, "branch", "renamed"}));
  EXPECT_EQ(branch->elementDictCount(), 1u);
}

TEST_F(DataSourceTree, DeletionTellsSubscribersOnceAndLeavesTheNodeInert) {
  const auto holder = holderAt({kZaph, "h"});
  const auto leaf = leafAt({kZaph, "h", "leaf"});
  const auto target = std::make_shared<RecordingTarget>();
  ASSERT_TRUE(leaf->addThisFetchCall(callTo(target)));
  const auto holderTarget = std::make_shared<RecordingTarget>();
  ASSERT_TRUE(holder->addThisFetchCall(callTo(holderTarget)));

  // Deleting the holder also deletes the leaf below it. The second call must change nothing, so
  // each target is still told only once.
  holder->prepareToBeDeleted();
  holder->prepareToBeDeleted();

  EXPECT_EQ(target->count("deleted"), 1);
  EXPECT_EQ(holderTarget->count("deleted"), 1);
  EXPECT_EQ(leaf->sourceType(), DSType::Deleted);
  EXPECT_EQ(holder->sourceType(), DSType::Deleted);
  EXPECT_EQ(leaf->fetchCallCount(), 0u);
  // A deleted node refuses new subscribers, who would otherwise wait for a notice that has already
  // gone out.
  EXPECT_FALSE(leaf->addThisFetchCall(callTo(std::make_shared<RecordingTarget>())));
  // Setting and stepping a deleted node is allowed but delivers nothing, since its calls are gone.
  leaf->setValue(0.5f);
  leaf->DSCProc();
  EXPECT_TRUE(target->values().empty());
}

TEST_F(DataSourceTree, OneObjectSubscribedTwiceHasTwoCallsAndUnsubscribesOneAtATime) {
  const auto leaf = leafAt<DSFloatInfreqRepeat>({kZaph, "leaf"});
  const auto target = std::make_shared<RecordingTarget>();
  const auto call = callTo(target);
  ASSERT_TRUE(leaf->addThisFetchCall(call));
  ASSERT_TRUE(leaf->addThisFetchCall(call));  // the same call is not added twice
  ASSERT_TRUE(leaf->addThisFetchCall(callTo(target)));
  EXPECT_EQ(leaf->fetchCallCount(), 2u);

  leaf->setValue(0.5f);
  // Two calls to one object mean two deliveries for each value set.
  EXPECT_EQ(target->values().size(), 2u);
  EXPECT_TRUE(leaf->removeFetchCallForObject(target.get()));
  // The same value again still counts, because this class delivers repeats. With one call left the
  // total goes from 2 to 3.
  leaf->setValue(0.5f);
  EXPECT_EQ(target->values().size(), 3u);
  EXPECT_TRUE(leaf->removeFetchCallForObject(target.get()));
  // Returns false once no call for the object is left.
  EXPECT_FALSE(leaf->removeFetchCallForObject(target.get()));
}

// Reclaimed targets whose action is a virtual member that a subclass
// overrides, one reached through its first base (called as a member
// directly) and one through its second (called through the action): a
// delivery must land on the right object and the override.
class Unrelated {
 public:
  virtual ~Unrelated() = default;
  // Gives this base a size of its own. In SecondBaseTarget it comes first, so the DataSourceTarget
  // part lies further into the object and a pointer has to be adjusted to reach the right one.
  long padding[3] = {1, 2, 3};
};
// Takes its bases as a list, so the same members can be tested with DataSourceTarget in first or
// in second place.
template <class... Bases>
class LoggingTarget : public Bases... {
 public:
  LoggingTarget(CallLog* log, QString name) : log_(log), name_(std::move(name)) {}
  // Leaves a distinct text, so a delivery that misses the override shows as "a base" instead of "a
  // 1".
  virtual void received(DataSource*) { log_->add(name_ + QStringLiteral(" base")); }

 protected:
  CallLog* log_;
  QString name_;
};
template <class Base>
class OverridingTarget : public Base {
 public:
  using Base::Base;
  // The members come from a base that depends on the template argument, so they are reached
  // through this.
  void received(DataSource* source) override {
    this->log_->add(QStringLiteral("%1 %2").arg(this->name_).arg(source->value()));
  }
};
using FirstBaseTarget = LoggingTarget<DataSourceTarget, Unrelated>;
using SecondBaseTarget = LoggingTarget<Unrelated, DataSourceTarget>;

TEST_F(DataSourceTree, EveryListOfSubscribersIsDeliveredAsItChanges) {
  const auto leaf = leafAt<DSFloatInfreqRepeat>({kZaph, "leaf"});
  CallLog log;
  // Held as the base type on purpose: the action is then taken from the base class and has to find
  // the override at the call.
  std::shared_ptr<FirstBaseTarget> a =
      DataSourceTarget::makeShared<OverridingTarget<FirstBaseTarget>>(&log, QStringLiteral("a"));
  std::shared_ptr<SecondBaseTarget> b =
      DataSourceTarget::makeShared<OverridingTarget<SecondBaseTarget>>(&log, QStringLiteral("b"));
  const auto subscribe = [&]<class T>(const std::shared_ptr<T>& target) {
    const auto call = DataSourceCall::createWithTarget(target, &T::received);
    EXPECT_TRUE(leaf->addThisFetchCall(call));
  };
  // Clears the log first, so the result holds only what this one value caused. The leaf delivers
  // within setValue, so no tick is needed.
  const auto deliveredTo = [&](float value) {
    log.clear();
    leaf->setValue(value);
    return log.entries();
  };

  // Takes the list through none, one, two, one and none again, since each length may be delivered
  // in its own way. Subscribers are reached in the order they were added.
  subscribe(a);
  EXPECT_EQ(deliveredTo(1), QStringList({"a 1"}));
  subscribe(b);
  EXPECT_EQ(deliveredTo(2), QStringList({"a 2", "b 2"}));
  ASSERT_TRUE(leaf->removeFetchCallForObject(a.get()));
  EXPECT_EQ(deliveredTo(3), QStringList({"b 3"}));
  ASSERT_TRUE(leaf->removeFetchCallForObject(b.get()));
  EXPECT_EQ(deliveredTo(4), QStringList());
  subscribe(a);
  subscribe(b);
  b.reset();  // a gone target is skipped, the other still reached
  EXPECT_EQ(deliveredTo(5), QStringList({"a 5"}));
}

TEST_F(DataSourceTree, AGoneTargetIsSkippedAndItsCallDropped) {
  const auto leaf = leafAt<DSFloatInfreqRepeat>({kZaph, "leaf"});
  auto gone = std::make_shared<RecordingTarget>();
  const std::weak_ptr<RecordingTarget> watch = gone;
  ASSERT_TRUE(leaf->addThisFetchCall(callTo(gone)));
  gone.reset();
  // Shows that neither the call nor the leaf holds the target, so the set below really meets a
  // dead one.
  ASSERT_TRUE(watch.expired());
  leaf->setValue(0.5f);  // skipped, not called through a dangling pointer

  const auto living = std::make_shared<RecordingTarget>();
  ASSERT_TRUE(leaf->addThisFetchCall(callTo(living)));
  // Adding a subscriber clears out dead calls, so the list does not grow with targets that have
  // gone away.
  EXPECT_EQ(leaf->fetchCallCount(), 1u);  // the dead call was dropped
}

TEST_F(DataSourceTree, ADeliveryUnderWayFinishesBeforeTheTargetIsDestroyed) {
  struct Slow : DataSourceTarget {
    // The flag lives outside the object, because it is written by the destructor and read after
    // the object is gone.
    std::atomic<bool>* destroyed;
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> sawDestroyed{false};
    explicit Slow(std::atomic<bool>* d) : destroyed(d) {}
    ~Slow() override { destroyed->store(true); }
    void received(DataSource*) {
      entered.store(true);
      while (!release.load()) std::this_thread::yield();
      sawDestroyed.store(destroyed->load());
    }
  };
  std::atomic<bool> destroyed{false};
  const auto leaf = leafAt<DSFloatInfreqRepeat>({kZaph, "leaf"});
  auto target = std::make_shared<Slow>(&destroyed);
  // Usable after the reset only because the running delivery keeps the object alive. It must not
  // be touched once release is set.
  Slow* raw = target.get();
  ASSERT_TRUE(leaf->addThisFetchCall(DataSourceCall::createWithTarget(target, &Slow::received)));

  std::thread producer([&] { leaf->setValue(1.0f); });
  while (!raw->entered.load()) std::this_thread::yield();
  target.reset();  // the owner lets go while the delivery runs
  EXPECT_FALSE(destroyed.load());
  raw->release.store(true);
  producer.join();
  EXPECT_TRUE(destroyed.load());  // destroyed by the delivering thread, after the action
}

TEST_F(DataSourceTree, ASubscriberMayUnsubscribeItselfFromItsOwnAction) {
  const auto leaf = leafAt<DSFloatInfreqRepeat>({kZaph, "leaf"});
  const auto target = std::make_shared<RecordingTarget>();
  // Removes the target's call while the leaf is still delivering the first value. The other
  // subscriber must still get that value and the next.
  target->onReceive = [&](DataSource* source) { source->removeFetchCallForObject(target.get()); };
  ASSERT_TRUE(leaf->addThisFetchCall(callTo(target)));
  const auto other = std::make_shared<RecordingTarget>();
  ASSERT_TRUE(leaf->addThisFetchCall(callTo(other)));
  leaf->setValue(0.1f);
  leaf->setValue(0.2f);
  EXPECT_EQ(target->values().size(), 1u);
  EXPECT_EQ(other->values().size(), 2u);
}

// From a plain or a reclaimed subscriber, delivered by the tick or at once
// on the setting thread: logged, nothing left pending, and the next value
// delivered as usual.
TEST_F(DataSourceTree, AThrowingSubscriberIsLoggedAndThePushCompletes) {
  const struct {
    const char* name;
    // Chooses how the target is allocated. Setting and stepping stay on the test's own thread in
    // all four cases.
    bool onMainThread;
    // Chooses the class of the leaf: an immediate one calls the thrower within setValue, the other
    // within DSCProc.
    bool immediate;
  } cases[] = {{"plainTicked", false, false},
               {"mainThreadTicked", true, false},
               {"plainImmediate", false, true},
               {"mainThreadImmediate", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const QString name = QString::fromLatin1(c.name);
    // The type is spelled out because the two branches give different pointer types.
    const std::shared_ptr<DSFloatFrequent> leaf =
        c.immediate ? std::shared_ptr<DSFloatFrequent>(leafAt<DSFloatInfrequent>({kZaph, name}))
                    : leafAt({kZaph, name});
    const auto thrower = c.onMainThread ? DataSourceTarget::makeShared<RecordingTarget>()
                                        : std::make_shared<RecordingTarget>();
    thrower->onReceive = [](DataSource*) { throw std::runtime_error("boom"); };
    const auto call = callTo(thrower);
    ASSERT_TRUE(leaf->addThisFetchCall(call));
    leaf->setValue(0.5f);
    leaf->DSCProc();
    // The throw must not leave the value pending, or each later tick would deliver it again.
    EXPECT_FALSE(leaf->needsToBePushed());
    EXPECT_TRUE(log.contains(
        QStringLiteral("\t\tcaught error while banging fetch calls of data source <%1: %2>: boom")
            .arg(QString::fromLatin1(c.immediate ? "DSFI" : "DSFF"), name)));
    // Nothing is pending, so this step adds no second 0.5. The first is on record because the
    // target stores the value before it runs its hook.
    leaf->DSCProc();
    EXPECT_EQ(thrower->values(), std::vector<float>{0.5f});
    // The thrower is still subscribed and receives the next value, 0.75.
    leaf->setValue(0.75f);
    leaf->DSCProc();
    EXPECT_EQ(thrower->values(), (std::vector<float>{0.5f, 0.75f}));
  }
}

TEST_F(DataSourceTree, TypeChangesAreAnnounced) {
  const auto leaf = leafAt<DSFloatInfrequent>({kZaph, "leaf"});
  const auto target = std::make_shared<RecordingTarget>();
  leaf->addThisFetchCall(callTo(target));
  leaf->setSourceType(DSType::ButtonFloat);
  // The event carries the number of the new type, which is 5 for ButtonFloat.
  EXPECT_EQ(target->events(), QStringList{"type 5"});
}

TEST_F(DataSourceTree, TheDumpIndentsOneTabPerAncestor) {
  holderAt({kZaph, "h"});
  leafAt({kZaph, "h", "leaf"});
  const QString dump = dsc.description();
  // A child follows its parent on the next line with one more tab: none for ZAPH, one for h and
  // two for leaf.
  EXPECT_TRUE(dump.contains("<DSH: ZAPH>\n\t<DSH: h>\n\t\t<DSFF: leaf>\n")) << dump.toStdString();
  EXPECT_TRUE(dump.contains("<DSIH: MIDI>\n"));
}

struct PathCase {
  QStringList paths;
  QString name;
  bool contains;
};

TEST(KeyPathAdditions, Helpers) {
  // A null string ends the list, so c is dropped. With a null in first place there is no path at
  // all, which is different from an empty one.
  EXPECT_EQ(KeyPathAdditions::createArrayWithStrings({"a", "b", QString(), "c"}),
            (KeyPath{"a", "b"}));
  EXPECT_EQ(KeyPathAdditions::createArrayWithStrings({QString(), "b"}), std::nullopt);
  // A slash goes between two names only if the next does not start with one. Slashes inside a name
  // or at its end are kept.
  const std::vector<std::pair<KeyPath, QString>> shown = {
      {{"OSC", "/fader/1"}, "OSC/fader/1"},
      {{"OSC", "/vj/fader1/"}, "OSC/vj/fader1/"},
      {{"ZAPH", "Layer 1", "Opacity"}, "ZAPH/Layer 1/Opacity"},
      {{"MIDI", "note [60] ch. 1"}, "MIDI/note [60] ch. 1"},
  };
  for (const auto& [path, text] : shown) EXPECT_EQ(KeyPathAdditions::joined(path), text);

  // Only the last component of a path counts, with a trailing slash ignored, and one matching path
  // in the list is enough. A lone slash matches itself, and a null name matches nothing.
  const std::vector<PathCase> cases = {
      {{"/a/b/file.mov", "/c/d"}, "file.mov", true},
      {{"/a/b/dir/"}, "dir", true},
      {{"/a/b"}, "a", false},
      {{"/"}, "/", true},
      {{"plain"}, "plain", true},
      {{"/a/b"}, QString(), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KeyPathAdditions::containsPathEndingWith(c.paths, c.name), c.contains)
        << c.paths.join(',').toStdString() << " " << c.name.toStdString();
}

}  // namespace
