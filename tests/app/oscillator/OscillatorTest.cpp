/*
 * Checks the oscillator on two levels. The first tests drive bare phase, fraction and preset code
 * with numbers and need no plug-in. The rest run whole oscillators in a plug-in host whose master
 * clock is set by hand: a test sets the clock, runs one data source tick with dsc.threadProc(),
 * then reads what a recorder subscribed to the oscillator's source received. The clock has to be
 * set before the tick, since a tick works from the reading it finds. Changes to buttons and sheets
 * come later through the main loop, so tests wait for those.
 */
#include "app/plugins/oscillator/Oscillator.h"
#include "framework/controls/QKButton.h"
#include "framework/curves/QKSingleSpline.h"
#include "framework/curves/QKSingleSplineOpenGLView.h"
#include "framework/datasource/MasterClockInterface.h"
#include "framework/toolkit/QKWindow.h"
#include "platform/foundation/MainThread.h"
#include "framework/toolkit/TitleBarOnlyCollapsedLevelView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PluginHost.h"
#include "tests/support/Screenshot.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "platform/foundation/AppNotifications.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include <cmath>
#include <optional>

namespace {

using Phase = OscillatorPhase;

TEST(OscillatorPhaseTest, TheFrequencyScalesTheClockInCyclesPerMeasure) {
  const struct {
    double frequency;
    double clock;
    double position;
  } cases[] = {{1.0, 0.25, 0.25}, {1.0, 1.75, 0.75}, {0.5, 1.0, 0.5},
               {0.5, 2.5, 0.25},  {0.0, 3.3, 0.0},   {2.0, 0.625, 0.25}};
  for (const auto& c : cases) {
    // A new phase for each case, since advance() carries state from one call to the next.
    Phase phase;
    phase.resync(0.0, c.frequency);
    const Phase::Tick tick = phase.advance(c.clock, c.frequency);
    EXPECT_TRUE(tick.publish);
    EXPECT_NEAR(tick.position, c.position, 1e-9) << c.frequency << " " << c.clock;
  }
}

TEST(OscillatorPhaseTest, AClockRestartStartsThePhaseAgain) {
  Phase phase;
  phase.resync(0.0, 1.0);
  phase.advance(5.4, 1.0);
  // The clock falls from 5.4 to 0.2, which counts as a restart: the phase goes to 0, not to 0.2.
  // The next tick measures from there, 0.45 - 0.2 = 0.25.
  EXPECT_NEAR(phase.advance(0.2, 1.0).position, 0.0, 1e-9);
  EXPECT_NEAR(phase.advance(0.45, 1.0).position, 0.25, 1e-9);
}

TEST(OscillatorPhaseTest, StopModePausesAtTheBoundaryAndResumesByItsRules) {
  Phase phase;
  phase.setLoopMode(Phase::Stop);
  phase.resync(0.0, 1.0);
  EXPECT_TRUE(phase.advance(0.9, 1.0).publish);
  // Going from 0.9 to 1.1 passes the end of the cycle at 1. That tick carries no value to publish
  // and tells the caller to pause.
  const Phase::Tick crossing = phase.advance(1.1, 1.0);
  EXPECT_FALSE(crossing.publish);
  EXPECT_TRUE(crossing.paused);
  EXPECT_TRUE(phase.stopped());
  // Resumed before any evaluation: the cycle starts again at 0.
  phase.setPaused(false);
  EXPECT_DOUBLE_EQ(phase.currentTime(), 0.0);
  // Crossing again, then evaluated while paused: resuming plays on.
  phase.resync(0.0, 1.0);
  // This passes the end by 0.2 and pauses. The next tick, still paused, publishes that 0.2
  // although the clock has moved on by 0.3.
  phase.advance(1.2, 1.0);
  const Phase::Tick frozen = phase.advance(1.5, 1.0);
  EXPECT_TRUE(frozen.publish);
  EXPECT_NEAR(frozen.position, 0.2, 1e-9);
  phase.setPaused(false);
  // Time spent paused is not made up: from 0.2 the phase moves only by 1.6 - 1.5, the clock's step
  // since the last tick, to 0.3.
  EXPECT_NEAR(phase.advance(1.6, 1.0).position, 0.3, 1e-9);
  // Backward, a restart stands just below the end.
  Phase back;
  back.setLoopMode(Phase::Stop);
  // Playing backward from 0.1, a clock step of 0.2 leads to -0.1. Passing the start is the
  // boundary in this direction.
  back.setState(0.1, 0.1, 0.0, false);
  EXPECT_TRUE(back.advance(0.2, 1.0).paused);
  back.setPaused(false);
  EXPECT_DOUBLE_EQ(back.currentTime(), 0.99);
}

TEST(OscillatorPhaseTest, ReverseLoopBouncesBetweenTheEnds) {
  Phase phase;
  phase.setLoopMode(Phase::ReverseLoop);
  // 37.4 lies 0.4 past an end, so it folds back to 1 - 0.4 = 0.6 and the direction turns. The
  // clock stays at 0.0, so the fold alone moves the position.
  phase.setState(37.4, 37.4, 0.0, true);
  EXPECT_NEAR(phase.advance(0.0, 1.0).position, 0.6, 1e-9);
  EXPECT_FALSE(phase.playingForward());
  // Now backward: 0.6 - 0.5 = 0.1, with no end reached. The step after it, 0.1 - 0.3, passes the
  // start and turns the direction forward again.
  EXPECT_NEAR(phase.advance(0.5, 1.0).position, 0.1, 1e-9);
  EXPECT_NEAR(phase.advance(0.8, 1.0).position, 0.2, 1e-9);  // -0.2 bounced
  EXPECT_TRUE(phase.playingForward());
  phase.setState(1.0, 1.0, 0.0, true);  // exactly 1 is the wave's start
  EXPECT_NEAR(phase.advance(0.0, 1.0).position, 0.0, 1e-9);
}

TEST(OscillatorPhaseTest, AfterTenMillionCyclesTheWaveResolvesAThousandth) {
  Phase phase;
  phase.resync(0.0, 1.0);
  // A float near ten million has a spacing of 1, so a phase piling up whole cycles in one would
  // lose the steps of 0.001 that follow. Whole cycles have to be dropped on the way, which the
  // last check confirms.
  for (long measure = 1; measure <= 10; ++measure) phase.advance(double(measure) * 1e6, 1.0);
  EXPECT_NEAR(phase.advance(1e7 + 0.001, 1.0).position, 0.001, 1e-6);
  EXPECT_NEAR(phase.advance(1e7 + 0.002, 1.0).position, 0.002, 1e-6);
  EXPECT_LT(std::fabs(phase.currentTime()), 1.0);  // kept near zero
}

// The fraction is in thousandths, then reduced: 1.5 is 1500/1000 and so 3/2, while 0.333 stays
// 333/1000. A frequency that rounds to no thousandths, such as 0.0004, gives 0 cycles in 1000
// measures, not 0 in 1.
TEST(OscillatorFractionTest, ShowsTheFrequencyAsReducedWholeNumbers) {
  const struct {
    float frequency;
    long cycles;
    long measures;
  } cases[] = {{1.0f, 1, 1},        {0.5f, 1, 2},       {1.5f, 3, 2},  {32.0f, 32, 1},
               {0.333f, 333, 1000}, {0.0004f, 0, 1000}, {0.25f, 1, 4}, {0.001f, 1, 1000}};
  for (const auto& c : cases)
    EXPECT_EQ(Oscillator::convertFreqToCycles(c.frequency), std::make_pair(c.cycles, c.measures))
        << c.frequency;
}

// The square is low at both ends of the cycle and high in the middle. Its samples keep clear of
// the jumps, so the test does not fix where exactly between 0.1 and 0.3, or 0.7 and 0.9, they
// fall.
TEST(OscillatorPresetTest, EachPresetDrawsItsShape) {
  const struct {
    Oscillator::Preset preset;
    std::vector<std::pair<float, float>> points;  // phase, value
  } cases[] = {
      {Oscillator::Triangle, {{0.0f, 0.0f}, {0.25f, 0.5f}, {0.5f, 1.0f}, {0.75f, 0.5f}}},
      {Oscillator::Saw, {{0.0f, 0.0f}, {0.5f, 0.5f}, {0.9f, 0.9f}}},
      {Oscillator::Square, {{0.1f, 0.0f}, {0.3f, 1.0f}, {0.7f, 1.0f}, {0.9f, 0.0f}}},
      {Oscillator::Cosine, {{0.0f, 1.0f}, {0.5f, 0.0f}}},
      {Oscillator::Sine, {{0.0f, 0.5f}, {0.25f, 1.0f}, {0.75f, 0.0f}}},  // rises from 0.5
  };
  for (const auto& c : cases) {
    QKSingleSpline spline;
    Oscillator::applyPreset(spline, c.preset);
    for (const auto& [phase, value] : c.points)
      EXPECT_NEAR(spline.evaluateAt(phase), value, 0.02) << c.preset << " at " << phase;
  }
}

// A master clock that moves only when a test calls set(). Position and measure count are stored
// apart, and measures() can be overridden through whole to disagree with them.
class FakeClock : public MasterClockInterface {
 public:
  void midiClockReceived(const QKMIDIMessage&, double) override {}
  float measurePosition() const override { return position; }
  long measuresElapsed() const override { return elapsed; }
  // A value in whole wins over the parts. set() does not touch it, so a test that fills it has to
  // keep it up to date itself.
  double measures() const override { return whole ? *whole : MasterClockInterface::measures(); }
  void set(double clock) {
    // Rounding down instead of toward zero keeps the fraction from going negative: 3.25 gives 3
    // and 0.25, -0.25 would give -1 and 0.75.
    elapsed = static_cast<long>(std::floor(clock));
    position = static_cast<float>(clock - std::floor(clock));
  }
  std::atomic<float> position{0.0f};
  std::atomic<long> elapsed{0};
  // The clock's one reading, when it differs from its parts read apart.
  std::optional<double> whole;
};

// Hosts oscillators on the fake clock, which the tests reach as clock.
class OscillatorTest : public PluginHost {
 protected:
  MasterClockInterface* masterClock() override { return &clock; }
  // Declaring make() here hides the host's template of the same name, hence the qualified call.
  Oscillator* make() { return PluginHost::make<Oscillator>(); }
  std::shared_ptr<ValueRecorder> record(const QString& name) {
    auto recorder = std::make_shared<ValueRecorder>();
    EXPECT_TRUE(
        dsc.subscribeObject(recorder, &ValueRecorder::updated, {Oscillator::kGroupName, name}));
    // Drops whatever subscribing itself delivered, so the values a test counts begin with its next
    // tick.
    recorder->values.clear();
    return recorder;
  }
  FakeClock clock;
};

TEST_F(OscillatorTest, PublishesTheWaveAtTheClocksPhaseFromItsFirstTick) {
  clock.set(3.25);
  Oscillator* oscillator = make();
  ASSERT_NE(oscillator, nullptr);
  EXPECT_FLOAT_EQ(oscillator->frequency(), 1.0f);
  EXPECT_EQ(oscillator->cyclesText(), QStringLiteral("1"));
  EXPECT_EQ(oscillator->measuresText(), QStringLiteral("1"));
  // A saw's value equals its phase, so the recorded values can be read directly as positions in
  // the cycle.
  oscillator->waveTypeButtonClicked(Oscillator::Saw);
  const auto recorder = record(oscillator->windowTitle());
  dsc.threadProc();
  ASSERT_EQ(recorder->values.size(), 1u);
  EXPECT_NEAR(recorder->values.back(), 0.25f, 0.02f);
  clock.set(3.75);
  dsc.threadProc();
  EXPECT_NEAR(recorder->values.back(), 0.75f, 0.02f);
  // Half a cycle per measure, typed as a fraction.
  oscillator->textFieldUsed(1, 2);
  oscillator->textFieldUsed(1, 0);  // ignored
  EXPECT_FLOAT_EQ(oscillator->frequency(), 0.5f);
  clock.set(4.25);
  dsc.threadProc();
  EXPECT_NEAR(recorder->values.back(), 0.0f, 0.02f);  // 0.75 + 0.5 × 0.5
  // Re-aligned to the clock: 4.5 measures × 0.5 = 2.25 cycles.
  clock.set(4.5);
  // Without this the quarter measure since 4.25 would add only 0.125 to the phase, and the tick
  // below would publish that instead of 0.25.
  oscillator->resyncWithClockButtonUsed();
  dsc.threadProc();
  EXPECT_NEAR(recorder->values.back(), 0.25f, 0.02f);

  if (QKWindow* window = oscillator->window()) {
    window->show();
    // The condition never holds, so this just runs the main loop up to the time limit before the
    // window is grabbed.
    MainThread::processUntil([] { return false; }, 0.1);
    saveScreenshot(window->grab().toImage(), QStringLiteral("oscillator"));
  }
}

// While the clock moves from one measure to the next, its position and its
// measure count read apart can say a whole measure less than it is, which
// would restart the wave; the oscillator takes the clock's one reading.
TEST_F(OscillatorTest, ReadsTheClockAsOneReadingAcrossAMeasureEnd) {
  clock.set(3.7);
  Oscillator* oscillator = make();
  ASSERT_NE(oscillator, nullptr);
  oscillator->waveTypeButtonClicked(Oscillator::Saw);
  oscillator->textFieldUsed(1, 2);
  const auto recorder = record(oscillator->windowTitle());
  dsc.threadProc();
  ASSERT_FALSE(recorder->values.empty());
  // The wave still stands at 0.7, where the clock was when the oscillator was made. Halving the
  // frequency changes the speed from here on, not the position; aligning anew would give 3.7 × 0.5
  // = 1.85, or 0.85.
  EXPECT_NEAR(recorder->values.back(), 0.7f, 0.02f);
  clock.set(3.1);  // the parts: the new position with the old count
  clock.whole = 4.1;
  dsc.threadProc();
  EXPECT_NEAR(recorder->values.back(), 0.9f, 0.02f);  // 0.7 + (4.1 - 3.7) × 0.5
}

TEST_F(OscillatorTest, TheStopModePausesTheSwitchAfterOneCycle) {
  Oscillator* oscillator = make();
  // The clock stands at 0 here, so 0.5 is in the middle of the first cycle and 1.1 is the first
  // tick past its end.
  oscillator->loopModeButtonUsed(OscillatorPhase::Stop, 1);
  const auto recorder = record(oscillator->windowTitle());
  clock.set(0.5);
  dsc.threadProc();
  clock.set(1.1);
  dsc.threadProc();  // crosses: nothing published, paused
  EXPECT_EQ(recorder->values.size(), 1u);
  EXPECT_TRUE(oscillator->phase().stopped());
  // The phase stops within the tick itself, but the switch follows through the main loop, so it
  // has to be waited for.
  MainThread::processUntil([&] { return oscillator->pauseButton()->intValue() == 1; }, 2.0);
  EXPECT_EQ(oscillator->pauseButton()->intValue(), 1);
  oscillator->loopModeButtonUsed(OscillatorPhase::Loop, 1);  // loop resumes
  EXPECT_FALSE(oscillator->phase().stopped());
}

TEST_F(OscillatorTest, AStoredWaveMenuOverridesAStoredCurve) {
  Oscillator* oscillator = make();
  oscillator->waveTypeButtonClicked(Oscillator::Saw);
  QVariantMap snapshot = oscillator->createSnapshot();
  QVariantList components = snapshot.value(QStringLiteral("componentArray")).toList();
  for (QVariant& component : components) {
    // toMap() returns a copy, so an edit counts only once it is written back: the map into its
    // list entry, and the list into the snapshot after the loop.
    QVariantMap map = component.toMap();
    if (map.value(QStringLiteral("componentName")) == QStringLiteral("wave settings"))
      map.insert(QStringLiteral("waveTypeMenu"), QStringLiteral("Square"));
    component = map;
  }
  snapshot.insert(QStringLiteral("componentArray"), components);
  Oscillator* other = make();
  other->loadSnapshot(snapshot);
  const auto& spline = *other->waveformView()->theSpline();
  // The two points tell the shapes apart: a saw would give 0.5 and 0.1 here, a square gives 1 and
  // 0.
  EXPECT_NEAR(spline.evaluateAt(0.5f), 1.0f, 0.02f);
  EXPECT_NEAR(spline.evaluateAt(0.1f), 0.0f, 0.02f);
  // Without the menu the stored curve comes back.
  Oscillator* third = make();
  third->loadSnapshot(oscillator->createSnapshot());
  EXPECT_NEAR(third->waveformView()->theSpline()->evaluateAt(0.5f), 0.5f, 0.02f);
}

TEST_F(OscillatorTest, OscillatorsShareOneGroupThatGoesWithTheLast) {
  Oscillator* first = make();
  Oscillator* second = make();
  const auto recorder = record(second->windowTitle());
  EXPECT_NE(dsc.dataSourceForKeyArray({Oscillator::kGroupName, first->windowTitle()}), nullptr);
  // The recorder subscribed under the old title. A rename has to carry its path along, or it would
  // point at a source that no longer has that name.
  second->setPluginName(QStringLiteral("lfo"));
  EXPECT_EQ(recorder->path, (KeyPath{Oscillator::kGroupName, QStringLiteral("lfo")}));
  // The group must outlive the first deletion because the second oscillator still publishes in it.
  // Only the last one to go takes it away.
  manager->deletePlugins({first});
  EXPECT_NE(dsc.dataSourceForKeyArray({Oscillator::kGroupName}), nullptr);
  manager->deletePlugins({second});
  EXPECT_EQ(dsc.dataSourceForKeyArray({Oscillator::kGroupName}), nullptr);
}

TEST_F(OscillatorTest, TheTitleLevelFollowsTheWaveAndTheOptionsSheetClosesOnRestoresAndDeletions) {
  clock.set(3.25);
  Oscillator* oscillator = make();
  oscillator->waveTypeButtonClicked(Oscillator::Saw);
  ASSERT_NE(oscillator->titleBarLevelView(), nullptr);
  EXPECT_FALSE(oscillator->titleBarLevelView()->active()) << "shown only while collapsed";
  dsc.threadProc();
  // The level is kept current even while the view is inactive.
  EXPECT_NEAR(oscillator->titleBarLevelView()->val(), 0.25f, 0.02f);

  for (const char* closer :
       {AppNotifications::PMRestoreStart, PaletteNotifications::PluginDeleted}) {
    SCOPED_TRACE(closer);
    oscillator->optionsButtonClicked();
    EXPECT_TRUE(oscillator->optionsPanelShown());
    // The sheet closes on the name alone, as no sender or plug-in is posted with it. It is opened
    // anew for each name, so each has to close it by itself.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(closer));
    MainThread::processUntil([&] { return !oscillator->optionsPanelShown(); }, 1.0);
    EXPECT_FALSE(oscillator->optionsPanelShown());
  }
  if (QKWindow* window = oscillator->window()) {
    window->show();
    oscillator->optionsButtonClicked();
    MainThread::processUntil([] { return false; }, 0.1);
    // The sheet is a window of its own over the palette.
    saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(
                       window->frameGeometry().adjusted(-10, -10, 10, 10)),
                   QStringLiteral("oscillator-options"));
    oscillator->closeOptionsPanelClicked();
  }
  // Walks the presets by their numeric values, so it checks those from Triangle up to Square.
  for (int preset = Oscillator::Triangle; preset <= Oscillator::Square; ++preset)
    EXPECT_FALSE(oscillator->presetButton(Oscillator::Preset(preset))->cell()->imgTiles().isNull())
        << preset;
}

TEST_F(OscillatorTest, MissingButtonImagesLeaveTheTitlesAndLogOnce) {
  QTemporaryDir empty;
  // An empty directory stands in for the resources just while the oscillator is made. The override
  // is set through a static call, not on the fixture, so it has to be cleared again for the tests
  // that run later.
  Paths::setResourcesDirOverride(empty.path());
  LogCapture log;
  Oscillator* oscillator = make();
  Paths::setResourcesDirOverride({});
  EXPECT_TRUE(oscillator->presetButton(Oscillator::Saw)->cell()->imgTiles().isNull());
  // Every preset button checked in the test above normally has an image, yet their absence
  // together gives a single line.
  EXPECT_EQ(log.lines().filter(QStringLiteral("couldn't find the path to the resource")).size(), 1);
}

}  // namespace
