// ZAPH's render thread sleeps while the output cannot change and wakes for
// what changes it: idle, with the empty project, it runs no frames; a still
// image on a layer is drawn and then left alone; an OSC value learnt by the
// layer's opacity slider reaches the sleeping output, which then shows it; a
// playing clip keeps the frames going, each new picture presented once, and
// the thread sleeps again when the clip is ejected; a paused clip lets it
// sleep once its frame is on show, and wakes it when moved. Changes made through
// ZAPH's own objects (a preset recalled, an effect added, mixed and taken
// away) reach the sleeping output too.
#include "app/compositor/Compositor.h"
#include "app/compositor/CompositorGLView.h"
#include "app/compositor/Layer.h"
#include "app/compositor/LayerFXChainAdapter.h"
#include "app/compositor/VidSourceObject.h"
#include "app/effects/LayerFXChain.h"
#include "app/effects/LayerFXObject.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "app/shell/PresetRecords.h"
#include "app/sources/MovieSource.h"
#include "framework/controls/QKLogSliderControl.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/QKOSCManager.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/gl/RenderThread.h"
#include "tests/platform/osc/OSCTestSupport.h"
#include "tests/app/shell/StillInTheBin.h"
#include "tests/app/shell/ZaphWithItsOutput.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestClip.h"
#include "tests/support/TestEnvironment.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

std::uint64_t frames() { return gl::RenderThread::instance().frameCount(); }

bool shows(CompositorGLView& view, QColor colour) {
  // A new layer's first picture takes seconds under a sanitizer on a busy
  // machine; a value that never reaches the picture fails all the same.
  return MainThread::processUntil([&] { return ZaphWithItsOutput::centreOf(view) == colour; },
                                  20.0);
}

class OutputWakesInZaph : public ZaphWithItsOutput {
 protected:
  // A new layer showing a still image of one colour from the media bin.
  std::shared_ptr<Layer> imageLayer(QColor colour) {
    const std::shared_ptr<QKFile> file =
        stillInTheBin(*controller_, colour, QStringLiteral("wakes"));
    EXPECT_TRUE(file);
    if (!file) return nullptr;
    std::shared_ptr<Layer> layer = controller_->compositorObject()->createNewLayer();
    layer->unlockedTriggerFile(file);
    return layer;
  }

  // Whether the window is presented again after `count` presents. The
  // screen may show the new picture a moment before the render thread,
  // back from the swap, counts it.
  bool presentedAfter(std::uint64_t count) {
    return MainThread::processUntil([&] { return view_->window()->presentedCount() > count; }, 2.0);
  }

  // Whether frames and new pictures keep coming after the counts given: a
  // render thread that sleeps under a playing clip stops after its first
  // few pictures. How soon they come says only how fast the machine is (a
  // core shared with a busy loop ran 17 frames in a second, a sanitizer
  // beside other tests 16), so the wait is long.
  bool keepsPlaying(std::uint64_t framesBefore, std::uint64_t presentedBefore) {
    constexpr std::uint64_t kFrames = 20;
    constexpr std::uint64_t kPictures = 10;
    return MainThread::processUntil(
        [&] {
          return frames() - framesBefore > kFrames &&
                 view_->window()->presentedCount() - presentedBefore > kPictures;
        },
        30.0);
  }
};

TEST_F(OutputWakesInZaph, AnIdleOutputRunsNoFrames) {
  ASSERT_TRUE(gl::RenderThread::instance().onDemand());
  ASSERT_TRUE(ZaphWithItsOutput::renderThreadSettles())
      << "the idle output kept the render thread running";
  const std::uint64_t before = frames();
  MainThread::processUntil([] { return false; }, 1.0);
  EXPECT_EQ(frames(), before) << "frames ran at a fixed rate with nothing to show";
  // A redraw asked for is drawn at once, and the thread sleeps again.
  const std::uint64_t presented = view_->window()->presentedCount();
  view_->setNeedsDisplay();
  EXPECT_TRUE(
      MainThread::processUntil([&] { return view_->window()->presentedCount() > presented; }, 2.0));
  EXPECT_TRUE(ZaphWithItsOutput::renderThreadSettles());
}

TEST_F(OutputWakesInZaph, AnOSCValueReachesTheSleepingOutput) {
  std::shared_ptr<OSCInPort> in =
      controller_->oscManager()->createNewInputForPort(UdpSocket::freePort());
  ASSERT_TRUE(in && in->isOpen());
  const auto send = [&](float value) {
    OSCOutPort out(QStringLiteral("127.0.0.1"), in->port(), QStringLiteral("console"));
    auto message = OSCMessage::createWithAddress(QStringLiteral("/opacity"));
    message->addFloat(value);
    ASSERT_TRUE(out.sendThisMessage(*message));
  };
  std::shared_ptr<Layer> layer = imageLayer(QColor(255, 0, 0));
  ASSERT_TRUE(layer);
  ASSERT_TRUE(shows(*view_, QColor(255, 0, 0)));
  QKSliderControl* opacity = layer->alphaSlider();
  opacity->startOSCDetect();
  send(1.0f);
  ASSERT_TRUE(MainThread::processUntil([&] { return opacity->syncFlag(); }, 5.0));
  // A still image is drawn once: the thread sleeps with it on show.
  ASSERT_TRUE(ZaphWithItsOutput::renderThreadSettles())
      << "a still image kept the render thread running";
  ASSERT_EQ(ZaphWithItsOutput::centreOf(*view_), QColor(255, 0, 0));

  const std::uint64_t presented = view_->window()->presentedCount();
  send(0.0f);
  EXPECT_TRUE(shows(*view_, QColor(0, 0, 0))) << "the value never reached the picture";
  EXPECT_TRUE(presentedAfter(presented));
  saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(view_->window()->winId()).toImage(),
                 "output-after-osc-opacity");
  EXPECT_TRUE(ZaphWithItsOutput::renderThreadSettles());
  layer.reset();
}

TEST_F(OutputWakesInZaph, ChangesMadeThroughZaphReachTheSleepingOutput) {
  std::shared_ptr<Layer> layer = imageLayer(QColor(255, 0, 0));
  ASSERT_TRUE(layer);
  ASSERT_TRUE(shows(*view_, QColor(255, 0, 0)));
  PresetManager* presets = controller_->presetManager();
  presets->takeSnapshot(PresetRecords::kLayers);  // the red layer at full opacity
  Compositor* compositor = controller_->compositorObject();
  // The layer on top now (a recall may put a new one in its place) and its
  // last effect.
  const auto top = [&] { return compositor->topLevelLayers().front(); };
  const auto lastEffect = [&] {
    LayerFXChain& chain = static_cast<LayerFXChainAdapter*>(top()->fxChain())->chain();
    return static_cast<LayerFXObject*>(chain.fxArray().back().get());
  };
  struct Case {
    const char* change;
    std::function<void()> make;
    QColor shown;
    bool live;  // the picture may move by itself: the render thread keeps running
  };
  const Case cases[] = {
      {"opacity slider", [&] { top()->alphaSlider()->setValueWithRangedValue(0.0f, true); },
       QColor(0, 0, 0), false},
      {"preset recall", [&] { presets->triggerPresetClicked(); }, QColor(255, 0, 0), false},
      {"effect added", [&] { ASSERT_TRUE(top()->addCIFXNamed(QStringLiteral("FadeToBlack"))); },
       QColor(0, 0, 0), true},
      {"effect's mix", [&] { lastEffect()->wetDrySlider()->setValue(0.0f); }, QColor(255, 0, 0),
       true},
      {"effect's mix back", [&] { lastEffect()->wetDrySlider()->setValue(1.0f); }, QColor(0, 0, 0),
       true},
      {"effect taken away", [&] { top()->fxChain()->loadSnapshot(QVariantList()); },
       QColor(255, 0, 0), false},
  };
  bool live = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    if (!live) {
      ASSERT_TRUE(ZaphWithItsOutput::renderThreadSettles())
          << "the still output kept the render thread running";
    }
    const std::uint64_t presented = view_->window()->presentedCount();
    c.make();
    EXPECT_TRUE(shows(*view_, c.shown)) << ZaphWithItsOutput::centreOf(*view_).name().toStdString();
    EXPECT_TRUE(presentedAfter(presented));
    live = c.live;
  }
  EXPECT_TRUE(ZaphWithItsOutput::renderThreadSettles())
      << "the layer without effects kept the render thread running";
  layer.reset();
}

TEST_F(OutputWakesInZaph, APlayingClipKeepsTheFramesGoingUntilItIsEjected) {
  const std::shared_ptr<QKFile> file = clipInTheBin(90);
  ASSERT_TRUE(file);
  ASSERT_TRUE(ZaphWithItsOutput::renderThreadSettles());
  std::shared_ptr<Layer> layer = controller_->compositorObject()->createNewLayer();
  layer->unlockedTriggerFile(file);
  // Each frame of the clip is a new picture: the window is presented again
  // and again while it plays.
  const std::uint64_t presented = view_->window()->presentedCount();
  const std::uint64_t before = frames();
  EXPECT_TRUE(keepsPlaying(before, presented)) << "the playing clip let the render thread sleep";
  layer->currentSource()->eject();
  EXPECT_TRUE(ZaphWithItsOutput::renderThreadSettles())
      << "an ejected clip kept the render thread running";
  layer.reset();
}

// A paused clip stands still: once its frame is on show the render thread
// sleeps and the main loop's idle step falls to its quiet pace. Its time
// slider moved meanwhile, on the main thread as a drag or from another
// thread as MIDI moves it, wakes both to show the frame the clip lands on,
// and they rest again; resumed, the clip plays on.
TEST_F(OutputWakesInZaph, APausedClipSleepsAndShowsWhereItsTimeSliderPutsIt) {
  const std::shared_ptr<QKFile> file = clipInTheBin(150);
  ASSERT_TRUE(file);
  std::shared_ptr<Layer> layer = controller_->compositorObject()->createNewLayer();
  layer->unlockedTriggerFile(file);
  auto* source = dynamic_cast<MovieSource*>(layer->currentSource());
  ASSERT_TRUE(source);
  ASSERT_TRUE(MainThread::processUntil([&] { return shownFrame() > 0; }, 10.0));
  // The idle step hurries at its next quiet turn (a tenth of a second at
  // most) once a layer holds a movie.
  ASSERT_TRUE(MainThread::processUntil(
      [&] { return controller_->idleInterval() == AppController::kIdleMilliseconds; }, 2.0))
      << "the idle step never hurried for the playing clip";
  source->pauseToggle()->setIntValue(0, true);
  ASSERT_TRUE(ZaphWithItsOutput::renderThreadSettles())
      << "a paused clip kept the render thread running";
  EXPECT_GT(shownFrame(), 0);
  const auto quietIdle = [&] {
    return MainThread::processUntil(
        [&] { return controller_->idleInterval() == AppController::kQuietIdleMilliseconds; }, 2.0);
  };
  EXPECT_TRUE(quietIdle()) << "a paused clip kept the main loop's idle step quick";

  struct Move {
    const char* how;
    float seconds;
    int frame;
    bool otherThread;
  };
  const Move moves[] = {{"dragged", 2.0f, 60, false}, {"from another thread", 3.0f, 90, true}};
  for (const Move& move : moves) {
    SCOPED_TRACE(move.how);
    QKSliderCell* time = source->timeSlider()->cell();
    if (move.otherThread)
      std::thread([&] { time->setValueWithRangedValue(move.seconds, true); }).join();
    else
      time->setValueWithRangedValue(move.seconds, true);
    EXPECT_TRUE(MainThread::processUntil([&] { return shownFrame() == move.frame; }, 5.0))
        << "the paused clip shows frame " << shownFrame();
    EXPECT_TRUE(ZaphWithItsOutput::renderThreadSettles())
        << "the paused clip kept the render thread running once moved";
    EXPECT_EQ(shownFrame(), move.frame);
    EXPECT_TRUE(quietIdle());
  }
  saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(view_->window()->winId()).toImage(),
                 "output-paused-clip-moved");

  source->pauseToggle()->setIntValue(1, true);
  const std::uint64_t presented = view_->window()->presentedCount();
  EXPECT_TRUE(keepsPlaying(frames(), presented)) << "the resumed clip let the thread sleep";
  EXPECT_GT(shownFrame(), 90);
  EXPECT_EQ(controller_->idleInterval(), AppController::kIdleMilliseconds);
  layer->currentSource()->eject();
  EXPECT_TRUE(ZaphWithItsOutput::renderThreadSettles());
  layer.reset();
}

}  // namespace
