// Shortcuts switching from a MIDI thread and the tick pulling while the main
// thread edits the inputs: nothing breaks (run it under ThreadSanitizer),
// and the follower ends on the current input's source.
#include "tests/app/multiplexer/MultiplexerFixture.h"

#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/HardwareLearn.h"
#include "platform/midi/QKMIDIMessage.h"
#include "tests/support/HangWatchdog.h"

#include <atomic>
#include <thread>

namespace {

using M = QKMultiplexerPlugin;

KeyPath note(int number) { return {"MIDI", QStringLiteral("note [%1] ch. 1").arg(number)}; }

TEST_F(MultiplexerTest, ShortcutsAndTheTickRunWhileTheMainThreadEditsTheInputs) {
  for (const char* name : {"a", "b", "c"}) addSource(QString::fromLatin1(name), 0.5f);
  M* m = makeWith({"a", "b", "c"});
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(dsc.inputSourceForKeyArray(note(60 + i)));
    m->inputs()[size_t(i)]->useThisSource(note(60 + i));
    m->inputs()[size_t(i)]->setSyncFlag(true);
  }
  const QVariantMap saved = m->createSnapshot();
  m->dataSourcesChangedNotification();
  int sourceB = -1;
  for (size_t i = 0; i < m->sourceMenuItems().size(); ++i)
    if (m->sourceMenuItems()[i].keyPath == test("b")) sourceB = int(i);
  ASSERT_GE(sourceB, 0);

  std::atomic<bool> stop{false};
  std::thread midi([&] {
    for (int i = 0; !stop.load(); ++i) {
      const auto number = std::uint8_t(60 + i % 3);
      dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x90, 1, number, 100));
      dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x80, 1, number, 0));
    }
  });
  std::thread tick([&] {
    while (!stop.load()) dsc.threadProc();
  });
  for (int round = 0; round < 500; ++round) {
    m->addInputWithSliderSyncArray(test("c"));
    m->outputItemToldToUseDSAtIndex(round % 3, sourceB);
    m->deleteInputsAtIndicies({round % 4});
    m->switchToIndex(std::uint32_t(round % 3));
    if (round % 10 == 0) m->loadSnapshot(saved);
    m->createSnapshot();
  }
  stop.store(true);
  midi.join();
  tick.join();
  settle();

  const auto inputs = m->inputs();
  const std::uint32_t index = m->inputIndex();
  ASSERT_LT(index, inputs.size());
  EXPECT_EQ(m->follower()->syncArray(), inputs[index]->sliderSyncArray());
}

// A row learns a note on a MIDI thread just as the main thread ends hardware
// learn mode: ending the row's learn waits for that delivery, in which the
// learnt note (still held) fires the row's shortcut, which calls the plug-in.
TEST_F(MultiplexerTest, ALearnOnAMIDIThreadMeetsTheEndOfLearnMode) {
  M* m = make();
  ASSERT_TRUE(dsc.inputSourceForKeyArray(note(60)));
  const auto row = m->inputs()[1];
  constexpr int kRounds = 400;
  std::atomic<int> go{-1};
  std::atomic<int> done{-1};
  std::thread midi([&] {
    for (int round = 0; round < kRounds; ++round) {
      while (go.load() < round) std::this_thread::yield();
      for (volatile int spin = 0; spin < (round % 40) * 50;) spin = spin + 1;
      dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x90, 1, 60, 100));
      done.store(round);
    }
  });
  {
    HangWatchdog watchdog("a learn on a MIDI thread as learn mode ends", 120.0);
    for (int round = 0; round < kRounds; ++round) {
      dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x80, 1, 60, 0));
      row->setSyncFlag(false);
      dsc.hardwareLearn().setHardwareLearnMode(true);
      row->startAllDetect();
      go.store(round);
      dsc.hardwareLearn().setHardwareLearnMode(false);
      while (done.load() < round) std::this_thread::yield();
      EXPECT_FALSE(row->detecting());
    }
    midi.join();
  }
  // Whether any raced round learnt depends on the scheduler; one round
  // with the note surely inside learn mode shows the learn itself.
  dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x80, 1, 60, 0));
  row->setSyncFlag(false);
  dsc.hardwareLearn().setHardwareLearnMode(true);
  row->startAllDetect();
  std::thread([&] { dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x90, 1, 60, 100)); }).join();
  dsc.hardwareLearn().setHardwareLearnMode(false);
  settle();
  EXPECT_EQ(row->syncArray(), note(60));
  EXPECT_EQ(m->inputIndex(), 1u) << "the learnt note switched to its row";
}

// The tick hands each changed value to the level meter while the main
// thread changes the value and then deletes the plug-in, meter and all.
TEST_F(MultiplexerTest, TheTickHandsTheMeterWhileTheMainThreadDeletesThePlugIn) {
  auto a = addSource("a", 0.0f);
  M* m = makeWith({"a"});
  m->window();
  settle();
  std::atomic<bool> stop{false};
  std::thread tick([&] {
    while (!stop.load()) dsc.threadProc();
  });
  for (int round = 0; round < 2000; ++round) a->setValue(float(round % 7) / 7.0f);
  manager->deletePlugins({m});
  stop.store(true);
  tick.join();
  settle();
}

}  // namespace
