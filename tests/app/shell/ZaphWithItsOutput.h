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
#include "tests/support/TestClip.h"
#include "tests/support/TestEnvironment.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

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

  std::unique_ptr<AppController> controller_;
  CompositorGLView* view_ = nullptr;
};
