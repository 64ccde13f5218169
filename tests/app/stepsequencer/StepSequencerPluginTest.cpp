/*
 * Checks the sequencer plug-in from outside: ticks at chosen clock times, button and slider
 * actions, snapshots and notifications go in, and published values, engine state and control state
 * are compared. With the fixture's 4 beats of 2 subdivisions a measure has 8 steps, so a step
 * lasts 0.125 measures and the default two measures hold 16. The engine changes during the tick
 * itself, while the controls follow on the main thread, so tests let that thread run before
 * reading a button or slider that a tick should have changed. Where nothing should change, they
 * run it for a fixed time instead.
 */
#include "tests/app/stepsequencer/StepSequencerFixture.h"

#include "app/plugins/stepsequencer/StepSequencerDisplay.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/toolkit/BlackTranslucentPanel.h"
#include "framework/toolkit/QKWindow.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/Screenshot.h"
#include "framework/datasource/MasterClockInterface.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "platform/foundation/AppNotifications.h"

#include <QTableView>

#include <thread>

namespace {

TEST_F(StepSequencerTest, StepsOnTheClockAndPublishesUnderItsGroup) {
  StepSequencer* sequencer = make();
  ASSERT_NE(sequencer, nullptr);
  EXPECT_EQ(sequencer->engine().stepValuesCount(), 16);
  EXPECT_EQ(sequencer->measuresLabel(), QStringLiteral("2 measures"));
  setSteps(sequencer->engine(), {0.0f, 0.5f, 0.95f});
  const auto recorder = record(sequencer);
  // This tick leaves no entry in the recorder. The next two land on step 1 (0.13 * 8 = 1.04) and
  // step 2 (0.26 * 8 = 2.08), which accounts for the two values expected.
  tickAt(0.0);
  tickAt(0.13);
  tickAt(0.26);
  ASSERT_EQ(recorder->values.size(), 2u);
  // Ten rows have nine intervals between 0 and 1, so 0.5 comes out as row 5, or 5/9, and 0.95 as
  // the top row, 9/9.
  EXPECT_FLOAT_EQ(recorder->values[0], 5.0f / 9.0f);  // ten rows
  EXPECT_FLOAT_EQ(recorder->values[1], 1.0f);
  // The record slider shows the latest output while playing, once the main
  // thread has run.
  MainThread::processUntil([&] { return sequencer->recordSlider()->value() == 1.0f; }, 2.0);
  EXPECT_FLOAT_EQ(sequencer->recordSlider()->value(), 1.0f);

  // A rename moves the published path, and the recorder already subscribed is carried along to it.
  sequencer->setPluginName(QStringLiteral("seq"));
  EXPECT_EQ(recorder->path, (KeyPath{StepSequencer::kGroupName, QStringLiteral("seq")}));
  manager->deletePlugins({sequencer});
  EXPECT_TRUE(recorder->deleted);
  // The group goes away together with its last sequencer.
  EXPECT_EQ(dsc.dataSourceForKeyArray({StepSequencer::kGroupName}), nullptr);
}

// A record slider that follows a source of its own keeps what the source
// gives it while playing; unsynced again, it shows the latest output.
TEST_F(StepSequencerTest, ASyncedRecordSliderShowsTheOutputOnlyOnceUnsynced) {
  StepSequencer* sequencer = make();
  ASSERT_NE(sequencer, nullptr);
  setSteps(sequencer->engine(), {0.0f, 0.5f, 0.95f, 0.2f});
  QKSliderControl* slider = sequencer->recordSlider();
  slider->setSyncFlag(true);
  tickAt(0.0);
  const float followed = slider->value();
  tickAt(0.13);
  tickAt(0.26);
  // The condition is never true, so the main thread runs for the whole 0.1 seconds, giving a
  // wrongly queued refresh time to show up.
  MainThread::processUntil([] { return false; }, 0.1);
  EXPECT_FLOAT_EQ(slider->value(), followed);
  slider->setSyncFlag(false);
  tickAt(0.39);  // step 3: 0.2 on ten rows
  MainThread::processUntil([&] { return slider->value() == 2.0f / 9.0f; }, 2.0);
  EXPECT_FLOAT_EQ(slider->value(), 2.0f / 9.0f);
}

TEST_F(StepSequencerTest, StopModeKeepsTheLastValueShowsPauseAndRestartsAtZero) {
  StepSequencer* sequencer = make();
  sequencer->loopModeButton(StepSequencerEngine::Stop)->setIntValue(1, true);
  // The loop mode buttons exclude one another: pressing Stop releases Loop.
  EXPECT_EQ(sequencer->loopModeButton(StepSequencerEngine::Loop)->intValue(), 0);
  std::vector<float> values(16, 0.0f);
  // Step 15 covers 1.875 to 2.0 measures, so the tick at 1.95 plays it.
  values[15] = 1.0f;
  setSteps(sequencer->engine(), values);
  const auto recorder = record(sequencer);
  tickAt(0.0);
  tickAt(1.95);
  tickAt(2.05);  // past the end
  tickAt(2.2);
  ASSERT_FALSE(recorder->values.empty());
  EXPECT_FLOAT_EQ(recorder->values.back(), 1.0f);
  // Had the sequence wrapped, the tick at 2.05 would have played step 0 and added a 0 after the 1.
  // A single entry shows that nothing is published past the end.
  EXPECT_EQ(recorder->values.size(), 1u);
  EXPECT_TRUE(sequencer->engine().stopped());
  // The engine stops within the tick, but the pause button is updated on the main thread and has
  // to be waited for.
  MainThread::processUntil([&] { return sequencer->pauseButton()->intValue() == 1; }, 2.0);
  EXPECT_EQ(sequencer->pauseButton()->intValue(), 1);
  sequencer->pauseButton()->setIntValue(0, true);
  EXPECT_FALSE(sequencer->engine().stopped());
  // The stop came at the end of the sequence, so releasing pause starts over instead of resuming
  // at the end.
  EXPECT_DOUBLE_EQ(sequencer->engine().currentTime(), 0.0);
}

TEST_F(StepSequencerTest, AStopAtTheEndEndsRecordingOnScreenToo) {
  StepSequencer* sequencer = make();
  sequencer->loopModeButton(StepSequencerEngine::Stop)->setIntValue(1, true);
  sequencer->recordButton()->setIntValue(1, true);
  EXPECT_TRUE(sequencer->engine().recording());
  EXPECT_EQ(sequencer->recordSlider()->sliderName(), QStringLiteral("Recording"));
  tickAt(0.0);
  // Two measures are in use, so 2.1 is past the end and triggers the stop.
  tickAt(2.1);
  EXPECT_FALSE(sequencer->engine().recording());  // at once
  MainThread::processUntil([&] { return sequencer->recordButton()->intValue() == 0; }, 2.0);
  EXPECT_EQ(sequencer->recordButton()->intValue(), 0);
  EXPECT_EQ(sequencer->recordSlider()->sliderName(), QStringLiteral("Playing"));
}

// The record slider follows the output on the main thread; a refresh still
// waiting when recording starts leaves the slider to the performer.
TEST_F(StepSequencerTest, ARecordSliderRefreshLandingAfterRecordingStartsChangesNothing) {
  StepSequencer* sequencer = make();
  setSteps(sequencer->engine(), {0.0f, 0.95f});
  tickAt(0.0);
  tickAt(0.13);  // publishes 1, the refresh waits
  // The main thread must not run between the tick and this press. Otherwise the refresh would land
  // before recording starts and the test would no longer cover the late one.
  sequencer->recordButton()->setIntValue(1, true);
  // Starting to record turns syncing on, so it is switched off here before the slider is set by
  // hand.
  sequencer->recordSlider()->setSyncFlag(false);
  sequencer->recordSlider()->setValue(0.3f, false);
  MainThread::processUntil([] { return false; }, 0.1);
  // A refresh that ignored recording would have put the published 1 here.
  EXPECT_FLOAT_EQ(sequencer->recordSlider()->value(), 0.3f);
}

TEST_F(StepSequencerTest, RecordingWritesTheSliderIntoTheStepsItPasses) {
  StepSequencer* sequencer = make();
  sequencer->engine().setDrawAsBars(true);
  sequencer->recordButton()->setIntValue(1, true);
  // Recording, the slider follows its source (the mouse, until it learns
  // another); here it is moved by hand.
  EXPECT_TRUE(sequencer->recordSlider()->syncFlag());
  sequencer->recordSlider()->setSyncFlag(false);
  sequencer->recordSlider()->setValue(0.3f, false);
  EXPECT_FLOAT_EQ(sequencer->recordSlider()->value(), 0.3f);
  const auto recorder = record(sequencer);
  tickAt(0.0);
  tickAt(0.05);
  tickAt(0.13);
  // While recording, each of the three ticks publishes, even though the slider stays at 0.3 and
  // 0.05 is still within step 0.
  EXPECT_EQ(recorder->values.size(), 3u);
  EXPECT_FLOAT_EQ(stepOf(sequencer->engine(), 0).val(), 0.3f);
  EXPECT_FLOAT_EQ(stepOf(sequencer->engine(), 1).val(), 0.3f);
  // The last tick, at 0.13, is in step 1. Step 2 begins at 0.25, so it has not been passed and
  // keeps its 0.
  EXPECT_FLOAT_EQ(stepOf(sequencer->engine(), 2).val(), 0.0f);
}

// A restore while recording used to leave the steps being overwritten with
// the button off.
TEST_F(StepSequencerTest, ARestoreEndsRecording) {
  StepSequencer* sequencer = make();
  const QVariantMap snapshot = sequencer->createSnapshot();
  sequencer->recordButton()->setIntValue(1, true);
  ASSERT_TRUE(sequencer->engine().recording());
  sequencer->loadSnapshot(snapshot);
  EXPECT_FALSE(sequencer->engine().recording());
  EXPECT_EQ(sequencer->recordButton()->intValue(), 0);
  sequencer->recordButton()->setIntValue(1, true);
  NotificationCenter::defaultCenter().post(QString::fromLatin1(AppNotifications::PMRestoreStart));
  EXPECT_FALSE(sequencer->engine().recording());
  EXPECT_EQ(sequencer->recordButton()->intValue(), 0);
}

TEST_F(StepSequencerTest, SnapshotsCarryTheStepsAndTheSettings) {
  StepSequencer* sequencer = make();
  sequencer->rowsSliderUsed(4);
  sequencer->interpolateButtonUsed(true);
  sequencer->loopModeButtonUsed(StepSequencerEngine::ReverseLoop, 1);
  setSteps(sequencer->engine(), {0.25f, 0.5f});
  stepOf(sequencer->engine(), 1).setEnabled(false);
  sequencer->measuresSliderUsed(1);  // steps 8-15 hidden, still stored
  const QVariantMap snapshot = sequencer->createSnapshot();
  EXPECT_EQ(snapshot.value(QStringLiteral("localPreset"))
                .toMap()
                .value(QStringLiteral("stepValues"))
                .toList()
                .size(),
            16);

  // A second plug-in starts from the defaults, so the settings checked below, all different from
  // those, must have come from the snapshot.
  StepSequencer* other = make();
  other->loadSnapshot(snapshot);
  EXPECT_EQ(other->engine().stepValuesCount(), 8);
  // The engine keeps steps beyond those in use: the count of step values says 8 for one measure,
  // while the stored list still has 16.
  EXPECT_EQ(other->engine().steps().size(), 16u);
  EXPECT_EQ(other->engine().rows(), 4);
  EXPECT_TRUE(other->engine().interpolating());
  EXPECT_EQ(other->engine().loopMode(), StepSequencerEngine::ReverseLoop);
  EXPECT_EQ(other->loopModeButton(StepSequencerEngine::ReverseLoop)->intValue(), 1);
  EXPECT_FLOAT_EQ(stepOf(other->engine(), 0).val(), 0.25f);
  EXPECT_FALSE(stepOf(other->engine(), 1).enabled());
  EXPECT_EQ(other->measures(), 1);
}

TEST_F(StepSequencerTest, BadLocalPresetsChangeOnlyWhatIsValid) {
  StepSequencer* sequencer = make();
  setSteps(sequencer->engine(), {0.4f, 0.6f});
  // Measures are clamped to 1 through 16, which at 8 steps each gives 8 and 128 steps. Rows are
  // raised to at least 2. An unknown loop mode is ignored rather than clamped, so the earlier 1
  // stays. A list of step values sets the number of steps in use to its own length, here 2.
  const struct {
    const char* name;
    QVariantMap preset;
    long steps;
    int rows;
    int loopMode;
  } cases[] = {
      {"measures clamped high", {{"numberMeasures", 40}}, 128, 10, 1},
      {"measures clamped low", {{"numberMeasures", -3}}, 8, 10, 1},
      {"rows clamped", {{"numberRows", 1}}, 16, 2, 1},
      {"loop mode ignored", {{"loopMode", 7}}, 16, 10, 1},
      {"step entries", {{"stepValues", QVariantList{42, QVariantMap{{"val", 0.9}}}}}, 2, 10, 1},
  };
  for (const auto& c : cases) {
    // The cases share one plug-in, so each begins by putting back the settings an earlier one may
    // have changed. A preset holding a single key leaves the other settings alone, which is why
    // the expected rows and loop mode are mostly these.
    sequencer->loadLocalSnapshot({{"numberMeasures", 2}, {"numberRows", 10}, {"loopMode", 1}});
    setSteps(sequencer->engine(), {0.4f, 0.6f});
    sequencer->loadLocalSnapshot(c.preset);
    EXPECT_EQ(sequencer->engine().stepValuesCount(), c.steps) << c.name;
    EXPECT_EQ(sequencer->engine().rows(), c.rows) << c.name;
    EXPECT_EQ(sequencer->engine().loopMode(), c.loopMode) << c.name;
  }
  // The entry that is no dictionary leaves its step.
  EXPECT_FLOAT_EQ(stepOf(sequencer->engine(), 0).val(), 0.4f);
  EXPECT_FLOAT_EQ(stepOf(sequencer->engine(), 1).val(), 0.9f);
}

// A local preset without steps leaves none in use: the tick must return.
TEST_F(StepSequencerTest, APresetWithNoStepsNeverHangsTheTick) {
  StepSequencer* sequencer = make();
  sequencer->loadLocalSnapshot({{"stepValues", QVariantList{}}});
  EXPECT_EQ(sequencer->engine().stepValuesCount(), 0);
  const auto recorder = record(sequencer);
  std::thread ticker([&] {
    for (double clock : {1.0, 50.0, 1e6}) tickAt(clock);
  });
  // A tick that never returned would block here, so getting past the join is itself part of the
  // check.
  ticker.join();
  EXPECT_TRUE(recorder->values.empty());
  // With no steps in use there is no position to compare; these calls only have to return.
  sequencer->jumpButtonUsed(StepSequencer::PrevMeasure);
  sequencer->syncWithMasterClockUsed();
}

TEST_F(StepSequencerTest, TheClockLayoutSetsTheSteps) {
  StepSequencer* sequencer = make();
  clock.beats = 3;
  clock.subdivisions = 4;
  // The layout has to be set before this is posted, as the plug-in takes up the new one in
  // response. Three beats of 4 subdivisions make 12 columns per measure, and two measures make 24
  // steps.
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(MasterClockInterface::kUpdateParticularsNotification));
  EXPECT_EQ(sequencer->engine().stepValuesCount(), 24);
  EXPECT_EQ(sequencer->display()->columnsPerMeasure(), 12);
  EXPECT_EQ(sequencer->display()->columnsPerBeat(), 4);
}

TEST_F(StepSequencerTest, TransportButtonsMoveThePosition) {
  StepSequencer* sequencer = make();
  StepSequencerEngine& engine = sequencer->engine();
  // Positions are in measures and wrap at the sequence length of 2. One measure back from 0.25 is
  // -0.75, which wraps to 1.25. A beat forward adds 0.25 for 1.5, and a column back takes off
  // 0.125 for 1.375.
  engine.setCurrentTime(0.25);
  sequencer->jumpButtonUsed(StepSequencer::PrevMeasure);
  EXPECT_NEAR(engine.currentTime(), 1.25, 1e-9);
  sequencer->jumpButtonUsed(StepSequencer::NextBeat);
  EXPECT_NEAR(engine.currentTime(), 1.5, 1e-9);
  sequencer->jumpButtonUsed(StepSequencer::PrevColumn);
  EXPECT_NEAR(engine.currentTime(), 1.375, 1e-9);
  // Sync: where it would be had it run since the clock started.
  sequencer->pauseButton()->setIntValue(1, true);
  clock.set(5.5);
  sequencer->syncWithMasterClockUsed();
  // 5.5 measures into a loop of 2 leaves 1.5. Syncing also lifts the pause set above.
  EXPECT_NEAR(engine.currentTime(), 1.5, 1e-6);
  EXPECT_FALSE(engine.stopped());
  sequencer->flipDirectionButtonUsed();
  EXPECT_FALSE(engine.playingForward());
}

TEST_F(StepSequencerTest, TheWindowShowsTheGridAndItsOptions) {
  StepSequencer* sequencer = make();
  // A fixed seed makes the random steps the same on each run, so screenshots can be compared.
  sequencer->engine().seedRandom(3);
  sequencer->rndButtonUsed();
  tickAt(0.0);
  tickAt(0.4);
  QKWindow* window = sequencer->window();
  ASSERT_NE(window, nullptr);
  window->show();
  // Gives the window time to be laid out and painted before it is grabbed.
  MainThread::processUntil([] { return false; }, 0.2);
  saveScreenshot(window->grab().toImage(), QStringLiteral("stepsequencer"));
  sequencer->openOptionsPanel();
  MainThread::processUntil([] { return false; }, 0.2);
  EXPECT_TRUE(sequencer->optionsPanel()->isVisible());
  EXPECT_EQ(sequencer->shortcutTableView()->model()->rowCount(), 16);
  saveScreenshot(sequencer->optionsPanel()->grab().toImage(),
                 QStringLiteral("stepsequencer-options"));
  // The options panel has to close when this notification arrives, without the panel being asked
  // directly.
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(PaletteNotifications::PluginDeleted));
  EXPECT_FALSE(sequencer->optionsPanel()->isVisible());
}

// The tick runs on its own thread while the main thread edits, resizes,
// randomises and restores (run under ThreadSanitizer).
TEST_F(StepSequencerTest, TheTickRunsBesideEditsAndRestores) {
  StepSequencer* sequencer = make();
  sequencer->interpolateButtonUsed(true);
  const QVariantMap snapshot = sequencer->createSnapshot();
  std::atomic<bool> stop{false};
  std::thread ticker([&] {
    double t = 0.0;
    while (!stop.load()) {
      clock.set(t += 0.01);
      dsc.threadProc();
    }
  });
  for (int round = 0; round < 40; ++round) {
    sequencer->measuresSliderUsed(1 + round % 4);
    sequencer->rndButtonUsed();
    setSteps(sequencer->engine(), {0.1f, 0.2f, 0.3f});
    stepOf(sequencer->engine(), 1).setEnabled(round % 2);
    sequencer->jumpButtonUsed(StepSequencer::NextBeat);
    if (round % 8 == 0) sequencer->loadSnapshot(snapshot);
    MainThread::processUntil([] { return false; }, 0.002);
  }
  // The ticker must have finished before the plug-in is deleted, so that no tick of this thread is
  // still running during the deletion.
  stop = true;
  ticker.join();
  manager->deletePlugins({sequencer});
}

}  // namespace
