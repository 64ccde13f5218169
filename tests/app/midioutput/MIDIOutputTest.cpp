/*
 * Drives a MIDI Output plugin through data sources and checks the messages it queues. A source's
 * new value passes through the row bound to it, which turns it into a data byte and pushes a
 * message; the tests read the queue before a bang empties it. Binding a row already pushes a first
 * value, so several tests call bang once before the values they check. The later tests cover edits
 * of the table, snapshots, and the way a row finds its source again.
 */
#include "app/plugins/midioutput/MIDIOutput.h"
#include "framework/datasource/DSFloatInfreqRepeat.h"
#include "framework/datasource/DataSourceHolder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/OutputPluginHost.h"

#include <cmath>
#include <limits>

namespace {

class MIDIOutputTest : public OutputPluginHost {
 protected:
  // The plugin is kept twice: the base's outputUnderTest, and the typed pointer the tests use to
  // reach MIDI Output's own calls.
  MIDIOutputTest() { outputUnderTest = output = make<MIDIOutput>(); }
  // The data bytes queued, as (controller, value).
  std::vector<std::pair<int, int>> queued() const {
    std::vector<std::pair<int, int>> bytes;
    // Reading leaves the queue as it is, so messages pile up over several checks until a bang.
    for (const QKMIDIMessage& m : output->queuedMessages())
      bytes.emplace_back(m.data1(), m.data2());
    return bytes;
  }
  using Bytes = std::vector<std::pair<int, int>>;

  MIDIOutput* output = nullptr;
};

// The product with 127 is cut, not rounded: 0.999 gives 126.87 and so 126, and 127 needs a value
// of 1 or more. Values out of range are held to 0 or 127, while NaN gives no byte at all.
TEST_F(MIDIOutputTest, ValuesBecomeDataBytesHeldToTheirRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float value;
    std::optional<int> byte;
  } cases[] = {{1.0f, 127}, {0.5f, 63}, {0.999f, 126},      {0.0f, 0},
               {1.7f, 127}, {-0.2f, 0}, {nan, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(MIDIOutputItem::dataByteFor(c.value), c.byte) << c.value;
}

TEST_F(MIDIOutputTest, ANewPluginHasControllerOneOnChannelOneAndQueuesOnlyChanges) {
  ASSERT_EQ(output->items().size(), 1u);
  const auto& row = static_cast<const MIDIOutputItem&>(*output->items()[0]);
  EXPECT_EQ(row.controllerValue(), 1);
  EXPECT_EQ(row.channelValue(), 1);
  auto source = addSource(QStringLiteral("a"));
  bind(0, QStringLiteral("a"));
  source->setValue(0.25f);
  source->setValue(0.25f);
  // Changes are judged on the source's value, not on the byte: 0.2501 differs from 0.25, so it is
  // queued although both give 31. The repeated 0.25 before it queues nothing.
  source->setValue(0.2501f);
  EXPECT_EQ(queued(), (Bytes{{1, 0}, {1, 31}, {1, 31}}));  // 0 from subscribing
  const QKMIDIMessage first = output->queuedMessages().front();
  EXPECT_EQ(first.type(), 0xB0);
  EXPECT_EQ(first.channel(), 1);
}

TEST_F(MIDIOutputTest, ANaNSendsNothingAndIsLogged) {
  Log::resetLimits();  // the line is held back process-wide once it was written
  LogCapture log;
  auto source = addSource(QStringLiteral("a"));
  bind(0, QStringLiteral("a"));
  // Drops the value pushed by binding, so an empty queue below can only mean that the NaN pushed
  // nothing.
  output->bang();
  source->setValue(std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(log.contains(QStringLiteral("not a number")));
}

TEST_F(MIDIOutputTest, BangTakesTheWholeQueueInPushOrder) {
  auto [a, b] = bindTwoRows();
  output->bang();
  // The second row is set first, so its controller 2 must lead the queue; row order plays no part.
  b->setValue(0.5f);
  a->setValue(1.0f);
  EXPECT_EQ(queued(), (Bytes{{2, 63}, {1, 127}}));
  output->bang();
  EXPECT_TRUE(queued().empty());
}

TEST_F(MIDIOutputTest, AChosenDestinationMakesEveryRowSendItsNextValueAgain) {
  auto source = addSource(QStringLiteral("a"));
  bind(0, QStringLiteral("a"));
  source->setValue(0.5f);
  output->bang();
  // The same value again is no change and queues nothing. Choosing a destination, even none, makes
  // the row forget what it last sent, so the third 0.5 goes out.
  source->setValue(0.5f);
  EXPECT_TRUE(queued().empty());
  output->chooseDestination(OutputPlugin::kNone);
  source->setValue(0.5f);
  EXPECT_EQ(queued(), (Bytes{{1, 63}}));
}

TEST_F(MIDIOutputTest, SoloLetsOnlyTheSelectedRowThrough) {
  auto [a, b] = bindTwoRows();
  output->bang();
  output->soloToggleUsed(1);
  // With solo on and no row selected, no row gets through.
  output->selectRow(-1);
  a->setValue(0.5f);
  b->setValue(0.5f);
  EXPECT_TRUE(queued().empty());
  output->selectRow(1);
  a->setValue(1.0f);
  b->setValue(1.0f);
  EXPECT_EQ(queued(), (Bytes{{2, 127}}));
  // The muted row recorded what it pushed: only a new value leaves.
  output->soloToggleUsed(0);
  a->setValue(1.0f);
  a->setValue(0.0f);
  EXPECT_EQ(queued(), (Bytes{{2, 127}, {1, 0}}));
}

TEST_F(MIDIOutputTest, TableEditsAreHeldToMIDIRanges) {
  const struct {
    int column;
    QVariant typed;
    bool accepted;
    int stored;
  } cases[] = {
      {1, 300, true, 127},
      {1, -5, true, 0},
      {1, QStringLiteral("64"), true, 64},
      {1, QStringLiteral("x"), false, 1},
      {0, 0, true, 1},
      {0, 17, true, 16},
      {0, QStringLiteral("3"), true, 3},
      {0, QStringLiteral("three"), false, 1},
  };
  // Column 0 is the channel, held to 1 to 16, and column 1 the controller, held to 0 to 127. Text
  // that is a number counts as one; other text is refused and the row keeps its 1.
  for (const auto& c : cases) {
    output->deleteAllItems();
    output->createItem();
    auto& row = static_cast<MIDIOutputItem&>(*output->items()[0]);
    // Set by hand because a created row takes the next controller number, which moves on from case
    // to case.
    row.setControllerValue(1);
    row.setChannelValue(1);
    EXPECT_EQ(output->setCellValue(0, c.column, c.typed), c.accepted)
        << c.typed.toString().toStdString();
    EXPECT_EQ(c.column == 0 ? row.channelValue() : row.controllerValue(), c.stored)
        << c.typed.toString().toStdString();
  }
  output->setCellValue(0, 1, 127);
  output->stepController(0, true);
  EXPECT_EQ(static_cast<MIDIOutputItem&>(*output->items()[0]).controllerValue(), 127);
  output->createItem();  // past 127 new rows stay at 127
  EXPECT_EQ(static_cast<MIDIOutputItem&>(*output->items()[1]).controllerValue(), 127);
}

TEST_F(MIDIOutputTest, LoadingRowsSetsTheNextControllerAndChannel) {
  const QVariantMap snapshot{
      {MIDIOutput::kOutputDeviceName, QStringLiteral("Gone Synth")},
      {MIDIOutput::kItemArray,
       QVariantList{QVariantMap{{"controllerValue", 10}, {"channelValue", 0}},
                    QStringLiteral("not a row"),
                    QVariantMap{{"controllerValue", 4}, {"channelValue", 5}}}}};
  LogCapture log;
  output->loadSnapshot(snapshot);
  ASSERT_EQ(output->items().size(), 2u);
  // The stored channel 0 is raised to 1, the lowest a row may hold.
  EXPECT_EQ(static_cast<MIDIOutputItem&>(*output->items()[0]).channelValue(), 1);
  EXPECT_TRUE(log.contains(QStringLiteral("not a dictionary")));
  output->createItem();
  const auto& added = static_cast<MIDIOutputItem&>(*output->items()[2]);
  // One past the highest controller loaded, 10, and not past the last row's 4.
  EXPECT_EQ(added.controllerValue(), 11);
  EXPECT_EQ(added.channelValue(), 5);
  // A destination not there as the set comes in stays chosen, away, and a
  // save keeps it.
  EXPECT_TRUE(output->destinationAway());
  EXPECT_EQ(output->createSnapshot().value(MIDIOutput::kOutputDeviceName),
            QVariant(QStringLiteral("Gone Synth")));
}

TEST_F(MIDIOutputTest, OlderRowsNameTheirSourceByGeneratorAndSpecification) {
  const struct {
    const char* generator;
    const char* spec;
    KeyPath path;
  } cases[] = {{"Hardware", "h.mouse", {"Mouse", "X"}},
               {"Hardware", "v.mouse", {"Mouse", "Y"}},
               {"Oscillators", "Oscillator 1", {"Oscillators", "Oscillator 1"}}};
  // The two mouse specifications map to paths of their own; the oscillator's generator and
  // specification become the path unchanged.
  for (const auto& c : cases) {
    auto row = MIDIOutputItem::create(&dsc, output);
    row->loadSnapshot({{"syncGen", c.generator}, {"syncSpec", c.spec}});
    EXPECT_EQ(row->syncArray(), c.path) << c.spec;
  }
  auto row = MIDIOutputItem::create(&dsc, output);
  row->loadSnapshot(
      {{"syncArray", QStringList{"T", "a"}}, {"syncGen", "Hardware"}, {"syncSpec", "h.mouse"}});
  // When a row has both forms, syncArray wins over the older pair.
  EXPECT_EQ(row->syncArray(), (KeyPath{"T", "a"}));
}

TEST_F(MIDIOutputTest, ARecreatedSourceResumesTheRow) {
  auto source = addSource(QStringLiteral("a"));
  bind(0, QStringLiteral("a"));
  output->bang();
  // Setting null at the path removes the source. The row stops syncing but remembers that its
  // source went, so a new source at the same path is taken up without another bind.
  dsc.setDataSource(nullptr, {QStringLiteral("T"), QStringLiteral("a")});
  const auto& row = *output->items()[0];
  EXPECT_FALSE(row.syncFlag());
  EXPECT_TRUE(row.deletedUnderMe());
  auto again = addSource(QStringLiteral("a"));
  EXPECT_TRUE(row.syncFlag());
  output->bang();
  again->setValue(1.0f);
  EXPECT_EQ(queued(), (Bytes{{1, 127}}));
}

TEST_F(MIDIOutputTest, ASnapshotRoundTripsItsRows) {
  output->createItem();
  bind(1, QStringLiteral("a"));
  output->setCellValue(1, 0, 9);
  const QVariantMap snapshot = output->createSnapshot();
  MIDIOutput* other = make<MIDIOutput>();
  other->loadSnapshot(snapshot);
  // A new plugin starts with one row, so a count of two shows that loading replaces the rows and
  // doesn't add to them.
  ASSERT_EQ(other->items().size(), 2u);
  const auto& row = static_cast<const MIDIOutputItem&>(*other->items()[1]);
  EXPECT_EQ(row.channelValue(), 9);
  EXPECT_EQ(row.controllerValue(), 2);
  EXPECT_EQ(row.syncArray(), (KeyPath{"T", "a"}));
}

}  // namespace
