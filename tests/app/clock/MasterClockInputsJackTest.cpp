// A MIDI clock that moves from one of ZAPH's inputs to another while ZAPH
// follows it, over a JACK server.
#include "app/plugins/clock/MasterClock.h"
#include "app/shell/AppController.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/clock/AppliedTempos.h"
#include "tests/app/clock/ClockOverJack.h"
#include "tests/support/Eventually.h"
#include "tests/support/JackMidiClockSender.h"
#include "tests/support/JackServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace {

// The sender first reaches ZAPH through the input ZAPH opens for it; then
// the server is held up for a second (its frames fall behind the wall
// clock, as on a loaded machine) and the sender is patched into "To ZAPH"
// too, which takes over from the next cycle on. Every tempo the clock takes
// on the way, across the move too, is the sender's.
TEST(MasterClockInputsJack, AClockMovedToAnotherInputKeepsItsTempo) {
  ClockOverJack world;
  ASSERT_TRUE(world.jack.ready()) << world.jack.error().toStdString();
  JackServer& jack = world.jack;
  AppController& controller = world.controller;
  MasterClock* clock = world.clock;
  JackMidiClockSender sender("moving clock");
  ASSERT_TRUE(sender.ready());
  // Its own input opens once ZAPH's poll has seen the sender.
  ASSERT_TRUE(
      sendUntil([&] { sender.start(); }, [&] { return clock->midiClockSlaveRunning(); }, 10.0));
  ASSERT_TRUE(waitFor([&] { return sender.done(); }));

  AppliedTempos tempos(*clock);
  const double bpm = 120.0;
  const int measures = 6;
  sender.play(bpm, measures * 96);
  ASSERT_TRUE(waitFor([&] { return clock->measuresElapsed() >= 2; }, 20.0));
  ASSERT_EQ(::kill(jack.pid(), SIGSTOP), 0);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_EQ(::kill(jack.pid(), SIGCONT), 0);
  ASSERT_TRUE(sender.connectTo(":To ZAPH"));
  EXPECT_TRUE(waitFor([&] { return sender.done(); }, 30.0));
  EXPECT_TRUE(waitFor([&] { return clock->measuresElapsed() == measures; }, 5.0))
      << clock->measuresElapsed() << " measures";
  const std::vector<double> taken = tempos.take();
  EXPECT_GE(taken.size(), 1u);
  for (double each : taken) EXPECT_NEAR(each, bpm, 1.0);
  EXPECT_NEAR(clock->calculatedBPM(), bpm, 1.0);
  controller.applicationWillTerminate();
}

// The inputs a sender reaches ZAPH through: "To ZAPH", and the input ZAPH
// opens itself for each source (its port is "ZAPH in").
const std::string kToZaph = ":To ZAPH";
const std::string kOwnInput = ":ZAPH in";

struct MoveCase {
  const char* name;
  bool startsOnToZaph;
  // The sender's patch into "To ZAPH" after each measure on the way: made
  // (true) or taken off (false).
  std::vector<bool> patchedToZaph;
};

class MasterClockMovesJack : public testing::TestWithParam<MoveCase> {};

// A performer repatches a 120 BPM clock between "To ZAPH" and the input ZAPH
// opened for it, a measure apart, while it plays four measures and a half:
// no clock is lost in either direction, so the clock ends where the sender
// does, on the third beat of the fifth measure, and every tempo it took on
// the way is the sender's.
TEST_P(MasterClockMovesJack, AClockRepatchedBetweenInputsKeepsItsTempoAndItsBeat) {
  const MoveCase& c = GetParam();
  ClockOverJack world;
  ASSERT_TRUE(world.jack.ready()) << world.jack.error().toStdString();
  AppController& controller = world.controller;
  MasterClock* clock = world.clock;
  JackMidiClockSender sender("patched clock");
  ASSERT_TRUE(sender.ready());
  if (c.startsOnToZaph) {
    ASSERT_TRUE(sender.connectTo(kToZaph));
  }
  ASSERT_TRUE(
      sendUntil([&] { sender.start(); }, [&] { return clock->midiClockSlaveRunning(); }, 10.0));
  ASSERT_TRUE(waitFor([&] { return sender.done(); }));
  // ZAPH's poll has found the sender and listens to it itself.
  ASSERT_TRUE(waitFor([&] { return sender.connectedTo(kOwnInput); }, 10.0));

  AppliedTempos tempos(*clock);
  const double bpm = 120.0;
  const int clocks = 4 * 96 + 48;
  sender.play(bpm, clocks);
  long measure = 0;
  for (const bool patched : c.patchedToZaph) {
    ASSERT_TRUE(waitFor([&] { return clock->measuresElapsed() > measure; }, 20.0));
    measure = clock->measuresElapsed();
    ASSERT_TRUE(patched ? sender.connectTo(kToZaph) : sender.disconnectFrom(kToZaph));
  }
  EXPECT_TRUE(waitFor([&] { return sender.done(); }, 30.0));
  EXPECT_TRUE(waitFor([&] { return clock->measures() == 4.5; }, 5.0))
      << clock->measures() << " measures";
  EXPECT_EQ(clock->lastQuantizedBeat(), 2);
  const std::vector<double> taken = tempos.take();
  EXPECT_GE(taken.size(), 1u);
  for (double each : taken) EXPECT_NEAR(each, bpm, 1.0);
  EXPECT_NEAR(clock->calculatedBPM(), bpm, 1.0);
  controller.applicationWillTerminate();
}

INSTANTIATE_TEST_SUITE_P(
    MasterClock, MasterClockMovesJack,
    testing::Values(MoveCase{"FromItsOwnInputToToZaphAndBack", false, {true, false}},
                    MoveCase{"FromToZaphToItsOwnInputAndBack", true, {false, true, false}}),
    [](const testing::TestParamInfo<MoveCase>& info) { return info.param.name; });

}  // namespace
