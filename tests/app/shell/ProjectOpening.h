// ZAPH with a fresh set of defaults and a manual clock for the preset
// manager's delays; Open is File New, then the load 2.0 s later.
#pragma once

#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "framework/media/QKFileLoader.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/ManualDelayedCalls.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

class ProjectOpening : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
    root = TestEnvironment::makeTempDir(QStringLiteral("opening"));
    UserDefaults::standard().resetForTesting();
    UserDefaults::standard().setFilePath(root + QStringLiteral("/defaults.plist"));
    Alert::clearRecorded();
    controller = std::make_unique<AppController>();
    presets = controller->presetManager();
    presets->setDelayedCalls(&clock);
  }
  void TearDown() override {
    if (controller) controller->applicationWillTerminate();
    controller.reset();
  }
  bool open(const QString& project, double timeoutSeconds = 30) {
    presets->loadDidEnd(true, project);
    clock.advance(2.0);
    return MainThread::processUntil(
        [&] { return !controller->fileLoaderObject()->loading() && !presets->loadingProject(); },
        timeoutSeconds);
  }

  QString root;
  ManualDelayedCalls clock;  // outlives the preset manager, which cancels its calls on it
  std::unique_ptr<AppController> controller;
  PresetManager* presets = nullptr;
};
