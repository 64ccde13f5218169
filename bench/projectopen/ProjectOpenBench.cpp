// Opening a set on stage: a project of 10, 100, 300 or 1,000 clips (the
// first argument; 1920 × 1080, or 1280 × 720 with the second argument 720;
// two seconds, H.264 long GOP, generated, copies of four) on 5
// pages of the media bin, every clip pre-rolled as it loads (the third
// argument 1; 0: none), two layers playing clips in its one "Everything"
// preset, recalled once the media are in. The real program opens it as
// File ▸ Open does (the panel's end, then its 2.0 s and the recall's 1.0 s
// delays, which the figure includes). Printed beside the budgets (10 s for
// 100 clips or fewer, 15 s above; 1 GB): the time to the first recalled
// preset, to the recalled layers playing their clips and to the last
// pre-roll; the process's peak memory and threads during the open (the
// peak resident size is reset when the open starts), its memory once the
// pre-rolled clips have parked and where it levels off (sampled each second
// until five samples lie within 2 %, 30 s at most); the longest the main
// thread left a posted call waiting; how long New, Open and Quit take to
// compare the set just opened with its file (budget 250 ms); and the
// machine's load and cores.
//
// Beside them, sets at the bounds a set is held to, one bound each (the
// argument): 10,000 files on 100 pages, 1,000 pages of one clip, 256 layers
// in the first preset (two playing clips), and two layers of 64 effects;
// small clips, none pre-rolled. Printed: the time to the first recalled
// preset, to its layers playing, to the set as read gathered (in turns
// after the recall, for the digest New, Open and Quit compare with), memory,
// threads, the main thread's longest wait (overall, and from the media in
// to the set gathered: the first recall and that gathering), and how long
// a set one beyond the bound (one more file, page, layer or effect) takes
// to be refused while the set at the bound runs; with the build type, the
// cores and the load; no budget: the figures are read, not checked. Run
// alone, one size a process, each command under
// `bash scripts/with-xvfb.sh env QT_QPA_PLATFORM=xcb`:
//
//   build/bin/bench_projectopen --benchmark_filter='clips:100/height:1080/preroll:1'
//   build/bin/bench_projectopen --benchmark_filter='AtItsBound/bound:0'
//
// With ZAPH_BENCH_STALLS=1 it also prints where the main thread stood in
// each of its waits over 100 ms (bench/StallSampler.h), grouped by the
// frames of ours they share.
#include "bench/ProgramBenchMain.h"
#include "bench/StallSampler.h"
#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/compositor/LayerSetRestorePlan.h"
#include "app/effects/LayerFXChain.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "app/shell/PresetRecords.h"
#include "app/sources/MovieSource.h"
#include "framework/media/MediaNotifications.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "framework/media/QKQTFile.h"
#include "framework/media/QKQTMovie.h"
#include "framework/render/TheApplication.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationObservers.h"
#include "platform/foundation/PropertyList.h"
#include "platform/movie/Movie.h"
#include "platform/movie/MovieClock.h"
#include "platform/web/WebEngineSetup.h"
#include "tests/support/GeneratedSet.h"
#include "tests/support/MainLoopWatch.h"
#include "tests/support/TestEnvironment.h"
#include "platform/foundation/AppNotifications.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kBudgetMegabytes = 1024.0;
// The longest a call posted to the main thread may wait while a set opens
// and its first preset is recalled.
constexpr double kBudgetMainWaitMs = 250.0;

// What a set's clips that are not shown may cost: a hundred open within
// 10 s, a thousand within 15 s.
double budgetSeconds(int clips) { return clips <= 100 ? 10.0 : 15.0; }

// Where the resident size levels off: sampled each second until the last
// five samples lie within 2 % of each other, 30 s at most.
constexpr int kLevelSamples = 5;
constexpr double kLevelSpread = 0.02;
constexpr double kLevelWaitSeconds = 30.0;

// How long the last pre-roll is waited for.
double prerollWaitSeconds(int clips) { return std::max(120.0, 0.5 * clips); }

using Clock = std::chrono::steady_clock;

// The machine's load over the last minute.
double loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return -1.0;
  return file.readAll().split(' ').value(0).toDouble();
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The peak resident size counts from here on.
void resetPeakMemory() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

int prerolledCount(QKPageController& pages) {
  int n = 0;
  for (const auto& file : GeneratedSet::movieFiles(pages))
    n += GeneratedSet::prerolled(*file) ? 1 : 0;
  return n;
}

// `playing` top-level layers show a clip, of `layers` at least.
bool layersPlay(Compositor& compositor, int playing, int layers) {
  const auto& top = compositor.topLevelLayers();
  if (int(top.size()) < layers) return false;
  int showing = 0;
  for (const auto& layer : top) {
    auto* source = dynamic_cast<MovieSource*>(layer->currentSource());
    if (source && source->currentFile() && source->movie()) ++showing;
  }
  return showing >= playing;
}

struct OpenFigures {
  double loadedAt = -1, recalledAt = -1, playingAt = -1, allPrerolledAt = -1;
  // The set as read gathered and its digest kept, after its first recall;
  // the main thread's longest wait from the media in until then (the first
  // recall and that gathering).
  double setInAt = -1, recallWaitMs = -1;
  int prerolledAtRecall = 0;
  long memoryBeforeKb = 0, peakMemoryKb = 0, threadsBefore = 0, peakThreads = 0;
  long settledThreads = 0, settledMemoryKb = 0;
  long levelledMemoryKb = 0;
  double levelledAt = -1;  // seconds after the open; -1: still moving
  double longestWaitMs = 0, longestWaitAt = 0;
  double loadBefore = 0, loadAfter = 0;
};

// Samples the resident size each second until it levels off.
void followMemoryUntilLevel(Clock::time_point start, OpenFigures& figures) {
  std::vector<long> samples;
  const Clock::time_point until =
      Clock::now() +
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kLevelWaitSeconds));
  while (Clock::now() < until) {
    MainThread::processUntil([] { return false; }, 1.0);
    samples.push_back(MainLoopWatch::statusField("VmRSS:"));
    figures.levelledMemoryKb = samples.back();
    if (int(samples.size()) < kLevelSamples) continue;
    const auto last = samples.end() - kLevelSamples;
    const auto [low, high] = std::minmax_element(last, samples.end());
    if (double(*high - *low) <= kLevelSpread * double(*high)) {
      figures.levelledAt = secondsSince(start);
      return;
    }
  }
}

// Opens `project` in `controller` as File ▸ Open does and follows it to its
// first recalled preset, the recalled layers playing and (for a set whose
// clips pre-roll) the last pre-roll.
void openToTheFirstPreset(benchmark::State& state, AppController& controller,
                          const QString& project, const GeneratedSetSpec& spec,
                          OpenFigures& figures) {
  PresetManager* presets = controller.presetManager();
  QKFileLoader* loader = controller.fileLoaderObject();
  QKPageController* pages = controller.pageController();
  Compositor* compositor = controller.compositorObject();
  const double prerollWait = prerollWaitSeconds(spec.clips);
  const int allLayers = spec.layers + spec.emptyLayers;
  for (auto _ : state) {
    MainThread::processUntil([] { return false; }, 1.0);
    figures.loadBefore = loadAverage();
    figures.memoryBeforeKb = MainLoopWatch::statusField("VmRSS:");
    figures.threadsBefore = MainLoopWatch::statusField("Threads:");
    resetPeakMemory();
    NotificationObservers observers;
    const Clock::time_point start = Clock::now();
    std::unique_ptr<MainLoopWatch> recallWatch;
    observers.observe(MediaNotifications::kFileLoaderFinishedLoad, nullptr,
                      [&](const Notification&) {
                        if (figures.loadedAt < 0) figures.loadedAt = secondsSince(start);
                        if (!recallWatch) recallWatch = std::make_unique<MainLoopWatch>();
                      });
    observers.observe(QString::fromLatin1(AppNotifications::PMRestoreEnd), nullptr,
                      [&](const Notification&) {
                        if (figures.loadedAt >= 0 && figures.recalledAt < 0) {
                          figures.recalledAt = secondsSince(start);
                          figures.prerolledAtRecall = prerolledCount(*pages);
                        }
                      });
    // With ZAPH_BENCH_STALLS set, where the main thread stood in each of
    // its waits over 100 ms.
    std::unique_ptr<bench::StallSampler> sampler;
    if (std::getenv("ZAPH_BENCH_STALLS")) sampler = std::make_unique<bench::StallSampler>(100.0);
    {
      MainLoopWatch watch;
      presets->loadDidEnd(true, project);  // File ▸ Open's panel ends on the project
      const auto playing = [&] { return layersPlay(*compositor, spec.layers, allLayers); };
      figures.playingAt = MainThread::processUntil(playing, prerollWait) ? secondsSince(start) : -1;
      if (MainThread::processUntil([&] { return !presets->setComingIn(); }, prerollWait))
        figures.setInAt = secondsSince(start);
      if (recallWatch) figures.recallWaitMs = recallWatch->longestWaitMs();
      recallWatch.reset();
      if (spec.prerollEvery &&
          MainThread::processUntil([&] { return prerolledCount(*pages) == spec.clips; },
                                   prerollWait))
        figures.allPrerolledAt = secondsSince(start);
      MainThread::processUntil([] { return false; }, 3.5);  // pre-rolled movies park
      figures.peakThreads = watch.peakThreads();
      figures.longestWaitMs = watch.longestWaitMs();
      figures.longestWaitAt = watch.longestWaitAt();
    }
    if (sampler) {
      sampler->stopWatching();
      sampler->printStalls(10);
    }
    figures.peakMemoryKb = MainLoopWatch::statusField("VmHWM:");
    figures.settledMemoryKb = MainLoopWatch::statusField("VmRSS:");
    followMemoryUntilLevel(start, figures);
    figures.loadAfter = loadAverage();
    state.SetIterationTime(figures.recalledAt > 0 ? figures.recalledAt : secondsSince(start));
    observers.clear();
    if (loader->loading()) state.SkipWithError("the load did not end");
  }
  figures.settledThreads = MainLoopWatch::statusField("Threads:");
}

void printConditions(const char* what, const GeneratedSetSpec& spec, const OpenFigures& figures) {
  std::printf(
      "\n%s: %d clips %dx%d, %d frames at %d fps (H.264, GOP %d), on %d pages, %s; %d layers "
      "playing clips (%d effects each) and %d empty in the first preset; %s build, %u cores, "
      "load %.1f before and %.1f after\n",
      what, spec.clips, spec.clip.width, spec.clip.height, spec.clip.frames, spec.clip.fpsNum,
      spec.clip.gopSize, spec.pages,
      spec.prerollEvery ? "every clip pre-rolled" : "no clip pre-rolled", spec.layers,
      spec.effectsPerLayer, spec.emptyLayers, ZAPH_BUILD_TYPE, std::thread::hardware_concurrency(),
      figures.loadBefore, figures.loadAfter);
}

void printOpenFigures(const GeneratedSetSpec& spec, const OpenFigures& figures) {
  std::printf("  media in (loader finished)         %6.2f s\n", figures.loadedAt);
  std::printf("  recalled layers playing            %6.2f s\n", figures.playingAt);
  std::printf(
      "  the set as read gathered           %6.2f s   (its digest kept for New, Open and "
      "Quit)\n",
      figures.setInAt);
  std::printf(
      "  longest main-thread wait from the media in to the set gathered  %4.0f ms  (the first "
      "recall and the gathering; budget %.0f ms)\n",
      figures.recallWaitMs, kBudgetMainWaitMs);
  if (spec.prerollEvery) {
    std::printf("  clips pre-rolled at the recall     %6d of %d\n", figures.prerolledAtRecall,
                spec.clips);
    std::printf("  last pre-roll done                 %6.2f s   (-1: not within %.0f s)\n",
                figures.allPrerolledAt, prerollWaitSeconds(spec.clips));
  }
  std::printf("  peak memory                        %6.0f MB\n", figures.peakMemoryKb / 1024.0);
  std::printf(
      "  memory levelled off at             %6.0f MB  (%.0f s after the open began; -1: still "
      "moving %.0f s after the clips parked)\n",
      figures.levelledMemoryKb / 1024.0, figures.levelledAt, kLevelWaitSeconds);
  std::printf("  peak threads                       %6ld     (%ld before the open, %ld settled)\n",
              figures.peakThreads, figures.threadsBefore, figures.settledThreads);
  std::printf("  longest main-thread wait           %6.0f ms  (budget %.0f ms; from %.2f s)\n",
              figures.longestWaitMs, kBudgetMainWaitMs, figures.longestWaitAt);
}

void setCounters(benchmark::State& state, const OpenFigures& figures) {
  state.counters["first_preset_s"] = figures.recalledAt;
  state.counters["layers_playing_s"] = figures.playingAt;
  state.counters["peak_MB"] = figures.peakMemoryKb / 1024.0;
  state.counters["settled_MB"] = figures.settledMemoryKb / 1024.0;
  state.counters["load"] = figures.loadAfter;
  state.counters["peak_threads"] = double(figures.peakThreads);
  state.counters["main_wait_ms"] = figures.longestWaitMs;
  state.counters["recall_wait_ms"] = figures.recallWaitMs;
  state.counters["levelled_MB"] = figures.levelledMemoryKb / 1024.0;
  state.counters["cores"] = double(std::thread::hardware_concurrency());
}

// New, Open and Quit gather the set as a save would and compare it with
// what was last read or written, on the main thread: how long that takes
// for the set just opened (its media in, its first preset recalled), or -1
// when the unchanged set was found changed.
constexpr double kComparisonBudgetMs = 250;

double secondsToCompareWithTheFile(AppController& controller) {
  const Clock::time_point start = Clock::now();
  const bool changed = controller.presetManager()->setChangedSinceSaved();
  const double seconds = secondsSince(start);
  return changed ? -1 : seconds;
}

void printComparison(double seconds) {
  std::printf(
      "  set compared with its file         %6.0f ms  (budget %.0f ms; as New, Open and Quit "
      "ask whether it changed; -1: found changed)\n",
      seconds < 0 ? -1.0 : seconds * 1000, kComparisonBudgetMs);
}

void BM_OpenASetToItsFirstPreset(benchmark::State& state) {
  const Log::Sink sink = Log::setSink([](const QString&) {});
  GeneratedSetSpec spec;
  spec.clips = int(state.range(0));
  spec.prerollEvery = state.range(2) != 0;
  const double budget = budgetSeconds(spec.clips);
  if (state.range(1) == 1080) {
    spec.clip.width = 1920;
    spec.clip.height = 1080;
  }
  AppController controller;
  QString error;
  const QString project = GeneratedSet::write(
      controller,
      TestEnvironment::makeTempDir(
          QStringLiteral("set%1-%2-%3").arg(spec.clips).arg(state.range(1)).arg(state.range(2))),
      spec, &error);
  if (project.isEmpty()) {
    Log::setSink(sink);
    state.SkipWithError(qPrintable(error));
    return;
  }
  OpenFigures figures;
  openToTheFirstPreset(state, controller, project, spec, figures);
  const double comparedIn = secondsToCompareWithTheFile(controller);
  controller.applicationWillTerminate();
  Log::setSink(sink);

  printConditions("Opening a set", spec, figures);
  std::printf(
      "  time to the first recalled preset  %6.2f s   (budget %.0f s; includes Open's 2.0 s "
      "and the recall's 1.0 s)\n",
      figures.recalledAt, budget);
  std::printf(
      "  memory once the clips parked       %6.0f MB  (budget %.0f MB; %.0f MB before the "
      "open)\n",
      figures.settledMemoryKb / 1024.0, kBudgetMegabytes, figures.memoryBeforeKb / 1024.0);
  printOpenFigures(spec, figures);
  printComparison(comparedIn);
  std::printf("\n");
  setCounters(state, figures);
  state.counters["compared_ms"] = comparedIn * 1000;
  state.counters["compared_budget_ms"] = kComparisonBudgetMs;
  state.counters["budget_s"] = budget;
  state.counters["all_prerolled_s"] = figures.allPrerolledAt;
  state.counters["budget_MB"] = kBudgetMegabytes;
}

// The arguments: the clips in the set, their height (1080 or 720), and
// whether every clip is pre-rolled (1) or none (0).
BENCHMARK(BM_OpenASetToItsFirstPreset)
    ->ArgsProduct({{10, 100, 300, 1000}, {1080, 720}, {1, 0}})
    ->ArgNames({"clips", "height", "preroll"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The sets at the bounds: each at one bound, ordinary elsewhere. Small
// clips (320 × 180), hard links to four, none pre-rolled: what is measured
// is what the count costs, not the decoding.
enum class Bound { Files, Pages, Layers, Effects };

GeneratedSetSpec specAt(Bound bound) {
  GeneratedSetSpec spec;
  spec.clip.width = 320;
  spec.clip.height = 180;
  spec.linkCopies = true;
  spec.prerollEvery = false;
  switch (bound) {
    case Bound::Files:
      spec.clips = QKPageController::kMaxFiles;
      spec.pages = 100;
      break;
    case Bound::Pages:
      spec.clips = QKPageController::kMaxPages;
      spec.pages = QKPageController::kMaxPages;
      break;
    case Bound::Layers:
      spec.emptyLayers = LayerSetRestorePlan::kMaxLayers - spec.layers;
      break;
    case Bound::Effects:
      spec.effectsPerLayer = LayerFXChain::kMaxEffects;
      break;
  }
  return spec;
}

const char* nameOf(Bound bound) {
  switch (bound) {
    case Bound::Files:
      return "files";
    case Bound::Pages:
      return "pages";
    case Bound::Layers:
      return "layers";
    case Bound::Effects:
      return "effects per layer";
  }
  return "";
}

// The project's first preset with one layer more, or one effect more on its
// first layer.
QVariantMap presetOneBeyond(const QVariantMap& project, Bound bound) {
  QVariantMap preset = project.value(QStringLiteral("presets")).toList().value(0).toMap();
  QVariantMap layers = preset.value(PresetRecords::kCompositorSnapshotKey).toMap();
  QVariantList array = layers.value(QStringLiteral("layerSnapArray")).toList();
  if (array.isEmpty()) return {};
  QVariantMap first = array.front().toMap();
  if (bound == Bound::Layers) {
    first.insert(QStringLiteral("layerName"), QStringLiteral("One beyond"));
    array.append(first);
  } else {
    QVariantList chain = first.value(QStringLiteral("fxChainSnapshot")).toList();
    if (chain.isEmpty()) return {};
    chain.append(chain.front());
    first.insert(QStringLiteral("fxChainSnapshot"), chain);
    array.front() = first;
  }
  layers.insert(QStringLiteral("layerSnapArray"), array);
  preset.insert(PresetRecords::kCompositorSnapshotKey, layers);
  return preset;
}

// The project with one page more, or one file more on its last page, written
// beside it; empty when it cannot be.
QString projectOneBeyond(const QVariantMap& project, Bound bound, const QString& path) {
  QVariantMap setup = project.value(QStringLiteral("pageControllerSetup")).toMap();
  QVariantList pages = setup.value(QKPageController::kPagesKey).toList();
  if (pages.isEmpty()) return {};
  QVariantMap last = pages.back().toMap();
  if (bound == Bound::Pages) {
    last.insert(QKPage::kNameKey, QStringLiteral("One beyond"));
    last.remove(QKPage::kUniqueIdKey);
    pages.append(last);
  } else {
    QVariantList cells = last.value(QKPage::kContentsKey).toList();
    if (cells.isEmpty()) return {};
    cells.append(cells.front());
    last.insert(QKPage::kContentsKey, cells);
    pages.back() = last;
  }
  setup.insert(QKPageController::kPagesKey, pages);
  QVariantMap beyond = project;
  beyond.insert(QStringLiteral("pageControllerSetup"), setup);
  return PropertyList::write(beyond, path).isEmpty() ? path : QString();
}

// How long a set one beyond the bound takes to be refused while the set at
// the bound plays: File ▸ Open of the larger project, or the recall of the
// larger preset. Negative when it was not refused.
double secondsToRefuseOneBeyond(AppController& controller, const QString& project, Bound bound) {
  const PropertyList::Result read = PropertyList::read(project);
  if (!read.ok()) return -1;
  Compositor* compositor = controller.compositorObject();
  const size_t layersBefore = compositor->topLevelLayers().size();
  Alert::scriptAnswers({QStringLiteral("OK")});
  double seconds = -1;
  if (bound == Bound::Files || bound == Bound::Pages) {
    const QString beyond = projectOneBeyond(read.value.toMap(), bound,
                                            QFileInfo(project).dir().filePath("Beyond.zaph"));
    if (!beyond.isEmpty()) {
      PresetManager* presets = controller.presetManager();
      Alert::clearRecorded();
      const Clock::time_point start = Clock::now();
      presets->replaceSetWithProject(beyond, 2.0, true);
      // The file is read on a worker; its refusal is alerted once it is in.
      MainThread::processUntil([&] { return !presets->readingProject(); }, 60.0);
      const bool refused =
          !presets->readingProject() && !Alert::recorded().empty() && !presets->loadingProject();
      seconds = refused ? secondsSince(start) : -1;
    }
  } else {
    const QVariantMap preset = presetOneBeyond(read.value.toMap(), bound);
    if (!preset.isEmpty()) {
      const Clock::time_point start = Clock::now();
      controller.presetManager()->triggerPreset(preset);
      seconds = compositor->topLevelLayers().size() == layersBefore ? secondsSince(start) : -1;
    }
  }
  MainThread::processUntil([] { return false; }, 0.5);
  Alert::clearScriptedAnswers();
  return seconds;
}

void BM_OpenASetAtItsBound(benchmark::State& state) {
  const Log::Sink sink = Log::setSink([](const QString&) {});
  const Bound bound = Bound(state.range(0));
  const GeneratedSetSpec spec = specAt(bound);
  AppController controller;
  QString error;
  const Clock::time_point made = Clock::now();
  const QString project = GeneratedSet::write(
      controller, TestEnvironment::makeTempDir(QStringLiteral("bound%1").arg(state.range(0))), spec,
      &error);
  const double madeIn = secondsSince(made);
  if (project.isEmpty()) {
    Log::setSink(sink);
    state.SkipWithError(qPrintable(error));
    return;
  }
  OpenFigures figures;
  openToTheFirstPreset(state, controller, project, spec, figures);
  const double comparedIn = secondsToCompareWithTheFile(controller);
  const double refusedIn = secondsToRefuseOneBeyond(controller, project, bound);
  controller.applicationWillTerminate();
  Log::setSink(sink);

  const std::string what = std::string("Opening a set at the bound of its ") + nameOf(bound);
  printConditions(what.c_str(), spec, figures);
  std::printf(
      "  project file                       %6.1f MB  (made through the program in %.0f s)\n",
      double(QFileInfo(project).size()) / 1e6, madeIn);
  std::printf(
      "  time to the first recalled preset  %6.2f s   (includes Open's 2.0 s and the recall's "
      "1.0 s)\n",
      figures.recalledAt);
  std::printf("  memory once the media are in       %6.0f MB  (%.0f MB before the open)\n",
              figures.settledMemoryKb / 1024.0, figures.memoryBeforeKb / 1024.0);
  printOpenFigures(spec, figures);
  printComparison(comparedIn);
  std::printf("  one beyond the bound refused in    %6.3f s   (-1: not refused; %s)\n\n", refusedIn,
              bound == Bound::Files || bound == Bound::Pages ? "File > Open, the file read whole"
                                                             : "its recall");
  setCounters(state, figures);
  state.counters["refused_s"] = refusedIn;
  state.counters["compared_ms"] = comparedIn * 1000;
  state.counters["compared_budget_ms"] = kComparisonBudgetMs;
}

// The argument: the bound (0 files, 1 pages, 2 layers, 3 effects per layer).
BENCHMARK(BM_OpenASetAtItsBound)
    ->DenseRange(0, 3)
    ->ArgNames({"bound"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return bench::runInTheProgram(argc, argv); }
