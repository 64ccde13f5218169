// Opening a set on stage: a project of 10, 100, 300 or 1,000 clips (the
// first argument; 1920 × 1080, or 1280 × 720 with the second argument 720;
// two seconds, H.264 long GOP, generated, copies of four) on 5
// pages of the media bin, every clip pre-rolled as it loads, two layers
// playing clips in its one "Everything" preset, recalled once the media are
// in. The real program opens it as File ▸ Open does (the panel's end, then
// its 2.0 s and the recall's 1.0 s delays, which the figure includes).
// Printed beside the budgets (10 s for 100 clips or fewer, 15 s above; 1
// GB): the time to the first recalled
// preset, to the recalled layers playing their clips and to the last
// pre-roll; the process's peak memory and threads during the open (the
// peak resident size is reset when the open starts) and its memory once
// the pre-rolled clips have parked; the longest the main thread left a
// posted call waiting; and the machine's load. Run alone, one size a
// process, under Xvfb:
//
//   bash scripts/with-xvfb.sh env QT_QPA_PLATFORM=xcb build/bin/bench_projectopen \
//     --benchmark_filter='clips:100/height:1080'
#include "bench/ProgramBenchMain.h"
#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "app/sources/MovieSource.h"
#include "framework/media/MediaNotifications.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "framework/media/QKQTFile.h"
#include "framework/media/QKQTMovie.h"
#include "framework/render/TheApplication.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationObservers.h"
#include "platform/movie/Movie.h"
#include "platform/movie/MovieClock.h"
#include "platform/web/WebEngineSetup.h"
#include "tests/support/GeneratedSet.h"
#include "tests/support/MainLoopWatch.h"
#include "tests/support/TestEnvironment.h"
#include "platform/foundation/AppNotifications.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr double kBudgetMegabytes = 1024.0;
// The longest a call posted to the main thread may wait while a set opens
// and its first preset is recalled.
constexpr double kBudgetMainWaitMs = 250.0;

// What a set's clips that are not shown may cost: a hundred open within
// 10 s, a thousand within 15 s.
double budgetSeconds(int clips) { return clips <= 100 ? 10.0 : 15.0; }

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

bool layersPlay(Compositor& compositor, int layers) {
  const auto& top = compositor.topLevelLayers();
  if (int(top.size()) < layers) return false;
  for (const auto& layer : top) {
    auto* source = dynamic_cast<MovieSource*>(layer->currentSource());
    if (!source || !source->currentFile() || !source->movie()) return false;
  }
  return true;
}

void BM_OpenASetToItsFirstPreset(benchmark::State& state) {
  const Log::Sink sink = Log::setSink([](const QString&) {});
  GeneratedSetSpec spec;
  spec.clips = int(state.range(0));
  const double budget = budgetSeconds(spec.clips);
  const double prerollWait = prerollWaitSeconds(spec.clips);
  if (state.range(1) == 1080) {
    spec.clip.width = 1920;
    spec.clip.height = 1080;
  }
  AppController controller;
  QString error;
  const QString project = GeneratedSet::write(
      controller,
      TestEnvironment::makeTempDir(QStringLiteral("set%1-%2").arg(spec.clips).arg(state.range(1))),
      spec, &error);
  if (project.isEmpty()) {
    Log::setSink(sink);
    state.SkipWithError(qPrintable(error));
    return;
  }
  PresetManager* presets = controller.presetManager();
  QKFileLoader* loader = controller.fileLoaderObject();
  QKPageController* pages = controller.pageController();
  Compositor* compositor = controller.compositorObject();

  double loadedAt = -1, recalledAt = -1, playingAt = -1, allPrerolledAt = -1;
  int prerolledAtRecall = 0;
  long memoryBeforeKb = 0, peakMemoryKb = 0, threadsBefore = 0, peakThreads = 0;
  double longestWaitMs = 0;
  double longestWaitAt = 0;
  double loadBefore = 0, loadAfter = 0;
  for (auto _ : state) {
    MainThread::processUntil([] { return false; }, 1.0);
    loadBefore = loadAverage();
    memoryBeforeKb = MainLoopWatch::statusField("VmRSS:");
    threadsBefore = MainLoopWatch::statusField("Threads:");
    resetPeakMemory();
    NotificationObservers observers;
    const Clock::time_point start = Clock::now();
    observers.observe(MediaNotifications::kFileLoaderFinishedLoad, nullptr,
                      [&](const Notification&) {
                        if (loadedAt < 0) loadedAt = secondsSince(start);
                      });
    observers.observe(QString::fromLatin1(AppNotifications::PMRestoreEnd), nullptr,
                      [&](const Notification&) {
                        if (loadedAt >= 0 && recalledAt < 0) {
                          recalledAt = secondsSince(start);
                          prerolledAtRecall = prerolledCount(*pages);
                        }
                      });
    {
      MainLoopWatch watch;
      presets->loadDidEnd(true, project);  // File ▸ Open's panel ends on the project
      MainThread::processUntil([&] { return layersPlay(*compositor, spec.layers); }, prerollWait);
      playingAt = layersPlay(*compositor, spec.layers) ? secondsSince(start) : -1;
      if (MainThread::processUntil([&] { return prerolledCount(*pages) == spec.clips; },
                                   prerollWait))
        allPrerolledAt = secondsSince(start);
      MainThread::processUntil([] { return false; }, 3.5);  // pre-rolled movies park
      peakThreads = watch.peakThreads();
      longestWaitMs = watch.longestWaitMs();
      longestWaitAt = watch.longestWaitAt();
    }
    peakMemoryKb = MainLoopWatch::statusField("VmHWM:");
    loadAfter = loadAverage();
    state.SetIterationTime(recalledAt > 0 ? recalledAt : secondsSince(start));
    observers.clear();
    if (loader->loading()) state.SkipWithError("the load did not end");
  }
  const long settledThreads = MainLoopWatch::statusField("Threads:");
  const long settledMemoryKb = MainLoopWatch::statusField("VmRSS:");
  controller.applicationWillTerminate();
  Log::setSink(sink);

  std::printf(
      "\nOpening a set: %d clips %dx%d, %d frames at %d fps (H.264, GOP %d), on %d pages, every "
      "clip pre-rolled, %d layers in the first preset; %u cores, load %.1f before and %.1f "
      "after\n",
      spec.clips, spec.clip.width, spec.clip.height, spec.clip.frames, spec.clip.fpsNum,
      spec.clip.gopSize, spec.pages, spec.layers, std::thread::hardware_concurrency(), loadBefore,
      loadAfter);
  std::printf(
      "  time to the first recalled preset  %6.2f s   (budget %.0f s; includes Open's 2.0 s "
      "and the recall's 1.0 s)\n",
      recalledAt, budget);
  std::printf("  media in (loader finished)         %6.2f s\n", loadedAt);
  std::printf("  recalled layers playing            %6.2f s\n", playingAt);
  std::printf("  clips pre-rolled at the recall     %6d of %d\n", prerolledAtRecall, spec.clips);
  std::printf("  last pre-roll done                 %6.2f s   (-1: not within %.0f s)\n",
              allPrerolledAt, prerollWait);
  std::printf(
      "  memory once the clips parked       %6.0f MB  (budget %.0f MB; %.0f MB before the "
      "open)\n",
      settledMemoryKb / 1024.0, kBudgetMegabytes, memoryBeforeKb / 1024.0);
  std::printf("  peak memory                        %6.0f MB\n", peakMemoryKb / 1024.0);
  std::printf("  peak threads                       %6ld     (%ld before the open, %ld settled)\n",
              peakThreads, threadsBefore, settledThreads);
  std::printf("  longest main-thread wait           %6.0f ms  (budget %.0f ms; from %.2f s)\n\n",
              longestWaitMs, kBudgetMainWaitMs, longestWaitAt);
  state.counters["first_preset_s"] = recalledAt;
  state.counters["budget_s"] = budget;
  state.counters["layers_playing_s"] = playingAt;
  state.counters["all_prerolled_s"] = allPrerolledAt;
  state.counters["peak_MB"] = peakMemoryKb / 1024.0;
  state.counters["settled_MB"] = settledMemoryKb / 1024.0;
  state.counters["budget_MB"] = kBudgetMegabytes;
  state.counters["load"] = loadAfter;
  state.counters["peak_threads"] = double(peakThreads);
  state.counters["main_wait_ms"] = longestWaitMs;
}

// The arguments: the clips in the set, and their height (1080 or 720).
BENCHMARK(BM_OpenASetToItsFirstPreset)
    ->ArgsProduct({{10, 100, 300, 1000}, {1080, 720}})
    ->ArgNames({"clips", "height"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return bench::runInTheProgram(argc, argv); }
