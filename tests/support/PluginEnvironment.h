#pragma once

#include "app/plugins/manager/QKPluginManager.h"
#include "app/shell/BuiltInPluginTypes.h"
#include "framework/controls/ControlSelection.h"
#include "framework/controls/QKButtonManager.h"
#include "framework/controls/QKSliderManager.h"
#include "framework/datasource/AppControllerInterface.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/taps/QKTapManager.h"
#include "framework/toolkit/LayoutRegistry.h"
#include "platform/foundation/UserDefaults.h"

#include <memory>

// What the plug-ins find in ZAPH, without its windows: a tap manager (ZAPH
// always has one to adopt the taps a plug-in's window makes), the window
// layouts, a data-source tree ticked by hand, the selection of controls and
// items (as the inspector's coordinator owns it, without the inspector), the
// slider and button managers, and a plug-in manager of the built-in types. The tests' PluginHost
// and the plug-in tick benchmarks stand on it.
class PluginEnvironment : public AppControllerInterface {
 public:
  // Tests start from empty user defaults; a benchmark leaves the user's be.
  enum class Defaults { AsTheyAre, Fresh };

  explicit PluginEnvironment(Defaults defaults = Defaults::AsTheyAre) {
    if (defaults == Defaults::Fresh) UserDefaults::standard().resetForTesting();
    LayoutRegistry::setShared(&layouts);
    sliderManager.setDataSourceController(&dsc);
    buttonManager.setDataSourceController(&dsc);
    dsc.setSliderManager(&sliderManager);
    dsc.setButtonManager(&buttonManager);
    dsc.setAppController(this);  // the tick reads this host's clock
    manager = std::make_unique<QKPluginManager>(
        this, [this] { return ++lastID; }, BuiltInPluginTypes::entries());
  }
  ~PluginEnvironment() override {
    manager.reset();
    dsc.setSliderManager(nullptr);
    dsc.setButtonManager(nullptr);
    dsc.setAppController(nullptr);
    LayoutRegistry::setShared(nullptr);
  }
  PluginEnvironment(const PluginEnvironment&) = delete;
  PluginEnvironment& operator=(const PluginEnvironment&) = delete;

  MIDIManagerInterface* midiManager() override { return nullptr; }
  QKOSCManager* oscManager() override { return nullptr; }
  DataSourceController* dataSourceController() override { return &dsc; }

  template <class Plugin>
  Plugin* make() {
    return static_cast<Plugin*>(manager->instantiatePluginType(Plugin::kTypeName));
  }

  QKTapManager tapManager;
  LayoutRegistry layouts;
  DataSourceController dsc{DataSourceController::TickThread::Manual};
  ControlSelection selection{dsc, nullptr};
  QKSliderManager sliderManager;
  QKButtonManager buttonManager;
  long lastID = 0;
  std::unique_ptr<QKPluginManager> manager;
};
