/*
 * Takes a controller through start-up and quit to check the order in which rendering winds down.
 * The shared render thread must still run when the quit notice goes out and be stopped once
 * applicationWillTerminate returns. Objects handed over for release after that point have to go
 * when the controller itself is destroyed.
 */
#include "app/shell/AppController.h"

#include "framework/render/DeferredReleaseArrays.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/gl/RenderThread.h"
#include "platform/foundation/AppNotifications.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

TEST(AppControllerRenderThread, RunsFromStartUpAndStopsAfterTheQuitNotification) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen"))
    GTEST_SKIP() << "no OpenGL on the offscreen platform";
  gl::RenderThread& thread = gl::RenderThread::instance();
  // Starts as false, so a notice that is never posted fails too. Its address also serves as the
  // observer's key for the removal below.
  bool runningAtQuitNotice = false;
  NotificationCenter::defaultCenter().addObserver(
      &runningAtQuitNotice, QString::fromLatin1(AppNotifications::AppAboutToQuit), nullptr,
      [&](const Notification&) { runningAtQuitNotice = thread.isRunning(); });
  {
    AppController controller;
    EXPECT_TRUE(thread.isRunning());
    controller.applicationWillTerminate();
    EXPECT_FALSE(thread.isRunning());
  }
  NotificationCenter::defaultCenter().removeObserver(&runningAtQuitNotice);
  EXPECT_TRUE(runningAtQuitNotice) << "observers of the quit notice may still hand work over";
}

// What waits for release after a frame when the program quits (a layer's
// movie context, holding its movie and so its decode thread) goes with the
// controller: no frame will release it any more.
TEST(AppControllerRenderThread, WhatWaitsForReleaseGoesWithTheController) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen"))
    GTEST_SKIP() << "no OpenGL on the offscreen platform";
  DeferredReleaseArrays& arrays = DeferredReleaseArrays::shared();
  int released = 0;
  const auto handedOver = [&] {
    // The deleter does the counting, and each result is passed on as a temporary, so no reference
    // stays behind in the test.
    return std::shared_ptr<int>(new int(0), [&](int* object) {
      ++released;
      delete object;
    });
  };
  {
    AppController controller;
    controller.applicationWillTerminate();
    // Added after the render thread has stopped, so only the controller's destruction at the
    // closing brace is left to release them.
    arrays.addRenderer(handedOver());
    arrays.addBuffer(handedOver());
  }
  EXPECT_EQ(released, 2);
  EXPECT_EQ(arrays.pendingRenderers(), 0u) << "the layers' contexts hold their movies";
}
