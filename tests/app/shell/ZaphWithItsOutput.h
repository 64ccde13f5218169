// ZAPH's controller with its output drawing: the set-up of tests that read
// what the output presents.
#pragma once

#include "app/compositor/Compositor.h"
#include "app/compositor/CompositorGLView.h"
#include "app/shell/AppController.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/gl/RenderThread.h"
#include "tests/support/TestClip.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/UnderSanitizer.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

class ZaphWithItsOutput : public testing::Test {
 protected:
  void SetUp() override {
    if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
    UserDefaults::standard().resetForTesting();
    controller_ = std::make_unique<AppController>();
    view_ = controller_->outputView();
    ASSERT_TRUE(view_);
    ASSERT_TRUE(MainThread::processUntil(
        [&] { return view_->displayLinkRunning() && view_->window()->presentedCount() > 0; },
        10.0));
  }
  void TearDown() override {
    if (!controller_) return;
    controller_->compositorObject()->deleteAllLayers();
    controller_->applicationWillTerminate();
    controller_.reset();
  }

  // A clip of `frames` frames, each showing its number, in the media bin.
  std::shared_ptr<QKFile> clipInTheBin(int frames) {
    const QString clip = TestEnvironment::makeTempDir("output") + QStringLiteral("/clip.mov");
    TestClipSpec spec;
    spec.frames = frames;
    EXPECT_EQ(TestClip::write(clip, spec), QString());
    QKFileLoader* loader = controller_->fileLoaderObject();
    loader->addTheseFilesToQueue({clip}, nullptr, 0, false);
    EXPECT_TRUE(MainThread::processUntil([&] { return !loader->loading(); }, 30));
    return controller_->pageController()->pages().front()->contents().front();
  }
  // The frame number the output window shows (-1: none can be read).
  int shownFrame() {
    return TestClip::frameNumberIn(
        QGuiApplication::primaryScreen()->grabWindow(view_->window()->winId()).toImage());
  }

 public:
  // The colour in the middle of what an output window shows on the screen.
  static QColor centreOf(CompositorGLView& view) {
    const QImage image =
        QGuiApplication::primaryScreen()->grabWindow(view.window()->winId()).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
  }
  // Waits until the render thread has run no frame for `quiet` seconds
  // (textures given back and deferred releases age by frames first). Under a
  // sanitizer on a loaded machine an empty web layer's start alone kept
  // frames coming past 10 s (AddressSanitizer, a whole-suite run at load 40).
  static bool renderThreadSettles(double quiet = 0.3,
                                  double seconds = kUnderSanitizer ? 60.0 : 10.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::uint64_t before = gl::RenderThread::instance().frameCount();
      MainThread::processUntil([] { return false; }, quiet);
      if (gl::RenderThread::instance().frameCount() == before) return true;
    }
    return false;
  }

 protected:
  std::unique_ptr<AppController> controller_;
  CompositorGLView* view_ = nullptr;
};
