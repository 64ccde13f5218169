/*
 * Drives button cells from data sources, detect notifications and snapshots, and checks what each
 * cell binds to and when it bangs. The trigger tests put a source at a path in the fixture's
 * controller, point a cell at that path, turn on its sync flag and push values through the source.
 * The cell's mode, threshold and edge flags then decide whether a value becomes a bang, a stored
 * value or nothing. The learn tests deliver input while a cell is detecting and read back the path
 * it took. The snapshot tests load one cell's stored state into another and compare.
 */
#include "tests/framework/controls/ButtonFixture.h"

#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DataSourceNotifications.h"
#include "framework/datasource/InputNotifications.h"
#include "platform/midi/QKMIDIMessage.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"

#include <QKeyEvent>

namespace {

// Shared by the tests that need one source. The controller belongs to the fixture, so nothing put
// at this path survives into the next test; within a table test each case replaces the source of
// the case before.
const KeyPath kPath{QStringLiteral("ZAPH"), QStringLiteral("src")};

}  // namespace

using ButtonTrigger = ButtonFixture;

// Mode 0 (straight) lets the button follow the source: above the threshold is on, otherwise off.
// Mode 1 (edge) looks only at crossings of the threshold and uses the rise and fall flags to
// choose which direction counts.
TEST_F(ButtonTrigger, SourceValuesTriggerByModeThresholdAndEdges) {
  struct Case {
    const char* name;
    int mode;
    bool rise, fall;
    float threshold;
    int type;
    // Pushed in order through the source. The counts in bangsAfterEach are running totals rather
    // than bangs per value, and both lists need the same length because one index walks them.
    std::vector<float> values;
    std::vector<int> bangsAfterEach;
    int finalValue;
  };
  // Take the rise case with threshold 0.5. 0.4 is below, 0.6 crosses (1), 0.4 falls and is ignored
  // (1), 0.5 reaches the threshold from below (2), and a second 0.5 counts again (3), because
  // equality is accepted on both sides of the crossing. Straight mode differs: a value equal to
  // the threshold stays off.
  const Case cases[] = {
      {"straight: at the threshold stays off", 0, true, false, 0.01f, 1, {0.01f}, {0}, 0},
      {"straight: above turns on and bangs once",
       0,
       true,
       false,
       0.01f,
       1,
       {0.02f, 0.5f},
       {1, 1},
       1},
      {"straight: back to zero turns off", 0, true, false, 0.01f, 1, {0.02f, 0.0f}, {1, 2}, 0},
      {"straight momentary: every value above bangs",
       0,
       true,
       false,
       0.01f,
       0,
       {0.5f, 0.6f, 0.0f, 0.7f},
       {1, 2, 2, 3},
       0},
      {"rise: crossings upward only, equality included",
       1,
       true,
       false,
       0.5f,
       0,
       {0.4f, 0.6f, 0.4f, 0.5f, 0.5f},
       {0, 1, 1, 2, 3},
       0},
      {"rise and fall", 1, true, true, 0.5f, 0, {0.6f, 0.4f}, {1, 2}, 0},
      {"fall only", 1, false, true, 0.5f, 0, {0.6f, 0.4f}, {0, 1}, 0},
      {"edges flip a toggle button", 1, true, false, 0.5f, 1, {0.6f, 0.4f, 0.6f}, {1, 1, 2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(mutex);
      banged.clear();
    }
    auto source = sourceAt(kPath, DSType::FloatInfreqRepeat);
    auto cell = button(c.type);
    cell->setTriggerMode(c.mode);
    cell->setTriggerOnRise(c.rise);
    cell->setTriggerOnFall(c.fall);
    cell->setThreshVal(c.threshold);
    cell->useThisSource(kPath);
    cell->setSyncFlag(true);
    // Turning sync on does not succeed when no source is at the path, so the source is made first
    // and a failed binding ends the test here instead of producing misleading bang counts.
    ASSERT_TRUE(cell->syncFlag());
    // The count is read straight after setValue with no events processed: a cell that is not told
    // to trigger on the main thread bangs inside the call that delivers the value.
    for (size_t i = 0; i < c.values.size(); ++i) {
      source->setValue(c.values[i]);
      EXPECT_EQ(bangsOf(cell.get()), c.bangsAfterEach[i]) << "after value " << c.values[i];
    }
    EXPECT_EQ(cell->intValue(), c.finalValue);
    // Retires the cell before the next case puts a new source at the same path, so that only the
    // new cell answers to it.
    cell->prepareToBeDeleted();
  }
}

// A Plain source reports that something happened, not how much, so there is no crossing to judge.
// With either edge flag set each delivery bangs; with neither set none does.
TEST_F(ButtonTrigger, ValuelessSourcesTriggerByTheEdgeFlagsOnly) {
  struct Case {
    bool rise, fall;
    int bangs;
  };
  for (const Case& c : {Case{true, false, 3}, Case{false, true, 3}, Case{false, false, 0}}) {
    auto source = sourceAt<DSFloatInfrequent>(kPath, DSType::Plain);
    auto cell = button(0);
    cell->setTriggerOnRise(c.rise);
    cell->setTriggerOnFall(c.fall);
    // The values below would cross 0.5 once upward (0.2 to 0.9) and once downward (0.9 to 0.3).
    // Counts of 3 rather than 1 show that the threshold plays no part.
    cell->setThreshVal(0.5f);
    cell->useThisSource(kPath);
    cell->setSyncFlag(true);
    EXPECT_EQ(bangsOf(cell.get()), 0) << "nothing is delivered at binding";
    for (float v : {0.2f, 0.9f, 0.3f}) source->setValue(v);
    EXPECT_EQ(bangsOf(cell.get()), c.bangs) << c.rise << c.fall;
    cell->prepareToBeDeleted();
  }
}

// Straight sync needs a value to follow. Binding therefore moves the cell from mode 0 to mode 1,
// and a later request for mode 0 is refused while the binding lasts.
TEST_F(ButtonTrigger, BindingAValuelessSourceSwitchesToEdgesAndRefusesStraightSync) {
  sourceAt<DSFloatInfrequent>(kPath, DSType::Plain);
  auto cell = button(1);
  cell->setTriggerMode(0);
  cell->useThisSource(kPath);
  cell->setSyncFlag(true);
  EXPECT_EQ(cell->triggerMode(), 1);
  cell->setTriggerMode(0);
  EXPECT_EQ(cell->triggerMode(), 1);
}

// The key's source gives 1 while the key is down and 0 when it is up. The edge cell keeps its
// default flags, which react to the rise only, while the straight toggle button copies both
// states.
TEST_F(ButtonTrigger, KeyHeldDownDrivesEdgesAndStraightSync) {
  const KeyPath key{QStringLiteral("Key"), QStringLiteral("a")};
  auto edge = button(0);
  edge->useThisSource(key);
  edge->setSyncFlag(true);  // the key's source is made on subscription
  auto follower = button(1);
  follower->setTriggerMode(0);
  follower->useThisSource(key);
  follower->setSyncFlag(true);
  // Looked up only after the cells have subscribed, since before that there may be no source to
  // find.
  auto source = dsc.dataSourceForKeyArray(key);
  ASSERT_NE(source, nullptr);

  source->setValue(1.0f);
  EXPECT_EQ(bangsOf(edge.get()), 1);
  EXPECT_EQ(follower->intValue(), 1);
  source->setValue(0.0f);
  EXPECT_EQ(bangsOf(edge.get()), 1) << "the release does not trigger";
  EXPECT_EQ(follower->intValue(), 0);
}

// A wish to sync outlives its source. With nothing at the path the sync flag reads false and
// syncDeletedUnderMe remembers the wish; a source arriving at the path swaps the two, and removing
// it swaps them back.
TEST_F(ButtonTrigger, ALostSourceIsBoundAgainWhenItComesBack) {
  auto cell = button(0);
  cell->useThisSource(kPath);
  cell->setSyncFlag(true);
  EXPECT_FALSE(cell->syncFlag());
  EXPECT_TRUE(cell->syncDeletedUnderMe());

  auto source = sourceAt(kPath, DSType::FloatInfreqRepeat);
  EXPECT_TRUE(cell->syncFlag());
  EXPECT_FALSE(cell->syncDeletedUnderMe());

  ASSERT_TRUE(dsc.setDataSource(nullptr, kPath));
  EXPECT_FALSE(cell->syncFlag());
  EXPECT_TRUE(cell->syncDeletedUnderMe());
}

TEST_F(ButtonTrigger, ASelectedButtonShowsItsIncomingValueOnTheMainThread) {
  auto source = sourceAt(kPath, DSType::FloatInfreqRepeat);
  auto cell = button(0);
  cell->useThisSource(kPath);
  cell->setSyncFlag(true);
  manager.selectThisButton(cell.get());
  // The worker is joined before the main thread handles any event, so all three values are in
  // before the first delivery to the inspector. That makes a single 0.6 the exact result and not a
  // matter of timing.
  std::thread([&] {
    for (float v : {0.2f, 0.4f, 0.6f}) source->setValue(v);
  }).join();
  ASSERT_TRUE(MainThread::processUntil([&] { return !inspector.values.empty(); }, 2.0));
  // One more round of events, so that a surplus second delivery would show up in the comparison
  // below.
  QCoreApplication::processEvents();
  EXPECT_EQ(inspector.values, std::vector<float>{0.6f}) << "coalesced to the latest value";
}

// Posts the detect notifications as the controller does.
void postMIDIDetect(int status, int channel, int data1) {
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(InputNotifications::MIDIDetect), nullptr,
      {{QString::fromLatin1(InputNotifications::MessageKey),
        QVariant::fromValue(QKMIDIMessage(static_cast<std::uint8_t>(status), channel,
                                          static_cast<std::uint8_t>(data1), 100))}});
}

// QVariant remembers the exact type it was given. Taking the base pointer as parameter converts a
// more specific source first, so the receiver finds a shared pointer to DataSource whatever the
// caller passed.
void postOSCDetect(const std::shared_ptr<DataSource>& node) {
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(InputNotifications::OSCDetect), nullptr,
      {{QString::fromLatin1(InputNotifications::DataSourceKey), QVariant::fromValue(node)}});
}

// --- Learn ---------------------------------------------------------------------------------

using ButtonLearn = ButtonFixture;

// The upper half of the status byte selects the kind of message. Note on (0x90) and note off
// (0x80) give the same path, a controller gives its number, the pitch wheel has no number to give,
// and a program change (0xC0) is not learnt.
TEST_F(ButtonLearn, MidiMessagesAreLearntByStatus) {
  struct Case {
    int status, channel, data1;
    KeyPath learnt;  // empty: ignored
  };
  const Case cases[] = {
      {0x90, 1, 60, {"MIDI", "note [60] ch. 1"}},
      {0x80, 1, 60, {"MIDI", "note [60] ch. 1"}},
      {0xB0, 16, 7, {"MIDI", "ctrl [7] ch. 16"}},
      {0xE0, 3, 0, {"MIDI", "ptch.whl. ch. 3"}},
      {0xC0, 1, 5, {}},
  };
  for (const Case& c : cases) {
    auto cell = button(0);
    cell->startMIDIDetect();
    postMIDIDetect(c.status, c.channel, c.data1);
    if (c.learnt.isEmpty()) {
      // Mouse X is where a new cell points, so finding it here means that the ignored message
      // changed nothing.
      EXPECT_EQ(cell->syncArray(), (KeyPath{"Mouse", "X"}));
      EXPECT_TRUE(cell->detectingMIDI()) << "still listening";
    } else {
      EXPECT_EQ(cell->syncArray(), c.learnt);
      EXPECT_TRUE(cell->syncFlag());
      EXPECT_FALSE(cell->detectingMIDI()) << "one message ends learning";
    }
    cell->prepareToBeDeleted();
  }
}

TEST_F(ButtonLearn, OscKeysAndPressedButtonsAreLearnt) {
  // This source is never put in the controller. The learnt path is made from its name alone,
  // placed under OSC.
  auto oscSource = DSFloatInfrequent::createWithName(QStringLiteral("/fader/1"));
  auto osc = button(0);
  osc->startOSCDetect();
  postOSCDetect(oscSource);
  EXPECT_EQ(osc->syncArray(), (KeyPath{"OSC", "/fader/1"}));

  auto key = button(0);
  key->startKeyDetect();
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
  NotificationCenter::defaultCenter().post(QString::fromLatin1(InputNotifications::KeyDetect),
                                           &release);
  EXPECT_TRUE(key->detectingKey()) << "a release is not learnt";
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
  NotificationCenter::defaultCenter().post(QString::fromLatin1(InputNotifications::KeyDetect),
                                           &press);
  EXPECT_EQ(key->syncArray(), (KeyPath{"Key", "q"}));
  EXPECT_TRUE(key->syncFlag());
  auto arrow = button(0);
  arrow->startKeyDetect();
  // An arrow key carries no text, unlike the q above, so its name has to come from the key code.
  QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  NotificationCenter::defaultCenter().post(QString::fromLatin1(InputNotifications::KeyDetect),
                                           &left);
  EXPECT_EQ(arrow->syncArray(), (KeyPath{"Key", "left arrow"}))
      << "named as the controller names it";

  auto pressed = sourceAt<DSFloatInfrequent>(kPath, DSType::Plain);
  auto follower = button(0);
  // Button detection listens for a source being given a value, so the source has to fire after
  // this call to be learnt.
  follower->startButtonDetect();
  pressed->setValue(1.0f);
  EXPECT_EQ(follower->syncArray(), kPath);
  EXPECT_TRUE(follower->syncFlag());
}

// Here the input enters through the controller's own naming object instead of a hand-made
// notification, which checks that both sides agree on the notification's name and contents.
TEST_F(ButtonLearn, InputThroughTheControllerIsLearnt) {
  auto cell = button(0);
  cell->startMIDIDetect();
  dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x90, 2, 64, 127));
  EXPECT_EQ(cell->syncArray(), (KeyPath{"MIDI", "note [64] ch. 2"}));

  auto key = button(0);
  key->startKeyDetect();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  dsc.inputNaming().keyDown(&press);
  EXPECT_EQ(key->syncArray(), (KeyPath{"Key", "down arrow"}));
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
  dsc.inputNaming().keyDown(&release);
}

// Outside hardware learn mode one message ends detection. In this mode the selected button goes on
// listening, so the second controller number replaces the first without a new start, until
// deselection stops it.
TEST_F(ButtonLearn, HardwareLearnKeepsASelectedButtonListening) {
  auto cell = button(0);
  manager.selectThisButton(cell.get());
  manager.setHardwareLearnMode(true);
  EXPECT_TRUE(cell->detectingMIDI() && cell->detectingOSC() && cell->detectingKey() &&
              cell->detectingButton());
  for (int controller : {1, 2}) {
    postMIDIDetect(0xB0, 1, controller);
    EXPECT_EQ(cell->syncArray().last(), QStringLiteral("ctrl [%1] ch. 1").arg(controller));
  }
  manager.deselectAllButtons();
  EXPECT_FALSE(cell->detectingMIDI());
  manager.setHardwareLearnMode(false);
}

TEST_F(ButtonLearn, InspectorLearnPathsAreNotTakenAndPreventClickSelectDeselects) {
  auto inspectorButton = button(0);
  inspectorButton->useThisSource({"MIDI", "ctrl [9] ch. 1"});
  inspectorButton->setSyncFlag(true);
  // Registering the button with the manager makes its path, controller 9, reserved: another cell
  // that is learning ignores that message and waits on, while controller 10 is accepted.
  manager.setPaletteButton(QStringLiteral("midiDetectButton"), inspectorButton);

  auto cell = button(0);
  // The flag does not stop a selection made through the manager; it takes effect when learning
  // succeeds, which then deselects the cell.
  cell->setPreventClickSelect(true);
  manager.selectThisButton(cell.get());
  cell->startMIDIDetect();
  postMIDIDetect(0xB0, 1, 9);
  EXPECT_EQ(cell->syncArray(), (KeyPath{"Mouse", "X"}));
  EXPECT_TRUE(cell->detectingMIDI());
  EXPECT_TRUE(cell->selected());

  postMIDIDetect(0xB0, 1, 10);
  EXPECT_EQ(cell->syncArray().last(), QStringLiteral("ctrl [10] ch. 1"));
  EXPECT_FALSE(cell->selected()) << "a learnt button with preventClickSelect is deselected";
}

// --- Snapshot ----------------------------------------------------------------------------------

using ButtonSnapshot = ButtonFixture;

TEST_F(ButtonSnapshot, RoundTripKeepsBindingAndTriggerSettings) {
  sourceAt(kPath, DSType::FloatInfreqRepeat);
  auto original = button(1, QStringLiteral("orig"));
  original->setKey(QStringLiteral("k1"));
  original->useThisSource(kPath);
  original->setSyncFlag(true);
  original->setThreshVal(0.25f);
  original->setTriggerOnFall(true);
  original->setTriggerOnRise(false);
  original->setIntValue(1, false);
  const QVariantMap snapshot = original->createSnapshot();
  EXPECT_EQ(snapshot.value("title").toString(), QStringLiteral("orig"));
  EXPECT_EQ(snapshot.value("key").toString(), QStringLiteral("k1"));

  auto restored = button(1, QStringLiteral("other"));
  restored->loadSnapshot(snapshot, false);
  EXPECT_EQ(restored->title(), QStringLiteral("other")) << "titles and keys are not loaded";
  EXPECT_TRUE(restored->key().isEmpty());
  QVariantMap again = restored->createSnapshot();
  again.remove("title");
  // The title is removed from both maps because the two cells differ in it. The key is removed
  // from this one only: the restored cell has none, and an empty key is left out of a snapshot.
  QVariantMap expected = snapshot;
  expected.remove("title");
  expected.remove("key");
  EXPECT_EQ(again, expected);
}

// Covers three kinds of imperfect input: the older pair of generator and spec strings, a path
// whose source appears only later, and entries of the wrong type.
TEST_F(ButtonSnapshot, OlderPathsAndMissingSourcesLoadAsDesigned) {
  auto legacy = button(0);
  legacy->loadSnapshot({{"syncGen", "Hardware"}, {"syncSpec", "h.mouse"}});
  EXPECT_EQ(legacy->syncArray(), (KeyPath{"Mouse", "X"}));
  // The first load ends at Mouse X, which is also the default, so it is this second one that
  // proves the old names are really translated.
  legacy->loadSnapshot({{"syncGen", "Hardware"}, {"syncSpec", "v.mouse"}});
  EXPECT_EQ(legacy->syncArray(), (KeyPath{"Mouse", "Y"}));

  auto lost = button(0);
  lost->loadSnapshot({{"syncArray", QStringList{"ZAPH", "later"}}, {"syncFlag", true}});
  EXPECT_FALSE(lost->syncFlag());
  EXPECT_TRUE(lost->syncDeletedUnderMe());
  sourceAt({"ZAPH", "later"}, DSType::FloatInfreqRepeat);
  EXPECT_TRUE(lost->syncFlag());

  // Entries of the wrong type are skipped and the defaults stay. This holds even for the string
  // "1", which could have been converted to a number.
  auto mistyped = button(0);
  mistyped->loadSnapshot(
      {{"triggerMode", "zero"}, {"threshVal", QVariantList{}}, {"buttonValue", "1"}});
  EXPECT_EQ(mistyped->triggerMode(), 1);
  EXPECT_FLOAT_EQ(mistyped->threshVal(), 0.01f);
  EXPECT_EQ(mistyped->intValue(), 0);
}

// The stored value of 1 is kept only while the source has none of its own. Once the source holds
// 0, loading the same snapshot gives 0, because straight sync means the button shows its source.
TEST_F(ButtonSnapshot, InStraightSyncASourceWithAValueDecidesTheButtonsValue) {
  auto source = sourceAt<DSFloatInfrequent>(kPath, DSType::FloatInfrequent);
  const QVariantMap stored{
      {"syncArray", kPath}, {"syncFlag", true}, {"triggerMode", 0}, {"buttonValue", 1}};
  auto beforeAnyValue = button(1);
  beforeAnyValue->loadSnapshot(stored, false);
  EXPECT_EQ(beforeAnyValue->intValue(), 1) << "the source has no value yet";

  source->setValue(0.0f);
  source->setValue(0.0f);
  auto afterAValue = button(1);
  afterAValue->loadSnapshot(stored, false);
  EXPECT_EQ(afterAValue->intValue(), 0);
}
