/*
 * Hands MIDI messages to a MIDIManager without a transport and checks where they end up.
 * receivedMIDI() sends clock and transport messages to the app's clock and the others to the
 * controller, which names them into the tree under MIDI or, for a dedicated source, under
 * Dedicated MIDI. The tests that tick or move nodes set the manager in the app first and then wake
 * the controller. Dedications and enable states pass through the user defaults, and take effect on
 * the tree or the manager when loaded.
 */
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceHolder.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/datasource/MIDIManager.h"
#include "framework/datasource/MIDIPollObject.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/framework/datasource/DataSourceFakes.h"
#include "tests/framework/datasource/InputTestSupport.h"

#include <gtest/gtest.h>

namespace {

// No transport: the tests hand messages in and read the tree. Without a
// JACK server (and with JACK chosen) the manager waits and opens nothing.
MIDIManager::Options offline() {
  MIDIManager::Options options;
  options.api = RtMidi::UNIX_JACK;
  options.pollIntervalSeconds = 0;
  return options;
}

class MIDIManagerTest : public ::testing::Test {
 protected:
  MIDIManagerTest() : dsc(DataSourceController::TickThread::Manual) {
    // The standard defaults are shared by the process, so what an earlier test saved would
    // otherwise be read back here.
    UserDefaults::standard().resetForTesting();
    app.dsc = &dsc;
    app.clock = &clock;
    // app.midi is still null here: a manager is built from the app, so each test makes its own
    // afterwards.
    dsc.setAppController(&app);
  }
  std::shared_ptr<DataSource> node(const KeyPath& path) { return dsc.dataSourceForKeyArray(path); }

  FakeInputApp app;
  FakeClock clock;
  DataSourceController dsc;
};

const QString kMIDIRoot = QStringLiteral("MIDI");
const QString kDedicated = QStringLiteral("Dedicated MIDI");

TEST(MIDIManagerNames, NaturalNoteNames) {
  struct Case {
    int note;
    const char* name;
  };
  // The octave is note / 12 - 2 and the remainder picks the name: 60 gives 5 - 2 = 3 and remainder
  // 0, so C3; 21 gives 1 - 2 = -1 and remainder 9, so A-1.
  for (const Case& c : std::vector<Case>{
           {60, "C3"}, {59, "B2"}, {69, "A3"}, {0, "C-2"}, {127, "G8"}, {61, "C#3"}, {21, "A-1"}})
    EXPECT_EQ(MIDIManager::naturalNameForMIDINoteValue(c.note), QString::fromLatin1(c.name))
        << c.note;
}

TEST_F(MIDIManagerTest, TheClocksTransportGoesToTheClockEverythingElseToTheTree) {
  MIDIManager manager(&app, offline());
  app.midi = &manager;
  dsc.awakeFromNib();
  EXPECT_EQ(manager.receivingNodeName(), QStringLiteral("To ZAPH"));
  EXPECT_EQ(manager.sendingNodeName(), QStringLiteral("From ZAPH"));
  NotificationCounter detect(InputNotifications::MIDIDetect);
  const QKMIDIMessage clockTick(0xF8, 0, 0, 0), start(0xFA, 0, 0, 0), stop(0xFC, 0, 0, 0),
      cont(0xFB, 0, 0, 0), songPosition(0xF2, 0, 16, 0), note(0x90, 1, 60, 127),
      songSelect(0xF3, 0, 2, 0);
  // A mixed batch: the note and the song select are taken out, and the other five reach the clock
  // in the order they came. Song select is a system message like song position, yet it goes to the
  // tree's side and is posted there.
  manager.receivedMIDI({start, clockTick, note, stop, songPosition, cont, songSelect});
  EXPECT_EQ(clock.received(), (QKMIDIMessageArray{start, clockTick, stop, songPosition, cont}));
  EXPECT_FLOAT_EQ(node({kMIDIRoot, QStringLiteral("note [60] ch. 1")})->value(), 1.0f);
  ASSERT_EQ(detect.count(), 2);  // the note and the song select
  EXPECT_EQ(detect.notes()[1].userInfo.value(QStringLiteral("message")).value<QKMIDIMessage>(),
            songSelect);
}

TEST_F(MIDIManagerTest, MessagesBeforeTheControllerExistsAreDropped) {
  FakeInputApp early;  // no controller yet
  MIDIManager manager(&early, offline());
  // Dropped, not queued: note 60 does not turn up once the controller is there.
  manager.receivedMIDI({QKMIDIMessage(0x90, 1, 60, 127)});
  early.dsc = &dsc;  // fetched when next needed
  manager.receivedMIDI({QKMIDIMessage(0x90, 1, 61, 127)});
  EXPECT_FALSE(node({kMIDIRoot, QStringLiteral("note [60] ch. 1")}));
  EXPECT_TRUE(node({kMIDIRoot, QStringLiteral("note [61] ch. 1")}));
}

TEST_F(MIDIManagerTest, PolledObjectsAreBangedUntilTheyUnregister) {
  struct Output : MIDIPollObject {
    void bang() override { ++bangs; }
    int bangs = 0;
  };
  MIDIManager manager(&app, offline());
  app.midi = &manager;
  dsc.awakeFromNib();
  Output a, b;
  auto& center = NotificationCenter::defaultCenter();
  // The cast makes the object the address of the MIDIPollObject part, the same pointer that
  // unregistering passes later.
  center.post(QString::fromLatin1(InputNotifications::MIDIRegisterForPoll),
              static_cast<MIDIPollObject*>(&a));
  center.post(QString::fromLatin1(InputNotifications::MIDIRegisterForPoll),
              static_cast<MIDIPollObject*>(&b));
  // A null object must add nothing, or the count at the end would be 2.
  center.post(QString::fromLatin1(InputNotifications::MIDIRegisterForPoll), nullptr);
  dsc.threadProc();  // one tick ends with the manager's bang
  center.post(QString::fromLatin1(InputNotifications::MIDIUnregisterForPoll),
              static_cast<MIDIPollObject*>(&a));
  dsc.threadProc();
  EXPECT_EQ(a.bangs, 1);
  EXPECT_EQ(b.bangs, 2);
  EXPECT_EQ(manager.pollObjectCount(), 1u);
}

TEST_F(MIDIManagerTest, DedicatedSourcesRoundTripThroughTheDefaults) {
  MIDIManager manager(&app, offline());
  app.midi = &manager;
  dsc.awakeFromNib();
  manager.receivedMIDI({QKMIDIMessage(0xB0, 1, 7, 64)});  // seen before dedicating
  auto target = std::make_shared<RecordingTarget>();
  ASSERT_TRUE(dsc.subscribeObject(target, &RecordingTarget::received,
                                  {kMIDIRoot, QStringLiteral("ctrl [7] ch. 1")}));

  // The entry whose value is a number rather than a name is not kept, so two of the three are
  // saved.
  manager.setDedicatedSourcesDict({{QStringLiteral("ctrl [7] ch. 1"), QStringLiteral("Volume")},
                                   {QStringLiteral("note [36] ch. 10"), QStringLiteral("Kick")},
                                   {QStringLiteral("junk"), 5}});
  manager.saveDedicatedToDefaults();
  EXPECT_EQ(UserDefaults::standard().dictionaryValue(QStringLiteral("MIDIDedicatedDict")).size(),
            2);
  // Empties the manager, so what the load brings back can come only from the defaults.
  manager.setDedicatedSourcesDict({});
  manager.loadDedicatedFromDefaults();

  const auto volume = node({kDedicated, QStringLiteral("Volume")});
  ASSERT_TRUE(volume);
  EXPECT_FALSE(node({kMIDIRoot, QStringLiteral("ctrl [7] ch. 1")}));  // moved, not copied
  EXPECT_TRUE(
      std::dynamic_pointer_cast<DSFloatInfrequent>(node({kDedicated, QStringLiteral("Kick")})));
  manager.receivedMIDI({QKMIDIMessage(0xB0, 1, 7, 127)});
  EXPECT_FLOAT_EQ(volume->value(), 1.0f);
  EXPECT_EQ(target->values().back(), 1.0f);  // the subscriber followed the move

  // An empty saved dictionary undoes both dedications. The nodes go back under their source names,
  // the Dedicated MIDI holder goes away, and even note [36], which was never under MIDI before,
  // ends up there.
  UserDefaults::standard().setValue(QStringLiteral("MIDIDedicatedDict"), QVariantMap());
  manager.loadDedicatedFromDefaults();
  EXPECT_FALSE(node({kDedicated}));
  EXPECT_EQ(node({kMIDIRoot, QStringLiteral("ctrl [7] ch. 1")}), volume);  // back, the same node
  EXPECT_TRUE(node({kMIDIRoot, QStringLiteral("note [36] ch. 10")}));
}

TEST_F(MIDIManagerTest, ARemovedDedicationReturnsItsNodeOnReload) {
  MIDIManager manager(&app, offline());
  app.midi = &manager;
  dsc.awakeFromNib();
  manager.setDedicatedSourcesDict({{QStringLiteral("ctrl [1] ch. 1"), QStringLiteral("A")},
                                   {QStringLiteral("ctrl [2] ch. 1"), QStringLiteral("B")}});
  manager.saveDedicatedToDefaults();
  manager.loadDedicatedFromDefaults();
  manager.setDedicatedSourcesDict(
      {{QStringLiteral("ctrl [1] ch. 1"), QStringLiteral("A")}});  // B removed
  manager.saveDedicatedToDefaults();
  manager.loadDedicatedFromDefaults();
  EXPECT_TRUE(node({kDedicated, QStringLiteral("A")}));
  EXPECT_FALSE(node({kDedicated, QStringLiteral("B")}));
  // No message for ctrl [2] is sent in this test, so a node at this path can only come from
  // undoing the dedication.
  EXPECT_TRUE(node({kMIDIRoot, QStringLiteral("ctrl [2] ch. 1")}));
}

TEST_F(MIDIManagerTest, EnableStatesLoadFromTheDefaults) {
  UserDefaults::standard().setValue(QStringLiteral("midiSourcesEnabledDict"),
                                    QVariantMap{{QStringLiteral("pads:out"), false}});
  MIDIManager manager(&app, offline());
  // The saved state is there before the manager is made, yet counts only after the load; until
  // then, and for a source with no entry, the answer is enabled.
  EXPECT_TRUE(manager.sourceEnabled(QStringLiteral("pads:out")));
  manager.loadSourceEnableStatesFromDefaults();
  EXPECT_FALSE(manager.sourceEnabled(QStringLiteral("pads:out")));
  EXPECT_TRUE(manager.sourceEnabled(QStringLiteral("other:out")));
}

}  // namespace
