// A Notes-to-Value plug-in in ZAPH's process learns notes that a controller
// sends over JACK while the performer still holds them.
#include "app/plugins/manager/QKPluginManager.h"
#include "app/plugins/notestovalue/NotesToValue.h"
#include "app/shell/AppController.h"
#include "framework/datasource/DataSourceController.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/midi/SafeMidiOut.h"
#include "tests/support/HangWatchdog.h"
#include "tests/support/JackServer.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs the path from a JACK MIDI client to a plug-in's learnt shortcuts inside one process, with
// the test's own output port playing the controller. Each wait turns the main loop through
// MainThread::processUntil, bounded by a timeout. The order matters: a control change proves the
// connection before learning starts, both notes are learnt while held, and they are replayed only
// after learning is switched off.
TEST(NotesToValueInZaph, NotesLearntWhileHeldOverJackPlayOnceLearningEnds) {
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  ScopedEnvironmentVariable midiApi("ZAPH_MIDI_API", "jack");
  UserDefaults::standard().resetForTesting();
  AppController controller;
  auto* plugin = static_cast<NotesToValue*>(
      controller.pluginManager()->instantiatePluginType(NotesToValue::kTypeName));
  ASSERT_NE(plugin, nullptr);
  SafeMidiOut out(RtMidi::UNIX_JACK, "controller");
  const int toZaph = JackServer::portIndex(out, ":To ZAPH");
  ASSERT_GE(toZaph, 0);
  out.openPort(static_cast<unsigned>(toZaph), "out");
  const auto send = [&out](std::vector<unsigned char> message) { out.sendMessage(&message); };

  // The port connection takes a moment: a controller is sent until it arrives.
  const KeyPath knob{QStringLiteral("MIDI"), QStringLiteral("ctrl [21] ch. 1")};
  bool connected = false;
  for (int i = 0; i < 75 && !connected; ++i) {
    // Controller 21 on channel 1, the key that knob names. It is resent up to 75 times with a 0.2
    // second wait each, so about 15 seconds in all.
    send({0xB0, 21, 64});
    connected = MainThread::processUntil(
        [&] { return controller.dataSourceController()->dataSourceForKeyArray(knob) != nullptr; },
        0.2);
  }
  ASSERT_TRUE(connected);

  plugin->continuousDetectButtonUsed(1);
  {
    HangWatchdog watchdog("learning notes held over JACK", 60.0);
    send({0x90, 60, 100});  // held
    EXPECT_TRUE(MainThread::processUntil([&] { return plugin->shortcutCount() == 1; }, 10.0));
    send({0x90, 62, 100});  // held too: the second shortcut publishes 1
    EXPECT_TRUE(MainThread::processUntil([&] { return plugin->shortcutCount() == 2; }, 10.0));
    EXPECT_TRUE(MainThread::processUntil([&] { return plugin->lastVal() == 1.0f; }, 5.0));
    send({0x80, 60, 0});
    send({0x80, 62, 0});
    // The condition is never true, so the loop turns for the full 0.2 seconds, giving the releases
    // time to arrive while learning is still on.
    MainThread::processUntil([] { return false; }, 0.2);
  }
  plugin->continuousDetectButtonUsed(0);
  // Checked again because the two releases must not have added shortcuts.
  ASSERT_EQ(plugin->shortcutCount(), 2);

  // Learning is over: each note plays its shortcut's value.
  for (const auto& [number, value] : {std::pair{60, 0.0f}, {62, 1.0f}, {60, 0.0f}}) {
    // lastVal was 1 when last checked, so in the order 60, 62, 60 each expected value differs from
    // the one before and a stale value cannot pass.
    send({0x90, static_cast<unsigned char>(number), 100});
    send({0x80, static_cast<unsigned char>(number), 0});
    EXPECT_TRUE(MainThread::processUntil([&] { return plugin->lastVal() == value; }, 5.0))
        << number << " gave " << plugin->lastVal();
  }
  controller.pluginManager()->deleteAllPlugins();
  controller.applicationWillTerminate();
}

}  // namespace
