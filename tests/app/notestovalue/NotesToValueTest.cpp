/*
 * Exercises a plug-in that turns shortcuts into output values: each shortcut in its list has a
 * value, and when its source fires the value is published under a shared group. The tests build
 * the list by path, by continuous detection or by a MIDI range, play notes through the MIDI input,
 * and read the published values from a recorder. Detection posts and clicks are finished on the
 * main thread, so settle() has to run before their results are read. The later tests cover the
 * table, snapshots, renaming, deletion and notes that arrive on another thread.
 */
#include "app/plugins/notestovalue/NotesToValue.h"
#include "app/plugins/notestovalue/NotesToValueTableModel.h"
#include "framework/controls/QKButton.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DataSourceNotifications.h"
#include "framework/datasource/DataSourceType.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/toolkit/ActiveDeleteTableView.h"
#include "framework/toolkit/QKWindow.h"
#include "platform/foundation/Lifetime.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/midi/QKMIDIMessage.h"
#include "tests/support/DetectPosts.h"
#include "tests/support/HangWatchdog.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PluginHost.h"
#include "tests/support/Screenshot.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// Tolerance for values that pass through float arithmetic or a QVariant, such as 2/3.
constexpr float kEps = 1e-5f;

// Builds the path of a note source: note(60, 2) gives "MIDI", "note [60] ch. 2".
KeyPath note(int number, int channel = 1) {
  return {QStringLiteral("MIDI"), QStringLiteral("note [%1] ch. %2").arg(number).arg(channel)};
}

class NotesToValueTest : public PluginHost {
 protected:
  NotesToValue* make() { return PluginHost::make<NotesToValue>(); }
  std::shared_ptr<ValueRecorder> record(const QString& name) {
    auto recorder = std::make_shared<ValueRecorder>();
    EXPECT_TRUE(
        dsc.subscribeObject(recorder, &ValueRecorder::updated, {NotesToValue::kGroupName, name}));
    // Subscribing may deliver a value at once. Dropping it lets the tests count just what is
    // published from here on.
    recorder->values.clear();
    return recorder;
  }
  void settle() {
    MainThread::processUntil([] { return false; }, 0.02);
  }
  // A full press, note-on and then note-off. Without the release a second play of the same note
  // would not be a fresh press.
  void play(int number, int channel = 1) {
    dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x90, channel, std::uint8_t(number), 100));
    dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x80, channel, std::uint8_t(number), 0));
  }
  // Adds the shortcuts by path, without any detection, so the list is in the order given.
  NotesToValue* withNotes(std::initializer_list<int> notes) {
    NotesToValue* plugin = make();
    for (int n : notes) plugin->addListenerWithSyncArray(note(n));
    return plugin;
  }
};

// --- Firing ---------------------------------------------------------------------------------

TEST_F(NotesToValueTest, AShortcutPublishesItsValueEveryTimeItFires) {
  struct Case {
    const char* name;
    std::vector<int> notes;
    bool autoSpace;
    int played;
    float expected;
  };
  // Even spacing divides a shortcut's position by the last position: the middle of three gives
  // 1/2, the last of five 4/4, and a single one has to give 0 rather than 0/0. Own values are
  // different: the third of three has 2/3, where even spacing would give 1.
  const Case cases[] = {
      {"evenly spaced, middle of three", {60, 61, 62}, true, 61, 0.5f},
      {"evenly spaced, last of five", {60, 61, 62, 63, 64}, true, 64, 1.0f},
      {"evenly spaced, only one", {60}, true, 60, 0.0f},
      {"own values: the third is 2/3", {60, 61, 62}, false, 62, 2.0f / 3},
      {"own values: the first is 0", {60, 61, 62}, false, 60, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NotesToValue* plugin = make();
    for (int n : c.notes) plugin->addListenerWithSyncArray(note(n));
    // Switched after the shortcuts were added, so the cases without even spacing use the values
    // the shortcuts received when they were added.
    plugin->autoSpaceButtonUsed(c.autoSpace);
    const auto recorder = record(plugin->windowTitle());
    play(c.played);
    play(c.played);
    ASSERT_EQ(recorder->values.size(), 2u) << "a repeat is published too";
    EXPECT_NEAR(recorder->values.back(), c.expected, kEps);
    EXPECT_NEAR(plugin->lastVal(), c.expected, kEps);
    // The next case uses the same notes, so the plug-in goes first and just one listens at a time.
    manager->deletePlugins({plugin});
  }
}

TEST_F(NotesToValueTest, NothingFiresWhileDetectingOrAfterDeletion) {
  NotesToValue* plugin = withNotes({60, 61});
  const auto recorder = record(plugin->windowTitle());
  // While detection is on, a note that is already in the list must not publish. The same note does
  // so again once detection is off.
  plugin->doContinuousDetect(true);
  play(61);
  EXPECT_TRUE(recorder->values.empty());
  plugin->doContinuousDetect(false);
  play(61);
  EXPECT_EQ(recorder->values.size(), 1u);
  // Holding the shortcuts keeps the objects alive past the plug-in, so their deleted state can
  // still be read.
  const auto shortcuts = plugin->shortcuts();
  manager->deletePlugins({plugin});
  // Deleting the plug-in takes its output out of the tree, and the recorder is told.
  EXPECT_TRUE(recorder->deleted);
  for (const auto& shortcut : shortcuts) EXPECT_TRUE(shortcut->deleted());
  play(61);  // nothing left to reach
}

// --- Continuous detection -------------------------------------------------------------------

TEST_F(NotesToValueTest, ContinuousDetectionAddsAShortcutForEverySourceThatArrives) {
  auto oscNode = DSFloatInfrequent::createWithName("/fader");
  auto button = DSFloatInfrequent::createWithName("pad", DSType::Plain);
  // A button source announces its own presses.
  const auto postButton = [&](float value) {
    // Going to 0 first makes the value that follows a rise, whatever the button held before. A
    // rise to 0.5 is not taken as a press; a rise to 1 is.
    button->setValue(0.0f);
    button->setValue(value);
  };
  // Sets the value and then posts the detection notice by hand, naming the source as the one that
  // received a message. A message with value 0 is learnt too, unlike a note-on of velocity 0.
  const auto postOSC = [&](float value) {
    oscNode->setValue(value);
    // The pointer sent along has an empty deleter and owns nothing. The source is held by oscNode,
    // which lives until the test ends, beyond the handling of every notice.
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(InputNotifications::OSCDetect), nullptr,
        {{QString::fromLatin1(InputNotifications::DataSourceKey),
          QVariant::fromValue(std::shared_ptr<DataSource>(oscNode.get(), [](DataSource*) {}))}});
  };
  struct Case {
    const char* name;
    std::function<void()> post;
    QStringList names;
  };
  // Each case gives what arrives and the names of the shortcuts expected from it. Learning does
  // not look for duplicates, so one key pressed twice gives two entries. Releases, repeats,
  // controllers, the delete key and velocity 0 add nothing. The pressed button is learnt as well,
  // but has no readable name, so its entry is an empty string and not a missing one.
  const Case cases[] = {
      {"the same key twice is learnt twice",
       [] {
         postKeyDetect("a");
         postKeyDetect("a");
       },
       {"Key: a", "Key: a"}},
      {"a note-on", [] { postMIDIDetect(0x90, 60, 100, 2); }, {"C3"}},
      {"a note-off", [] { postMIDIDetect(0x80, 60, 0); }, {}},
      {"a note-on of velocity 0", [] { postMIDIDetect(0x90, 60, 0); }, {}},
      {"a controller", [] { postMIDIDetect(0xB0, 7, 100); }, {}},
      {"an auto-repeat", [] { postKeyDetect("a", true); }, {}},
      {"a key release", [] { postKeyDetect("a", false, Qt::Key_A, QEvent::KeyRelease); }, {}},
      {"the delete key", [] { postKeyDetect("\b", false, Qt::Key_Backspace); }, {}},
      {"a button half pressed", [&] { postButton(0.5f); }, {}},
      {"a button pressed", [&] { postButton(1.0f); }, {QString()}},
      {"an OSC message", [&] { postOSC(0.0f); }, {"OSC: /fader"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NotesToValue* plugin = make();
    plugin->continuousDetectButtonUsed(1);
    EXPECT_EQ(plugin->instructions(), NotesToValue::kWaitingForKeys);
    c.post();
    // What the notice sets off may still be waiting for the main thread, so it is worked off
    // before the list is read.
    settle();
    QStringList names;
    for (const auto& shortcut : plugin->shortcuts()) names << shortcut->humanReadableName();
    EXPECT_EQ(names, c.names);
    plugin->continuousDetectButtonUsed(0);
    EXPECT_EQ(plugin->instructions(), NotesToValue::kIdleInstructions);
    manager->deletePlugins({plugin});
  }
}

// A learnt shortcut can publish by being added, not just by being played. With two evenly spaced
// shortcuts the newer one stands at 1/1, so 1 is published; a single one publishes nothing.
TEST_F(NotesToValueTest, ASecondLearntShortcutPublishesOneAndNothingIsLearntWhenOff) {
  NotesToValue* plugin = make();
  const auto recorder = record(plugin->windowTitle());
  plugin->continuousDetectButtonUsed(1);
  postMIDIDetect(0x90, 60, 100);
  settle();
  EXPECT_TRUE(recorder->values.empty()) << "one shortcut publishes nothing yet";
  postMIDIDetect(0x90, 62, 100);
  settle();
  ASSERT_EQ(recorder->values.size(), 1u);
  EXPECT_EQ(recorder->values.back(), 1.0f);
  // With detection off, the third note must leave the list at two.
  plugin->continuousDetectButtonUsed(0);
  postMIDIDetect(0x90, 64, 100);
  settle();
  EXPECT_EQ(plugin->shortcutCount(), 2);
}

// --- MIDI range setup -----------------------------------------------------------------------

TEST_F(NotesToValueTest, ARangeGivesOneShortcutPerNoteInPlayedOrder) {
  // Holds the two end notes, the channel and the way they are given, by notes played or by the
  // text fields, and the paths expected in order.
  struct Case {
    const char* name;
    int first, last, channel;
    bool typed;
    std::vector<KeyPath> expected;
  };
  // The first note keeps the channel it came on, and the rest take the channel of the last note.
  // In "up" note 60 comes on channel 1 and note 63 on channel 2, so 61 to 63 are on channel 2. In
  // "down" the list runs 63, 62, 61, in the order played. Equal ends give one shortcut, not two.
  const Case cases[] = {
      {"up", 60, 63, 2, false, {note(60, 1), note(61, 2), note(62, 2), note(63, 2)}},
      {"down", 63, 61, 1, false, {note(63), note(62), note(61)}},
      {"the same note", 60, 60, 1, false, {note(60)}},
      {"typed", 36, 38, 10, true, {note(36, 10), note(37, 10), note(38, 10)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NotesToValue* plugin = withNotes({50});
    plugin->autoMidiRangeSetupButtonUsed();
    EXPECT_EQ(plugin->shortcutCount(), 0) << "a range starts from an empty list";
    EXPECT_TRUE(plugin->rangeFieldsShown());
    EXPECT_EQ(plugin->instructions(), NotesToValue::kPressStartingNote);
    // Gives one end of the range, either typed into the two fields or as a note-on, which needs a
    // main-thread pass to arrive.
    const auto give = [&](int number, int channel) {
      if (c.typed) {
        plugin->midiRangeTextField()->setText(QString::number(number));
        plugin->midiRangeChannelTextField()->setText(QString::number(channel));
        plugin->midiRangeTextFieldUsed();
      } else {
        postMIDIDetect(0x90, number, 90, channel);
        settle();
      }
    };
    // A played first note comes on channel 1 in all cases, which is what sets its channel apart
    // from the last note's in the "up" case.
    give(c.first, c.typed ? c.channel : 1);
    EXPECT_EQ(plugin->instructions(), NotesToValue::kPressLastNote);
    give(c.last, c.channel);
    // The second note completes the range: the stage returns to 0 and the fields are hidden again.
    EXPECT_EQ(plugin->autoMidiSetupStage(), 0);
    EXPECT_FALSE(plugin->rangeFieldsShown());
    std::vector<KeyPath> paths;
    for (const auto& shortcut : plugin->shortcuts()) paths.push_back(shortcut->syncArray());
    EXPECT_EQ(paths, c.expected);
    postMIDIDetect(0x90, 70, 90);  // the range is over: nothing more is learnt
    settle();
    EXPECT_EQ(plugin->shortcutCount(), int(c.expected.size()));
    manager->deletePlugins({plugin});
  }
}

// Notes run from 0 to 127 and channels from 1 to 16, and each of the four pairs breaks one of
// these bounds by one. A refusal adds nothing and leaves the setup at stage 1, still waiting for
// its first note.
TEST_F(NotesToValueTest, ARangeSetupRefusesWhatNamesNoNoteAndEndsWhenCleared) {
  NotesToValue* plugin = make();
  plugin->autoMidiRangeSetupButtonUsed();
  for (const auto& [n, ch] : {std::pair{128, 1}, {-1, 1}, {60, 0}, {60, 17}})
    plugin->doMidiRangeSetup(n, ch);
  // Text that is no number goes the same way: no shortcut is added and the stage does not move.
  plugin->midiRangeTextField()->setText(QStringLiteral("sixty"));
  plugin->midiRangeChannelTextField()->setText(QStringLiteral("1"));
  plugin->midiRangeTextFieldUsed();
  EXPECT_EQ(plugin->shortcutCount(), 0);
  EXPECT_EQ(plugin->autoMidiSetupStage(), 1);

  // Clearing the list also abandons the setup, so the note sent afterwards must not be taken as
  // the start of a range.
  plugin->clearAllShortcutsButtonUsed();
  EXPECT_EQ(plugin->autoMidiSetupStage(), 0);
  EXPECT_EQ(plugin->instructions(), NotesToValue::kNoShortcuts);
  EXPECT_FALSE(plugin->rangeFieldsShown());
  postMIDIDetect(0x90, 60, 90);
  settle();
  EXPECT_EQ(plugin->shortcutCount(), 0);

  // Starting detection ends a range setup, and a range setup ends detection.
  plugin->autoMidiRangeSetupButtonUsed();
  // Detection and range setup both wait for incoming notes, so they must not run together: one
  // note would be used by both.
  plugin->continuousDetectButtonUsed(1);
  EXPECT_EQ(plugin->autoMidiSetupStage(), 0);
  EXPECT_TRUE(plugin->continuousDetectSetup());
  plugin->autoMidiRangeSetupButtonUsed();
  EXPECT_FALSE(plugin->continuousDetectSetup());
  EXPECT_EQ(plugin->autoMidiSetupStage(), 1);
}

// --- Learning a note still held ---------------------------------------------------------------

// The main thread learns a note the performer still holds: binding the new
// shortcut delivers the note's value at once and fires it, through the link
// the learn holds. Learning plays nothing; once learning ends the note plays.
TEST_F(NotesToValueTest, ANoteStillHeldIsLearntWithoutFiring) {
  // The way to start and end each kind of learning, and the notes pressed without being released.
  struct Case {
    const char* name;
    std::function<void(NotesToValue&)> start, end;
    std::vector<int> held;
  };
  // A range ends by itself with its last note, so its end step has nothing to do.
  const Case cases[] = {
      {"by detection",
       [](NotesToValue& p) { p.continuousDetectButtonUsed(1); },
       [](NotesToValue& p) { p.continuousDetectButtonUsed(0); },
       {60}},
      {"as the first and last notes of a range",
       [](NotesToValue& p) { p.autoMidiRangeSetupButtonUsed(); },
       [](NotesToValue&) {},
       {60, 62}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NotesToValue* plugin = make();
    const auto recorder = record(plugin->windowTitle());
    // Set up before the learning starts, so that a complaint logged during it is caught.
    LogCapture log;
    c.start(*plugin);
    {
      // If learning waits for the delivery that it is itself part of, the loop never returns. The
      // watchdog puts a limit of 30 on that.
      HangWatchdog watchdog(std::string("learning a held note ") + c.name, 30.0);
      for (int n : c.held) {
        // Just the note-on is sent. The source is therefore still at its pressed value when the
        // new shortcut is bound to it.
        dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x90, 1, std::uint8_t(n), 100));
        settle();
      }
    }
    std::vector<KeyPath> learnt;
    for (const auto& shortcut : plugin->shortcuts()) learnt.push_back(shortcut->syncArray());
    ASSERT_FALSE(learnt.empty());
    EXPECT_EQ(learnt.front(), note(c.held.front()));
    EXPECT_TRUE(recorder->values.empty());
    EXPECT_FALSE(log.contains(QStringLiteral("unknown shortcut")))
        << log.lines().join("\n").toStdString();
    // The held notes are released first, so that the play below is a new press.
    for (int n : c.held)
      dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x80, 1, std::uint8_t(n), 0));
    c.end(*plugin);
    settle();
    // The first shortcut has the value 0 in both cases: it is alone after detection, and first of
    // 60, 61, 62 after the range. Exactly one value has to arrive, as nothing was published during
    // the learning.
    play(c.held.front());
    ASSERT_EQ(recorder->values.size(), 1u);
    EXPECT_EQ(recorder->values.back(), 0.0f);
    manager->deletePlugins({plugin});
  }
}

// --- Names and the table --------------------------------------------------------------------

TEST(NTVShortcutName, NamesTheSourceAsThePerformerKnowsIt) {
  // A source path, the natural-names setting and the text expected.
  struct Case {
    KeyPath path;
    QVariant naturalNames;  // invalid: the default absent
    QString expected;
  };
  // Note 61 is one semitone above C3, so it is C#3, and its channel does not appear in the name.
  // With the setting at 0 the number is used instead. For OSC just the address after the group
  // counts, and further elements are ignored. A path with no element after the group, or an empty
  // one, gives an empty name.
  const Case cases[] = {
      {{"MIDI", "note [60] ch. 1"}, {}, "C3"},
      {{"MIDI", "note [61] ch. 3"}, 1, "C#3"},
      {{"MIDI", "note [60] ch. 1"}, 0, "n60"},
      {{"Key", "a"}, {}, "Key: a"},
      {{"OSC", "/1/fader", "more"}, {}, "OSC: /1/fader"},
      {{"MIDI"}, {}, ""},
      {{}, {}, ""},
  };
  for (const Case& c : cases) {
    // Settings outlive a case, so they are reset before each one and again after the last, for the
    // tests that follow.
    UserDefaults::standard().resetForTesting();
    if (c.naturalNames.isValid())
      UserDefaults::standard().setValue("QKMIDIUseNaturalNoteNamesFlag", c.naturalNames);
    EXPECT_EQ(QKNTVShortcut::humanReadableName(c.path), c.expected)
        << c.path.join('/').toStdString();
  }
  UserDefaults::standard().resetForTesting();
}

// While spacing is automatic the values follow from the positions and can't be edited. Each
// shortcut's own value becomes editable once that is switched off.
TEST_F(NotesToValueTest, TheTableShowsValuesAndEditsOnlyOwnValuesClamped) {
  NotesToValue* plugin = withNotes({60, 62, 64});
  NotesToValueTableModel* model = plugin->tableModel();
  ASSERT_NE(model, nullptr);
  const auto cell = [&](int row, int column) { return model->index(row, column); };
  // Numbers shown to the user start at 1, so row 1 reads "2". Note 64 is four semitones above C3,
  // hence E3.
  EXPECT_EQ(model->data(cell(1, NotesToValueTableModel::CellNumber)).toString(), "2");
  EXPECT_EQ(model->data(cell(2, NotesToValueTableModel::Shortcut)).toString(), "E3");
  EXPECT_NEAR(model->data(cell(1, NotesToValueTableModel::Value)).toFloat(), 0.5f, kEps);
  EXPECT_FALSE(model->flags(cell(1, NotesToValueTableModel::Value)) & Qt::ItemIsEditable);
  EXPECT_FALSE(model->setData(cell(1, NotesToValueTableModel::Value), 0.9));

  // A click on the real check box, so the path from the control to the plug-in is covered too. The
  // second row stays at 0.5, which here is also its own value.
  plugin->autoSpaceCheckBox()->click();
  EXPECT_FALSE(plugin->autoSpace());
  EXPECT_TRUE(model->flags(cell(1, NotesToValueTableModel::Value)) & Qt::ItemIsEditable);
  EXPECT_NEAR(model->data(cell(1, NotesToValueTableModel::Value)).toFloat(), 0.5f, kEps);
  struct Edit {
    QVariant value;
    bool accepted;
    float stored;
  };
  // Numbers outside 0 to 1 are accepted and clamped: 7 is stored as 1 and -3 as 0. Text that is no
  // number and an empty value are refused, and for those the third field is not used.
  for (const Edit& e : {Edit{0.25, true, 0.25f}, Edit{7.0, true, 1.0f}, Edit{-3.0, true, 0.0f},
                        Edit{QStringLiteral("loud"), false, 0.0f}, Edit{QVariant(), false, 0.0f}}) {
    EXPECT_EQ(model->setData(cell(2, NotesToValueTableModel::Value), e.value), e.accepted);
    if (e.accepted) {
      EXPECT_NEAR(plugin->shortcuts()[2]->outputValue(), e.stored, kEps);
    }
  }
  // The shortcut column stays read-only even while values can be edited.
  EXPECT_FALSE(model->setData(cell(2, NotesToValueTableModel::Shortcut), QStringLiteral("x")));
  const auto recorder = record(plugin->windowTitle());
  model->setData(cell(2, NotesToValueTableModel::Value), 0.75);
  EXPECT_TRUE(recorder->values.empty()) << "an edit is not published";
  // The edited value goes out when its note is next played.
  play(64);
  EXPECT_NEAR(recorder->values.back(), 0.75f, kEps);
}

// Rows 1 and 3 go in one step. Removing row 1 moves the old row 3 to row 2, so the rows have to be
// understood as positions before the deletion; otherwise note 63 would survive.
TEST_F(NotesToValueTest, TheDeleteKeyRemovesTheSelectedShortcuts) {
  NotesToValue* plugin = withNotes({60, 61, 62, 63});
  // Held here so that its deleted state can be checked after it has left the list.
  const auto gone = plugin->shortcuts()[1];
  plugin->tableView()->selectRow(1);
  // Adds to the selection without clearing it, so row 1 stays selected.
  plugin->tableView()->selectionModel()->select(
      plugin->tableModel()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  plugin->deleteKeyPressed();
  std::vector<KeyPath> paths;
  for (const auto& shortcut : plugin->shortcuts()) paths.push_back(shortcut->syncArray());
  EXPECT_EQ(paths, (std::vector<KeyPath>{note(60), note(62)}));
  EXPECT_TRUE(gone->deleted());
}

// --- Snapshot, name, deletion ---------------------------------------------------------------

TEST_F(NotesToValueTest, ASnapshotBringsBackTheShortcutsTheirValuesAndTheOutput) {
  NotesToValue* plugin = withNotes({60, 61, 62});
  plugin->autoSpaceButtonUsed(false);
  // Gives the first shortcut a value of its own, which would be refused while spacing is
  // automatic. That makes the 0.9 checked after loading something that positions alone can't
  // produce.
  plugin->tableModel()->setData(plugin->tableModel()->index(0, NotesToValueTableModel::Value), 0.9);
  // The second shortcut's own value is 0.5, and playing it makes that the last output stored in
  // the snapshot.
  play(61);
  const QVariantMap snapshot = plugin->createSnapshot();
  EXPECT_EQ(snapshot.value("autoSpaceButton").toInt(), 0);
  EXPECT_NEAR(snapshot.value("lastVal").toFloat(), 0.5f, kEps);

  NotesToValue* other = make();
  // Subscribed before the loading, because the restored output is published during it.
  const auto recorder = record(other->windowTitle());
  QVariantMap stored = snapshot;
  QVariantList shortcuts = stored.value("shortcutsArray").toList();
  // A foreign entry in the middle of the list. It must be skipped while the three real shortcuts
  // keep their order, so note 62 is still at position 2.
  shortcuts.insert(1, QStringLiteral("not a shortcut"));
  stored.insert("shortcutsArray", shortcuts);
  other->loadSnapshot(stored);
  ASSERT_EQ(recorder->values.size(), 1u) << "the output is published again";
  EXPECT_NEAR(recorder->values.back(), 0.5f, kEps);
  EXPECT_FALSE(other->autoSpace());
  EXPECT_FALSE(other->autoSpaceCheckBox()->isChecked());
  ASSERT_EQ(other->shortcutCount(), 3);
  EXPECT_NEAR(other->shortcuts()[0]->outputValue(), 0.9f, kEps);
  EXPECT_EQ(other->shortcuts()[2]->syncArray(), note(62));
  // Both plug-ins have this note, but the recorder hears just the second one, whose restored value
  // is 0.9.
  play(60);
  EXPECT_NEAR(recorder->values.back(), 0.9f, kEps);

  // No "shortcutsArray": an empty list; the output keeps its value.
  other->loadSnapshot({{"autoSpaceButton", 1}});
  EXPECT_EQ(other->shortcutCount(), 0);
  EXPECT_TRUE(other->autoSpace());
  EXPECT_NEAR(other->lastVal(), 0.9f, kEps);
  // Built directly instead of through the manager, and its snapshot still has to contain the base
  // part.
  EXPECT_TRUE(
      NotesToValue(NotesToValue::kTypeName, "lone", 99).createSnapshot().contains("superSnap"));
}

// The output moves to the new name and its subscriber goes with it. Deleting the renamed plug-in
// has to remove the new name from the tree, while the group stays as long as the second plug-in
// publishes in it.
TEST_F(NotesToValueTest, ARenameMovesTheOutputAndTheLastDeletionRemovesTheGroup) {
  NotesToValue* first = make();
  NotesToValue* second = make();
  const auto recorder = record(first->windowTitle());
  first->setPluginName(QStringLiteral("Keys"));
  EXPECT_EQ(recorder->path, (KeyPath{NotesToValue::kGroupName, "Keys"}));
  EXPECT_NE(dsc.dataSourceForKeyArray({NotesToValue::kGroupName, "Keys"}), nullptr);
  manager->deletePlugins({first});
  EXPECT_EQ(dsc.dataSourceForKeyArray({NotesToValue::kGroupName, "Keys"}), nullptr);
  EXPECT_NE(dsc.dataSourceForKeyArray({NotesToValue::kGroupName}), nullptr);
  manager->deletePlugins({second});
  EXPECT_EQ(dsc.dataSourceForKeyArray({NotesToValue::kGroupName}), nullptr);
}

// --- Threads --------------------------------------------------------------------------------

// Notes fire on a MIDI thread while the main thread edits the list and the
// plug-in finally goes (run under ThreadSanitizer too).
TEST_F(NotesToValueTest, NotesOnAMIDIThreadMeetEditsAndDeletion) {
  NotesToValue* plugin = withNotes({60, 61, 62, 63, 64, 65, 66, 67});
  std::atomic<bool> stop{false};
  std::thread midi([&] {
    int n = 0;
    while (!stop.load()) play(60 + (n++ % 8));
  });
  // Rounds go in threes: one removes the first shortcut, one adds a note and one changes neither.
  // The list therefore moves between 7 and 8 entries and never runs empty under the MIDI thread.
  // Spacing is switched in rounds 9, 19 and 29: on, off and on.
  for (int round = 0; round < 30; ++round) {
    if (round % 3 == 0) plugin->removeItemsAtIndexes({0});
    if (round % 3 == 1) plugin->addListenerWithSyncArray(note(60 + round % 8));
    if (round % 10 == 9) plugin->autoSpaceButtonUsed(round % 20 == 9);
    settle();
  }
  // The MIDI thread is stopped after the deletion, not before, so notes go on arriving while the
  // plug-in is taken apart.
  manager->deletePlugins({plugin});
  stop.store(true);
  midi.join();
}

// A click hands its work to the main thread's next pass: a plug-in deleted
// before then is not reached.
TEST_F(NotesToValueTest, AClicksWorkAfterTheDeletionReachesNothing) {
  NotesToValue* plugin = withNotes({60, 61});
  ASSERT_NE(plugin->window(), nullptr);  // builds the controls
  QKButton* clear = plugin->clearAllShortcutsButton();
  ASSERT_NE(clear, nullptr);
  // A first click on the living plug-in proves that the button works. Without it, a click that
  // does nothing at all would look like success further down.
  QTest::mouseClick(clear, Qt::LeftButton);
  settle();
  EXPECT_EQ(plugin->shortcutCount(), 0) << "the click did not reach the living plug-in";

  // Puts a shortcut back into the list that the first click emptied, so the second click would
  // have something to clear.
  plugin->addListenerWithSyncArray(note(62));
  const std::uint64_t lateBefore = Lifetime::lateCalls();
  QTest::mouseClick(clear, Qt::LeftButton);
  // The deletion has to come between the click and the main thread's pass. The work is then still
  // queued when its plug-in goes. The button goes too, so the pointer to it must not be used after
  // this.
  manager->deletePlugins({plugin});
  settle();
  // The count of late calls rises by exactly one: the queued work did come up and was turned away
  // because its owner was gone.
  EXPECT_EQ(Lifetime::lateCalls(), lateBefore + 1) << "the click's work ran, or never came";
}

TEST_F(NotesToValueTest, TheWindowShowsTheListAndItsControls) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the window is a real one";
  NotesToValue* plugin = withNotes({60, 62, 64, 65});
  plugin->autoMidiRangeSetupButtonUsed();
  // Gives just the first note of a range, so the setup stays half done and its text fields are
  // visible in the window. Starting the range emptied the list, so the picture shows note 48 and
  // not the four notes above.
  plugin->doMidiRangeSetup(48, 1);
  QKWindow* window = plugin->window();
  ASSERT_NE(window, nullptr);
  window->show();
  settle();
  EXPECT_TRUE(plugin->midiRangeTextField()->isVisible());
  // An empty result means that no picture was saved, which fails the test.
  EXPECT_FALSE(
      saveScreenshot(window->grab().toImage(), QStringLiteral("notes-to-value")).isEmpty());
}

}  // namespace
