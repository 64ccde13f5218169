// MIDI from programs that come and go while ZAPH runs over a JACK server:
// a program ZAPH already listens to that patches itself to "To ZAPH" and
// plays at once, programs that connect, play and quit within a moment, and
// notes played to a media bin learning from hardware.
#include "app/mediabin/MBFileGridView.h"
#include "app/mediabin/MBTriggerListener.h"
#include "app/mediabin/MBTriggerListenersController.h"
#include "app/mediabin/MediaBin.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "app/shell/AppController.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/HardwareLearn.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/datasource/MIDIManager.h"
#include "framework/toolkit/QKWindow.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationObservers.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/midi/QKMIDIMessage.h"
#include "platform/midi/SafeMidiOut.h"
#include "tests/support/JackServer.h"
#include "tests/support/JackXruns.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/TestEnvironment.h"

#include <QTest>

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Note-ons of one note that reach ZAPH's naming, on any thread.
class NoteOns {
 public:
  explicit NoteOns(int note) : note_(note) {
    observers_.observe(
        QString::fromLatin1(InputNotifications::MIDIDetect), nullptr,
        [this](const Notification& n) {
          const auto message = n.userInfo.value(QString::fromLatin1(InputNotifications::MessageKey))
                                   .value<QKMIDIMessage>();
          if (message.type() == 0x90 && message.data1() == note_ && message.data2() > 0)
            count_.fetch_add(1);
        });
  }
  int count() const { return count_.load(); }

 private:
  const int note_;
  std::atomic<int> count_{0};
  NotificationObservers observers_;
};

void playNote(SafeMidiOut& out, unsigned char note) {
  std::vector<unsigned char> on = {0x90, note, 100}, off = {0x80, note, 0};
  out.sendMessage(&on);
  out.sendMessage(&off);
}

// Programs that come and go: one whose port ZAPH found and listens to
// before the program patches itself to "To ZAPH" and plays at once, and
// ones that connect themselves, play and quit within a moment while ZAPH
// looks at its ports. Each note is handled once from the first, and a
// program gone before ZAPH reached it is no error.
TEST(MIDIPeersJack, NotesFromProgramsThatComeAndGoAreHandledOnceEach) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  ScopedEnvironmentVariable midiApi("ZAPH_MIDI_API", "jack");
  UserDefaults::standard().resetForTesting();
  AppController controller;
  MIDIManager* midi = controller.midiManagerObject();
  ASSERT_NE(midi, nullptr);
  ASSERT_TRUE(MainThread::processUntil([&] { return midi->endpointsOpen(); }, 10.0));
  jack_status_t status;
  jack_client_t* patchbay = jack_client_open("patchbay", JackNoStartServer, &status);
  ASSERT_TRUE(patchbay);

  NoteOns notes(60);
  JackXruns xruns;
  ASSERT_TRUE(xruns.watching());
  int sent = 0;
  // Notes of a trial in which JACK reported an xrun may be lost in the graph
  // (a client the loaded machine made late), before ZAPH saw them: such a
  // trial checks only that no note came twice, and counts from what came.
  auto check = [&](int xrunsBefore) {
    if (xruns.count() == xrunsBefore) {
      EXPECT_EQ(notes.count(), sent);
      return;
    }
    EXPECT_LE(notes.count(), sent) << "heard twice";
    sent = notes.count();
  };
  for (int trial = 0; trial < 4; ++trial) {
    SCOPED_TRACE(trial);
    const int xrunsBefore = xruns.count();
    const std::string name = "latepatch" + std::to_string(trial);
    SafeMidiOut peer(RtMidi::UNIX_JACK, name);
    peer.openVirtualPort("keys");
    midi->pollPortsNow();  // ZAPH finds the port and listens to it
    ASSERT_TRUE(JackServer::awaitConnected(patchbay, name + ":keys", 10.0)) << "not listened to";
    ASSERT_EQ(jack_connect(patchbay, (name + ":keys").c_str(), "ZAPH in:To ZAPH"), 0);
    for (int i = 0; i < 4; ++i, ++sent) playNote(peer, 60);
    MainThread::processUntil([&] { return notes.count() >= sent; }, 3.0);
    MainThread::processUntil([] { return false; }, 0.15);  // a second copy would be here
    check(xrunsBefore);
  }

  // Brief programs, with ZAPH looking at its ports all the while.
  LogCapture log;
  const int xrunsBefore = xruns.count();
  std::atomic<bool> polling{true};
  std::thread poller([&] {
    while (polling.load()) midi->pollPortsNow();
  });
  for (int trial = 0; trial < 5; ++trial, ++sent) {
    SafeMidiOut peer(RtMidi::UNIX_JACK, "brief" + std::to_string(trial));
    const int toZaph = JackServer::portIndex(peer, ":To ZAPH");
    ASSERT_GE(toZaph, 0);
    peer.openPort(unsigned(toZaph), "out");
    playNote(peer, 60);
    peer.closePort();
  }
  polling.store(false);
  poller.join();
  MainThread::processUntil([&] { return notes.count() >= sent; }, 3.0);
  MainThread::processUntil([] { return false; }, 0.15);
  check(xrunsBefore);
  // libjack's own words (relayed as "JACK: …") may name a program that quit
  // while ZAPH connected to it; ZAPH itself reports no error for one.
  for (const QString& line : log.lines())
    EXPECT_FALSE(line.contains(QStringLiteral("err:")) && line.contains(QStringLiteral("brief")) &&
                 !line.contains(QStringLiteral("err: JACK: ")))
        << line.toStdString();
  jack_client_close(patchbay);
  controller.applicationWillTerminate();
}

// Hardware learn with the grid clicked: notes 60, 62 and 64 played 0.6 s
// apart by a program that patched itself to "To ZAPH" after ZAPH had found
// its port teach listeners 0, 1 and 2.
TEST(MIDIPeersJack, EveryNotePlayedDuringHardwareLearnIsLearnt) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  ScopedEnvironmentVariable midiApi("ZAPH_MIDI_API", "jack");
  UserDefaults::standard().resetForTesting();
  AppController controller;
  auto* bin = dynamic_cast<MediaBin*>(
      controller.pluginManager()->instantiatePluginType(MediaBin::kTypeName));
  ASSERT_NE(bin, nullptr);
  MIDIManager* midi = controller.midiManagerObject();
  ASSERT_TRUE(MainThread::processUntil([&] { return midi->endpointsOpen(); }, 10.0));
  QWidget* window = bin->window();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

  controller.dataSourceController()->hardwareLearn().setHardwareLearnMode(true);
  ASSERT_TRUE(MainThread::processUntil([&] { return bin->listenersHardwareLearnMode(); }, 3.0));
  MBFileGridView* grid = bin->gridView();
  QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(grid->width() / 2, grid->height() - 4));
  MBTriggerListenersController* listeners = bin->triggerListenersController();
  ASSERT_TRUE(MainThread::processUntil([&] { return listeners->continuousDetectSetup(); }, 3.0))
      << "the clicked grid learns";

  SafeMidiOut peer(RtMidi::UNIX_JACK, "learner");
  peer.openVirtualPort("keys");
  midi->pollPortsNow();
  jack_status_t status;
  jack_client_t* patchbay = jack_client_open("patchbay", JackNoStartServer, &status);
  ASSERT_TRUE(patchbay);
  ASSERT_TRUE(JackServer::awaitConnected(patchbay, "learner:keys", 10.0)) << "not listened to";
  ASSERT_EQ(jack_connect(patchbay, "learner:keys", "ZAPH in:To ZAPH"), 0);
  JackXruns xruns;
  ASSERT_TRUE(xruns.watching());
  for (unsigned char note : {60, 62, 64}) {
    const int learnt = listeners->count();
    // A note lost in an xrun (a client the loaded machine made late),
    // before ZAPH saw it, is played again.
    for (int attempt = 1; attempt <= 5; ++attempt) {
      const int xrunsBefore = xruns.count();
      playNote(peer, note);
      MainThread::processUntil([&] { return listeners->count() > learnt; }, 3.0);
      if (listeners->count() > learnt || xruns.count() == xrunsBefore) break;
    }
    MainThread::processUntil([] { return false; }, 0.6);
  }
  MainThread::processUntil([&] { return listeners->count() >= 3; }, 3.0);
  ASSERT_EQ(listeners->count(), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(listeners->listenerAt(i)->syncArray(),
              KeyPath({"MIDI", QStringLiteral("note [%1] ch. 1").arg(60 + 2 * i)}));
  controller.dataSourceController()->hardwareLearn().setHardwareLearnMode(false);
  jack_client_close(patchbay);
  controller.pluginManager()->deleteAllPlugins();
  controller.applicationWillTerminate();
}

}  // namespace
