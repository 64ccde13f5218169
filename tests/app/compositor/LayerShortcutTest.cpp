/*
 * Tests how a layer learns a shortcut for an effect chain preset and applies the preset when that
 * input fires. A detect notification names an input, the layer's fxShortcuts turns the first
 * usable one into a key path such as MIDI/note [60] ch. 1, and a later message on that path
 * triggers the preset. Input may arrive on another thread, but learning and applying wait for the
 * main thread's event loop, so the tests run that loop before they expect a result. The presets
 * are saved in a temporary folder.
 */
#include "RestoreFixture.h"

#include "framework/controls/QKButtonCell.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DataSourceType.h"
#include "framework/datasource/InputNotifications.h"
#include "platform/foundation/MainThread.h"
#include "platform/midi/QKMIDIMessage.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Posts the detect notification straight from the calling thread, without passing through the
// controller's MIDI input. The status byte gives the kind of message, such as 0x80 for note off or
// 0xB0 for a controller; the channel is passed apart from it.
void postMIDIDetect(int status, int channel, int data1) {
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(InputNotifications::MIDIDetect), nullptr,
      {{QString::fromLatin1(InputNotifications::MessageKey),
        QVariant::fromValue(
            QKMIDIMessage(std::uint8_t(status), channel, std::uint8_t(data1), 100))}});
}

class LayerShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the presets are saved, so that they land in the temporary folder. The
    // setting is not tied to the fixture's lifetime, so TearDown has to clear it.
    Paths::setUserDataDirOverride(folder.path());
    layer = world.named("L");
    LogCapture quiet;
    // "P" holds one filter effect; "Q" none.
    world.manager->savePreset("P", QVariantList{QVariantMap{{"fxNameString", "Bright"}}});
    world.manager->savePreset("Q", QVariantList());
  }
  void TearDown() override { Paths::setUserDataDirOverride({}); }
  // Handles what is pending on the main thread and returns without waiting for more. The repeats
  // give a call queued by an earlier one its turn.
  static void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  // Declared before the world and so destroyed after it: the folder stays until its user is gone.
  QTemporaryDir folder;
  RestoreWorld world;
  std::shared_ptr<Layer> layer;
};

TEST_F(LayerShortcutTest, EveryKindOfEventIsLearntAsItsKeyPath) {
  auto oscNode = DSFloatInfrequent::createWithName("/fader/1");
  auto buttonNode = DSFloatInfrequent::createWithName("pad", DSType::Plain);
  // Places the node in the source tree at ZAPH, pad, which is the path the learnt shortcut must
  // show.
  world.dsc.setDataSource(buttonNode, {"ZAPH", "pad"});
  // Posted by address as the notification's object, so it has to outlive the loop below.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "q");
  struct Case {
    const char* name;
    std::function<void()> post;
    QString shortcut;
  };
  const Case cases[] = {
      {"note off", [] { postMIDIDetect(0x80, 1, 60); }, "MIDI/note [60] ch. 1"},
      {"controller", [] { postMIDIDetect(0xB0, 2, 7); }, "MIDI/ctrl [7] ch. 2"},
      {"pitch wheel", [] { postMIDIDetect(0xE0, 3, 0); }, "MIDI/ptch.whl. ch. 3"},
      {"OSC",
       [&] {
         NotificationCenter::defaultCenter().post(
             QString::fromLatin1(InputNotifications::OSCDetect), nullptr,
             {{QString::fromLatin1(InputNotifications::DataSourceKey),
               QVariant::fromValue(std::shared_ptr<DataSource>(oscNode))}});
       },
       "OSC/fader/1"},
      {"key",
       [&] {
         NotificationCenter::defaultCenter().post(
             QString::fromLatin1(InputNotifications::KeyDetect), &press);
       },
       "Key/q"},
      {"button", [&] { buttonNode->setValue(1.0f); }, "ZAPH/pad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed between cases: starting on a preset that already has a shortcut clears it and learns
    // nothing.
    layer->clearShortcutForFXChainNamed("P");
    layer->startDetectForFXChainShortcutNamed("P");
    ASSERT_TRUE(layer->fxShortcuts().detecting());
    c.post();
    settle();
    EXPECT_FALSE(layer->fxShortcuts().detecting());
    EXPECT_EQ(layer->shortcutStringForFXChainPresetNamed("P"), c.shortcut);
    ASSERT_NE(layer->fxShortcuts().cellFor("P"), nullptr);
    EXPECT_TRUE(layer->fxShortcuts().cellFor("P")->triggerOnMain());
  }
}

TEST_F(LayerShortcutTest, LearningEndsOnTheFirstEventAndASecondClickClears) {
  int reloads = 0;
  struct Window : FakeLayerWindow {
    using FakeLayerWindow::FakeLayerWindow;
    void reloadPresetShortcuts() override { ++*reloads; }
    // Set after construction, because the inherited constructors know nothing of it; it must point
    // to a live counter before the first reload.
    int* reloads = nullptr;
  } window(*world.compositor);
  window.reloads = &reloads;
  layer->setParentWindow(&window);

  // A clock message names no source and ends nothing; a key release ends
  // the learning with no shortcut.
  layer->startDetectForFXChainShortcutNamed("P");
  postMIDIDetect(0xF8, 0, 0);
  settle();
  EXPECT_TRUE(layer->fxShortcuts().detecting());
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier, "q");
  NotificationCenter::defaultCenter().post(QString::fromLatin1(InputNotifications::KeyDetect),
                                           &release);
  settle();
  EXPECT_FALSE(layer->fxShortcuts().detecting());
  EXPECT_TRUE(layer->shortcutStringForFXChainPresetNamed("P").isNull());
  EXPECT_EQ(reloads, 1);
  // Only the first event counts.
  layer->startDetectForFXChainShortcutNamed("P");
  // Both notes are posted before the event loop runs, so the order of arrival decides, not the
  // moment the main thread gets its turn: 60 is kept and 61 dropped.
  postMIDIDetect(0x90, 1, 60);
  postMIDIDetect(0x90, 1, 61);
  settle();
  EXPECT_EQ(layer->shortcutStringForFXChainPresetNamed("P"), "MIDI/note [60] ch. 1");
  // A second click clears, a third learns again.
  layer->startDetectForFXChainShortcutNamed("P");
  EXPECT_FALSE(layer->fxShortcuts().detecting());
  EXPECT_TRUE(layer->shortcutStringForFXChainPresetNamed("P").isNull());
  layer->startDetectForFXChainShortcutNamed("P");
  EXPECT_TRUE(layer->fxShortcuts().detecting());
  // Cancelling ends the learning at once, so note 62 is not taken as a shortcut.
  layer->cancelDetect();
  postMIDIDetect(0x90, 1, 62);
  settle();
  EXPECT_TRUE(layer->shortcutStringForFXChainPresetNamed("P").isNull());
  // The layer belongs to the fixture and outlives this local window, so it has to let go of it
  // here.
  layer->setParentWindow(nullptr);
}

// A note through the controller on an input thread: the learning and the
// preset it fires both happen on the main thread.
TEST_F(LayerShortcutTest, AShortcutFromAnInputThreadAppliesItsPresetOnTheMainThread) {
  layer->startDetectForFXChainShortcutNamed("P");
  // The join before the check means the message has been handed over in full, and only the main
  // thread's share is outstanding.
  std::thread([&] {
    // Velocity 0 is enough to learn the note but applies nothing, as the empty chain below shows.
    // The second message, with 127, fires the preset.
    world.dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x90, 1, 60, 0));
  }).join();
  EXPECT_TRUE(layer->shortcutStringForFXChainPresetNamed("P").isNull()) << "not before main runs";
  settle();
  ASSERT_EQ(layer->shortcutStringForFXChainPresetNamed("P"), "MIDI/note [60] ch. 1");
  EXPECT_TRUE(RestoreWorld::chainOf(layer.get()).isEmpty());
  std::thread([&] {
    world.dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x90, 1, 60, 127));
  }).join();
  EXPECT_TRUE(RestoreWorld::chainOf(layer.get()).isEmpty()) << "queued for the main thread";
  ASSERT_TRUE(MainThread::processUntil(
      [&] { return RestoreWorld::chainOf(layer.get()) == QStringList{"Bright"}; }, 2.0));
}

// Counts the calls handed to the main thread that it runs while this lives.
class MainThreadCalls : public QObject {
 public:
  MainThreadCalls() { QCoreApplication::instance()->installEventFilter(this); }
  ~MainThreadCalls() override { QCoreApplication::instance()->removeEventFilter(this); }
  // Installed on the application object, the filter sees the events of the main thread's objects,
  // and a queued call arrives there as a MetaCall. Returning false lets the event go on to its
  // receiver.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MetaCall) ++count;
    return false;
  }
  int count = 0;
};

// A controller moved while the learning waits for the main thread sends a
// stream of messages: the main thread gets the calls of one message (the
// first), not one call more per message.
TEST_F(LayerShortcutTest, AStreamOfMessagesFromAnInputThreadCostsTheMainThreadWhatOneDoes) {
  const auto callsToLearnFrom = [&](int messages) {
    layer->clearShortcutForFXChainNamed("P");
    // Works off calls left over from the clearing, so that they are not counted below.
    settle();
    layer->startDetectForFXChainShortcutNamed("P");
    std::thread([messages] {
      // With 1000 controller messages the first one decides and the shortcut is controller 7. With
      // none, the closing note comes first, and that run gives the count to compare with.
      for (int i = 0; i < messages; ++i) postMIDIDetect(0xB0, 1, 7);
      postMIDIDetect(0x90, 1, 60);
    }).join();
    // Created once the thread has ended, so it counts just the calls that settle runs.
    const MainThreadCalls calls;
    settle();
    EXPECT_EQ(layer->shortcutStringForFXChainPresetNamed("P"),
              messages > 0 ? "MIDI/ctrl [7] ch. 1" : "MIDI/note [60] ch. 1");
    return calls.count;
  };
  const int one = callsToLearnFrom(0);
  EXPECT_EQ(callsToLearnFrom(1000), one);
}

TEST_F(LayerShortcutTest, ADeletedPresetClearsItsShortcutsAndAMissingOneChangesNothing) {
  auto other = world.named("M");
  // Gives the chain some content, so that the check at the end can show it was left alone.
  ASSERT_TRUE(layer->addCIFXNamed("Contrast"));
  const QVariantMap shortcut{
      {"P", QVariantMap{{"presetName", "P"}, {"syncArray", QStringList{"MIDI", "note [1] ch. 1"}}}},
      {"Gone",
       QVariantMap{{"presetName", "Gone"}, {"syncArray", QStringList{"MIDI", "note [2] ch. 1"}}}}};
  // Two layers hold the same shortcuts, because deleting a preset must reach each layer that
  // refers to it. The syncArray parts are the key path split at its slash.
  for (Layer* each : {layer.get(), other.get()}) each->fxShortcuts().loadSnapshot(shortcut);
  ASSERT_TRUE(world.manager->deletePreset("P"));
  for (Layer* each : {layer.get(), other.get()})
    EXPECT_TRUE(each->shortcutStringForFXChainPresetNamed("P").isNull());

  // A shortcut to a preset that never existed (an old project) logs and
  // leaves the chain as it is.
  LogCapture log;
  layer->fxShortcuts().cellFor("Gone")->bang();
  settle();
  EXPECT_EQ(RestoreWorld::chainOf(layer.get()), QStringList({"Contrast"}));
  EXPECT_TRUE(log.lines().join('\n').contains("no chain preset named Gone"));
}

// Shortcuts fired from a MIDI-like thread while the main thread edits the
// presets: the presets are only ever read on the main thread.
TEST_F(LayerShortcutTest, ShortcutsFiredFromAnotherThreadWhileThePresetsChange) {
  layer->fxShortcuts().loadSnapshot(
      QVariantMap{{"P", QVariantMap{{"presetName", "P"},
                                    {"syncArray", QStringList{"MIDI", "note [5] ch. 1"}}}}});
  std::atomic<bool> stop{false};
  std::thread input([&] {
    // Even steps send 0 and odd ones 127, so the note is released before each new press.
    for (int i = 0; !stop.load(); ++i)
      world.dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x90, 1, 5, i % 2 ? 127 : 0));
  });
  LogCapture quiet;
  for (int i = 0; i < 200; ++i) {
    // The preset exists from SetUp, so step 0 deletes it, step 1 saves it again, and so on in
    // turn.
    if (i % 2)
      world.manager->savePreset("P", QVariantList{QVariantMap{{"fxNameString", "Bright"}}});
    else
      world.manager->deletePresetNamed("P");
    QCoreApplication::processEvents();
  }
  // The thread has to end before the last settle, so that no further call is queued behind it.
  stop.store(true);
  input.join();
  settle();
  // There is no value to compare: getting here without a crash or a hang is the result.
  SUCCEED();
}

}  // namespace
