// A MIDI clock that moves from one of ZAPH's inputs to another while ZAPH
// follows it, over a JACK server.
#include "app/plugins/clock/MasterClock.h"
#include "app/shell/AppController.h"
#include "platform/foundation/NotificationObservers.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/Eventually.h"
#include "tests/support/JackMidiClockSender.h"
#include "tests/support/JackServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The sender first reaches ZAPH through the input ZAPH opens for it; then
// the server is held up for a second (its frames fall behind the wall
// clock, as on a loaded machine) and the sender is patched into "To ZAPH"
// too, which takes over from the next cycle on. Every tempo the clock takes
// on the way, across the move too, is the sender's.
TEST(MasterClockInputsJack, AClockMovedToAnotherInputKeepsItsTempo) {
  JackServer jack({}, true);
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  ::setenv("ZAPH_MIDI_API", "jack", 1);
  UserDefaults::standard().resetForTesting();
  AppController controller;
  MasterClock* clock = controller.masterClockObject();
  clock->setListenForMIDIClock(true);
  JackMidiClockSender sender("moving clock");
  ASSERT_TRUE(sender.ready());
  // Its own input opens once ZAPH's poll has seen the sender.
  ASSERT_TRUE(
      sendUntil([&] { sender.start(); }, [&] { return clock->midiClockSlaveRunning(); }, 10.0));
  ASSERT_TRUE(waitFor([&] { return sender.done(); }));

  std::mutex mutex;
  std::vector<double> tempos;
  NotificationObservers observers;
  observers.observe(
      QString::fromLatin1(MasterClockInterface::kMeasureDurationChangedNotification), nullptr,
      [&](const Notification&) {
        std::lock_guard lock(mutex);
        tempos.push_back(clock->beatsPerMeasure() * 60.0 / clock->measureDurationExact());
      });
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
  std::vector<double> taken;
  {
    std::lock_guard lock(mutex);
    taken = tempos;
  }
  EXPECT_GE(taken.size(), 1u);
  for (double each : taken) EXPECT_NEAR(each, bpm, 1.0);
  EXPECT_NEAR(clock->calculatedBPM(), bpm, 1.0);
  controller.applicationWillTerminate();
}

}  // namespace
