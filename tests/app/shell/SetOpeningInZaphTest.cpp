// Opening a set of clips on several pages, every clip pre-rolled, in ZAPH's
// process, as File ▸ Open does: the main loop answers throughout the load,
// the movies are opened and pre-rolled in the background of the bounded
// worker pool (a few decodes at a time, never one per clip), the first preset is recalled a
// second after the media are in and its layers play while pre-rolls may
// still run, and every clip ends up pre-rolled.
#include "app/compositor/CompositorWindow.h"
#include "app/compositor/Compositor.h"
#include "app/compositor/LayerListController.h"
#include "app/compositor/RestoreGate.h"
#include "app/compositor/Layer.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "app/sources/MovieSource.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "framework/media/QKQTFile.h"
#include "framework/media/QKQTMovie.h"
#include "framework/controls/QKButton.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/movie/Movie.h"
#include "platform/movie/MovieClock.h"
#include "tests/app/shell/ProjectOpening.h"
#include "tests/support/GeneratedSet.h"
#include "tests/support/HeldWorkers.h"
#include "tests/support/MainLoopWatch.h"
#include "tests/support/ManualDelayedCalls.h"
#include "tests/support/TestClip.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ThreadCensus.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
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
    text += "[source " + (source ? source->name().toStdString() : std::string("none")) + ", file " +
            (file ? file->name().toStdString() : std::string("none")) + ", movie " +
            (movieSource && movieSource->movie() ? "yes" : "no") + ", loading " +
            (source && source->loading() ? "yes" : "no") + "] ";
  }
  return std::to_string(compositor.topLevelLayers().size()) + " layers " + text;
}

// The clip a layer shows, null for none.
std::shared_ptr<QKFile> clipOf(const Layer& layer) {
  VidSourceObject* source = layer.currentSource();
  return source ? source->currentFile() : nullptr;
}

bool playsClip(const Layer& layer, const std::shared_ptr<QKFile>& clip) {
  auto* source = dynamic_cast<MovieSource*>(layer.currentSource());
  return source && source->currentFile() == clip && source->movie();
}

QStringList layerNames(Compositor& compositor) {
  QStringList names;
  for (const auto& layer : compositor.topLevelLayers()) names << layer->layerName();
  return names;
}

void clickCentre(QWidget* widget) {
  QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// A frame that holds what a frame holds (the restore gate, then the
// compositor's and the layers' locks) for `kFrameHoldMs`, as a first draw
// compiling its shaders does, on a thread of its own.
class LongFrame {
 public:
  explicit LongFrame(Compositor& compositor)
      : thread_([this, &compositor] {
          RestoreGate& gate = compositor.restoreGate();
          for (;;) {
            if (gate.tryBeginFrame()) {
              if (auto lock = compositor.tryLockForFrame(nullptr)) {
                held_ = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(int(kFrameHoldMs)));
                lock.reset();
                gate.endFrame();
                break;
              }
              gate.endFrame();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          done_ = true;
        }) {}
  ~LongFrame() { thread_.join(); }
  LongFrame(const LongFrame&) = delete;
  LongFrame& operator=(const LongFrame&) = delete;
  bool held() const { return held_.load(); }
  bool done() const { return done_.load(); }

 private:
  std::atomic<bool> held_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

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

  // Runs `asked` (a performer's clicks) while a frame holds the layers for
  // 1.5 s, the windows repainting meanwhile; answers the main loop's longest
  // wait meanwhile.
  double longestWaitAskingDuringALongFrame(const std::function<void()>& asked) {
    LongFrame frame(*compositor);
    EXPECT_TRUE(MainThread::processUntil([&] { return frame.held(); }, 10));
    MainLoopWatch watch;
    asked();
    while (!frame.done()) {
      for (QWidget* widget : QApplication::allWidgets())
        if (widget->isVisible()) widget->update();
      MainThread::processUntil([] { return false; }, 0.05);
    }
    return watch.longestWaitMs();
  }
  CompositorWindow* shownLayerManager() {
    CompositorWindow* manager = controller->compositorWindow();
    manager->window()->show();
    return manager;
  }
  QKButton* shownPresetTrigger() {
    presets->showWindow();
    return presets->paletteButton(QStringLiteral("triggerButton"));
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
    ASSERT_TRUE(MainThread::processUntil([&] { return !presets->readingProject(); }, 30));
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

// ZAPH quits between a set's load and the recall of its first preset, due
// 1.0 s later: the recall goes with the preset manager, and nothing is left
// waiting to run on it once it has gone.
TEST_F(SetOpening, ARecallWaitingAsZaphQuitsGoesWithIt) {
  const QString set = writeSet(smallClipSet(2, 1));
  ASSERT_FALSE(set.isEmpty());
  ASSERT_TRUE(open(set));
  ASSERT_GT(clock.pendingCount(), 0) << "no recall waits";
  controller->applicationWillTerminate();
  controller.reset();
  EXPECT_EQ(clock.pendingCount(), 0);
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

// A recall from the Preset Manager, and a trigger just after it, while a
// frame holds the layers: the main loop answers throughout, the recall waits
// for the frame's end rather than the main thread, and the two run in the
// order asked: the recalled layer set, the trigger's clip on its layer.
TEST_F(SetOpening, ARecallAndATriggerDuringALongFrameRunAfterItInTheirOrder) {
  ASSERT_NO_FATAL_FAILURE(openASmallSetThatPlays());
  const auto files = GeneratedSet::movieFiles(*pages);
  ASSERT_EQ(files.size(), 4u);
  const auto recalled = compositor->topLevelLayers();
  ASSERT_EQ(recalled.size(), 2u);
  const QStringList recalledNames = layerNames(*compositor);
  const std::shared_ptr<QKFile> recalledSecondClip = clipOf(*recalled[1]);
  std::vector<std::shared_ptr<QKFile>> others;
  for (const auto& file : files)
    if (file != clipOf(*recalled[0]) && file != recalledSecondClip) others.push_back(file);
  ASSERT_GE(others.size(), 2u);

  // The set leaves its preset: a third layer, another clip on the first.
  clickCentre(shownLayerManager()->newLayerButton());
  ASSERT_TRUE(
      MainThread::processUntil([&] { return compositor->topLevelLayers().size() == 3; }, 5));
  recalled[0]->unlockedTriggerFile(others[0]);
  ASSERT_TRUE(MainThread::processUntil([&] { return playsClip(*recalled[0], others[0]); }, 20));
  QKButton* trigger = shownPresetTrigger();
  presets->selectRow(0);

  bool recallPutOff = false;
  const double longestWaitMs = longestWaitAskingDuringALongFrame([&] {
    clickCentre(trigger);
    MainThread::processUntil([] { return false; }, 0.2);  // the button's action reaches the recall
    recalled[0]->unlockedTriggerFile(others[1]);
    MainThread::processUntil([] { return false; }, 0.2);
    recallPutOff = compositor->topLevelLayers().size() == 3;
  });
  std::printf("longest main-thread wait through a recall and a trigger during a frame: %.0f ms\n",
              longestWaitMs);
  EXPECT_LT(longestWaitMs, kWaitingForTheHoldMs);
  EXPECT_TRUE(recallPutOff) << "the recall ran while the frame held the layers";
  EXPECT_TRUE(MainThread::processUntil(
      [&] {
        const auto top = compositor->topLevelLayers();
        return top.size() == 2 && playsClip(*top[0], others[1]) &&
               playsClip(*top[1], recalledSecondClip);
      },
      20))
      << describeLayers(*compositor);
  EXPECT_EQ(layerNames(*compositor), recalledNames);
  EXPECT_FALSE(presets->busy());
}

// The Layer Manager's New Layer, then its Delete and a recall, each while a
// frame holds the layers: the main loop answers, the layer is added once the
// frame ends, and the delete runs before the recall, which brings the
// deleted layer back with its clip.
TEST_F(SetOpening, TheLayerManagerAddsAndDeletesDuringALongFrameInTheOrderAsked) {
  ASSERT_NO_FATAL_FAILURE(openASmallSetThatPlays());
  CompositorWindow* manager = shownLayerManager();
  const QStringList recalledNames = layerNames(*compositor);
  ASSERT_EQ(recalledNames.size(), 2);
  const std::shared_ptr<QKFile> secondClip = clipOf(*compositor->topLevelLayers()[1]);

  bool addPutOff = false;
  double longestWaitMs = longestWaitAskingDuringALongFrame([&] {
    clickCentre(manager->newLayerButton());
    addPutOff = compositor->topLevelLayers().size() == 2;
  });
  EXPECT_LT(longestWaitMs, kWaitingForTheHoldMs) << "adding";
  EXPECT_TRUE(addPutOff) << "the layer was added while the frame held the layers";
  EXPECT_TRUE(
      MainThread::processUntil([&] { return compositor->topLevelLayers().size() == 3; }, 5));
  ASSERT_EQ(compositor->topLevelLayers().size(), 3u);

  std::weak_ptr<Layer> deleted = compositor->topLevelLayers()[2];  // the preset's second
  ASSERT_EQ(deleted.lock()->layerName(), recalledNames[1]);
  QKButton* trigger = shownPresetTrigger();
  presets->selectRow(0);
  bool deletePutOff = false;
  longestWaitMs = longestWaitAskingDuringALongFrame([&] {
    manager->layerList()->selectLayers({deleted.lock().get()});
    clickCentre(manager->deleteButton());
    clickCentre(trigger);
    MainThread::processUntil([] { return false; }, 0.2);
    deletePutOff = compositor->topLevelLayers().size() == 3;
  });
  EXPECT_LT(longestWaitMs, kWaitingForTheHoldMs) << "deleting and recalling";
  EXPECT_TRUE(deletePutOff) << "the delete ran while the frame held the layers";
  EXPECT_TRUE(MainThread::processUntil(
      [&] {
        const auto top = compositor->topLevelLayers();
        return top.size() == 2 && playsClip(*top[1], secondClip);
      },
      20))
      << describeLayers(*compositor);
  EXPECT_EQ(layerNames(*compositor), recalledNames);
  EXPECT_TRUE(MainThread::processUntil([&] { return deleted.expired(); }, 5))
      << "the deleted layer lives on";
}

}  // namespace

// A movie imported into ZAPH (what the open panel and a drop hand the
// loader) is opened on a worker: while every worker is held nothing of it
// reaches the bin, and it lands whole once they go on.
TEST_F(SetOpening, AMovieImportedIntoZaphIsOpenedOnAWorker) {
  QString error;
  const QString movie = TestClip::create(TestClipSpec{}, QStringLiteral("imported.mov"), &error);
  ASSERT_TRUE(error.isEmpty()) << error.toStdString();
  HeldWorkers workers;
  loader->addTheseFilesToQueue({movie}, nullptr, 0, false);
  MainThread::processUntil([] { return false; }, 0.3);
  for (const auto& page : pages->pages())
    EXPECT_TRUE(page->contents().empty()) << "opened on the main thread";
  workers.release();
  ASSERT_TRUE(MainThread::processUntil([&] { return !loader->loading(); }, 30));
  ASSERT_FALSE(pages->pages().empty());
  const auto& cells = pages->pages().front()->contents();
  ASSERT_EQ(cells.size(), 1u);
  ASSERT_TRUE(cells[0]);
  EXPECT_EQ(cells[0]->name(), QStringLiteral("imported.mov"));
  EXPECT_TRUE(cells[0]->validFile());
}
