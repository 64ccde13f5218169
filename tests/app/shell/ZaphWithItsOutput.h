// ZAPH's controller with its output drawing: the set-up of tests that read
// what the output presents.
#pragma once

#include "app/compositor/Compositor.h"
#include "app/compositor/CompositorGLView.h"
#include "app/shell/AppController.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TestEnvironment.h"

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

  std::unique_ptr<AppController> controller_;
  CompositorGLView* view_ = nullptr;
};
