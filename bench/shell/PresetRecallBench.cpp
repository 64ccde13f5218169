// Recalling "Everything" presets on stage: 8 layers of two effects each and
// two Sliders plug-ins of 16 sliders, with the plug-in manager's palette
// position. Ours recalls two presets taken by the preset manager, one after
// the other (each a real change: the layers' opacities and the slider values
// differ); the bare side hands the same snapshots straight to the same
// restorers (window positions, the compositor's and the plug-in manager's
// loadSnapshot) in the same order. Both sides run in every iteration, in
// alternating order:
//
//   build/bin/bench_shell --benchmark_filter=Recall
#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/effects/LayerChainManager.h"
#include "app/compositor/LayerFXChainAdapter.h"
#include "app/shell/BuiltInPluginTypes.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "app/plugins/sliders/Sliders.h"
#include "app/shell/PresetManager.h"
#include "app/shell/PresetRecords.h"
#include "bench/SideBySide.h"
#include "bench/shell/ProjectFixture.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/controls/QKSliderManager.h"
#include "framework/datasource/AppControllerInterface.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/filters/CustomFilters.h"
#include "framework/taps/QKTapManager.h"
#include "framework/toolkit/LayoutRegistry.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "platform/foundation/Log.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace PresetRecords;

// With two banks of 16, a scene holds 32 sliders beside the 8 layers' opacities.
constexpr int kLayers = 8;
constexpr int kSliderBanks = 2;
constexpr int kSlidersPerBank = 16;

// The restorers a recall reaches: a compositor with effect chains and a
// plug-in manager with its palette.
class RecallHost : public project_fixture::BenchHost, public AppControllerInterface {
 public:
  // The chain manager and the chain factory are installed before the first createNewLayer, so the
  // layers are made with both in place. The factory and the compositor share one
  // LayerChainManager.
  RecallHost() {
    CustomFilters::initialize();
    Compositor::Environment environment;
    environment.gpuVendors = {"NVIDIA"};
    compositor_ = std::make_unique<Compositor>(std::make_unique<QKTapManager>(), environment);
    auto chains = std::make_shared<LayerChainManager>();
    compositor_->setChainManager(chains);
    compositor_->setLayerChainFactory(LayerFXChainAdapter::factory(chains));
    for (int i = 0; i < kLayers; ++i) {
      const std::shared_ptr<Layer> layer = compositor_->createNewLayer();
      layer->addCIFXNamed(QStringLiteral("Bright"));
      layer->addCIFXNamed(QStringLiteral("Contrast"));
      layers_.push_back(layer);
    }
    // The registry is shared by plain address, so the destructor has to withdraw it before
    // layouts_ goes.
    LayoutRegistry::setShared(&layouts_);
    // The two managers point at each other. sliderManager_ is declared after dsc_ and so dies
    // first, which is why the destructor clears dsc_'s pointer to it.
    sliderManager_.setDataSourceController(&dsc_);
    dsc_.setSliderManager(&sliderManager_);
    // The ID source increments before it answers, so the first plug-in ID handed out is 1.
    plugins_ = std::make_unique<QKPluginManager>(
        this, [this] { return ++lastID_; }, BuiltInPluginTypes::entries());
    for (int b = 0; b < kSliderBanks; ++b) {
      // The cast is unchecked and relies on kTypeName yielding a Sliders. The loop tops the bank
      // up from whatever count it starts with, so it never makes more than 16.
      auto* bank = static_cast<Sliders*>(plugins_->instantiatePluginType(Sliders::kTypeName));
      while (bank->sliderArray().size() < kSlidersPerBank) bank->createSlider();
      banks_.push_back(bank);
    }
  }
  // The order matters: the layers leave the compositor before the last references here are
  // dropped, and the plug-ins go while the slider manager, the data source controller and the
  // shared layout registry are still in place.
  ~RecallHost() override {
    compositor_->deleteAllLayers();
    layers_.clear();
    plugins_.reset();
    dsc_.setSliderManager(nullptr);
    LayoutRegistry::setShared(nullptr);
  }

  // A different scene for the second preset.
  void change(float sliderValue, float layerOpacity) {
    // Writes one value to all the sliders and one opacity to the layers, passing over a layer
    // without an alpha slider. It changes the live scene only; a preset sees it once takeSnapshot
    // is called afterwards.
    for (Sliders* bank : banks_)
      for (QKSliderControl* slider : bank->sliderArray()) slider->setValue(sliderValue, false);
    for (const auto& layer : layers_)
      if (QKSliderControl* opacity = layer->alphaSlider()) opacity->setValue(layerOpacity, false);
  }

  Compositor& compositor() { return *compositor_; }
  QKPluginManager& plugins() { return *plugins_; }

  // These overrides replace the fixture's empty answers, so takeSnapshot records live state and a
  // recall does real restoring work.
  QVariantMap compositorSnapshot() override { return compositor_->createSnapshot(); }
  QVariantList pluginManagerSnapshot() override { return plugins_->createSnapshot(); }
  void loadCompositorSnapshot(const QVariantMap& snapshot) override {
    compositor_->loadSnapshot(snapshot);
  }
  void loadPluginManagerSnapshot(const QVariantList& snapshot) override {
    plugins_->loadSnapshot(snapshot);
  }
  // Only the plug-in manager's palette exists here; other keys, or a plug-in manager without a
  // window, answer null.
  QKWindowContentView* paletteContentView(const QString& key) override {
    if (key == QLatin1String("pluginManager") && plugins_->window())
      return plugins_->window()->contentView();
    return nullptr;
  }

  MIDIManagerInterface* midiManager() override { return nullptr; }
  QKOSCManager* oscManager() override { return nullptr; }
  DataSourceController* dataSourceController() override { return &dsc_; }

 private:
  std::unique_ptr<Compositor> compositor_;
  std::vector<std::shared_ptr<Layer>> layers_;
  LayoutRegistry layouts_;
  DataSourceController dsc_{DataSourceController::TickThread::Manual};
  QKSliderManager sliderManager_;
  long lastID_ = 0;
  // Declared after the layouts, the controllers and the ID counter, since its plug-ins are made
  // with those already built.
  std::unique_ptr<QKPluginManager> plugins_;
  // Plain pointers that own nothing. change() follows them, and the benchmark calls it only before
  // the first recall.
  std::vector<Sliders*> banks_;
};

void BM_RecallEverythingBesideDirectLoads(benchmark::State& state) {
  // Log output is silenced so that printing does not count in the timings. The previous sink is
  // put back on each way out of the function.
  const Log::Sink sink = Log::setSink([](const QString&) {});
  RecallHost host;
  // Declared after the host it points to, so it is destroyed first.
  PresetManager manager(&host);
  host.change(0.25f, 0.5f);
  manager.takeSnapshot(kEverything);
  host.change(0.75f, 1.0f);
  manager.takeSnapshot(kEverything);
  // A copy of the list, so the recalls below work from fixed records.
  const QVariantList presets = manager.presetArray();
  if (presets.size() != 2) {
    state.SkipWithError("the presets were not taken");
    Log::setSink(sink);
    return;
  }
  // Has to keep the same three steps in the same order as a recall, or the ratio would compare
  // different work.
  const auto directly = [&](const QVariantMap& preset) {
    manager.matchThisWindPosSnapshot(preset.value(kWindowPositionSnapshotKey));
    host.compositor().loadSnapshot(preset.value(kCompositorSnapshotKey).toMap());
    host.plugins().loadSnapshot(preset.value(kPluginManagerSnapshotKey).toList());
  };
  const QVariantMap first = presets[0].toMap();
  const QVariantMap second = presets[1].toMap();
  // Equal snapshots would make a recall restore what is already there. With 0.25 against 0.75 on
  // the sliders and 0.5 against 1.0 on the layers, both parts should differ; a key absent from
  // both presets compares equal and is caught too.
  if (first.value(kCompositorSnapshotKey) == second.value(kCompositorSnapshotKey) ||
      first.value(kPluginManagerSnapshotKey) == second.value(kPluginManagerSnapshotKey)) {
    state.SkipWithError("the two presets hold the same scene");
    Log::setSink(sink);
    return;
  }
  // Each side starts with the first preset and ends on the second, so whichever side runs next
  // again begins from the other scene.
  const auto [o, b] = bench::sideBySide(
      state,
      [&] {
        manager.triggerPreset(first);
        manager.triggerPreset(second);
      },
      [&] {
        directly(first);
        directly(second);
      },
      project_fixture::handlePostedEvents);
  Log::setSink(sink);
  if (manager.busy()) state.SkipWithError("a recall left the manager busy");
  // Each iteration recalls two presets a side, so 400 iterations make 800 recalls. A total of 0.4
  // s would then read as 500 µs a recall.
  const double recalls = 2.0 * double(state.iterations());
  state.counters["ours_us"] = 1e6 * o / recalls;
  state.counters["bare_us"] = 1e6 * b / recalls;
  // Above 1 the preset manager costs more than the bare loads; the recall count cancels out.
  state.counters["ours_vs_bare"] = o / b;
}

// The iteration count is fixed, so each run does the same number of recalls however fast the
// machine is.
BENCHMARK(BM_RecallEverythingBesideDirectLoads)
    ->UseManualTime()
    ->Iterations(400)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
