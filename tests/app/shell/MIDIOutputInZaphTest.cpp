// A MIDI Output in ZAPH sending to a program over a JACK server that hangs
// just as the output's first message opens the destination: ZAPH's own
// data-source tick, which every slider, behaviour chain and MIDI or OSC value
// waits for, goes on, and the program hears the message once the server
// answers again.
#include "app/plugins/manager/QKPluginManager.h"
#include "app/plugins/midioutput/MIDIOutput.h"
#include "app/plugins/midioutput/MIDIOutputItem.h"
#include "app/shell/AppController.h"
#include "framework/datasource/DSFloatInfreqRepeat.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceHolder.h"
#include "framework/datasource/MIDIManager.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/JackMidiListener.h"
#include "tests/support/JackServer.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/TestEnvironment.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(MIDIOutputInZaphJack, AFirstMessageToADestinationOnAHungServerHoldsNoTick) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  ScopedEnvironmentVariable midiApi("ZAPH_MIDI_API", "jack");
  UserDefaults::standard().resetForTesting();
  JackMidiListener synth("synth");
  ASSERT_TRUE(synth.openVirtual("Synth"));
  AppController controller;
  MIDIManager* midi = controller.midiManagerObject();
  ASSERT_NE(midi, nullptr);
  ASSERT_TRUE(MainThread::processUntil([&] { return midi->endpointsOpen(); }, 10.0));
  midi->pollPortsNow();

  DataSourceController* dsc = controller.dataSourceController();
  dsc->setDataSource(DataSourceHolder::createWithName(QStringLiteral("T")), {QStringLiteral("T")});
  auto value = DSFloatInfreqRepeat::createWithName(QStringLiteral("a"));
  dsc->setDataSource(value, {QStringLiteral("T"), QStringLiteral("a")});
  auto* output = dynamic_cast<MIDIOutput*>(
      controller.pluginManager()->instantiatePluginType(MIDIOutput::kTypeName));
  ASSERT_NE(output, nullptr);
  ASSERT_TRUE(MainThread::processUntil(
      [&] { return output->destinationNames().contains(QStringLiteral("synth:Synth")); }, 10.0));
  output->chooseDestination(QStringLiteral("synth:Synth"));
  ASSERT_EQ(output->outputDeviceName(), QStringLiteral("synth:Synth"));
  output->createItem();
  output->items()[0]->setSource({QStringLiteral("T"), QStringLiteral("a")});
  output->items()[0]->setSyncFlag(true);

  ASSERT_EQ(::kill(jack.pid(), SIGSTOP), 0);
  auto resume = qScopeGuard([&] { ::kill(jack.pid(), SIGCONT); });
  value->setValue(0.5f);
  // The first message is sent at the next tick; a tick that opened the
  // destination itself would stop there until the server answers.
  MainThread::processUntil([] { return false; }, 0.3);
  const int ticksBefore = DataSourceController::DSCTime();
  MainThread::processUntil([] { return false; }, 1.0);
  const int ticks = DataSourceController::DSCTime() - ticksBefore;
  resume.dismiss();
  ::kill(jack.pid(), SIGCONT);
  EXPECT_GE(ticks, 10) << "the ticks waited for the JACK server";

  EXPECT_TRUE(MainThread::processUntil([&] { return synth.count() > 0; }, 30.0))
      << "the destination heard nothing once the server answered";
  controller.applicationWillTerminate();
}

}  // namespace
