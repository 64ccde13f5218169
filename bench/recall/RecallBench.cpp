// The main thread's own work in a recall and in a chain swap, in the real
// program, on a stage-sized set: 16 layers with 8 effects each.
//   - a "Layers" preset recalled after another: the same layer names with
//     other effects, and half of the layers named otherwise (made and torn
//     down);
//   - a layer's chain preset of 16 effects replaced by another of 16 other
//     effects while its layer window shows it, and the same at the bound
//     of a chain (`LayerFXChain::kMaxEffects`).
// Each is measured as the main thread's processor time (its own work, not
// the time a loaded machine kept it waiting), worst and median, beside the
// 100 ms budget; also the longest a posted call waited meanwhile, by the
// clock, beside the latest wake of a plain 10 ms timer on a thread of its
// own in the same process over the same seconds (what the load alone
// costs). The machine's load average is printed before and after. Run
// alone, under Xvfb:
//
//   bash scripts/with-xvfb.sh env QT_QPA_PLATFORM=xcb build/bin/bench_recall
#include "bench/ProgramBenchMain.h"
#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/compositor/LayerPanel.h"
#include "app/effects/LayerChainManager.h"
#include "app/effects/LayerFXChain.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "app/shell/PresetRecords.h"
#include "bench/Budget.h"
#include "bench/PlainTimerPeer.h"
#include "framework/render/TheApplication.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/web/WebEngineSetup.h"
#include "tests/support/MainLoopWatch.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr double kBudgetMs = 100.0;
constexpr int kLayers = 16;
constexpr int kEffectsPerLayer = 8;

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

std::string loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return "?";
  return file.readAll().trimmed().toStdString();
}

QVariantList chainOf(const QString& effect, int count) {
  QVariantList chain;
  for (int i = 0; i < count; ++i) chain << QVariantMap{{"fxNameString", effect}};
  return chain;
}

// 16 layers; from `renamedFrom` on, the names carry `suffix`.
QVariantMap layersPreset(const QString& effect, int renamedFrom, const QString& suffix) {
  QVariantList layers;
  for (int i = 0; i < kLayers; ++i)
    layers << QVariantMap{
        {"layerName", QStringLiteral("Layer %1%2").arg(i + 1).arg(i >= renamedFrom ? suffix : "")},
        {"fxChainSnapshot", chainOf(effect, kEffectsPerLayer)}};
  return {{PresetRecords::kNameKey, effect},
          {PresetRecords::kTypeKey, PresetRecords::kLayers},
          {PresetRecords::kIndexKey, qint64(0)},
          {PresetRecords::kCompositorSnapshotKey, QVariantMap{{"layerSnapArray", layers}}}};
}

struct Figure {
  std::vector<double> ms;
  double longestWaitMs = 0;    // by the clock
  double timerLatenessMs = 0;  // the plain timer's, meanwhile
  double seconds = 0;
  void add(double one) { ms.push_back(one); }
  double worst() const { return ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()); }
  double median() const {
    if (ms.empty()) return 0.0;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

// Runs `iterations` watched: the main loop's longest wait and the plain
// timer's latest wake over the same time.
template <class Iterations>
void watched(Figure& figure, Iterations iterations) {
  const auto start = std::chrono::steady_clock::now();
  bench::PlainTimerPeer timer;
  MainLoopWatch watch;
  iterations();
  figure.longestWaitMs = watch.longestWallWaitMs();
  figure.timerLatenessMs = timer.worstLatenessMs();
  figure.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The main thread's time in `step`, and what it posts for the next passes.
template <class Step>
double mainThreadMs(Step step) {
  const double before = threadCpuMs();
  step();
  MainThread::processUntil([] { return false; }, 0.05);
  return threadCpuMs() - before;
}

void report(benchmark::State& state, const std::string& what, const Figure& figure,
            const std::string& loadBefore, const std::string& conditions) {
  std::printf(
      "%s: worst %.1f ms, median %.1f ms of the main thread's own work over %zu (budget %.0f "
      "ms); over %.1f s, longest main-loop wait %.0f ms by the clock, a plain timer's latest "
      "wake %.0f ms; load before %s, after %s\n",
      what.c_str(), figure.worst(), figure.median(), figure.ms.size(), kBudgetMs, figure.seconds,
      figure.longestWaitMs, figure.timerLatenessMs, loadBefore.c_str(), loadAverage().c_str());
  state.counters["median_ms"] = figure.median();
  state.counters["wait_ms"] = figure.longestWaitMs;
  state.counters["timer_late_ms"] = figure.timerLatenessMs;
  bench::reportAgainstBudget(state, "worst_ms", figure.worst(), kBudgetMs,
                             conditions + "; load " + loadBefore);
}

void BM_RecallALayersPreset(benchmark::State& state) {
  const Log::Sink sink = Log::setSink([](const QString&) {});
  const std::string loadBefore = loadAverage();
  AppController controller;
  PresetManager* presets = controller.presetManager();
  const QVariantMap first = layersPreset(QStringLiteral("Bright"), kLayers, {});
  const QVariantMap second = layersPreset(QStringLiteral("Contrast"), kLayers / 2, " b");
  presets->triggerPreset(first);
  MainThread::processUntil([] { return false; }, 1.0);  // first frames, shaders
  Figure figure;
  watched(figure, [&] {
    for (auto _ : state) {
      figure.add(mainThreadMs([&] { presets->triggerPreset(second); }));
      figure.add(mainThreadMs([&] { presets->triggerPreset(first); }));
    }
  });
  controller.applicationWillTerminate();
  Log::setSink(sink);
  report(state, "recall", figure, loadBefore,
         std::to_string(kLayers) + " layers of " + std::to_string(kEffectsPerLayer) +
             " effects, half renamed");
}
BENCHMARK(BM_RecallALayersPreset)->Iterations(25)->Unit(benchmark::kMillisecond);

void BM_SwapAChainPresetOnAShownLayer(benchmark::State& state) {
  const Log::Sink sink = Log::setSink([](const QString&) {});
  const std::string loadBefore = loadAverage();
  const int effects = int(state.range(0));
  AppController controller;
  Compositor* compositor = controller.compositorObject();
  LayerChainManager* chains = controller.layerChainManager();
  chains->savePreset("First", chainOf(QStringLiteral("Bright"), effects));
  chains->savePreset("Second", chainOf(QStringLiteral("Contrast"), effects));
  std::shared_ptr<Layer> layer = compositor->createNewLayer();
  auto* window = dynamic_cast<LayerPanel*>(compositor->layerWindowArray().front().get());
  if (window) window->showLayer(layer.get());
  layer->useFXChainPresetNamed("First");
  MainThread::processUntil([] { return false; }, 1.0);
  Figure figure;
  watched(figure, [&] {
    for (auto _ : state) {
      figure.add(mainThreadMs([&] { layer->useFXChainPresetNamed("Second"); }));
      figure.add(mainThreadMs([&] { layer->useFXChainPresetNamed("First"); }));
    }
  });
  layer.reset();
  controller.applicationWillTerminate();
  Log::setSink(sink);
  const std::string what = "chain swap of " + std::to_string(effects) + " effects";
  report(state, what, figure, loadBefore, what + " on a shown layer");
}
BENCHMARK(BM_SwapAChainPresetOnAShownLayer)
    ->Arg(16)
    ->Arg(LayerFXChain::kMaxEffects)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runInTheProgram(argc, argv); }
