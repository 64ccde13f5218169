// The waveform oscillator on a clock of the test's: its shapes, rates,
// restarts and resync, random and drunk from a seeded generator, the group
// it shares with the oscillator, and its snapshot.
#include "app/plugins/oscillator/Oscillator.h"
#include "app/plugins/waveform/WaveShapes.h"
#include "app/plugins/waveform/Waveform.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/MasterClockInterface.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/TitleBarLevelView.h"
#include "platform/foundation/MainThread.h"
#include "tests/support/PluginHost.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnvironment.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace {

// The arguments after the position are the random draw u, the last value and the rate. The five
// shapes in the table depend on the position alone, so the 0.3, 0.5 and 0.1 passed with them must
// make no difference.
TEST(WaveShapesTest, EachShapeAtFivePositions) {
  const double positions[] = {0.0, 0.25, 0.5, 0.75, 0.999};
  // Near the end of the cycle the shapes come back to their start: the triangle gives 2 × (1 −
  // 0.999) = 0.002, and the sine 0.5 + 0.5 × sin(2π × 0.999) = 0.496858. The square is already 1
  // at exactly 0.5.
  const struct {
    int type;
    float values[5];
  } cases[] = {
      {WaveShapes::Square, {0, 0, 1, 1, 1}},
      {WaveShapes::Saw, {0, 0.25f, 0.5f, 0.75f, 0.999f}},
      {WaveShapes::Triangle, {0, 0.5f, 1, 0.5f, 0.002f}},
      {WaveShapes::Sine, {0.5f, 1, 0.5f, 0, 0.496858f}},
      {WaveShapes::Cosine, {1, 0.5f, 0, 0.5f, 0.99998f}},
  };
  for (const auto& c : cases)
    for (int i = 0; i < 5; ++i)
      EXPECT_NEAR(WaveShapes::value(c.type, positions[i], 0.3, 0.5f, 0.1f), c.values[i], 2e-5)
          << c.type << " at " << positions[i];
  // Random and drunk give the same value at each position, and a type outside the known shapes
  // gives 0. For the drunk walk with u = 0.25, last 0.5 and rate 0.2, that is 0.5 + 0.5 × 0.2 =
  // 0.6.
  for (double f : positions) {
    EXPECT_FLOAT_EQ(WaveShapes::value(WaveShapes::Random, f, 0.37, 0.9f, 1.0f), 0.37f);
    // Drunk: last + (1 − 2u) × rate, held in 0..1.
    EXPECT_FLOAT_EQ(WaveShapes::value(WaveShapes::Drunk, f, 0.25, 0.5f, 0.2f), 0.6f);
    // The unheld result would be 0.5 + 1 = 1.5 here and about −0.498 on the next line, which
    // covers both ends of the range.
    EXPECT_FLOAT_EQ(WaveShapes::value(WaveShapes::Drunk, f, 0.0, 0.5f, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(WaveShapes::value(WaveShapes::Drunk, f, 0.999, 0.5f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(WaveShapes::value(7, f, 0.5, 0.5f, 0.5f), 0.0f);
    EXPECT_FLOAT_EQ(WaveShapes::value(-1, f, 0.5, 0.5f, 0.5f), 0.0f);
  }
}

// A clock that moves when set() is called. Its reading is the whole measures elapsed plus the
// position within the measure.
class FakeClock : public MasterClockInterface {
 public:
  void midiClockReceived(const QKMIDIMessage&, double) override {}
  float measurePosition() const override {
    // Runs before the position is returned, so a test can hold a tick in the middle of its clock
    // read.
    if (onRead) onRead();
    return position;
  }
  long measuresElapsed() const override { return elapsed; }
  // Splits a reading such as 5.4 into 5 measures and position 0.4.
  void set(double clock) {
    elapsed = static_cast<long>(std::floor(clock));
    position = static_cast<float>(clock - std::floor(clock));
  }
  float position = 0;
  long elapsed = 0;
  std::function<void()> onRead;  // called on the reading thread
};

class WaveformTest : public PluginHost {
 protected:
  MasterClockInterface* masterClock() override { return &clock; }
  Waveform* make() { return PluginHost::make<Waveform>(); }
  // The source is named after the plug-in's window title at the time of the call, so the plug-in
  // must exist first.
  std::shared_ptr<ValueRecorder> record(const QString& name) {
    auto recorder = std::make_shared<ValueRecorder>();
    EXPECT_TRUE(
        dsc.subscribeObject(recorder, &ValueRecorder::updated, {Waveform::kGroupName, name}));
    return recorder;
  }
  // The value published by the tick at clock reading `at`.
  float tickAt(double at, const ValueRecorder& recorder) {
    // Runs one tick on the calling thread. With nothing recorded yet the result is NAN, which
    // fails any near or equal check. A tick that publishes nothing returns the earlier value
    // again.
    clock.set(at);
    dsc.threadProc();
    return recorder.values.empty() ? NAN : recorder.values.back();
  }
  FakeClock clock;
};

// The phase grows by the clock's advance times the current rate, so a new rate carries on from
// where the wave is. From 0.5 at clock 1.5, rate 2 adds 0.125 × 2 and gives 0.75 at 1.625. Another
// 0.25 × 2 wraps to 0.25, rate 0 holds that up to 7.0, and rate 1 then adds 0.25.
TEST_F(WaveformTest, TheSawRisesOncePerMeasureAtRateOneTwiceAtTwoAndStandsAtZero) {
  Waveform* wave = make();
  wave->buttonUsed(WaveShapes::Saw);
  auto recorder = record(wave->windowTitle());
  const struct {
    float rate;
    double clock;
    float value;
  } cases[] = {{1, 0.25, 0.25f},  {1, 0.75, 0.75f}, {1, 1.5, 0.5f},  {2, 1.625, 0.75f},
               {2, 1.875, 0.25f}, {0, 2.5, 0.25f},  {0, 7.0, 0.25f}, {1, 7.25, 0.5f}};
  for (const auto& c : cases) {
    wave->frequencySlider()->setValueWithRangedValue(c.rate, true);
    EXPECT_NEAR(tickAt(c.clock, *recorder), c.value, 1e-5) << c.rate << " at " << c.clock;
  }
  // The meter and lastResult() must both agree with the value the last tick published.
  EXPECT_NEAR(wave->titleBarLevelView()->val(), 0.5f, 1e-5);
  EXPECT_NEAR(wave->lastResult(), 0.5f, 1e-5);
}

TEST_F(WaveformTest, AClockRestartResetsThePhaseAndResyncRealignsIt) {
  Waveform* wave = make();
  wave->buttonUsed(WaveShapes::Saw);
  auto recorder = record(wave->windowTitle());
  // Any later reading would do: it is there so that 0.2 lies behind it. The restart sets the phase
  // to 0 and not to 0.2, and the next 0.25 of a measure counts from there.
  tickAt(5.4, *recorder);
  EXPECT_NEAR(tickAt(0.2, *recorder), 0.0f, 1e-6);  // went back: restart
  EXPECT_NEAR(tickAt(0.45, *recorder), 0.25f, 1e-5);
  wave->frequencySlider()->setValueWithRangedValue(4.0f, true);
  clock.set(3.1);
  wave->resyncWithClockButtonUsed();  // 3.1 × 4 = 12.4 cycles
  EXPECT_NEAR(wave->currentTime(), 0.4, 1e-5);
  // From 0.4 after the resync, 0.05 of a measure at rate 4 adds 0.2 cycles.
  EXPECT_NEAR(tickAt(3.15, *recorder), 0.6f, 1e-4);
}

TEST_F(WaveformTest, ThePhaseStaysFineAfterHoursAtTheFastestRate) {
  Waveform* wave = make();
  wave->buttonUsed(WaveShapes::Saw);
  wave->frequencySlider()->setValueWithRangedValue(32.0f, true);
  auto recorder = record(wave->windowTitle());
  // Two hours at 120 BPM: 3600 measures, 115200 cycles, in steps.
  for (double at = 0; at <= 3600; at += 7.5) tickAt(at, *recorder);
  // The phase is wrapped and not left to grow. A float near 115200 has steps of about 0.008, too
  // coarse for the 0.032 measured below.
  EXPECT_LT(wave->currentTime(), 1.0);
  // A thousandth of a measure moves the saw by 0.032, as at the start.
  const float before = tickAt(3600.001, *recorder);
  const float after = tickAt(3600.002, *recorder);
  EXPECT_NEAR(after - before, 0.032f, 1e-3);
}

TEST_F(WaveformTest, RandomAndDrunkDrawFromASeededGenerator) {
  // Each run uses a new plug-in and seeds it before the first tick, so equal seeds must give equal
  // lists whatever earlier runs drew.
  const auto run = [this](int type, std::uint32_t seed) {
    Waveform* wave = make();
    wave->setRandomSeed(seed);
    wave->buttonUsed(type);
    wave->frequencySlider()->setValueWithRangedValue(32.0f, true);  // drunk: steps up to 1
    auto recorder = record(wave->windowTitle());
    for (int i = 0; i < 40; ++i) tickAt(1.0, *recorder);  // the clock stands: still new values
    return recorder->values;
  };
  const std::vector<float> random = run(WaveShapes::Random, 7);
  EXPECT_EQ(random, run(WaveShapes::Random, 7));
  EXPECT_NE(random, run(WaveShapes::Random, 8));
  // A spread above 0.5 over the run rules out values that differ but stay bunched together.
  EXPECT_GT(*std::max_element(random.begin(), random.end()) -
                *std::min_element(random.begin(), random.end()),
            0.5f);
  const std::vector<float> drunk = run(WaveShapes::Drunk, 11);
  EXPECT_EQ(drunk, run(WaveShapes::Drunk, 11));
  for (float v : drunk) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
  // At rate 0 the drunk walk stands where it is.
  Waveform* still = make();
  still->buttonUsed(WaveShapes::Drunk);
  still->frequencySlider()->setValueWithRangedValue(0.0f, true);
  auto recorder = record(still->windowTitle());
  const float first = tickAt(2.0, *recorder);
  // The step is (1 − 2u) × 0, so the draw has no effect even though the clock moved.
  EXPECT_FLOAT_EQ(tickAt(2.5, *recorder), first);
}

TEST_F(WaveformTest, TheButtonsActAsARadioGroupStartingOnTheSine) {
  Waveform* wave = make();
  EXPECT_EQ(wave->waveType(), WaveShapes::Sine);
  // Goes through the button and not through buttonUsed(), which checks that the button is wired to
  // the wave type.
  wave->waveButton(WaveShapes::Square)->setIntValue(1, true);  // a click
  EXPECT_EQ(wave->waveType(), WaveShapes::Square);
  // Looks at all the buttons, so the sine button, which was on at the start, must have gone off.
  for (int type = 0; type < WaveShapes::kCount; ++type)
    EXPECT_EQ(wave->waveButton(type)->intValue(), type == WaveShapes::Square ? 1 : 0) << type;
}

TEST_F(WaveformTest, TheSnapshotRoundTripsAndBadWaveTypesAreIgnored) {
  Waveform* wave = make();
  wave->buttonUsed(WaveShapes::Triangle);
  wave->frequencySlider()->setValueWithRangedValue(4.0f, true);
  QVariantMap snapshot = wave->createSnapshot();
  EXPECT_TRUE(snapshot.contains("drunkbuttonSnap"));
  Waveform* copy = make();
  copy->loadSnapshot(snapshot);  // not marked by the plug-in manager: no components
  // The rate is still that of a new waveform, since the components carried no restore mark.
  EXPECT_NEAR(copy->frequencySlider()->rangedValue(), 1.0f, 1e-4);
  QVariantList marked;
  // toMap() returns a copy, so the marked components are gathered in a new list that then replaces
  // the old one.
  for (const QVariant& entry : snapshot.value("componentArray").toList()) {
    QVariantMap component = entry.toMap();
    component.insert("restore", 1);
    marked.append(component);
  }
  snapshot.insert("componentArray", marked);
  copy->loadSnapshot(snapshot);
  EXPECT_EQ(copy->waveType(), WaveShapes::Triangle);
  EXPECT_NEAR(copy->frequencySlider()->rangedValue(), 4.0f, 1e-4);
  // One value past the shapes, one below them, a string that reads as a number and a fraction.
  // None may change the type or be rounded to a valid one.
  for (const QVariant& bad : {QVariant(7), QVariant(-1), QVariant("2"), QVariant(2.5)}) {
    const QVariantList components{
        QVariantMap{{"componentName", "wave settings"}, {"waveType", bad}}};
    copy->loadSnapshot({{"componentArray", components}});
    EXPECT_EQ(copy->waveType(), WaveShapes::Triangle) << bad.toString().toStdString();
  }
  copy->loadSnapshot({});  // no components: nothing changes
  EXPECT_EQ(copy->waveType(), WaveShapes::Triangle);
  EXPECT_NEAR(copy->frequencySlider()->rangedValue(), 4.0f, 1e-4);
}

TEST_F(WaveformTest, SharesTheOscillatorsGroupAndFollowsARename) {
  Waveform* wave = make();
  auto* oscillator = PluginHost::make<Oscillator>();
  const KeyPath group{Waveform::kGroupName};
  ASSERT_NE(dsc.dataSourceForKeyArray(group), nullptr);
  EXPECT_NE(dsc.dataSourceForKeyArray({Waveform::kGroupName, wave->windowTitle()}), nullptr);
  EXPECT_NE(dsc.dataSourceForKeyArray({Waveform::kGroupName, oscillator->windowTitle()}), nullptr);
  auto recorder = record(wave->windowTitle());
  wave->setPluginName(QStringLiteral("LFO"));
  // The recorder's path follows the rename without a new subscription.
  EXPECT_EQ(recorder->path, (KeyPath{Waveform::kGroupName, QStringLiteral("LFO")}));
  // The group stays while one member is left, and goes with the last.
  manager->deleteAllPlugins();
  EXPECT_EQ(dsc.dataSourceForKeyArray(group), nullptr);
}

TEST_F(WaveformTest, AWaveDrivesABoundSliderOnTheClock) {
  Waveform* wave = make();
  wave->buttonUsed(WaveShapes::Saw);
  QKSliderControl slider;
  // Binds the slider to the wave by path, as a user's choice of source would, and the sync flag is
  // set after that. One tick then carries the saw's 0.3 to the slider.
  slider.cell()->useThisSource(KeyPath{Waveform::kGroupName, wave->windowTitle()});
  slider.cell()->setSyncFlag(true);
  ASSERT_TRUE(slider.syncFlag());
  clock.set(0.3);
  dsc.threadProc();
  EXPECT_NEAR(slider.value(), 0.3f, 1e-4);
  // Called while the slider is still whole; its destructor runs at the end of the test.
  slider.prepareToBeDeleted();
}

// The plug-in manager deletes an oscillator while a tick is inside it (its
// clock read lingers): the deletion returns only once that tick has left,
// so the tick never reaches a meter or a window that has gone.
TEST_F(WaveformTest, DeletingAnOscillatorWaitsForTheTickInsideIt) {
  const auto deleteDuringATick = [this](QKPlugin* plugin) {
    std::atomic<bool> inside{false}, readDone{false};
    clock.onRead = [&] {
      // exchange() lets only the first clock read linger. A tick that reads the clock again goes
      // straight on.
      if (inside.exchange(true)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      readDone = true;
    };
    // The tick needs a thread of its own, as the deletion below has to block this one while the
    // tick is still inside.
    std::thread tick([this] { dsc.threadProc(); });
    while (!inside.load()) std::this_thread::yield();
    manager->deletePlugins({plugin});
    // readDone is set after the sleep, so finding it true here means that the deletion did not
    // return before the read had ended.
    EXPECT_TRUE(readDone.load()) << "the plug-in went while the tick was inside it";
    // Joined before onRead is cleared and before the two flags go out of scope, because the tick's
    // thread uses all three.
    tick.join();
    clock.onRead = nullptr;
  };
  {
    SCOPED_TRACE("the waveform");
    deleteDuringATick(make());
  }
  {
    SCOPED_TRACE("the oscillator");
    deleteDuringATick(PluginHost::make<Oscillator>());
  }
}

TEST_F(WaveformTest, TheWindowShowsTheShapesTheRateAndTheLevel) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the window is real";
  Waveform* wave = make();
  auto recorder = record(wave->windowTitle());
  tickAt(0.25, *recorder);  // the sine's top
  QKWindow* window = wave->window();
  ASSERT_NE(window, nullptr);
  window->show();
  MainThread::processUntil([] { return false; }, 0.1);
  const QImage image = window->grab().toImage();
  saveScreenshot(image, QStringLiteral("waveform-window"));
  // A new waveform is a sine at rate 1, so a quarter of a measure gives 0.5 + 0.5 = 1.
  EXPECT_FLOAT_EQ(wave->titleBarLevelView()->val(), 1.0f);
}

}  // namespace
