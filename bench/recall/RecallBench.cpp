// Recalls and chain swaps in the real program; the first three on a
// stage-sized set, 16 layers with 8 effects each.
//   - a "Layers" preset recalled after another: the same layer names with
//     other effects, and half of the layers named otherwise (made and torn
//     down);
//   - a layer's chain preset of 16 effects replaced by another of 16 other
//     effects while its layer window shows it, and the same at the bound
//     of a chain (`LayerFXChain::kMaxEffects`).
//   - a "Layers" preset recalled while four layers play a movie each into
//     the output window, each layer with a chain of six effects and a strip
//     of 16 local presets, each played from a pad (a MIDI note) and holding
//     a state: two presets taken of that set, the second with the upper half
//     of every strip holding other states and its chains holding the same
//     effects at other wet/dry values ("other_effects:0", a show's scenes) or
//     other effects ("other_effects:1"), recalled in turn, as the Preset
//     Manager's Trigger button does. Per recall, by the clock: the longest
//     the output went without presenting a frame and the main loop's longest
//     turn, from the trigger until 0.5 s after it; beside them the same over
//     quiet spans without a recall, a second and then half a second before
//     each recall (7 s in all, what the load alone costs), and what the
//     recalls add to the worst of those, beside the 100 ms budget. On a loaded
//     machine the output may go long without a frame on its own, so two more
//     figures single out the recall: how long it held frames off (from its
//     start to its end notification, by the clock) and the main thread's
//     processor time in that span. ZAPH_BENCH_STALLS=1 prints where the main
//     thread stood in each turn over 60 ms.
// Those three are measured as the main thread's processor time (its
// own work, not the time a loaded machine kept it waiting), worst and
// median, beside the 100 ms budget; also the longest a posted call waited
// meanwhile, by the clock, beside the latest wake of a plain 10 ms timer on
// a thread of its own in the same process over the same seconds (what the
// load alone costs). The machine's load average is printed before and
// after. Run alone, under Xvfb:
//
//   bash scripts/with-xvfb.sh env QT_QPA_PLATFORM=xcb build/bin/bench_recall
#include "bench/ProgramBenchMain.h"
#include "app/compositor/Compositor.h"
#include "app/compositor/CompositorGLView.h"
#include "app/compositor/Layer.h"
#include "app/compositor/LayerFXChainAdapter.h"
#include "app/compositor/LayerPanel.h"
#include "app/effects/LayerChainManager.h"
#include "app/effects/LayerFXChain.h"
#include "app/effects/LayerFXObject.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "app/shell/PresetRecords.h"
#include "bench/Budget.h"
#include "bench/PlainTimerPeer.h"
#include "bench/PlaybackClip.h"
#include "bench/PresentLog.h"
#include "bench/StallSampler.h"
#include "framework/controls/QKLocalPresetButton.h"
#include "framework/controls/QKLocalPresetView.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "framework/render/TheApplication.h"
#include "platform/foundation/AppNotifications.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationObservers.h"
#include "platform/web/WebEngineSetup.h"
#include "tests/support/MainLoopWatch.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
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

// Four layers playing, each with its chain and a full strip of local
// presets, and the two "Layers" presets taken of them.
class PlayingStage {
 public:
  static constexpr int kPlayingLayers = 4;
  static constexpr int kChainEffects = 6;

  PlayingStage() : view_(controller_.outputView()) {}
  ~PlayingStage() {
    log_.reset();
    layers_.clear();
    controller_.compositorObject()->deleteAllLayers();
    controller_.applicationWillTerminate();
  }

  // Empty when the stage is set; else why not.
  std::string start(bool otherEffects) {
    if (!view_ ||
        !MainThread::processUntil(
            [&] { return view_->displayLinkRunning() && view_->window()->presentedCount() > 0; },
            10.0))
      return "the output window presented nothing: run under Xvfb";
    const QString clip = bench::writePlaybackClip(QSize(640, 360), 900);
    const std::shared_ptr<QKFile> movie = clip.isEmpty() ? nullptr : load(clip);
    if (!movie) return "the clip could not be loaded";
    LayerChainManager* chains = controller_.layerChainManager();
    chains->savePreset("First", chainOf(QStringLiteral("Bright"), kChainEffects));
    chains->savePreset("Second",
                       chainOf(otherEffects ? QStringLiteral("Contrast") : QStringLiteral("Bright"),
                               kChainEffects));
    Compositor* compositor = controller_.compositorObject();
    for (int i = 0; i < kPlayingLayers; ++i) {
      std::shared_ptr<Layer> layer = compositor->createNewLayer();
      layer->unlockedTriggerFile(movie);
      layer->useFXChainPresetNamed("First");
      if (i > 0) layer->alphaSlider()->setValueWithRangedValue(0.5f, true);
      layers_.push_back(layer);
    }
    waitForSwaps();
    storeLocalPresets(0);
    first_ = takeLayersPreset();
    for (const auto& layer : layers_) layer->useFXChainPresetNamed("Second");
    waitForSwaps();
    for (const auto& layer : layers_) {
      for (const FXChain::Element& effect :
           static_cast<LayerFXChainAdapter*>(layer->fxChain())->chain().fxArray())
        if (auto* own = dynamic_cast<LayerFXObject*>(effect.get()))
          own->wetDrySlider()->setValue(0.5f);
    }
    storeLocalPresets(QKLocalPresetView::kMaxPresets / 2);
    second_ = takeLayersPreset();
    log_ = std::make_unique<bench::PresentLog>(view_->window());
    serve(1.0);
    return {};
  }

  struct Recall {
    double gapMs = 0;   // the output's longest time without a present
    double turnMs = 0;  // the main loop's longest turn
    double heldMs = 0;  // frames held off, by the clock
    double cpuMs = 0;   // the main thread's own work meanwhile
  };

  // A span without a recall, once what the last recall left has settled.
  Recall quiet(bench::StallSampler& sampler, double seconds) {
    serve(0.3);
    const auto from = Clock::now();
    sampler.takeWorstGapMs();
    serve(seconds);
    return {log_->longestGapMs(from, Clock::now()), sampler.takeWorstGapMs()};
  }

  Recall recall(bench::StallSampler& sampler, bool second) {
    serve(0.2);
    sampler.takeWorstGapMs();
    const auto from = Clock::now();
    Clock::time_point start, end;
    double cpuAtStart = 0, cpuAtEnd = 0;
    NotificationObservers observers;
    observers.observe(QString::fromLatin1(AppNotifications::PMRestoreStart), nullptr,
                      [&](const Notification&) {
                        start = Clock::now();
                        cpuAtStart = threadCpuMs();
                      });
    observers.observe(QString::fromLatin1(AppNotifications::PMRestoreEnd), nullptr,
                      [&](const Notification&) {
                        end = Clock::now();
                        cpuAtEnd = threadCpuMs();
                      });
    controller_.presetManager()->triggerPreset(second ? second_ : first_);
    serve(0.5);
    return {log_->longestGapMs(from, Clock::now()), sampler.takeWorstGapMs(),
            bench::PresentLog::msBetween(start, end), cpuAtEnd - cpuAtStart};
  }

  std::string conditions() const {
    const QSize window = view_->window()->size();
    return std::to_string(kPlayingLayers) + " layers playing a 640x360 movie, " +
           std::to_string(kChainEffects) + " effects and " +
           std::to_string(QKLocalPresetView::kMaxPresets) +
           " stored local presets each, output window " + std::to_string(window.width()) + "x" +
           std::to_string(window.height());
  }

 private:
  using Clock = bench::PresentLog::Clock;

  static void serve(double seconds) {
    MainThread::processUntil([] { return false; }, seconds);
  }
  // Triggers and chain swaps that found a frame under way run on a later
  // turn of the main loop.
  void waitForSwaps() {
    Compositor* compositor = controller_.compositorObject();
    MainThread::processUntil([&] { return !compositor->hasWorkWaitingForAFrame(); }, 10.0);
  }

  std::shared_ptr<QKFile> load(const QString& path) {
    QKFileLoader* loader = controller_.fileLoaderObject();
    loader->addTheseFilesToQueue({path}, nullptr, 0, false);
    if (!MainThread::processUntil([&] { return !loader->loading(); }, 30)) return nullptr;
    for (const auto& page : controller_.pageController()->pages())
      for (const auto& file : page->contents())
        if (file && file->fullPath() == path) return file;
    return nullptr;
  }

  // Every strip full, each preset played from a pad (a MIDI note of the
  // layer's channel), the presets from `from` on holding the layer's state now.
  void storeLocalPresets(int from) {
    for (std::size_t l = 0; l < layers_.size(); ++l) {
      QKLocalPresetView* strip = layers_[l]->localPresetView();
      strip->setCapacityTo(QKLocalPresetView::kMaxPresets);
      for (int i = 0; i < QKLocalPresetView::kMaxPresets; ++i) {
        QKLocalPresetButton* preset = strip->itemArray()[size_t(i)];
        if (!preset->syncFlag()) {
          preset->useThisSource(
              {"MIDI", QStringLiteral("note [%1] ch. %2").arg(36 + i).arg(l + 1)});
          preset->setSyncFlag(true);
        }
        if (i >= from) preset->setStoredSnapshot(layers_[l]->createLocalSnapshot());
      }
    }
  }

  QVariantMap takeLayersPreset() {
    PresetManager* presets = controller_.presetManager();
    presets->takeSnapshot(PresetRecords::kLayers);
    return presets->presetArray().last().toMap();
  }

  AppController controller_;
  CompositorGLView* view_;
  std::vector<std::shared_ptr<Layer>> layers_;
  QVariantMap first_, second_;
  std::unique_ptr<bench::PresentLog> log_;
};

void BM_RecallFourPlayingLayers(benchmark::State& state) {
  const Log::Sink sink = Log::setSink([](const QString&) {});
  const std::string loadBefore = loadAverage();
  PlayingStage stage;
  const bool otherEffects = state.range(0) == 1;
  if (const std::string why = stage.start(otherEffects); !why.empty()) {
    Log::setSink(sink);
    state.SkipWithError(why.c_str());
    return;
  }
  bench::StallSampler sampler(60.0);
  // The baseline: a quiet span beside each recall, several seconds in all,
  // so that the load's own worst moments fall in it as they fall in the
  // recalls' spans.
  std::vector<double> quietGaps, quietTurns;
  const auto quietSpan = [&](double seconds) {
    const PlayingStage::Recall quiet = stage.quiet(sampler, seconds);
    quietGaps.push_back(quiet.gapMs);
    quietTurns.push_back(quiet.turnMs);
  };
  quietSpan(1.0);
  std::vector<double> gaps, turns, held, cpu;
  bool second = true;
  for (auto _ : state) {
    quietSpan(0.5);
    const PlayingStage::Recall recall = stage.recall(sampler, second);
    second = !second;
    gaps.push_back(recall.gapMs);
    turns.push_back(recall.turnMs);
    held.push_back(recall.heldMs);
    cpu.push_back(recall.cpuMs);
  }
  sampler.stopWatching();
  Log::setSink(sink);
  auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double quietSeconds = 1.0 + 0.5 * double(quietGaps.size() - 1);
  const double addedGap = worst(gaps) - worst(quietGaps);
  const double addedTurn = worst(turns) - worst(quietTurns);
  std::printf(
      "recall of playing layers (%s), %zu recalls beside %.1f s without one: the output's "
      "longest time without a frame worst %.0f ms (median %.0f ms) beside %.0f ms, %+.0f ms "
      "added; the main loop's longest turn worst %.0f ms (median %.0f ms) beside %.0f ms, "
      "%+.0f ms added (budget %.0f ms added each); the recall held frames off worst %.0f ms, "
      "median %.0f ms, the main thread's own work in it worst %.1f ms, median %.1f ms; load "
      "before %s, after %s\n",
      otherEffects ? "other effects" : "other values", gaps.size(), quietSeconds, worst(gaps),
      median(gaps), worst(quietGaps), addedGap, worst(turns), median(turns), worst(quietTurns),
      addedTurn, kBudgetMs, worst(held), median(held), worst(cpu), median(cpu), loadBefore.c_str(),
      loadAverage().c_str());
  if (std::getenv("ZAPH_BENCH_STALLS")) sampler.printStalls(12);
  state.counters["gap_median_ms"] = median(gaps);
  state.counters["turn_median_ms"] = median(turns);
  state.counters["quiet_gap_ms"] = worst(quietGaps);
  state.counters["quiet_turn_ms"] = worst(quietTurns);
  state.counters["worst_gap_ms"] = worst(gaps);
  state.counters["worst_turn_ms"] = worst(turns);
  state.counters["held_worst_ms"] = worst(held);
  state.counters["held_median_ms"] = median(held);
  state.counters["cpu_worst_ms"] = worst(cpu);
  state.counters["cpu_median_ms"] = median(cpu);
  bench::reportAgainstBudget(state, "added_turn_ms", addedTurn, kBudgetMs,
                             stage.conditions() + "; load " + loadBefore);
  bench::reportAgainstBudget(state, "added_gap_ms", addedGap, kBudgetMs,
                             stage.conditions() + "; load " + loadBefore);
}
BENCHMARK(BM_RecallFourPlayingLayers)
    ->ArgName("other_effects")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runInTheProgram(argc, argv); }
