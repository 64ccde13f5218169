// Real audio through a JACK dummy server, which becomes the default device:
// a test-owned JACK client plays a 1280 Hz tone into the analysis stream's
// input ports, reads the pass-through back, and the server goes and comes.
//
// The server is synchronous. An asynchronous one, on a loaded machine,
// starts a cycle before a late client has finished the last: the tone
// client then writes its next cycle while the analysis stream still reads
// this one, and the block it reads jumps in phase partway (a step three
// times the sine's steepest, seen beside clusters of xruns). That step is a
// click heard in every band, loudest in the highest. A synchronous server
// ends each cycle only once every client has.
#include "app/plugins/audioanalysis/AudioAnalysis.h"
#include "app/plugins/audioanalysis/QKAAOpenGLWaveView.h"
#include "framework/audio/QKAudioDeviceController.h"
#include "framework/audio/QKAudioDeviceThreadController.h"
#include "framework/controls/QKButton.h"

#include <QComboBox>
#include "platform/foundation/MainThread.h"
#include "tests/support/Eventually.h"
#include "tests/support/HangWatchdog.h"
#include "tests/support/JackServer.h"
#include "tests/support/JackToneClient.h"
#include "tests/support/JackXruns.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/PluginHost.h"
#include "framework/audio/AudioNotifications.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

class AudioAnalysisJack : public PluginHost {
 protected:
  void SetUp() override {
    ASSERT_TRUE(jack->ready()) << jack->error().toStdString();
    registry = std::make_shared<QKAudioDeviceThreadController>(this);
    analysis = make<AudioAnalysis>();
    ASSERT_NE(analysis, nullptr);
    ASSERT_FALSE(analysis->lastSelectedInputName().isEmpty()) << "no default input";
    analysis->engine().setNormalizeLevels(false);
    analysis->onOffToggle()->setIntValue(1, false);
    analysis->onOffToggleUsed();
    ASSERT_TRUE(analysis->engine().running());
  }
  void TearDown() override {
    manager.reset();
    registry.reset();
  }
  float level(int band) {
    return dsc
        .dataSourceForKeyArray({analysis->windowTitle(), QStringLiteral("band-%1").arg(band)})
        ->value();
  }
  // Ticks the tree in real time for `seconds`, calling `each` after a tick.
  void tickFor(double seconds, const std::function<void()>& each = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto next = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
      next += std::chrono::microseconds(22200);
      std::this_thread::sleep_until(next);
      dsc.threadProc();
      if (each) each();
      MainThread::processUntil([] { return false; }, 0);
    }
  }

  // The loudest each band reads over a second of play, and the xruns the
  // server reported meanwhile (told with a failure).
  struct Loudest {
    float band[4] = {};
    int xruns = 0;
  };
  Loudest loudestOverASecond(const JackXruns& xruns) {
    Loudest loudest;
    const int xrunsBefore = xruns.count();
    tickFor(1.0, [&] {
      for (int k = 0; k < 4; ++k) loudest.band[k] = std::max(loudest.band[k], level(k));
    });
    loudest.xruns = xruns.count() - xrunsBefore;
    return loudest;
  }
  // The tone's band is over four times the band below it and the one above.
  static void expectOnlyTheTonesBandLoud(const Loudest& most) {
    EXPECT_GT(most.band[2], 4 * most.band[0]) << most.xruns << " xruns during the last second";
    EXPECT_GT(most.band[2], 4 * most.band[3]) << most.xruns << " xruns during the last second";
  }

  static std::unique_ptr<JackServer> startServer(QString name = {}) {
    return std::make_unique<JackServer>(std::move(name), /*synchronous=*/true);
  }

  std::unique_ptr<JackServer> jack = startServer();
  std::shared_ptr<QKAudioDeviceThreadController> registry;
  AudioAnalysis* analysis = nullptr;
};

TEST_F(AudioAnalysisJack, ATonePlayedIntoTheStreamMovesItsBand) {
  JackXruns xruns;
  ASSERT_TRUE(xruns.watching());
  JackToneClient tone;
  ASSERT_TRUE(tone.ready());
  ASSERT_GT(tone.connectToOthers(), 0);
  tone.play();
  expectOnlyTheTonesBandLoud(loudestOverASecond(xruns));

  // Bursts: band-2 rises above half its peak once a burst and falls below
  // a tenth of it between. A stretch that met an xrun (a cycle the loaded
  // machine made late) reaches the analysis unevenly against the test's
  // ticks, and is measured again.
  tone.bursts = true;
  int rises = 0;
  int xrunsDuring = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int xrunsBefore = xruns.count();
    std::vector<float> values;
    tickFor(3.0, [&] { values.push_back(level(2)); });
    const float peak = *std::max_element(values.begin(), values.end());
    rises = 0;
    bool low = true;
    for (float v : values) {
      if (low && v > peak / 2) ++rises, low = false;
      if (v < peak / 10) low = true;
    }
    xrunsDuring = xruns.count() - xrunsBefore;
    if (xrunsDuring == 0) break;
  }
  EXPECT_NEAR(rises, 6, 1) << xrunsDuring << " xruns during the last stretch";
}

TEST_F(AudioAnalysisJack, PassThroughPlaysTheInputBack) {
  analysis->audioPassThruToggle()->setIntValue(1, false);
  analysis->audioPassThruToggleUsed();
  ASSERT_TRUE(analysis->engine().passThruRunning());
  JackToneClient tone;
  ASSERT_TRUE(tone.ready());
  ASSERT_GT(tone.connectToOthers(), 0);
  tone.play();
  tickFor(0.3);
  tone.crossings = 0;
  tickFor(1.0);
  // 1280 Hz crosses zero 2560 times a second.
  EXPECT_NEAR(double(tone.crossings.load()), 2560.0, 400.0);
}

// Notes, for each hardware change, whether it reached us on the main thread.
struct HardwareChanges {
  HardwareChanges() {
    NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(AudioNotifications::AudioHardwareChanged), nullptr,
        [this](const Notification&) { onMainThread.push_back(MainThread::isMainThread()); });
  }
  ~HardwareChanges() { NotificationCenter::defaultCenter().removeObserver(this); }
  std::vector<bool> onMainThread;
};

// The server dies under a running analysis and comes back under the same
// name: the device is retired on the main thread without blocking it, the
// plug-in goes off, and once the server runs again the device is listed
// anew and the analysis resumes on its own.
TEST_F(AudioAnalysisJack, AServerThatStopsAndStartsAgainRetiresTheDeviceThenResumes) {
  const QString device = analysis->lastSelectedInputName();
  const QString serverName = jack->name();
  HardwareChanges changes;
  {
    HangWatchdog watchdog("retiring the device of a stopped JACK server", 20);
    jack.reset();
    EXPECT_TRUE(MainThread::processUntil([&] { return !analysis->engine().running(); }, 8));
  }
  ASSERT_FALSE(changes.onMainThread.empty());
  EXPECT_EQ(std::count(changes.onMainThread.begin(), changes.onMainThread.end(), false), 0);
  EXPECT_EQ(analysis->audioSource(), nullptr);
  EXPECT_FALSE(registry->inputDeviceDictionary().contains(device));
  EXPECT_EQ(analysis->audioInputDevices()->findText(device), -1);

  jack = startServer(serverName);
  ASSERT_TRUE(jack->ready()) << jack->error().toStdString();
  EXPECT_TRUE(MainThread::processUntil([&] { return analysis->engine().running(); }, 8));
  EXPECT_TRUE(registry->inputDeviceDictionary().contains(device));
  EXPECT_NE(analysis->audioSource(), nullptr);
  EXPECT_GE(analysis->audioInputDevices()->findText(device), 0);

  JackXruns xruns;
  ASSERT_TRUE(xruns.watching());
  JackToneClient tone;
  ASSERT_TRUE(tone.ready());
  ASSERT_GT(tone.connectToOthers(), 0);
  tone.play();
  expectOnlyTheTonesBandLoud(loudestOverASecond(xruns));
}

}  // namespace
