#include "FakeLayers.h"
#include "ShownOutputView.h"

#include "app/compositor/CompositorGLView.h"
#include "framework/render/DeferredReleaseArrays.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gl/PixelUploader.h"
#include "platform/gl/RenderThread.h"
#include "tests/support/Eventually.h"
#include "tests/support/GLTest.h"
#include "tests/support/LogCapture.h"
#include "framework/params/ParamsNotifications.h"
#include "app/compositor/CompositorNotifications.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <thread>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace {

// The output view over a compositor with one fake layer, its window shown
// at 64 x 48 and frames run by hand on the unpaced render thread.
class OutputViewTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    compositor_ =
        std::make_unique<Compositor>(nullptr, Compositor::Environment{.gpuVendors = {"NVIDIA"}});
    view_ = showOutputView(*compositor_);
    ASSERT_TRUE(view_) << "the output window was never exposed";
    layer_ = std::make_shared<FakeLayer>(log_, "A");
    compositor_->setLayerArray({layer_});
  }
  void TearDown() override {
    view_.reset();
    if (compositor_) compositor_->setLayerArray({});
    compositor_.reset();
    GLTest::TearDown();
  }
  void frame() { ASSERT_TRUE(gl::RenderThread::instance().runFrameNow()); }
  int renders() const { return int(log_.callsStartingWith("render:").size()); }
  QImage windowPixels() const {
    return QGuiApplication::primaryScreen()
        ->grabWindow(view_->window()->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  CallLog log_;
  std::unique_ptr<Compositor> compositor_;
  std::unique_ptr<CompositorGLView> view_;
  std::shared_ptr<FakeLayer> layer_;
};

TEST_F(OutputViewTest, SkippedFramesTakeNoLockDrawNothingAndStillPurge) {
  frame();
  EXPECT_EQ(renders(), 1);
  const auto skipsWhile = [&](const std::function<void()>& begin,
                              const std::function<void()>& end) {
    begin();
    DeferredReleaseArrays::shared().addRenderer(std::make_shared<int>(1));
    frame();
    EXPECT_EQ(renders(), 1);
    EXPECT_EQ(layer_->locks.load(), 0);
    EXPECT_FALSE(view_->rendering());
    EXPECT_EQ(DeferredReleaseArrays::shared().pendingRenderers(), 0u);
    end();
  };
  skipsWhile([&] { compositor_->restoreGate().beginRestore(); },
             [&] { compositor_->restoreGate().endRestore(); });
  skipsWhile([&] { view_->stopDisplayLink(); }, [&] { view_->startDisplayLink(); });
  frame();
  EXPECT_EQ(renders(), 2);
}

TEST_F(OutputViewTest, ABusyLayerSkipsTheFrameAndReleasesWhatItTook) {
  layer_->busy = true;
  frame();
  EXPECT_EQ(renders(), 0);
  EXPECT_EQ(layer_->locks.load(), 0);
  layer_->busy = false;
  frame();
  EXPECT_EQ(renders(), 1);
}

TEST_F(OutputViewTest, AThrowingFrameLeavesNoLockHeldAndTheNextFrameRenders) {
  LogCapture capture;
  Log::resetLimits();
  layer_->throwInRender = true;
  frame();
  EXPECT_TRUE(capture.contains("\t\tcaught exception in displaylink callback: layer A broke"));
  EXPECT_EQ(layer_->locks.load(), 0);
  EXPECT_FALSE(view_->rendering());
  compositor_->lockForRender();  // would hang with the render lock still held
  compositor_->unlockRender();
  compositor_->restoreGate().beginRestore();  // and with the gate still held
  compositor_->restoreGate().endRestore();
  layer_->throwInRender = false;
  frame();
  EXPECT_EQ(renders(), 2);
}

TEST_F(OutputViewTest, ASwapIntervalSetWhileStoppedAppliesAtTheNextStart) {
  frame();
  EXPECT_EQ(view_->appliedSwapInterval(), 1);  // the view's default
  view_->stopDisplayLink();
  EXPECT_FALSE(view_->displayLinkRunning());
  ASSERT_TRUE(view_->setCPSwapInterval(0));
  frame();
  EXPECT_EQ(view_->appliedSwapInterval(), 1);
  view_->startDisplayLink();
  frame();
  EXPECT_EQ(view_->appliedSwapInterval(), 0);
  EXPECT_FALSE(view_->setCPSwapInterval(-1));
  EXPECT_EQ(view_->cpSwapInterval(), 0);
}

TEST_F(OutputViewTest, AClickPostsTheAverageOfThreeByThreePixelsOnce) {
  layer_->colour = QColor(255, 0, 0);
  QList<QColor> posted;
  NotificationCenter::defaultCenter().addObserver(
      &posted, QString::fromLatin1(ParamsNotifications::PrevWinClickColor), nullptr,
      [&](const Notification& n) {
        posted << n.userInfo.value(CompositorGLView::kColorKey).value<QColor>();
      });
  view_->mouseDown(QPointF(10, 10));
  frame();
  frame();
  ASSERT_TRUE(waitFor([&] {
    QCoreApplication::processEvents();
    return !posted.isEmpty();
  }));
  QCoreApplication::processEvents();
  NotificationCenter::defaultCenter().removeObserver(&posted);
  ASSERT_EQ(posted.size(), 1);
  EXPECT_TRUE(near(posted[0], QColor(255, 0, 0)));
}

// In GL mode the layers draw straight into the window while nothing reads
// the canvas; a pending colour sample or filter mode goes through the
// canvas. Both give the same pixels, also for a blend that reads the
// destination's alpha.
TEST_F(OutputViewTest, GLModeDrawsStraightIntoTheWindowWithTheCanvasPixels) {
  layer_->colour = QColor(0, 0, 255, 128);  // leaves the alpha below the top layer under 1
  auto top = std::make_shared<FakeLayer>(log_, "B");
  top->colour = QColor(255, 0, 0, 128);
  top->blendDestination = GL_DST_ALPHA;  // "OpenGL Add"
  compositor_->setLayerArray({top, layer_});
  FakePreview preview(log_, "preview");
  compositor_->registerNewPreviewWindow(&preview);
  frame();  // the first frame after a start learns the window's format
  EXPECT_FALSE(view_->drewStraightIntoWindow());
  log_.clear();
  frame();
  if (!view_->drewStraightIntoWindow()) {
    compositor_->removeRegisteredPreviewWindow(&preview);
    GTEST_SKIP() << "the window's drawable is not RGBA 8 bits here";
  }
  EXPECT_EQ(log_.calls(), (QStringList{"render:B", "render:A", "gl:A", "gl:B", "draw:preview"}));
  const QImage straight = windowPixels();

  view_->mouseDown(QPointF(10, 10));
  frame();
  EXPECT_FALSE(view_->drewStraightIntoWindow());
  const QImage throughCanvas = windowPixels();
  EXPECT_TRUE(throughCanvas == straight)
      << std::hex << throughCanvas.pixel(32, 24) << " through the canvas, "
      << straight.pixel(32, 24) << " straight";
  frame();
  EXPECT_TRUE(view_->drewStraightIntoWindow());

  compositor_->setContentsRenderingMode(0);
  frame();
  EXPECT_FALSE(view_->drewStraightIntoWindow());
  compositor_->removeRegisteredPreviewWindow(&preview);
}

// Straight into the window, the black the picture lies on is left out
// only where an opaque picture covers every pixel: whatever the lowest
// layer covers, the window shows what the canvas path shows, never what the
// frame before left there.
TEST_F(OutputViewTest, GLModeStraightIntoTheWindowShowsBlackWhereTheLowestPictureLeavesIt) {
  frame();  // the first frame after a start learns the window's format
  frame();
  if (!view_->drewStraightIntoWindow())
    GTEST_SKIP() << "the window's drawable is not RGBA 8 bits here";
  const QSize pixels = view_->window()->pixelSize();
  gl::TextureHandle picture;
  gl::RenderThread::instance().invokeAndWait([&] {
    picture = GLTest::solidTexture(pixels, QColor(200, 100, 50));
    picture.storage()->setOpaque(true);
  });
  layer_->blendDestination = GL_DST_ALPHA;  // "OpenGL Add": the window's alpha stays 1
  auto above = std::make_shared<FakeLayer>(log_, "B");
  above->blendDestination = GL_DST_ALPHA;  // "OpenGL Add"
  struct Case {
    const char* lowest;
    double width;
    float opacity;
    QColor above;  // invalid: no layer above
    QColor left, right;
  };
  const Case cases[] = {
      {"covers the window", 1.0, 1.0f, QColor(), QColor(200, 100, 50), QColor(200, 100, 50)},
      {"covers the left half", 0.5, 1.0f, QColor(), QColor(200, 100, 50), QColor(0, 0, 0)},
      {"covers the window at half opacity", 1.0, 0.5f, QColor(), QColor(100, 50, 25),
       QColor(100, 50, 25)},
      {"covers the window, a layer added above", 1.0, 1.0f, QColor(0, 0, 255, 128),
       QColor(200, 100, 178), QColor(200, 100, 178)},
      {"covers the left half, a layer added above", 0.5, 1.0f, QColor(0, 0, 255, 128),
       QColor(200, 100, 178), QColor(0, 0, 128)},
      {"draws nothing", 1.0, 0.0f, QColor(), QColor(0, 0, 0), QColor(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lowest);
    // What the frame before leaves in the window's buffers.
    layer_->picture = {};
    layer_->colour = QColor(255, 255, 255);
    layer_->opacity = 1.0f;
    compositor_->setLayerArray({layer_});
    frame();
    frame();
    layer_->colour = QColor();
    layer_->picture = c.opacity > 0 ? picture : gl::TextureHandle();
    layer_->pictureWidth = c.width;
    layer_->opacity = c.opacity;
    above->colour = c.above;
    if (c.above.isValid())
      compositor_->setLayerArray({above, layer_});
    else
      compositor_->setLayerArray({layer_});
    frame();
    ASSERT_TRUE(view_->drewStraightIntoWindow());
    const QImage straight = windowPixels();
    EXPECT_TRUE(GLTest::near(straight.pixelColor(2, pixels.height() / 2), c.left, 2))
        << straight.pixelColor(2, pixels.height() / 2).name().toStdString();
    EXPECT_TRUE(
        GLTest::near(straight.pixelColor(pixels.width() - 3, pixels.height() / 2), c.right, 2))
        << straight.pixelColor(pixels.width() - 3, pixels.height() / 2).name().toStdString();
    view_->mouseDown(QPointF(10, 10));  // a colour sample draws through the canvas
    frame();
    ASSERT_FALSE(view_->drewStraightIntoWindow());
    EXPECT_TRUE(windowPixels() == straight) << "the canvas path shows another picture";
  }
  compositor_->setLayerArray({layer_});
  layer_->picture = {};
  layer_->blendDestination = GL_ONE_MINUS_SRC_ALPHA;
  gl::RenderThread::instance().invokeAndWait([&] { picture.reset(); });
}

// A movie's picture (a blue-first texture, said opaque where it is) drawn
// straight into the window shows the canvas path's pixels, faded by
// "OpenGL Add" or "OpenGL Over", lying pixel on pixel or magnified. Where
// the GL draws on the CPU (llvmpipe) a window takes some such draws by a
// fast path of 8-bit arithmetic, on the whole tiles of a window as large as
// this one: its pixels must be the canvas's too.
TEST_F(OutputViewTest, GLModeDrawsAMoviesPictureStraightIntoTheWindowWithTheCanvasPixels) {
  const QSize pixels(512, 384);
  view_->window()->resize(pixels);
  ASSERT_TRUE(waitFor([&] {
    QCoreApplication::processEvents();
    return view_->window()->pixelSize() == pixels;
  }));
  frame();  // the first frame after a start learns the window's format
  frame();
  if (!view_->drewStraightIntoWindow())
    GTEST_SKIP() << "the window's drawable is not RGBA 8 bits here";
  // Colours of a fixed seed, each pixel its own, as a movie's picture is.
  const auto moviePicture = [&](quint32 seed, bool opaque) {
    QImage image(pixels, QImage::Format_ARGB32);  // blue, green, red, alpha in memory
    std::mt19937 random(seed);
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) row[x] = random() | (opaque ? 0xff000000u : 0u);
    }
    gl::TextureHandle texture;
    gl::RenderThread::instance().invokeAndWait([&] {
      texture = gl::TexturePool::shared().acquire(pixels, gl::TextureTarget::Texture2D,
                                                  gl::TextureFormat::BGRA8);
      gl::PixelUploader uploader;
      ASSERT_TRUE(uploader.uploadInto(texture, image.constBits(), pixels, int(image.bytesPerLine()),
                                      gl::PixelUploader::Layout::BGRA8));
      texture.setFlipped(true);
      texture.storage()->setOpaque(opaque);
    });
    return texture;
  };
  auto above = std::make_shared<FakeLayer>(log_, "B");
  layer_->picture = moviePicture(1, true);  // copied: opaque, at opacity 1
  struct Case {
    const char* name;
    GLenum destination;
    float opacity;
    double zoom;
    bool opaque;
  };
  const Case cases[] = {
      {"added at half", GL_DST_ALPHA, 0.5f, 1.0, true},
      {"added at a third, magnified", GL_DST_ALPHA, 1 / 3.0f, 1.5, true},
      {"over at half", GL_ONE_MINUS_SRC_ALPHA, 0.5f, 1.0, true},
      {"over at 0.3, magnified", GL_ONE_MINUS_SRC_ALPHA, 0.3f, 1.25, true},
      {"half transparent, added at half", GL_DST_ALPHA, 0.5f, 1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    above->picture = moviePicture(2, c.opaque);
    above->blendDestination = c.destination;
    above->opacity = c.opacity;
    above->pictureZoom = c.zoom;
    compositor_->setLayerArray({above, layer_});
    frame();
    ASSERT_TRUE(view_->drewStraightIntoWindow());
    const QImage straight = windowPixels();
    view_->mouseDown(QPointF(10, 10));  // a colour sample draws through the canvas
    frame();
    ASSERT_FALSE(view_->drewStraightIntoWindow());
    const QImage throughCanvas = windowPixels();
    int differing = 0;
    for (int y = 0; y < pixels.height(); ++y)
      for (int x = 0; x < pixels.width(); ++x)
        differing += throughCanvas.pixel(x, y) != straight.pixel(x, y);
    EXPECT_EQ(differing, 0) << "pixels the canvas path shows otherwise";
    frame();  // straight again
  }
  compositor_->setLayerArray({layer_});
  gl::RenderThread::instance().invokeAndWait([&] {
    layer_->picture.reset();
    above->picture.reset();
  });
}

TEST_F(OutputViewTest, BadSettingsAreRefusedAndChangeNothing) {
  LogCapture capture;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (QSizeF size :
       {QSizeF(0, 480), QSizeF(-1, 480), QSizeF(nan, 480), QSizeF(640, inf), QSizeF(1e9, 480)}) {
    EXPECT_FALSE(view_->setCanvasSize(size)) << size.width() << " x " << size.height();
  }
  EXPECT_EQ(view_->canvasSize(), QSizeF(640, 480));
  EXPECT_EQ(compositor_->bufferPool().entryCount(), 1u);
  EXPECT_FALSE(view_->setCanvasPresentationMode(4));
  EXPECT_FALSE(view_->setCanvasPresentationMode(-1));
  EXPECT_EQ(view_->canvasPresentationMode(), 2);
}

TEST_F(OutputViewTest, ACanvasChangeMovesThePoolAndTellsTheCompositorUnderTheRenderLock) {
  int posts = 0;
  NotificationCenter::defaultCenter().addObserver(
      &posts, QString::fromLatin1(CompositorNotifications::CanvasSizeChanged), nullptr,
      [&](const Notification&) {
        bool frameCouldLock = true;  // no frame can run meanwhile
        std::thread([&] { frameCouldLock = bool(compositor_->tryLockForFrame(nullptr)); }).join();
        EXPECT_FALSE(frameCouldLock);
        ++posts;
      });
  ASSERT_TRUE(view_->setCanvasSize(QSizeF(800, 600)));
  NotificationCenter::defaultCenter().removeObserver(&posts);
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(compositor_->bufferPool().usersOf(QSizeF(800, 600)), 1);
  EXPECT_EQ(compositor_->bufferPool().usersOf(QSizeF(640, 480)), 0);
  view_->setConstrainOutputWindow(true);
  EXPECT_EQ(view_->window()->height(), 48);  // 64 x 48 is 4:3 already
  EXPECT_EQ(view_->window()->title(), "Main Output [64 x 48]");
}

// Run under ThreadSanitizer too (the tsan preset): the main thread changes
// what frames read while frames run on the render thread.
TEST_F(OutputViewTest, MainThreadChangesWhileFramesRun) {
  layer_->colour = QColor(0, 255, 0);
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::thread driver([&] {
    while (!stop.load()) {
      gl::RenderThread::instance().runFrameNow();
      ++frames;
    }
  });
  FakePreview preview(log_, "preview");
  for (int i = 0; i < 60; ++i) {
    view_->setCanvasSize(i % 2 ? QSizeF(800, 600) : QSizeF(640, 480));
    compositor_->registerNewPreviewWindow(&preview);
    {
      RestoreGate::Scope restore(compositor_->restoreGate());
      EXPECT_FALSE(view_->rendering());
    }
    compositor_->removeRegisteredPreviewWindow(&preview);
    view_->setCanvasPresentationMode(i % 4);
    QCoreApplication::processEvents();
  }
  // Frames take seconds each under a sanitizer on a busy machine.
  const bool framesRan = waitFor([&] { return frames.load() > 10; }, 60.0);
  stop = true;
  driver.join();
  EXPECT_TRUE(framesRan);
  EXPECT_EQ(compositor_->bufferPool().entryCount(), 1u);
  EXPECT_EQ(layer_->locks.load(), 0);
}

}  // namespace
