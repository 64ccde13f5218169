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
#include "platform/foundation/WorkerPool.h"
#include "platform/movie/Movie.h"
#include "platform/movie/MovieClock.h"
#include "tests/app/shell/ProjectOpening.h"
#include "tests/support/GeneratedSet.h"
#include "tests/support/MainLoopWatch.h"
#include "tests/support/ManualDelayedCalls.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ThreadCensus.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

// A main loop that waited for a frame holding the layers would stand still
// for the whole hold; one that answers waits for nothing like it, however
// busy the machine. How long it waits while a set opens is the benchmark's
// figure (bench_projectopen, against its budget), printed here only.
constexpr double kFrameHoldMs = 1500.0;
constexpr double kWaitingForTheHoldMs = kFrameHoldMs * 2 / 3;

bool layersPlay(Compositor& compositor, int layers) {
  const auto& top = compositor.topLevelLayers();
  if (int(top.size()) != layers) return false;
  for (const auto& layer : top) {
    auto* source = dynamic_cast<MovieSource*>(layer->currentSource());
    if (!source || !source->currentFile() || !source->movie()) return false;
  }
  return true;
}

// What each layer shows, for a failure's message.
std::string describeLayers(Compositor& compositor) {
  std::string text;
  for (const auto& layer : compositor.topLevelLayers()) {
    VidSourceObject* source = layer->currentSource();
    const auto* movieSource = dynamic_cast<MovieSource*>(source);
    const auto file = source ? source->currentFile() : nullptr;
    text += "[source " + (source ? source->name().toStdString() : std::string("none")) +
            ", file " + (file ? file->name().toStdString() : std::string("none")) + ", movie " +
            (movieSource && movieSource->movie() ? "yes" : "no") + ", loading " +
            (source && source->loading() ? "yes" : "no") + "] ";
  }
  return std::to_string(compositor.topLevelLayers().size()) + " layers " + text;
}

// ZAPH with fresh defaults; the preset manager's delays run on a manual
// clock once the set is written (until then on the main loop's timers).
class SetOpening : public ProjectOpening {
 protected:
  void SetUp() override {
    ProjectOpening::SetUp();
    if (IsSkipped()) return;
    presets->setDelayedCalls(nullptr);
    loader = controller->fileLoaderObject();
    pages = controller->pageController();
    compositor = controller->compositorObject();
  }
  // The set's project, written through the program, which File New then
  // empties.
  QString writeSet(const GeneratedSetSpec& spec) {
    QString error;
    const QString project = GeneratedSet::write(*controller, root, spec, &error);
    EXPECT_FALSE(project.isEmpty()) << error.toStdString();
    EXPECT_TRUE(pages->pages().front()->contents().empty()) << "File New emptied the bin";
    presets->setDelayedCalls(&clock);
    return project;
  }
  // A small set (4 clips of 2 movies on one page) opened, its first preset
  // recalled and its layers playing.
  void openASmallSetThatPlays() {
    GeneratedSetSpec spec;
    spec.clips = 4;
    spec.pages = 1;
    spec.distinctClips = 2;
    spec.clip.width = 320;
    spec.clip.height = 180;
    spec.clip.frames = 30;
    const QString project = writeSet(spec);
    ASSERT_FALSE(project.isEmpty());
    ASSERT_TRUE(open(project, 60));
    clock.advance(1.0);
    ASSERT_TRUE(MainThread::processUntil([&] { return layersPlay(*compositor, spec.layers); }, 20));
    smallSetClips = spec.clips;
  }

  QKFileLoader* loader = nullptr;
  QKPageController* pages = nullptr;
  Compositor* compositor = nullptr;
  int smallSetClips = 0;
};

TEST_F(SetOpening, ASetOpensFromFileOpenWhileTheMainLoopAnswers) {
  GeneratedSetSpec spec;
  spec.clips = 30;
  spec.pages = 3;
  spec.clip.width = 640;
  spec.clip.height = 360;
  spec.clip.frames = 30;
  const QString project = writeSet(spec);
  ASSERT_FALSE(project.isEmpty());

  // File ▸ Open's panel ends on the project; 2.0 s later it loads.
  WorkerPool::shared().resetPeaks();
  size_t peakDecodeThreads = 0;
  double longestWaitMs = 0, wallWaitMs = 0;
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
    wallWaitMs = watch.longestWallWaitMs();
  }
  std::printf(
      "longest main-thread wait while %d clips load: %.0f ms (%.0f ms by the clock); at most %zu "
      "decode threads\n",
      spec.clips, longestWaitMs, wallWaitMs, peakDecodeThreads);
  ::testing::Test::RecordProperty("longestWaitMs", int(longestWaitMs));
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
  // whether or not every pre-roll is done yet. The interface answers through
  // the recall and the first frames that draw its layers.
  EXPECT_TRUE(compositor->topLevelLayers().empty());
  {
    MainLoopWatch watch;
    clock.advance(1.0);
    EXPECT_TRUE(MainThread::processUntil([&] { return layersPlay(*compositor, spec.layers); }, 20))
        << "the recalled layers play their clips: " << describeLayers(*compositor);
    MainThread::processUntil([] { return false; }, 1.5);
    std::printf(
        "longest main-thread wait through the first preset: %.0f ms (%.0f ms by the clock)\n",
        watch.longestWaitMs(), watch.longestWallWaitMs());
  }
  EXPECT_TRUE(MainThread::processUntil(
      [&] {
        for (const auto& file : files)
          if (!GeneratedSet::prerolled(*file)) return false;
        return true;
      },
      120))
      << "every clip is pre-rolled in the end";
}

// ZAPH quits with a set open: once the controller has gone and the workers
// have let go of what it handed them, no movie of the set lives on with its
// frames and its decode thread, although their texture contexts were handed
// over for release after a frame that never comes.
TEST_F(SetOpening, NoMovieOfTheSetOutlivesTheController) {
  ASSERT_NO_FATAL_FAILURE(openASmallSetThatPlays());
  std::vector<std::weak_ptr<Movie>> movies;
  {
    const auto files = GeneratedSet::movieFiles(*pages);
    ASSERT_TRUE(MainThread::processUntil(
        [&] {
          for (const auto& file : files)
            if (!GeneratedSet::prerolled(*file)) return false;
          return true;
        },
        60));
    for (const auto& file : files)
      if (const auto movie = file->movieFile()) movies.push_back(movie->sharedMovie());
    ASSERT_EQ(int(movies.size()), smallSetClips);
  }

  // As ZAPH's quit does: the controller's last word, then it goes, and no
  // main loop runs after. The ejects hand each movie's last reference to
  // the worker pool, which lets go of it there; the process's end shuts the
  // pool down and so waits for them.
  controller->applicationWillTerminate();
  controller.reset();
  WorkerPool::shared().shutdown(false);
  for (size_t i = 0; i < movies.size(); ++i)
    EXPECT_TRUE(movies[i].expired()) << "movie " << i << " outlives the controller";
}

// A frame may hold the compositor's and the layers' locks for long: on a
// software GL the first draw of a kind compiles its shaders for most of a
// second. The interface does not wait for it: its idle pass and the windows
// it paints meanwhile answer.
TEST_F(SetOpening, TheInterfaceAnswersWhileAFrameHoldsTheLayers) {
  ASSERT_NO_FATAL_FAILURE(openASmallSetThatPlays());
  MainThread::processUntil([] { return false; }, 1.0);  // the layers' first frames are drawn

  // The frame holds its locks for 1.5 s, whatever the main thread does.
  std::atomic<bool> held{false};
  std::atomic<bool> done{false};
  std::thread longFrame([&] {
    std::unique_ptr<Compositor::FrameLock> lock;
    while (!(lock = compositor->tryLockForFrame(nullptr)))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(int(kFrameHoldMs)));
    lock.reset();
    done = true;
  });
  ASSERT_TRUE(MainThread::processUntil([&] { return held.load(); }, 10));
  double longestWaitMs = 0, wallWaitMs = 0;
  {
    MainLoopWatch watch;
    // The windows repaint meanwhile, as they would under a moving mouse.
    while (!done) {
      for (QWidget* widget : QApplication::allWidgets())
        if (widget->isVisible()) widget->update();
      MainThread::processUntil([] { return false; }, 0.05);
    }
    longestWaitMs = watch.longestWaitMs();
    wallWaitMs = watch.longestWallWaitMs();
  }
  longFrame.join();
  std::printf(
      "longest main-thread wait while a frame held the layers 1.5 s: %.0f ms (%.0f ms by the "
      "clock)\n",
      longestWaitMs, wallWaitMs);
  EXPECT_LT(longestWaitMs, kWaitingForTheHoldMs);
}

}  // namespace
