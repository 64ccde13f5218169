// The MIDI and OSC panes inside ZAPH's preferences window: they wake at
// start-up (restoring the ports and dedications), and closing the window
// ends their listening.
#include "app/prefs/PrefsController.h"
#include "app/shell/AppController.h"
#include "app/prefs/DedicatedSourcesSection.h"
#include "app/prefs/MIDIPrefsController.h"
#include "app/prefs/OSCPrefsController.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/toolkit/QKNSTableView.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/platform/osc/OSCTestSupport.h"
#include "tests/support/Screenshot.h"

#include "platform/foundation/MainThread.h"

#include <lo/lo.h>

#include <gtest/gtest.h>

namespace {

// Runs whole AppControllers and checks that what the two panes store comes back at the next start.
// Both tests begin by resetting the shared defaults, because ports and dedications persist there
// and are the sole link between one controller and the next. OSC input goes through a real
// loopback socket: arrives() sends one float and polls until the data-source tree has a node for
// the address holding that value. Whatever is to be restored must be in the defaults before a
// controller is constructed.
bool arrives(AppController& controller, int port, const char* address, float value) {
  lo_address to = lo_address_new("127.0.0.1", QByteArray::number(port).constData());
  lo_send(to, address, "f", value);
  lo_address_free(to);
  return waitFor([&] {
    const auto node = controller.dataSourceController()->dataSourceForKeyArray(
        {QStringLiteral("OSC"), QString::fromLatin1(address)});
    // The lookup yields null until a node for the address exists. The exact comparison holds
    // because the values sent, 0.5 and 0.25, have exact binary forms.
    return node && node->value() == value;
  });
}

TEST(InputPrefsInZaph, AnOSCPortAddedInThePaneReceivesAfterARestart) {
  UserDefaults::standard().resetForTesting();
  const int port = UdpSocket::freePort();
  {
    // The inner scope destroys this controller before the next is built, so the two never compete
    // for the same port.
    AppController controller;
    OSCPrefsController* pane = controller.prefsController()->oscPrefs();
    ASSERT_TRUE(pane);
    EXPECT_EQ(controller.prefsController()->paneView(PrefsController::kOSCRow), pane);
    pane->createNewInPortPressed();
    QAbstractItemModel* ports = pane->inPortTableView()->model();
    ASSERT_EQ(ports->rowCount(), 1);
    ASSERT_TRUE(ports->setData(ports->index(0, 0), QString::number(port)));
    EXPECT_TRUE(arrives(controller, port, "/before", 0.5f));
    controller.applicationWillTerminate();
  }
  AppController restarted;
  EXPECT_EQ(restarted.prefsController()->oscPrefs()->inPortTableView()->model()->rowCount(), 1);
  EXPECT_TRUE(arrives(restarted, port, "/after/restart", 0.25f));
  restarted.applicationWillTerminate();
}

TEST(InputPrefsInZaph, DedicationsComeBackAtStartAndClosingTheWindowEndsListening) {
  UserDefaults::standard().resetForTesting();
  UserDefaults::standard().setValue(
      QStringLiteral("MIDIDedicatedDict"),
      QVariantMap{{QStringLiteral("note [36] ch. 10"), QStringLiteral("Kick")}});
  AppController controller;
  EXPECT_TRUE(controller.dataSourceController()->dataSourceForKeyArray(
      {QStringLiteral("Dedicated MIDI"), QStringLiteral("Kick")}));
  // The reset removed this key, so the 1 was written during start-up.
  EXPECT_EQ(UserDefaults::standard().integerValue(MIDIPrefsController::kNaturalNoteNamesKey), 1);
  MIDIPrefsController* midi = controller.prefsController()->midiPrefs();
  OSCPrefsController* osc = controller.prefsController()->oscPrefs();
  ASSERT_TRUE(midi && osc);
  // The window as a performer opens it on each pane.
  PrefsController* window = controller.prefsController();
  for (const auto& [row, name] : {std::pair{PrefsController::kMIDIRow, "prefs-window-midi"},
                                  std::pair{PrefsController::kOSCRow, "prefs-window-osc"}}) {
    window->showPane(row);
    // The condition is never true, so events run for the full 0.3 seconds and the pane can paint
    // before it is grabbed.
    MainThread::processUntil([] { return false; }, 0.3);
    EXPECT_EQ(window->shownPane(), window->paneView(row));
    EXPECT_FALSE(saveScreenshot(window->grab().toImage(), QString::fromLatin1(name)).isEmpty());
  }
  // Both sections must be listening here, or the isDetecting() checks after the close would prove
  // nothing.
  midi->createNewPressed();
  osc->createNewDedicatedPressed();
  EXPECT_TRUE(controller.prefsController()->windowShouldClose());
  EXPECT_FALSE(midi->dedicatedSection()->isDetecting());
  EXPECT_FALSE(osc->dedicatedSection()->isDetecting());
  controller.applicationWillTerminate();
}

}  // namespace
