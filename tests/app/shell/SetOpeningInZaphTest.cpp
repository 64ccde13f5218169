// Opening a set of clips on several pages, every clip pre-rolled, in ZAPH's
// process, as File ▸ Open does: the main loop answers throughout the load,
// the movies are opened and pre-rolled in the background of the bounded
// worker pool (a few decodes at a time, never one per clip), the first preset is recalled a
// second after the media are in and its layers play while pre-rolls may
// still run, and every clip ends up pre-rolled.
#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "app/sources/MovieSource.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "framework/media/QKQTFile.h"
#include "framework/media/QKQTMovie.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/movie/Movie.h"
#include "platform/movie/MovieClock.h"
#include "tests/support/GeneratedSet.h"
#include "tests/support/MainLoopWatch.h"
#include "tests/support/ManualDelayedCalls.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ThreadCensus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace {

// The longest a call posted to the main thread may wait while a set loads.
// Under a sanitizer that wait is the loaded machine's as much as ours (the
// main loop, idle, waits hundreds of milliseconds to run again): there the
// set opens the same way and the wait is only printed.
constexpr double kLongestWaitMs = 250.0;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kChecksLongestWait = false;
#else
constexpr bool kChecksLongestWait = true;
#endif

bool layersPlay(Compositor& compositor, int layers) {
  const auto& top = compositor.topLevelLayers();
  if (int(top.size()) != layers) return false;
  for (const auto& layer : top) {
    auto* source = dynamic_cast<MovieSource*>(layer->currentSource());
    if (!source || !source->currentFile() || !source->movie()) return false;
  }
  return true;
}

TEST(SetOpening, ASetOpensFromFileOpenWhileTheMainLoopAnswers) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
  const QString root = TestEnvironment::makeTempDir(QStringLiteral("opening"));
  UserDefaults::standard().resetForTesting();
  UserDefaults::standard().setFilePath(root + QStringLiteral("/defaults.plist"));
  Alert::clearRecorded();
  ManualDelayedCalls clock;  // outlives the preset manager, which cancels its calls on it
  AppController controller;
  PresetManager* presets = controller.presetManager();
  QKFileLoader* loader = controller.fileLoaderObject();
  QKPageController* pages = controller.pageController();
  Compositor* compositor = controller.compositorObject();

  GeneratedSetSpec spec;
  spec.clips = 30;
  spec.pages = 3;
  spec.clip.width = 640;
  spec.clip.height = 360;
  spec.clip.frames = 30;
  QString error;
  const QString project = GeneratedSet::write(controller, root, spec, &error);
  ASSERT_FALSE(project.isEmpty()) << error.toStdString();
  ASSERT_TRUE(pages->pages().front()->contents().empty()) << "File New emptied the bin";
  presets->setDelayedCalls(&clock);

  // File ▸ Open's panel ends on the project; 2.0 s later it loads.
  WorkerPool::shared().resetPeaks();
  size_t peakDecodeThreads = 0;
  double longestWaitMs = 0;
  {
    MainLoopWatch watch;
    presets->loadDidEnd(true, project);
    clock.advance(2.0);
    ASSERT_TRUE(presets->loadingProject());
    ASSERT_TRUE(MainThread::processUntil(
        [&] {
          peakDecodeThreads = std::max(peakDecodeThreads,
                                       ThreadCensus::named(QStringLiteral("movie decode")).size());
          return !loader->loading() && !presets->loadingProject();
        },
        120));
    longestWaitMs = watch.longestWaitMs();
  }
  std::printf("longest main-thread wait while %d clips load: %.0f ms; at most %zu decode threads\n",
              spec.clips, longestWaitMs, peakDecodeThreads);
  ::testing::Test::RecordProperty("longestWaitMs", int(longestWaitMs));
  if (kChecksLongestWait) EXPECT_LT(longestWaitMs, kLongestWaitMs);
  const auto files = GeneratedSet::movieFiles(*pages);
  ASSERT_EQ(int(files.size()), spec.clips);
  for (const auto& file : files) EXPECT_TRUE(file->validFile()) << file->name().toStdString();
  EXPECT_EQ(int(pages->pages().size()), spec.pages);
  EXPECT_TRUE(Alert::recorded().empty());
  // A pre-roll's decoder (its worker and the codec's threads) lives only
  // while it decodes its first picture, a few at a time; opening a clip
  // decodes nothing but its poster, on the pool. A worker parking after its
  // pre-roll may still be counted while the next one starts.
  const size_t threadsPerDecode = std::thread::hardware_concurrency() + 2;
  const WorkerPool::Limits& limits = WorkerPool::shared().limits();
  const WorkerPool::Peaks peaks = WorkerPool::shared().peaks();
  EXPECT_LE(peakDecodeThreads, limits.backgroundThreads * (threadsPerDecode + 1));
  EXPECT_LE(peaks.background, limits.backgroundThreads);
  EXPECT_GE(peaks.background, 1);
  EXPECT_LE(peaks.bytes, limits.bytesInFlight);

  // The first preset, a second after the media are in: its layers play,
  // whether or not every pre-roll is done yet.
  EXPECT_TRUE(compositor->topLevelLayers().empty());
  clock.advance(1.0);
  EXPECT_TRUE(MainThread::processUntil([&] { return layersPlay(*compositor, spec.layers); }, 20))
      << "the recalled layers play their clips";
  EXPECT_TRUE(MainThread::processUntil(
      [&] {
        for (const auto& file : files)
          if (!GeneratedSet::prerolled(*file)) return false;
        return true;
      },
      120))
      << "every clip is pre-rolled in the end";
  controller.applicationWillTerminate();
}

}  // namespace
