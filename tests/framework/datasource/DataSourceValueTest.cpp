/*
 * Checks how float nodes turn writes into deliveries to their subscribers, and when they do it. A
 * node is built by name, a target is subscribed through addThisFetchCall, and values go in through
 * setValue or a set call; what reaches the target is then compared with a written-out list. Two
 * parameterised tables cover the rules that differ by node kind and by type, and single tests
 * cover threads, set calls, writes and removals during a delivery, and the wrapping clock.
 * Subscribing or counting has to start before the first write, because the expected lists include
 * the earliest results. Time moves only when a test calls DSCProc, DSCProcAll or threadProc
 * itself.
 */
#include "framework/datasource/DSFloatFreqNonRepeat.h"
#include "framework/datasource/DSFloatFrequent.h"
#include "framework/datasource/DSFloatInfreqRepeat.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceDictionary.h"
#include "framework/datasource/DataSourceNotifications.h"
#include "platform/threading/ReadGate.h"
#include "tests/framework/datasource/DataSourceFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace {

using Factory = std::function<std::shared_ptr<DSFloatFrequent>()>;

enum class Op { Set, SetQuietly, Tick };
// One action on the node under test. A Tick leaves value at 0.0, and the switch that runs the
// steps does not read it.
struct Step {
  Op op;
  float value = 0.0f;
};
Step set(float v) { return {Op::Set, v}; }
Step quietly(float v) { return {Op::SetQuietly, v}; }
Step tick() { return {Op::Tick}; }

struct ValueCase {
  const char* name;
  // A factory instead of a node, because the table is built when the tests are registered; the
  // node itself is made inside the running test, fresh for each case.
  Factory make;
  std::vector<Step> steps;
  std::vector<float> delivered;  // in order, whatever thread delivered
  float value;
  // What the node held before its latest accepted write. Writes of 0.2, 0.5 and 0.7 leave 0.5
  // here, and ticks do not move it. A quiet write moves it too: 0.4 followed by a quiet 0.6 leaves
  // 0.4.
  float lastValue;
};
// GoogleTest finds this overload by argument-dependent lookup, so a failure shows the case's name
// instead of the raw bytes of the struct.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

Factory frequent() {
  return [] { return DSFloatFrequent::createWithName(QStringLiteral("n")); };
}
Factory nonRepeat() {
  return [] { return DSFloatFreqNonRepeat::createWithName(QStringLiteral("n")); };
}
// The type is captured by copy, since the returned factory is called long after this function has
// ended.
Factory infrequent(int32_t type = DSType::FloatInfrequent) {
  return [type] { return DSFloatInfrequent::createWithName(QStringLiteral("n"), type); };
}
Factory infreqRepeat() {
  return [] { return DSFloatInfreqRepeat::createWithName(QStringLiteral("n")); };
}

class ValueTable : public testing::TestWithParam<ValueCase> {};

TEST_P(ValueTable, DeliversPerKind) {
  const ValueCase& c = GetParam();
  const auto node = c.make();
  const auto target = std::make_shared<RecordingTarget>();
  // A refused subscription ends the case here; otherwise the rows that expect no delivery would
  // pass without proving anything.
  ASSERT_TRUE(node->addThisFetchCall(callTo(target)));
  for (const Step& step : c.steps) {
    switch (step.op) {
      case Op::Set:
        node->setValue(step.value);
        break;
      case Op::SetQuietly:
        node->setValueButDontOutput(step.value);
        break;
      case Op::Tick:
        node->DSCProc();
        break;
    }
  }
  // Compares whole vectors, so a missing, extra or reordered delivery fails. Exact equality fits
  // here because the floats are passed through without arithmetic.
  EXPECT_EQ(target->values(), c.delivered);
  EXPECT_FLOAT_EQ(node->value(), c.value);
  EXPECT_FLOAT_EQ(node->lastValue(), c.lastValue);
}

// The rows separate three behaviours. A frequent node holds a write until a tick and sends the
// newest value once, repeats included. The non-repeat and infrequent kinds send during setValue
// and drop an equal value, except that an infrequent node still sends a first 0.0. The repeat kind
// sends equal values as well. The lambda at the end turns each name into a test name, so names
// must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ValueTable,
    testing::Values(
        ValueCase{"FrequentWaitsForTheTick", frequent(), {set(0.5f)}, {}, 0.5f, 0.0f},
        ValueCase{"FrequentSeveralSetsGiveOneDeliveryOfTheLast",
                  frequent(),
                  {set(0.2f), set(0.5f), set(0.7f), tick(), tick()},
                  {0.7f},
                  0.7f,
                  0.5f},
        ValueCase{"FrequentRepeatsPass",
                  frequent(),
                  {set(0.5f), tick(), set(0.5f), tick()},
                  {0.5f, 0.5f},
                  0.5f,
                  0.5f},
        ValueCase{
            "FrequentQuietSetIsNotDelivered", frequent(), {quietly(0.3f), tick()}, {}, 0.3f, 0.0f},
        ValueCase{"FrequentQuietSetAfterAPendingOneDeliversTheNewest",
                  frequent(),
                  {set(0.4f), quietly(0.6f), tick()},
                  {0.6f},
                  0.6f,
                  0.4f},
        ValueCase{"NonRepeatDeliversAtOnceAndDropsEqualValues",
                  nonRepeat(),
                  {set(0.5f), set(0.5f), tick(), set(0.25f)},
                  {0.5f, 0.25f},
                  0.25f,
                  0.5f},
        ValueCase{"InfrequentDeliversAtOnceAndDropsEqualValues",
                  infrequent(),
                  {set(0.5f), set(0.5f), tick(), set(1.0f)},
                  {0.5f, 1.0f},
                  1.0f,
                  0.5f},
        ValueCase{"InfrequentDeliversAFirstValueEqualToTheStartingOneOnce",
                  infrequent(),
                  {set(0.0f), set(0.0f), tick()},
                  {0.0f},
                  0.0f,
                  0.0f},
        ValueCase{"InfreqRepeatDeliversEveryValueAtOnce",
                  infreqRepeat(),
                  {set(0.5f), set(0.5f), tick()},
                  {0.5f, 0.5f},
                  0.5f,
                  0.5f}),
    [](const testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST(DataSourceValues, ImmediateKindsDeliverOnTheSettingThreadFrequentOnTheTickingOne) {
  const auto immediate = DSFloatInfrequent::createWithName(QStringLiteral("i"));
  const auto frequentNode = DSFloatFrequent::createWithName(QStringLiteral("f"));
  const auto target = std::make_shared<RecordingTarget>();
  immediate->addThisFetchCall(callTo(target));
  frequentNode->addThisFetchCall(callTo(target));

  std::thread::id setter;
  // Joining at once makes the order certain: the immediate node has delivered before the frequent
  // one is ticked, so threads[0] belongs to the immediate node. The join also makes it sound to
  // read setter afterwards without a lock.
  std::thread([&] {
    setter = std::this_thread::get_id();
    immediate->setValue(0.25f);
    frequentNode->setValue(0.75f);
  }).join();
  frequentNode->DSCProc();

  const auto threads = target->threads();
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads[0], setter);
  EXPECT_EQ(threads[1], std::this_thread::get_id());
}

TEST(DataSourceValues, EqualValueStillMarksAnInfrequentNodeReceived) {
  const auto node = DSFloatInfrequent::createWithName(QStringLiteral("n"));
  EXPECT_FALSE(node->valReceived());
  // 0.0 is the value the node already starts with, so the received mark has to come from the write
  // itself and not from a change in value.
  node->setValue(0.0f);
  EXPECT_TRUE(node->valReceived());
}

TEST(DataSourceValues, BoolForms) {
  const auto node = DSFloatFrequent::createWithName(QStringLiteral("n"));
  node->setValueWithBOOL(true);
  EXPECT_FLOAT_EQ(node->value(), 1.0f);
  EXPECT_TRUE(node->needsToBePushed());
  // The tick clears the pending push left by the first write. Without it needsToBePushed() would
  // still be true after the quiet write, and the last check could not tell the two apart.
  node->DSCProc();
  node->setBOOLValueButDontOutput(false);
  EXPECT_FLOAT_EQ(node->value(), 0.0f);
  EXPECT_FALSE(node->needsToBePushed());
}

TEST(DataSourceValues, ASetCallThatWritesTheNodeIsDeliveredInTheSameStep) {
  struct Producer : DataSourceTarget {
    float next = 0.0f;
    void produce(DataSource* node) { node->setValue(next); }
  };
  const auto producer = std::make_shared<Producer>();
  const auto node = DSFloatFrequent::createWithName(
      QStringLiteral("pulled"), producer,
      [](DataSourceTarget& t, DataSource* n) { static_cast<Producer&>(t).produce(n); });
  const auto target = std::make_shared<RecordingTarget>();
  node->addThisFetchCall(callTo(target));
  producer->next = 0.3f;
  node->DSCProc();
  // The same value again: the second step must still deliver it, which gives two entries of 0.3.
  producer->next = 0.3f;
  node->DSCProc();
  EXPECT_EQ(target->values(), (std::vector<float>{0.3f, 0.3f}));
}

// A producer's set call gives the node its value on each step, by the
// node's own step and by a level's walk alike; the value goes out on every
// step, changed or not. A deleted node asks its producer no more and lets
// its set call go.
TEST(DataSourceValues, ASetCallGivesTheNodeItsProducersValueOnEveryStep) {
  struct Producer : DataSourceTarget {
    std::atomic<float> value{0.3f};
    int asked = 0;
    void setOn(DataSource* node) {
      ++asked;
      node->setValue(value.load());
    }
  };
  for (const bool walked : {false, true}) {
    SCOPED_TRACE(walked ? "level's walk" : "own step");
    const auto producer = std::make_shared<Producer>();
    const auto node = DSFloatFrequent::createWithName(QStringLiteral("produced"));
    node->setSetCall(DataSourceCall::createWithTarget(producer, &Producer::setOn));
    // Held weakly, so that the test does not itself keep the set call alive and spoil the expiry
    // check at the end.
    const std::weak_ptr<DataSourceCall> setCall = node->setCall();
    DataSourceDictionary level;
    level.setObject(node, QStringLiteral("n"));
    // Both forms must behave alike: the node stepped directly, or reached through the dictionary
    // that holds it.
    const auto step = [&] {
      if (walked)
        level.DSCProcAll();
      else
        node->DSCProc();
    };
    const auto target = std::make_shared<RecordingTarget>();
    node->addThisFetchCall(callTo(target));

    step();
    step();  // steady
    producer->value = 0.6f;
    step();
    EXPECT_FLOAT_EQ(node->value(), 0.6f);
    // The steps write 0.3, 0.3 and 0.6, so the value before the latest write is 0.3.
    EXPECT_FLOAT_EQ(node->lastValue(), 0.3f);
    EXPECT_FALSE(node->needsToBePushed());
    EXPECT_EQ(target->values(), (std::vector<float>{0.3f, 0.3f, 0.6f}));

    node->prepareToBeDeleted();
    producer->value = 0.8f;
    // The producer now offers 0.8, but the value stays 0.6 and asked stays at the 3 reached by the
    // earlier steps.
    step();
    EXPECT_FLOAT_EQ(node->value(), 0.6f);
    EXPECT_EQ(producer->asked, 3);
    // Expiry is checked after this collection, so the test does not demand that the call be gone
    // as soon as prepareToBeDeleted() returns.
    ReadGate::collect();
    EXPECT_TRUE(setCall.expired()) << "the released set call is let go";
  }
}

TEST(DataSourceValues, AValueSetWhileTheSubscribersRunIsDeliveredByTheNextStep) {
  const auto node = DSFloatFrequent::createWithName(QStringLiteral("n"));
  const auto target = std::make_shared<RecordingTarget>();
  target->onReceive = [&](DataSource*) {
    // The size check limits this to the first delivery, which is already recorded when the hook
    // runs. Without it each delivery would write again and the node would stay pending after every
    // step.
    if (target->values().size() == 1) node->setValue(0.9f);  // another producer, mid-delivery
  };
  node->addThisFetchCall(callTo(target));
  node->setValue(0.5f);
  node->DSCProc();
  // The pending mark must survive the end of the delivery. A node that cleared it after running
  // its subscribers would lose the 0.9.
  EXPECT_TRUE(node->needsToBePushed());
  node->DSCProc();
  EXPECT_EQ(target->values(), (std::vector<float>{0.5f, 0.9f}));
}

// Its set call runs once per step and a set gives one delivery, of the value
// the set call wrote last.
TEST(DataSourceValues, AnImmediateNodeWhoseSetCallWritesItDoesNotRecurse) {
  struct Producer : DataSourceTarget {
    int calls = 0;
    void produce(DataSource* node) { node->setValue(static_cast<float>(++calls)); }
  };
  const auto producer = std::make_shared<Producer>();
  const auto node = DSFloatInfreqRepeat::createWithName(
      QStringLiteral("pulled"), producer,
      [](DataSourceTarget& t, DataSource* n) { static_cast<Producer&>(t).produce(n); });
  const auto target = std::make_shared<RecordingTarget>();
  node->addThisFetchCall(callTo(target));
  node->DSCProc();
  EXPECT_EQ(producer->calls, 1);
  // The write triggers the set call, which replaces 0.5 with 2.0, so subscribers see 2.0 and never
  // 0.5. The nested setValue must not start the set call again, or the two would call each other
  // without end.
  node->setValue(0.5f);
  EXPECT_EQ(producer->calls, 2);
  EXPECT_EQ(target->values(), (std::vector<float>{1.0f, 2.0f}));
}

struct DetectCase {
  const char* name;
  int32_t type;
  std::vector<float> values;
  // Notifications expected over the whole list of values, not per value.
  int posts;
};
void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

class ButtonDetect : public testing::TestWithParam<DetectCase> {};

TEST_P(ButtonDetect, PostsPresses) {
  const DetectCase& c = GetParam();
  NotificationCounter detect(DataSourceNotifications::ButtonDetect);
  const auto node = DSFloatInfrequent::createWithName(QStringLiteral("b"), c.type);
  for (float v : c.values) node->setValue(v);
  EXPECT_EQ(detect.count(), c.posts);
  for (const Notification& note : detect.notes())
    EXPECT_EQ(note.object, static_cast<DataSource*>(node.get()));
}

// In the plain row the opening 0.0 equals the starting value and the second 1.0 is a repeat, so
// the changes to 1.0 and to 0.5 make 2. In the button row 0.5, 0.0 and 0.999 post nothing, and the
// two arrivals at 1.0 make 2.
INSTANTIATE_TEST_SUITE_P(
    Types, ButtonDetect,
    testing::Values(
        DetectCase{"PlainTypeReportsEveryChange", DSType::Plain, {0.0f, 1.0f, 1.0f, 0.5f}, 2},
        DetectCase{"ButtonTypeReportsOnlyARiseToExactlyOne",
                   DSType::ButtonFloat,
                   {0.5f, 1.0f, 0.0f, 0.999f, 1.0f},
                   2},
        DetectCase{"InfrequentTypeNeverReports", DSType::FloatInfrequent, {1.0f}, 0}),
    [](const testing::TestParamInfo<DetectCase>& info) { return std::string(info.param.name); });

TEST(DataSourceValues, InfreqRepeatOfPlainTypeReportsRepeatedPresses) {
  NotificationCounter detect(DataSourceNotifications::ButtonDetect);
  const auto node = DSFloatInfreqRepeat::createWithName(QStringLiteral("b"), DSType::Plain);
  node->setValue(1.0f);
  // The equal write counts here, while the same repeat on a plain-typed DSFloatInfrequent adds
  // nothing.
  node->setValue(1.0f);
  EXPECT_EQ(detect.count(), 2);
}

TEST(DataSourceValues, ClockFieldsCountTicksAcrossTheCounterWrap) {
  // With manual ticking the counter moves only through the threadProc() calls below, so exact
  // times can be checked.
  DataSourceController dsc(DataSourceController::TickThread::Manual);
  const auto node = DSFloatFrequent::createWithName(QStringLiteral("clock"));
  ASSERT_TRUE(dsc.setDataSource(node, {QStringLiteral("ZAPH"), QStringLiteral("clock")}));
  while (DataSourceController::DSCTime() != 59998) dsc.threadProc();
  dsc.threadProc();  // the node's step at 59998; the counter becomes 59999
  EXPECT_EQ(node->lastUpdateTime(), 59998);
  // This steps the node at 59999, the last value before the counter returns to 0.
  dsc.threadProc();
  EXPECT_EQ(DataSourceController::DSCTime(), 0);
  dsc.threadProc();  // the step at 0 follows the one at 59999
  EXPECT_EQ(node->lastUpdateTime(), 0);
  // Plain subtraction would give 0 - 59999; with the wrap of 60000 added the gap is 1.
  EXPECT_EQ(node->timeSinceLastUpdate(), 1);

  // A node that missed ticks measures the gap, wrap included.
  node->setLastUpdateTime(59990);
  // Stepping the node directly does not advance the counter, which stands at 1 here. From 59990
  // there are 10 ticks to the wrap and 1 more after it, so the gap is 11.
  node->DSCProc();
  EXPECT_EQ(node->timeSinceLastUpdate(), DataSourceController::DSCTime() + 10);
}

// A subscription removed by its own delivery is freed once the delivery
// ends, not kept until the node's next change.
TEST(DataSourceValues, ACallRemovedDuringItsDeliveryIsFreedWhenTheDeliveryEnds) {
  const auto node = DSFloatInfrequent::createWithName(QStringLiteral("n"));
  const auto target = std::make_shared<DataSourceTarget>();
  // Stands in for the lifetime of the subscription: the callback holds a copy, so the token dies
  // when the callback is destroyed.
  auto token = std::make_shared<int>(0);
  const std::weak_ptr<int> watched = token;
  int deliveries = 0;
  // A raw pointer, because a shared one captured in the callback would make the node own itself
  // through its own subscription.
  DataSource* raw = node.get();
  node->addThisFetchCall(DataSourceCall::createWithTarget(
      target, [token, raw, &deliveries](DataSourceTarget& t, DataSource*) {
        ++deliveries;
        raw->removeFetchCallForObject(&t);
      }));
  // Leaves the callback's copy as the sole owner; the next check confirms that the subscription is
  // still holding it.
  token.reset();
  ASSERT_FALSE(watched.expired());
  node->setValue(1.0f);
  EXPECT_EQ(deliveries, 1);
  EXPECT_EQ(node->fetchCallCount(), 0u);
  // Checked before the second write, so the release must come from the end of the first delivery.
  EXPECT_TRUE(watched.expired());
  // A different value, which an infrequent node would deliver if the subscription were still
  // there.
  node->setValue(2.0f);
  EXPECT_EQ(deliveries, 1);
}

}  // namespace
