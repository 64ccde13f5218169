// The MIDI output over a real JACK server with the dummy driver.
#include "app/plugins/midioutput/MIDIOutput.h"
#include "framework/datasource/DSFloatInfreqRepeat.h"
#include "framework/datasource/DataSourceHolder.h"
#include "framework/datasource/MIDIManager.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/QKWindow.h"
#include "platform/foundation/JackClientOpening.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/midi/QKMIDINode.h"
#include "tests/support/Eventually.h"
#include "tests/support/JackMidiListener.h"
#include "tests/support/JackServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PluginHost.h"
#include "tests/support/Screenshot.h"

#include <QMenu>
#include <QScopeGuard>

#include <csignal>

#include <mutex>
#include <thread>

namespace {

using Listener = JackMidiListener;

class MIDIOutputJack : public PluginHost {
 protected:
  void SetUp() override {
    ASSERT_TRUE(jack->ready()) << jack->error().toStdString();
    MIDIManager::Options options;
    options.api = RtMidi::UNIX_JACK;
    options.pollIntervalSeconds = 0;
    midi = std::make_unique<MIDIManager>(this, options);
    ASSERT_TRUE(midi->endpointsOpen()) << midi->status().toStdString();
    dsc.setAppController(this);
    dsc.awakeFromNib();
    dsc.setDataSource(DataSourceHolder::createWithName(QStringLiteral("T")), {QStringLiteral("T")});
  }
  void TearDown() override {
    manager->deleteAllPlugins();
    dsc.setAppController(nullptr);
  }
  MIDIManagerInterface* midiManager() override { return midi.get(); }

  // Pushed at once, so the push order is the order of the sets.
  std::shared_ptr<DSFloatInfreqRepeat> addSource(const QString& name) {
    auto source = DSFloatInfreqRepeat::createWithName(name);
    dsc.setDataSource(source, {QStringLiteral("T"), name});
    return source;
  }

  // Binds the output's first row to a source "a" and sends values until
  // `listener` hears one.
  std::shared_ptr<DSFloatInfreqRepeat> bindFirstRow(MIDIOutput& output) {
    if (output.items().empty()) output.createItem();
    auto a = addSource(QStringLiteral("a"));
    output.items()[0]->setSource({QStringLiteral("T"), QStringLiteral("a")});
    output.items()[0]->setSyncFlag(true);
    return a;
  }
  bool heard(DSFloatInfreqRepeat& source, Listener& listener) {
    float probe = 0.0f;
    return sendUntil(
        [&] {
          source.setValue(probe += 0.01f);
          dsc.threadProc();
        },
        [&] { return listener.count() > 0; }, 20.0);
  }

  std::unique_ptr<JackServer> jack = std::make_unique<JackServer>();
  std::unique_ptr<MIDIManager> midi;
};

using Messages = std::vector<std::vector<unsigned char>>;

TEST_F(MIDIOutputJack, BoundValuesReachTheDestinationAndFromZAPHOnceATick) {
  Listener synth("synth");
  synth.openVirtual("Synth");
  Listener monitor("monitor");
  ASSERT_TRUE(monitor.connectTo(":From ZAPH"));
  ASSERT_TRUE(midi->pollPortsNow());

  auto* output = make<MIDIOutput>();
  ASSERT_NE(output, nullptr);
  const QStringList offered = output->destinationNames();
  EXPECT_TRUE(offered.contains(QStringLiteral("synth:Synth")));
  EXPECT_FALSE(offered.contains(QStringLiteral("To ZAPH")));
  EXPECT_FALSE(offered.contains(QStringLiteral("From ZAPH")));
  output->chooseDestination(QStringLiteral("synth:Synth"));
  ASSERT_EQ(output->outputDeviceName(), QStringLiteral("synth:Synth"));
  output->createItem();
  auto a = addSource(QStringLiteral("a"));
  auto b = addSource(QStringLiteral("b"));
  output->outputItemToldToUseDSAtIndex(0, -1);  // ignored
  output->items()[0]->setSource({QStringLiteral("T"), QStringLiteral("a")});
  output->items()[0]->setSyncFlag(true);
  output->items()[1]->setSource({QStringLiteral("T"), QStringLiteral("b")});
  output->items()[1]->setSyncFlag(true);
  output->setCellValue(1, 0, 3);  // channel 3

  // Connections take a JACK cycle or two: tick until both hear something.
  float probe = 0.0f;
  ASSERT_TRUE(sendUntil(
      [&] {
        a->setValue(probe += 0.01f);
        dsc.threadProc();
      },
      [&] { return synth.count() > 0 && monitor.count() > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  synth.take();
  monitor.take();

  b->setValue(1.0f);
  a->setValue(0.5f);
  dsc.threadProc();
  const Messages batch{{0xB2, 2, 127}, {0xB0, 1, 63}};
  ASSERT_TRUE(waitFor([&] { return synth.count() >= 2 && monitor.count() >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(synth.take(), batch);
  EXPECT_EQ(monitor.take(), batch);

  // The destination closes its port: after the set-up change the choice
  // stays, shown away, and "From ZAPH" still hears every tick.
  synth.close();
  ASSERT_TRUE(midi->pollPortsNow());
  MainThread::processUntil([&] { return output->destinationAway(); }, 3.0);
  EXPECT_TRUE(output->destinationAway());
  EXPECT_EQ(output->outputDeviceName(), QStringLiteral("synth:Synth"));
  EXPECT_EQ(output->destinationButton()->titleOfSelectedItem(),
            MIDIOutput::awayTitle(QStringLiteral("synth:Synth")));
  a->setValue(0.0f);
  dsc.threadProc();
  ASSERT_TRUE(waitFor([&] { return monitor.count() >= 1; }));
  EXPECT_EQ(monitor.take(), (Messages{{0xB0, 1, 0}}));

  if (QKWindow* window = output->window()) {
    window->show();
    saveScreenshot(window->grab().toImage(), QStringLiteral("midi-output"));
  }
}

// A destination's first send opens its JACK client, which waits for the
// server: with the server hung, the tick that sends goes on (every slider
// and behaviour waits for it), and what it sent reaches the destination once
// the server goes on.
TEST_F(MIDIOutputJack, ADestinationOpeningWhileTheServerHangsHoldsNoTick) {
  Listener synth("synth");
  synth.openVirtual("Synth");
  ASSERT_TRUE(midi->pollPortsNow());
  auto* output = make<MIDIOutput>();
  ASSERT_NE(output, nullptr);
  output->chooseDestination(QStringLiteral("synth:Synth"));
  ASSERT_EQ(output->outputDeviceName(), QStringLiteral("synth:Synth"));
  output->createItem();
  auto a = addSource(QStringLiteral("a"));
  output->items()[0]->setSource({QStringLiteral("T"), QStringLiteral("a")});
  output->items()[0]->setSyncFlag(true);

  ASSERT_EQ(::kill(jack->pid(), SIGSTOP), 0);
  auto resume = qScopeGuard([&] { ::kill(jack->pid(), SIGCONT); });
  a->setValue(0.5f);
  std::atomic<bool> ticked{false};
  std::thread tick([&] {
    dsc.threadProc();
    ticked.store(true);
  });
  const bool tickReturned = waitFor([&] { return ticked.load(); }, 5.0);
  resume.dismiss();
  ::kill(jack->pid(), SIGCONT);
  tick.join();
  EXPECT_TRUE(tickReturned) << "the tick waited for the JACK server";

  // The binding's first value, then the one set.
  ASSERT_TRUE(waitFor([&] { return synth.count() >= 2; }, 30.0));
  EXPECT_EQ(synth.take(), (Messages{{0xB0, 1, 0}, {0xB0, 1, 63}}));
}

// The program an output sends to quits and starts again, or the JACK server
// restarts: the performer's choice stays while its destination is away
// (shown so, logged, and saved as chosen), and a destination of that name
// coming back is taken again and hears the output.
TEST_F(MIDIOutputJack, ADestinationThatGoesAndComesBackIsTakenAgain) {
  enum class Goes { ProgramRestarts, ServerRestarts };
  struct Case {
    Goes goes;
    const char* program;  // one per case: each goes for good at the case's end
  };
  for (const Case& c : {Case{Goes::ProgramRestarts, "synth"}, Case{Goes::ServerRestarts, "keys"}}) {
    const Goes goes = c.goes;
    SCOPED_TRACE(goes == Goes::ProgramRestarts ? "the program restarts" : "the server restarts");
    const QString chosen = QString::fromLatin1(c.program) + QStringLiteral(":Synth");
    auto synth = std::make_unique<Listener>(c.program);
    ASSERT_TRUE(synth->openVirtual("Synth"));
    midi->pollPortsNow();
    auto* output = make<MIDIOutput>();
    ASSERT_TRUE(output->destinationNames().contains(chosen));
    ASSERT_NE(output, nullptr);
    output->chooseDestination(chosen);
    ASSERT_FALSE(output->destinationAway());
    auto a = bindFirstRow(*output);
    ASSERT_TRUE(heard(*a, *synth));

    LogCapture log;
    // The program's client goes before its server, as a program's own
    // process would let go of it.
    synth.reset();
    const QString server = jack->name();
    if (goes == Goes::ServerRestarts) jack.reset();
    ASSERT_TRUE(waitFor([&] { return midi->pollPortsNow(); }, 10.0));
    MainThread::processUntil([&] { return output->destinationAway(); }, 3.0);
    ASSERT_TRUE(output->destinationAway());
    EXPECT_EQ(output->outputDeviceName(), chosen);
    EXPECT_EQ(output->destinationButton()->titleOfSelectedItem(), MIDIOutput::awayTitle(chosen));
    EXPECT_EQ(output->createSnapshot().value(MIDIOutput::kOutputDeviceName), chosen);
    EXPECT_TRUE(log.lines()
                    .join(QLatin1Char('\n'))
                    .contains(QLatin1Char('"') + chosen + QStringLiteral("\" is away")))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    a->setValue(0.25f);
    dsc.threadProc();  // sent nowhere but "From ZAPH"

    if (goes == Goes::ServerRestarts) {
      jack = std::make_unique<JackServer>(server);
      ASSERT_TRUE(jack->ready()) << jack->error().toStdString();
      ASSERT_TRUE(waitFor([&] { return midi->pollPortsNow() && midi->endpointsOpen(); }, 30.0));
    }
    Listener back(c.program);
    ASSERT_TRUE(back.openVirtual("Synth"));
    ASSERT_TRUE(waitFor([&] { return midi->pollPortsNow(); }, 10.0));
    MainThread::processUntil([&] { return !output->destinationAway(); }, 3.0);
    EXPECT_FALSE(output->destinationAway());
    EXPECT_EQ(output->destinationButton()->titleOfSelectedItem(), chosen);
    EXPECT_TRUE(heard(*a, back));
    EXPECT_TRUE(log.lines()
                    .join(QLatin1Char('\n'))
                    .contains(QLatin1Char('"') + chosen + QStringLiteral("\" is back")));
    manager->deleteAllPlugins();
  }
}

// A quit while the JACK server is stopped just after a MIDI Output's first
// send, its destination's client opening: the MIDI input closes and the
// workers end within 5 s, and the log names the client left opening.
// (The opening ran on a worker, and the pool's shutdown waited for it until
// the server went on.)
TEST_F(MIDIOutputJack, AQuitWhileTheServerHangsAmidADestinationsOpeningEndsWithinFiveSeconds) {
  Listener synth("synth");
  ASSERT_TRUE(synth.openVirtual("Synth"));
  midi->pollPortsNow();
  auto* output = make<MIDIOutput>();
  ASSERT_NE(output, nullptr);
  output->chooseDestination(QStringLiteral("synth:Synth"));
  ASSERT_FALSE(output->destinationAway());
  auto a = bindFirstRow(*output);

  ASSERT_EQ(::kill(jack->pid(), SIGSTOP), 0);
  auto resume = qScopeGuard([&] { ::kill(jack->pid(), SIGCONT); });
  a->setValue(0.5f);
  dsc.threadProc();  // the first send: the destination's client opens
  ASSERT_TRUE(waitFor([] { return !JackClientOpening::openingNow().isEmpty(); }, 10.0));
  LogCapture log;
  std::atomic<bool> quit{false};
  const auto start = std::chrono::steady_clock::now();
  std::thread quitting([&] {
    midi->closeAll();
    WorkerPool::shared().shutdown(false);
    quit.store(true);
  });
  const bool ended = waitFor([&] { return quit.load(); }, 5.0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::kill(jack->pid(), SIGCONT);
  resume.dismiss();
  quitting.join();
  EXPECT_TRUE(ended) << "the quit waited " << seconds << " s for the JACK server";
  EXPECT_TRUE(log.contains(QStringLiteral("has not answered the opening of the client")))
      << log.lines().join(QLatin1Char('\n')).toStdString();
}

}  // namespace
