// An external MIDI clock, played through a JACK server into "To ZAPH",
// drives ZAPH's master clock.
#include "app/plugins/clock/MasterClock.h"
#include "app/shell/AppController.h"
#include "framework/datasource/DataSource.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceTarget.h"
#include "platform/foundation/NotificationObservers.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/clock/AppliedTempos.h"
#include "tests/app/clock/ClockOverJack.h"
#include "tests/support/Eventually.h"
#include "tests/support/JackMidiClockSender.h"
#include "tests/support/JackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct PulseCounter : DataSourceTarget {
  void received(DataSource* source) {
    if (source->value() == 1.0f) pulses.fetch_add(1);
  }
  std::atomic<int> pulses{0};
};

// Bumped once a beat, on the MIDI input thread, and slow there, unevenly:
// the clocks that come meanwhile wait and are handled late, in a burst.
struct SlowBeatSubscriber {
  void bump() { std::this_thread::sleep_for(std::chrono::milliseconds(bumps++ % 2 ? 160 : 10)); }
  int bumps = 0;
};

struct ClockCase {
  const char* name;
  double bpm;
  double jitterSeconds;  // each clock's wander, either way
  bool slowSubscriber;
};

class MasterClockJack : public testing::TestWithParam<ClockCase> {};

// Three measures of clocks, written by the sender at their very frames:
// the clock counts them, pulses once a measure, and every tempo it takes on
// the way is the sender's, within a beat per minute, however late the
// input thread handles each clock.
TEST_P(MasterClockJack, AnExternalMIDIClockSlavesTheClockAtItsTempo) {
  const ClockCase& c = GetParam();
  // The sender's frames are the truth: a starved machine makes the server
  // late, never loses a clock.
  ClockOverJack world;
  ASSERT_TRUE(world.jack.ready()) << world.jack.error().toStdString();
  AppController& controller = world.controller;
  MasterClock* clock = world.clock;
  ASSERT_EQ(controller.masterClock(), clock);
  auto counter = std::make_shared<PulseCounter>();
  ASSERT_TRUE(controller.dataSourceController()->subscribeObject(
      counter, &PulseCounter::received, {QStringLiteral("ZAPH"), QStringLiteral("Beat 1")}));
  auto slow = std::make_shared<SlowBeatSubscriber>();
  if (c.slowSubscriber) clock->subscribeObject(slow, &SlowBeatSubscriber::bump);

  JackMidiClockSender sender;
  ASSERT_TRUE(sender.ready());
  ASSERT_TRUE(sender.connectTo(":To ZAPH"));
  ASSERT_TRUE(sendUntil([&] { sender.start(); }, [&] { return clock->midiClockSlaveRunning(); }));
  ASSERT_TRUE(waitFor([&] { return sender.done(); }));
  std::this_thread::sleep_for(
      std::chrono::milliseconds(100));  // the start's pulse, if any, is delivered
  counter->pulses.store(0);
  AppliedTempos tempos(*clock);

  sender.play(c.bpm, 3 * 96, c.jitterSeconds);
  const double seconds = 3 * 4 * 60.0 / c.bpm;
  EXPECT_TRUE(waitFor([&] { return clock->measuresElapsed() == 3; }, seconds + 10.0))
      << clock->measuresElapsed() << " measures";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (c.slowSubscriber) clock->unsubscribeObject(slow, &SlowBeatSubscriber::bump);
  EXPECT_EQ(counter->pulses.load(), 3);
  const std::vector<double> applied = tempos.take();
  EXPECT_FALSE(applied.empty());
  for (double bpm : applied) EXPECT_NEAR(bpm, c.bpm, 1.0);
  EXPECT_NEAR(clock->calculatedBPM(), c.bpm, 1.0);
  EXPECT_NEAR(clock->measureDurationExact(), 4 * 60.0 / c.bpm, 4 * 60.0 / c.bpm / c.bpm);
  controller.applicationWillTerminate();
}

INSTANTIATE_TEST_SUITE_P(
    MasterClock, MasterClockJack,
    testing::Values(ClockCase{"Steady250", 250.0, 0.0, false},
                    // A device's clock wandering 3 ms either way, and a
                    // subscriber holding the input thread up for up to a
                    // third of a beat.
                    ClockCase{"Wandering120BehindASlowSubscriber", 120.0, 0.003, true}),
    [](const testing::TestParamInfo<ClockCase>& info) { return info.param.name; });

}  // namespace
