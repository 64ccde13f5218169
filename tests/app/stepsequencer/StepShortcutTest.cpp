/*
 * Checks how steps learn MIDI shortcuts and what a learnt shortcut does when played. Notes are
 * sent in from a separate thread, and the main thread then runs briefly so their effect reaches
 * the shortcut table and the engine. While detection is on, a new note is assigned to the waiting
 * step and the wait moves to the next one; with detection off, the same note plays its step.
 */
#include "tests/app/stepsequencer/StepSequencerFixture.h"

#include "app/plugins/stepsequencer/StepSequencerShortcutController.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/datasource/DSInputNaming.h"
#include "platform/foundation/MainThread.h"
#include "platform/midi/QKMIDIMessage.h"

#include <thread>

namespace {

class StepShortcutTest : public StepSequencerTest {
 protected:
  void SetUp() override {
    // If either assertion fails, the test body is not run, so tests use both pointers unchecked.
    sequencer = make();
    ASSERT_NE(sequencer, nullptr);
    controller = sequencer->shortcutController();
    ASSERT_NE(controller, nullptr);
  }
  // A key pressed and let go on the MIDI input thread, then the main
  // thread's turn.
  void note(int number) {
    // The second message has velocity 0, which in MIDI means the key was released. The join
    // ensures both messages were handed over before the main thread runs.
    std::thread([&] {
      dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x90, 1, std::uint8_t(number), 127));
      dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x90, 1, std::uint8_t(number), 0));
    }).join();
    MainThread::processUntil([] { return false; }, 0.02);
  }
  QString shortcutText(int row) const {
    return controller->data(controller->index(row, StepSequencerShortcutController::ShortcutColumn))
        .toString();
  }
  StepSequencer* sequencer = nullptr;
  StepSequencerShortcutController* controller = nullptr;
};

TEST_F(StepShortcutTest, LearnModeWalksTheStepsFromTheNotesPlayed) {
  EXPECT_EQ(controller->rowCount(), 16);
  EXPECT_EQ(controller->data(controller->index(0, 0)).toString(), QStringLiteral("1"));
  EXPECT_EQ(shortcutText(0), StepSequencerShortcutController::kNoShortcut);
  sequencer->detectionButton()->setIntValue(1, true);
  EXPECT_EQ(shortcutText(0), StepSequencerShortcutController::kDetecting);
  note(60);
  EXPECT_NE(shortcutText(0), StepSequencerShortcutController::kDetecting);
  EXPECT_TRUE(shortcutText(0).startsWith(QStringLiteral("MIDI/"))) << shortcutText(0).toStdString();
  EXPECT_EQ(shortcutText(1), StepSequencerShortcutController::kDetecting);
  // The same note again fills no second step: step 2 keeps waiting.
  note(60);
  EXPECT_EQ(shortcutText(1), StepSequencerShortcutController::kDetecting);
  // Fifteen further notes, 61 to 75, fill steps 2 to 16, and learning then switches itself off.
  for (int n = 61; n < 76; ++n) note(n);
  EXPECT_EQ(sequencer->detectionButton()->intValue(), 0);  // ended after step 16
  QStringList learnt;
  for (int row = 0; row < 16; ++row) learnt << shortcutText(row);
  // Removing no duplicates means the 16 shortcuts all differ.
  EXPECT_EQ(learnt.removeDuplicates(), 0);
  EXPECT_FALSE(learnt.contains(StepSequencerShortcutController::kDetecting));
  EXPECT_FALSE(learnt.contains(StepSequencerShortcutController::kNoShortcut));
  EXPECT_TRUE(controller->lastDetectedDataSourceString().isEmpty());
}

TEST_F(StepShortcutTest, SelectingARowMovesLearning) {
  sequencer->detectionButton()->setIntValue(1, true);
  note(60);
  note(61);
  EXPECT_EQ(shortcutText(2), StepSequencerShortcutController::kDetecting);
  controller->selectRow(0);
  EXPECT_EQ(shortcutText(0), StepSequencerShortcutController::kDetecting);
  EXPECT_NE(shortcutText(2), StepSequencerShortcutController::kDetecting);
  // 70 has not been played before, so it is accepted for step 1. Learning then goes on to step 2
  // even though that already holds note 61.
  note(70);
  EXPECT_EQ(shortcutText(1), StepSequencerShortcutController::kDetecting);
  // Off: nothing learns any more.
  sequencer->detectionButton()->setIntValue(0, true);
  for (int row = 0; row < 16; ++row)
    EXPECT_NE(shortcutText(row), StepSequencerShortcutController::kDetecting) << row;
}

TEST_F(StepShortcutTest, ClearReachesTheHiddenSteps) {
  sequencer->measuresSliderUsed(1);
  // One measure uses steps 0 to 7, so step 12 is out of use but still stored, and clearing must
  // cover it as well.
  const auto hidden = sequencer->engine().step(12);
  hidden->shortcutCell()->useThisSource({QStringLiteral("MIDI"), QStringLiteral("x")});
  hidden->shortcutCell()->setSyncFlag(true);
  ASSERT_TRUE(hidden->shortcutCell()->syncFlag());
  controller->clearShortcutsButtonUsed();
  EXPECT_FALSE(hidden->shortcutCell()->syncFlag());
}

TEST_F(StepShortcutTest, AStepsShortcutWhilePausedResumesThere) {
  sequencer->detectionButton()->setIntValue(1, true);
  for (int n = 60; n < 65; ++n) note(n);  // steps 1-5
  // Detection has to be off before the note is replayed, so that it triggers its step instead of
  // being learnt.
  sequencer->detectionButton()->setIntValue(0, true);
  sequencer->pauseButton()->setIntValue(1, true);
  ASSERT_TRUE(sequencer->engine().stopped());
  clock.set(7.3);
  note(64);  // step 5's
  EXPECT_FALSE(sequencer->engine().stopped());
  // Step 5 has index 4, and with 8 steps to a measure it starts at 0.5.
  EXPECT_DOUBLE_EQ(sequencer->engine().currentTime(), 4.0 / 8.0);
  // Resuming also takes the current clock time as the new reference, though no tick has run since
  // the clock was moved. The tolerance allows for the clock handing out its position as a float.
  EXPECT_NEAR(sequencer->engine().lastClockTime(), 7.3, 1e-5);
  // A hidden step's shortcut does nothing.
  sequencer->measuresSliderUsed(1);
  sequencer->engine().setCurrentTime(0.25);
  // Index 10 lies beyond the 8 steps now in use, so triggering it must leave the position at 0.25.
  const auto hidden = sequencer->engine().step(10);
  hidden->shortcutTriggered();
  EXPECT_DOUBLE_EQ(sequencer->engine().currentTime(), 0.25);
}

}  // namespace
