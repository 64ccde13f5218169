// The MIDI and OSC panes as a performer sees them, with dedications and
// ports filled in, grabbed to pictures (under Xvfb).
#include "app/prefs/DedicatedSourcesSection.h"
#include "app/prefs/MIDIPrefsController.h"
#include "app/prefs/OSCPrefsController.h"
#include "framework/toolkit/QKNSTableView.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/MIDIManager.h"
#include "framework/datasource/QKOSCManager.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/framework/datasource/InputTestSupport.h"
#include "tests/platform/osc/OSCTestSupport.h"
#include "tests/support/Screenshot.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// Pixels that differ from the corner's colour: something was drawn.
int drawnPixels(const QImage& image) {
  // Everything is compared with this one pixel, so the count means something only while it lies on
  // plain background.
  const QRgb background = image.pixel(1, 1);
  int drawn = 0;
  // Every second pixel in both directions is sampled: a 480 by 420 image gives 240 * 210 = 50400
  // samples, so the tests' threshold of 1000 is about 2 percent of them.
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) drawn += image.pixel(x, y) != background;
  return drawn;
}

// The app and the tree are tied to each other before a test body runs. The app is declared first
// and so outlives the tree that holds its address.
class InputPrefsScreenshot : public ::testing::Test {
 protected:
  InputPrefsScreenshot() : dsc(DataSourceController::TickThread::Manual) {
    UserDefaults::standard().resetForTesting();
    app.dsc = &dsc;
    dsc.setAppController(&app);
  }
  QImage grab(QWidget& pane, const QString& name) {
    pane.resize(480, 420);
    pane.show();
    // Nothing ends this wait early; showing and painting get the whole 0.3 seconds before the
    // grab.
    MainThread::processUntil([] { return false; }, 0.3);
    const QImage image = pane.grab().toImage();
    EXPECT_FALSE(saveScreenshot(image, name).isEmpty());
    return image;
  }

  FakeInputApp app;
  DataSourceController dsc;
};

TEST_F(InputPrefsScreenshot, MIDIPane) {
  // The mapping has to be stored before the tree and the pane wake, since waking is when it is
  // read.
  UserDefaults::standard().setValue(
      QStringLiteral("MIDIDedicatedDict"),
      QVariantMap{{QStringLiteral("note [36] ch. 10"), QStringLiteral("Kick")},
                  {QStringLiteral("ctrl [7] ch. 1"), QStringLiteral("Master Fader")}});
  MIDIManager::Options options;
  options.api = RtMidi::UNIX_JACK;
  options.pollIntervalSeconds = 0;
  MIDIManager midi(&app, options);
  app.midi = &midi;
  dsc.awakeFromNib();
  // Declared after the manager, the pane is destroyed before the manager it was given.
  MIDIPrefsController pane;
  pane.awakeFromNib(&midi, &dsc);
  pane.createNewPressed();  // the listening line shows
  const QImage image = grab(pane, QStringLiteral("prefs-midi-pane"));
  EXPECT_GT(drawnPixels(image), 1000);
}

TEST_F(InputPrefsScreenshot, OSCPane) {
  UserDefaults::standard().setValue(
      QStringLiteral("OSCDedicatedDict"),
      QVariantMap{{QStringLiteral("/1/fader1"), QStringLiteral("Wash")}});
  // Input ports are stored as a list of maps, one per port. The free number is picked at run time
  // so that the picture does not depend on a fixed port being unused.
  UserDefaults::standard().setValue(
      QStringLiteral("OSCInPortSnapshotArray"),
      QVariantList{QVariantMap{{QStringLiteral("port"), UdpSocket::freePort()}}});
  UserDefaults::standard().setValue(
      QStringLiteral("OSCOutPortArray"),
      QVariantList{QVariantMap{{QStringLiteral("addressString"), QStringLiteral("192.168.1.20")},
                               {QStringLiteral("port"), 7000},
                               {QStringLiteral("portLabel"), QStringLiteral("Lights")}}});
  QKOSCManager osc(&app);
  app.osc = &osc;
  dsc.awakeFromNib();
  OSCPrefsController pane;
  pane.awakeFromNib(&osc, &dsc);
  // 70000 is above 65535, so the edit is refused and the pane's port status text is filled for the
  // picture. The port keeps its number.
  pane.inPortTableView()->model()->setData(pane.inPortTableView()->model()->index(0, 0),
                                           QStringLiteral("70000"));
  const QImage image = grab(pane, QStringLiteral("prefs-osc-pane"));
  EXPECT_GT(drawnPixels(image), 1000);
}

}  // namespace
