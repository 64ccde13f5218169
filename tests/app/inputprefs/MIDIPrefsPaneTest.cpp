// The MIDI preference pane over a real MIDI manager (no transport: messages
// are handed in as the input thread would) and a real data-source tree.
#include "app/prefs/DedicatedSourcesSection.h"
#include "app/prefs/MIDIPrefsController.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/datasource/MIDIManager.h"
#include "framework/toolkit/ActiveDeleteTableView.h"
#include "framework/toolkit/QKNSTableView.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/midi/SafeMidiOut.h"
#include "tests/framework/datasource/InputTestSupport.h"
#include "tests/support/JackServer.h"

#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Each test works the pane as a performer would and then checks that the node tree, the stored
// mapping, the table and the listening state agree. wake() builds the manager and the pane, so it
// comes before receive() and the pane helpers, and defaults meant to be restored are set before
// it. A received message makes its raw node at once, but the dedication is made by a handler
// queued for the main thread, so tests call settle() before looking for it. The last test uses a
// real JACK server instead of messages handed in.
const QString kMIDIRoot = QStringLiteral("MIDI");
const QString kDedicatedMIDI = QStringLiteral("Dedicated MIDI");
// This one string is both the node's name under the MIDI root and the key in the stored mapping.
// noteOn(60) produces it.
const QString kMiddleC = QStringLiteral("note [60] ch. 1");
const QString kDedicatedKey = QStringLiteral("MIDIDedicatedDict");

MIDIManager::Options offline() {
  MIDIManager::Options options;
  options.api = RtMidi::UNIX_JACK;  // no server: the manager waits and opens nothing
  options.pollIntervalSeconds = 0;
  return options;
}

// Members are destroyed in reverse order: the pane first, then the manager, then the tree and the
// app they point to. Keep that order when adding members.
class MIDIPrefsPane : public ::testing::Test {
 protected:
  MIDIPrefsPane() : dsc(DataSourceController::TickThread::Manual) {
    UserDefaults::standard().resetForTesting();
    app.dsc = &dsc;
    app.clock = &clock;
    dsc.setAppController(&app);
  }
  // The manager is hung on the app before the tree wakes, and the pane wakes last because it needs
  // both.
  void wake(MIDIManager::Options options = offline()) {
    midi = std::make_unique<MIDIManager>(&app, options);
    app.midi = midi.get();
    dsc.awakeFromNib();
    pane = std::make_unique<MIDIPrefsController>();
    pane->awakeFromNib(midi.get(), &dsc);
  }
  // The manager handles the message on the calling thread, which lets a test choose the thread it
  // comes from.
  void receive(const QKMIDIMessage& message) { midi->receivedMIDI({message}); }
  // The status byte has its channel bits clear; the channel is passed separately and counts from
  // 1, as in the names.
  static QKMIDIMessage noteOn(int note, int channel = 1) {
    return QKMIDIMessage(0x90, channel, std::uint8_t(note), 100);
  }
  // Lets the queued detect handler run.
  bool settle(
      const std::function<bool()>& done = [] { return false; }, double seconds = 0.2) {
    // True means the condition was met in time. The default condition never is, so a bare settle()
    // runs events for its full 0.2 seconds, which suits checks that nothing more happened.
    return MainThread::processUntil(done, seconds);
  }
  // Null when the tree has no such node, which the tests use to check absence.
  std::shared_ptr<DataSource> node(const QString& root, const QString& name) {
    return dsc.dataSourceForKeyArray({root, name});
  }
  QAbstractItemModel* dedicatedModel() { return pane->dedicatedSection()->tableView()->model(); }
  QVariantMap storedMapping() { return UserDefaults::standard().dictionaryValue(kDedicatedKey); }

  FakeInputApp app;
  FakeClock clock;
  DataSourceController dsc;
  std::unique_ptr<MIDIManager> midi;
  std::unique_ptr<MIDIPrefsController> pane;
};

TEST_F(MIDIPrefsPane, ANoteAfterCreateDedicatesTheNodeItWasHeardOn) {
  wake();
  receive(noteOn(60));  // heard before: the node and its subscribers exist
  // Kept to compare identity later, not just the name.
  const auto heard = node(kMIDIRoot, kMiddleC);
  ASSERT_TRUE(heard);
  pane->createNewPressed();
  EXPECT_TRUE(pane->dedicatedSection()->isDetecting());
  EXPECT_FALSE(pane->dedicatedSection()->statusText().isEmpty());
  receive(noteOn(60));
  // The mapping is still empty when receive() returns; running the main thread's events is what
  // fills it.
  ASSERT_TRUE(settle([&] { return !storedMapping().isEmpty(); }, 3.0));

  // The very same node has moved to the dedicated root under a new name, so whoever already holds
  // it keeps getting its values.
  EXPECT_EQ(node(kDedicatedMIDI, QStringLiteral("Ded. MIDI 1")), heard);
  EXPECT_FALSE(node(kMIDIRoot, kMiddleC));
  EXPECT_EQ(storedMapping(), (QVariantMap{{kMiddleC, QStringLiteral("Ded. MIDI 1")}}));
  ASSERT_EQ(dedicatedModel()->rowCount(), 1);
  EXPECT_EQ(dedicatedModel()->index(0, 0).data().toString(), kMiddleC);
  EXPECT_EQ(dedicatedModel()->index(0, 1).data().toString(), QStringLiteral("Ded. MIDI 1"));
  EXPECT_FALSE(pane->dedicatedSection()->isDetecting());
  EXPECT_TRUE(pane->dedicatedSection()->statusText().isEmpty());

  // The input now plays the dedicated node.
  receive(QKMIDIMessage(0x90, 1, 60, 127));
  // The value is scaled from velocity, and 127 is the top of the range, hence 1.0.
  EXPECT_FLOAT_EQ(heard->value(), 1.0f);
  EXPECT_FALSE(node(kMIDIRoot, kMiddleC));
}

TEST_F(MIDIPrefsPane, TheDetectHandlerRunsQueuedOnTheMainThread) {
  wake();
  pane->createNewPressed();
  // The join lets the input thread finish while the main thread runs no events, so the handler is
  // certainly still waiting when the checks below are made.
  std::thread input([&] { receive(noteOn(64)); });
  input.join();
  // Only the input thread has run: the tree, the mapping and the defaults
  // are as they were.
  EXPECT_TRUE(node(kMIDIRoot, QStringLiteral("note [64] ch. 1")));
  EXPECT_FALSE(dsc.dataSourceForKeyArray({kDedicatedMIDI}));
  EXPECT_FALSE(UserDefaults::standard().contains(kDedicatedKey));
  EXPECT_EQ(dedicatedModel()->rowCount(), 0);
  ASSERT_TRUE(settle([&] { return dedicatedModel()->rowCount() == 1; }, 3.0));
  EXPECT_TRUE(node(kDedicatedMIDI, QStringLiteral("Ded. MIDI 1")));
}

TEST_F(MIDIPrefsPane, ASecondCreatePressAndABurstOfInputMakeOneDedication) {
  wake();
  pane->createNewPressed();
  // Pressed through the real button this time; a repeated press must neither end the listening nor
  // ask for a second dedication.
  pane->dedicatedSection()->createButton()->click();
  // All three messages arrive before the main thread handles any. The first, note 60, wins; note
  // 62 keeps its raw node.
  receive(noteOn(60));
  receive(noteOn(62));
  receive(QKMIDIMessage(0xB0, 2, 7, 64));
  // Waits the full time rather than stopping at the first row, so a wrongly made second dedication
  // would have time to show.
  settle();
  EXPECT_EQ(dedicatedModel()->rowCount(), 1);
  EXPECT_EQ(storedMapping(), (QVariantMap{{kMiddleC, QStringLiteral("Ded. MIDI 1")}}));
  EXPECT_TRUE(node(kMIDIRoot, QStringLiteral("note [62] ch. 1")));
}

TEST_F(MIDIPrefsPane, AProgramChangeEndsListeningAndCreatesNothing) {
  wake();
  pane->createNewPressed();
  // 0xC0 is a program change. It uses up the press without giving a dedication.
  receive(QKMIDIMessage(0xC0, 1, 5, 0));
  settle();
  EXPECT_FALSE(pane->dedicatedSection()->isDetecting());
  receive(noteOn(60));  // needs a new press
  settle();
  EXPECT_EQ(dedicatedModel()->rowCount(), 0);
  // A key of one part asks for the root itself: it does not exist until a first dedication is
  // made.
  EXPECT_FALSE(dsc.dataSourceForKeyArray({kDedicatedMIDI}));
  EXPECT_FALSE(UserDefaults::standard().contains(kDedicatedKey));
}

TEST_F(MIDIPrefsPane, StoppingEndsListeningAlsoForInputAlreadyQueued) {
  wake();
  pane->createNewPressed();
  receive(noteOn(60));  // queued, not yet handled
  // Stopping falls between the queueing and the handling, so the handler has to find that
  // listening is over when it finally runs.
  pane->stopDetecting();
  receive(noteOn(61));
  settle();
  EXPECT_EQ(dedicatedModel()->rowCount(), 0);
  EXPECT_FALSE(pane->dedicatedSection()->isDetecting());
}

TEST_F(MIDIPrefsPane, ControllersAndPitchWheelsGetTheirRawNames) {
  wake();
  pane->createNewPressed();
  receive(QKMIDIMessage(0xB0, 3, 7, 64));
  // The first detection must be finished before the next press, or that press would fall into a
  // listening that is still under way.
  settle([&] { return dedicatedModel()->rowCount() == 1; }, 3.0);
  pane->createNewPressed();
  // A pitch wheel has no controller or note number, so its raw name carries the channel alone.
  receive(QKMIDIMessage(0xE0, 16, 0, 64));
  settle([&] { return dedicatedModel()->rowCount() == 2; }, 3.0);
  EXPECT_EQ(storedMapping(),
            (QVariantMap{{QStringLiteral("ctrl [7] ch. 3"), QStringLiteral("Ded. MIDI 1")},
                         {QStringLiteral("ptch.whl. ch. 16"), QStringLiteral("Ded. MIDI 2")}}));
}

TEST_F(MIDIPrefsPane, EditsAndDeletionGoThroughTheTableAndShowWhatWasRefused) {
  UserDefaults::standard().setValue(
      kDedicatedKey, QVariantMap{{kMiddleC, QStringLiteral("Kick")},
                                 {QStringLiteral("ctrl [7] ch. 1"), QStringLiteral("Fader")}});
  wake();  // restored from the defaults at waking
  ASSERT_EQ(dedicatedModel()->rowCount(), 2);
  // Rows are ordered by dedicated name, not by input: Fader comes before Kick.
  EXPECT_EQ(dedicatedModel()->index(0, 1).data().toString(), QStringLiteral("Fader"));
  const auto kick = node(kDedicatedMIDI, QStringLiteral("Kick"));
  ASSERT_TRUE(kick);

  // Row 1 is Kick. Fader is already taken, so the edit fails, the status text names the clash and
  // the node stays as it was.
  EXPECT_FALSE(dedicatedModel()->setData(dedicatedModel()->index(1, 1), QStringLiteral("Fader")));
  EXPECT_TRUE(pane->dedicatedSection()->statusText().contains(QStringLiteral("Fader")));
  EXPECT_EQ(node(kDedicatedMIDI, QStringLiteral("Kick")), kick);

  // A rename keeps the node and the input's key and changes the name alone. Bass sorts before
  // Fader, so the row moves from 1 to 0.
  ASSERT_TRUE(dedicatedModel()->setData(dedicatedModel()->index(1, 1), QStringLiteral("Bass")));
  EXPECT_EQ(node(kDedicatedMIDI, QStringLiteral("Bass")), kick);
  EXPECT_EQ(storedMapping().value(kMiddleC).toString(), QStringLiteral("Bass"));
  EXPECT_EQ(dedicatedModel()->index(0, 1).data().toString(), QStringLiteral("Bass"));  // sorted

  // Delete with nothing selected does nothing; with a row selected it
  // gives the input its raw name back.
  pane->deleteSelectedPressed();
  EXPECT_EQ(dedicatedModel()->rowCount(), 2);
  pane->dedicatedSection()->tableView()->selectRow(0);
  pane->dedicatedSection()->deleteButton()->click();
  EXPECT_EQ(dedicatedModel()->rowCount(), 1);
  // Deleting a dedication does not destroy the node; the same object returns to the MIDI root
  // under its raw name.
  EXPECT_EQ(node(kMIDIRoot, kMiddleC), kick);
  EXPECT_FALSE(storedMapping().contains(kMiddleC));
}

TEST_F(MIDIPrefsPane, NoteNamesDefaultToOnAndAnnounceTheirChange) {
  struct Case {
    QVariant stored;
    bool checked;
    QVariant after;
  };
  // An absent value and the unreadable "yes" both count as on and are written back as 1; 0 and 1
  // stay as they are.
  for (const Case& c : {Case{{}, true, 1}, Case{QStringLiteral("yes"), true, 1}, Case{0, false, 0},
                        Case{1, true, 1}}) {
    UserDefaults::standard().resetForTesting();
    // An invalid variant stands for a key that was never stored.
    if (c.stored.isValid())
      UserDefaults::standard().setValue(MIDIPrefsController::kNaturalNoteNamesKey, c.stored);
    MIDIPrefsController controller;
    // The pane must also wake without a MIDI manager.
    controller.awakeFromNib(nullptr, &dsc);
    EXPECT_EQ(controller.useNaturalNoteNamesButton()->isChecked(), c.checked)
        << c.stored.toString().toStdString();
    EXPECT_EQ(UserDefaults::standard().integerValue(MIDIPrefsController::kNaturalNoteNamesKey),
              c.after.toLongLong());
  }
  wake();
  // Counting starts after waking, so the one notification expected comes from the click.
  NotificationCounter changed(
      QString::fromLatin1(InputNotifications::MIDIUseNaturalNoteNamesFlagChanged));
  pane->useNaturalNoteNamesButton()->click();
  EXPECT_EQ(UserDefaults::standard().integerValue(MIDIPrefsController::kNaturalNoteNamesKey), 0);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.notes()[0].object, pane.get());
}

TEST_F(MIDIPrefsPane, JackSourcesAreListedAndTheirEnableStatesStored) {
  // The server has to be up before wake(), which is expected to open the manager's endpoints
  // straight away.
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  wake();
  ASSERT_TRUE(midi->endpointsOpen());
  // The client name and the port name together give the source name looked for below,
  // "fakectl:Knobs".
  SafeMidiOut controller(RtMidi::UNIX_JACK, "fakectl");
  controller.openVirtualPort("Knobs");
  ASSERT_TRUE(midi->pollPortsNow());  // announces the new set-up
  QAbstractItemModel* sources = pane->sourcesTableView()->model();
  const QString name = QStringLiteral("fakectl:Knobs");
  // Finds the row by name at each use, since a refreshed table may order its rows differently; -1
  // means not listed.
  auto row = [&] {
    for (int r = 0; r < sources->rowCount(); ++r)
      if (sources->index(r, 0).data().toString() == name) return r;
    return -1;
  };
  ASSERT_TRUE(settle([&] { return row() >= 0; }, 3.0));
  const QModelIndex enabled = sources->index(row(), 1);
  EXPECT_EQ(enabled.data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_FALSE(sources->flags(sources->index(row(), 0)) & Qt::ItemIsEditable);

  ASSERT_TRUE(sources->setData(enabled, Qt::Unchecked, Qt::CheckStateRole));
  // Unticking takes effect in the manager at once: the source is disabled and its node closed, not
  // just the stored flag changed.
  EXPECT_FALSE(midi->sourceEnabled(name));
  EXPECT_FALSE(midi->findSourceNodeNamed(name)->isOpen());
  EXPECT_EQ(sources->index(row(), 1).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  const QVariantMap stored =
      UserDefaults::standard().dictionaryValue(QStringLiteral("midiSourcesEnabledDict"));
  ASSERT_TRUE(stored.contains(name));
  EXPECT_FALSE(stored.value(name).toBool());
}

}  // namespace
