#pragma once

#include "app/shell/BuiltInPluginTypes.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "framework/datasource/AppControllerInterface.h"
#include "framework/toolkit/LayoutRegistry.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/GLTest.h"

#include <memory>

// GL tests of plug-ins in ZAPH's surroundings (the windows that show a
// tap): user defaults reset, the window layouts shared, and a plug-in
// manager of the built-in types over this host, made after the fixture's
// own world (`setUpWorld`: its compositor, its data-source tree) and dropped
// before it (`tearDownWorld`).
class GLPluginTest : public GLTest, public AppControllerInterface {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    UserDefaults::standard().resetForTesting();
    LayoutRegistry::setShared(&layouts);
    setUpWorld();
    manager = std::make_unique<QKPluginManager>(
        this, [this] { return ++lastID; }, BuiltInPluginTypes::entries());
  }
  void TearDown() override {
    manager.reset();
    tearDownWorld();
    LayoutRegistry::setShared(nullptr);
    GLTest::TearDown();
  }
  virtual void setUpWorld() = 0;
  virtual void tearDownWorld() = 0;

  MIDIManagerInterface* midiManager() override { return nullptr; }
  QKOSCManager* oscManager() override { return nullptr; }

  LayoutRegistry layouts;
  std::unique_ptr<QKPluginManager> manager;
  long lastID = 0;
};
