#include "app/mediabin/MBCompositorQueueHost.h"
#include "app/mediabin/MBFileGridView.h"
#include "app/mediabin/MBLayerController.h"
#include "platform/foundation/MainThread.h"
#include "tests/app/compositor/LayerFixture.h"
#include "tests/app/mediabin/FakeMediaBin.h"
#include "tests/support/Eventually.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <shared_mutex>
#include <thread>

namespace {

// A source of any kind that plays a file as every source does: it becomes
// the file's current source.
class PlayingSource : public SolidSource {
 public:
  using SolidSource::SolidSource;
  void loadThisFile(const std::shared_ptr<QKFile>& file) override {
    file_ = file;
    if (file) file->setCurrentSource(shared_from_this());
    ++loads;
  }
  std::shared_ptr<QKFile> currentFile() const override { return file_; }
  void eject() override {
    if (file_) file_->setCurrentSource(nullptr);
    file_.reset();
  }
  int loads = 0;

 private:
  std::shared_ptr<QKFile> file_;
};

class MovieFile : public QKFile {
 public:
  explicit MovieFile(CompositorInterface* ids) : QKFile(QStringLiteral("clip"), ids) {
    qkFileType_ = kMovieKind;
    initNonQTFile();
  }
};

// A click on a grid cell reaches a real layer of the compositor: the queue
// picks the bottom layer (on deck at start), and the layer loads the file
// on the main thread, so that its source plays it from the next frame.
TEST(TriggerRoad, AClickOnACellLoadsItsFileOnTheChosenLayer) {
  LayerWorld world;
  for (const QString& key : Compositor::sourceClassNames())
    world.compositor->registerSourceFactory(key, [](const QString& name, Layer& layer) {
      return std::make_shared<PlayingSource>(name, &layer);
    });
  auto top = world.compositor->createNewLayer();
  auto bottom = world.compositor->createNewLayer();
  MainThread::processUntil([] { return false; }, 0.05);

  FakeMediaBin bin;
  auto page = bin.pageController()->pages().front();
  auto file = std::make_shared<MovieFile>(bin.compositor());
  bin.pageController()->addObjects({file}, page, 0);

  MBCompositorQueueHost host(world.compositor.get(), bin.pageController());
  MBLayerController queue(&host, bin.uniqueID());
  queue.awakeFromNib();
  ASSERT_EQ(queue.items().size(), 2u);
  const QString chosen = queue.currentLayer();
  ASSERT_FALSE(chosen.isEmpty());
  Layer* layer = world.compositor->findLayerByName(chosen);
  ASSERT_NE(layer, nullptr);

  MBFileGridView grid(&bin, &queue);
  grid.setNumberOfColumns(4);
  grid.resize(403, 300);
  grid.show();
  const auto blocks = MBGridGeometry::layout(grid.pages(), grid.width(), grid.height(), 4, 0);
  const QPoint cell = MBGridGeometry::toWidget(
                          MBGridGeometry::cellRect(blocks[0], 0, grid.width(), 4), grid.height())
                          .center()
                          .toPoint();
  QTest::mouseClick(&grid, Qt::LeftButton, {}, cell);
  MainThread::processUntil(
      [&] { return layer->currentSource() && layer->currentSource()->currentFile() == file; }, 3.0);
  ASSERT_NE(layer->currentSource(), nullptr);
  EXPECT_EQ(layer->currentSource()->currentFile(), file);
  EXPECT_EQ(layer->currentSourceAsString(), Layer::kMovie);
  EXPECT_EQ(static_cast<PlayingSource*>(layer->currentSource())->loads, 1);
  // The file now plays there: the queue's playing-file rule sees it.
  MainThread::processUntil([] { return false; }, 0.05);
  QString playing;
  EXPECT_TRUE(host.fileIsPlaying(*file, &playing));
  EXPECT_EQ(playing, chosen);
  EXPECT_TRUE(host.layerShowsFile(chosen));
  queue.prepareToBeDeleted();
  grid.prepareToBeDeleted();
  (void)top;
  (void)bottom;
}

// Two layers of a real compositor, a page holding one movie file, and the
// layer queue over them through ZAPH's own host.
struct Road {
  Road() {
    for (const QString& key : Compositor::sourceClassNames())
      world.compositor->registerSourceFactory(key, [](const QString& name, Layer& layer) {
        return std::make_shared<PlayingSource>(name, &layer);
      });
    world.compositor->createNewLayer();
    world.compositor->createNewLayer();
    MainThread::processUntil([] { return false; }, 0.05);
    bin.pageController()->addObjects({file}, bin.pageController()->pages().front(), 0);
    queue.awakeFromNib();
    onDeck = queue.currentLayer();
    layer = world.compositor->findLayerByName(onDeck);
  }
  ~Road() { queue.prepareToBeDeleted(); }
  bool plays() const {
    return layer->currentSource() && layer->currentSource()->currentFile() == file;
  }
  void play() {
    queue.triggerThisFile(file->uniqueFileId());
    MainThread::processUntil([&] { return plays(); }, 3.0);
  }

  LayerWorld world;
  FakeMediaBin bin;
  std::shared_ptr<MovieFile> file = std::make_shared<MovieFile>(bin.compositor());
  MBCompositorQueueHost host{world.compositor.get(), bin.pageController()};
  MBLayerController queue{&host, bin.uniqueID()};
  QString onDeck;
  Layer* layer = nullptr;
};

// A MIDI, OSC or render thread reaching the queue while the main thread
// holds the pages' lock (it changes the pages) returns at once, and the
// main thread finishes the call once the lock is free.
TEST(TriggerRoad, CallsOffTheMainThreadNeverWaitForThePagesLock) {
  struct Case {
    const char* name;
    bool playFirst;
    bool pendingFirst;  // the on-deck layer waits for the file
    std::function<void(Road&)> call;
    bool playsAfter;
  };
  const Case cases[] = {
      {"a listener's trigger", false, false,
       [](Road& r) { r.queue.triggerThisFile(r.file->uniqueFileId()); }, true},
      {"a movie's end loads the layer's pending file", false, true,
       [](Road& r) { r.queue.triggerThisLayer(r.onDeck); }, true},
      {"a release ejects the file", true, false,
       [](Road& r) { r.queue.ejectThisFile(r.file->uniqueFileId()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Road road;
    ASSERT_NE(road.layer, nullptr);
    if (c.playFirst) {
      road.play();
      ASSERT_TRUE(road.plays());
    }
    for (const auto& item : road.queue.items())
      if (c.pendingFirst && item->layerName() == road.onDeck)
        item->setToBeTriggeredId(int(road.file->uniqueFileId()));
    std::shared_mutex& pages = road.bin.pageController()->pagesLock();
    pages.lock();
    std::atomic<bool> returned{false};
    std::thread input([&] {
      c.call(road);
      returned = true;
    });
    EXPECT_TRUE(waitFor([&] { return returned.load(); }, 1.0));
    pages.unlock();
    input.join();
    MainThread::processUntil([&] { return road.plays() == c.playsAfter; }, 3.0);
    EXPECT_EQ(road.plays(), c.playsAfter);
  }
}

}  // namespace
