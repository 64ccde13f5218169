/*
 * Checks what a layer does when a file is triggered on it or a source is chosen by name: which
 * source ends up playing, how the previous one is wound down, and what is announced, logged or
 * warned about. The fixture registers a recording fake for the source class names, so the tests
 * drive the layer's own trigger and switch code and then read counters and files from the fakes.
 * Tap chains and thumbnails are checked by wiring the fakes' tap fields by hand. The last two
 * tests hold the frame locks on a second thread, so triggers have to wait and run later from the
 * main thread's event loop.
 */
#include "LayerFixture.h"

#include "framework/media/CompositorInterface.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKImageFile.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NotificationCounter.h"
#include "app/compositor/CompositorNotifications.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

// A source of any kind that records what the layer asks of it and plays
// a file the way every source does: it becomes the file's current source.
class RecordingSource : public SolidSource {
 public:
  using SolidSource::SolidSource;
  void loadThisFile(const std::shared_ptr<QKFile>& file) override {
    // A different file already held is ejected first, which clears that file's current source and
    // counts one eject. Loading the same file again counts a load but no eject.
    if (file_ && file_ != file) eject();
    file_ = file;
    // shared_from_this() needs the source to be owned by a shared_ptr, which the fixture's factory
    // ensures with make_shared.
    if (file) file->setCurrentSource(shared_from_this());
    ++loads;
    // Has to follow the eject above, which turns the black frame on; in the other order a replaced
    // file would leave the source black.
    setBlackFrame(false);
  }
  std::shared_ptr<QKFile> currentFile() const override { return file_; }
  QString currentPath() const override { return file_ ? file_->fullPath() : QString(); }
  // Counts the call even when no file is held, so a test can see that a layer wound down an empty
  // source.
  void eject() override {
    ++ejects;
    if (file_) file_->setCurrentSource(nullptr);
    file_.reset();
    setBlackFrame(true);
  }
  void stop() override { ++stops; }
  void start() override { ++starts; }
  void refresh() override { ++refreshes; }
  QString lastImageStyleName() const override { return style; }
  void setLastImageStyleName(const QString& name) override { style = name; }
  bool refusedVideoInput() const override { return refuses; }
  // Accepts whatever name it is given, so a false answer from the layer's useTapNamed comes from
  // the layer's own check.
  bool useTapNamed(const QString& name) override {
    tapName = name;
    return true;
  }
  QString receivingTapName() const override { return tapName; }
  LayerInterface* tappedLayer() const override { return tapped; }

  QString style;
  bool refuses = false;
  QString tapName;
  // Independent of tapName: useTapNamed fills in the name only, and a test that needs a tapped
  // layer assigns it here itself.
  LayerInterface* tapped = nullptr;
  int loads = 0, stops = 0, starts = 0, refreshes = 0;

 private:
  std::shared_ptr<QKFile> file_;
};

// A file of any kind number.
class KindFile : public QKFile {
 public:
  // Writes the kind straight into the inherited field, so a test can also make a kind that no
  // source plays, such as 5 with the path "/media/f5". Two files of one kind share a path, which
  // is why the tests compare files by pointer.
  KindFile(int kind, CompositorInterface* compositor) : QKFile(QStringLiteral("f"), compositor) {
    qkFileType_ = kind;
    setFullPath(QStringLiteral("/media/f%1").arg(kind));
  }
};

// Answers the image players the image rule looks up.
class PlayerCompositor : public CompositorInterface {
 public:
  long getUniqueID() override { return ++id_; }
  void uniqueIDRecovered(long) override {}
  // Empty because this compositor only serves the files; the frame locks that the threaded tests
  // hold belong to world.compositor.
  void lockForRender() override {}
  void unlockRender() override {}
  QStringList imageSourcesNames() override { return {QKImageFile::kBuiltInPlayer, "Glow"}; }

 private:
  long id_ = 0;
};

class LayerTriggerTest : public ::testing::Test {
 protected:
  LayerTriggerTest() {
    // Runs before a test body creates its layers, so their sources come from this factory.
    for (const QString& key : Compositor::sourceClassNames())
      world.compositor->registerSourceFactory(key, [](const QString& name, Layer& layer) {
        return std::make_shared<RecordingSource>(name, &layer);
      });
  }
  // The cast holds only because the constructor registered RecordingSource for the source class
  // names. The key is a class name such as VidSourceObject::kQCSource, not a layer's source name
  // such as Layer::kQCPatch, and the source need not be the layer's current one.
  static RecordingSource& source(Layer& layer, const QString& key) {
    return static_cast<RecordingSource&>(*layer.sourceOfKind(key));
  }
  std::shared_ptr<QKFile> file(int kind) { return std::make_shared<KindFile>(kind, &files); }
  std::shared_ptr<QKFile> image(const QVariantMap& props) {
    auto file = std::make_shared<QKImageFile>(QStringLiteral("i"), &files);
    file->setMovieProps(props);
    return file;
  }
  // Reports only whether the layer's "moviePos" data source is published: a valid variant means
  // present, and its value is not a position.
  QVariant moviePos(Layer& layer) {
    auto source = world.dsc.dataSourceForKeyArray(
        {QStringLiteral("ZAPH"), layer.layerName() + QStringLiteral(" moviePos")});
    return source ? QVariant(true) : QVariant();
  }

  // Declared before world so that it is destroyed after it: files still held by the world's
  // sources were given a pointer to this object.
  PlayerCompositor files;
  LayerWorld world;
};

TEST_F(LayerTriggerTest, EachKindPlaysInItsSource) {
  const std::vector<std::pair<int, QString>> table{
      {QKFile::kMovieKind, Layer::kMovie},  {QKFile::kCompositionKind, Layer::kQCPatch},
      {QKFile::kTapKind, Layer::kVideoTap}, {QKFile::kTextKind, Layer::kQCPatch},
      {QKFile::kWebKind, Layer::kWeb},      {QKFile::kImageKind, Layer::kImage}};
  auto layer = world.compositor->createNewLayer();
  // One layer takes all the rows in turn, and no two neighbouring rows share a source, so each
  // step is also a switch away from the row before. Composition and text share one source but have
  // the tap row between them.
  for (const auto& [kind, name] : table) {
    auto f = file(kind);
    layer->unlockedTriggerFile(f);
    EXPECT_EQ(layer->currentSourceAsString(), name) << kind;
    EXPECT_EQ(layer->currentSource()->currentFile(), f) << kind;
  }
}

TEST_F(LayerTriggerTest, TheImageRuleChoosesBetweenImageAndCompositionSources) {
  const QVariantMap plain;
  const QVariantMap styled{{QKImageFile::kStyleNameKey, "Glow"}};
  const QVariantMap layerChooses{{QKImageFile::kUseStyleKey, 0}};
  struct Case {
    QVariantMap props;
    QString lastStyle;
    QString source;
  };
  // A plain image goes to the image source whatever the layer's last style was, and an image
  // naming "Glow" goes to the composition source. With the use-style key at 0 the layer's last
  // style decides: "Glow" gives the composition source, an empty or built-in style the image
  // source.
  const std::vector<Case> cases{
      {plain, QString(), Layer::kImage},
      {plain, "Glow", Layer::kImage},
      {styled, QString(), Layer::kQCPatch},
      {styled, QKImageFile::kBuiltInPlayer, Layer::kQCPatch},
      {layerChooses, QString(), Layer::kImage},
      {layerChooses, QKImageFile::kBuiltInPlayer, Layer::kImage},
      {layerChooses, "Glow", Layer::kQCPatch},
  };
  for (const Case& c : cases) {
    auto layer = world.compositor->createNewLayer();
    // Set before the trigger, because the choice depends on the last style remembered by the
    // composition source, even while that source is not the current one.
    source(*layer, VidSourceObject::kQCSource).style = c.lastStyle;
    layer->unlockedTriggerFile(image(c.props));
    EXPECT_EQ(layer->currentSourceAsString(), c.source)
        << c.props.keys().join(",").toStdString() << " " << c.lastStyle.toStdString();
    // Choosing the image source also resets the remembered style: in the second case "Glow" has
    // become the built-in player by now.
    if (c.source == Layer::kImage) {
      EXPECT_EQ(source(*layer, VidSourceObject::kQCSource).style, QKImageFile::kBuiltInPlayer);
    }
  }
}

TEST_F(LayerTriggerTest, AMovieOnACompositionLayerSwitchesAndAnnouncesBothFiles) {
  NotificationCounter triggers(QString::fromLatin1(CompositorNotifications::LayerTriggerFile));
  auto layer = world.compositor->createNewLayer();
  auto composition = file(QKFile::kCompositionKind);
  layer->unlockedTriggerFile(composition);
  RecordingSource& qc = source(*layer, VidSourceObject::kQCSource);
  EXPECT_FALSE(moviePos(*layer).isValid());

  auto movie = file(QKFile::kMovieKind);
  layer->unlockedTriggerFile(movie);
  EXPECT_EQ(qc.ejects, 1);
  EXPECT_EQ(layer->currentSourceAsString(), Layer::kMovie);
  EXPECT_TRUE(moviePos(*layer).isValid());
  // One announcement for each trigger, so back() below is the movie's and front() the
  // composition's. The first has no "oldFile" key at all, since the layer held no file then.
  ASSERT_EQ(triggers.count(), 2);
  const QVariantMap info = triggers.notes().back().userInfo;
  EXPECT_EQ(info.value("newFile").value<std::shared_ptr<QKFile>>(), movie);
  EXPECT_EQ(info.value("oldFile").value<std::shared_ptr<QKFile>>(), composition);
  EXPECT_FALSE(triggers.notes().front().userInfo.contains("oldFile"));
  // The replaced source showed a picture: the new one does not flash black
  // before its first frame.
  EXPECT_FALSE(layer->currentSource()->blackFrame());
}

TEST_F(LayerTriggerTest, ASecondMovieLoadsWithoutASwitch) {
  NotificationCounter switches(QString::fromLatin1(CompositorNotifications::LayerSourceChange));
  auto layer = world.compositor->createNewLayer();
  layer->unlockedTriggerFile(file(QKFile::kMovieKind));
  // Sampled after the first movie because that trigger may itself switch the source; only the
  // second must add nothing.
  const int afterFirst = switches.count();
  auto second = file(QKFile::kMovieKind);
  layer->unlockedTriggerFile(second);
  RecordingSource& movie = source(*layer, VidSourceObject::kMovieSource);
  EXPECT_EQ(switches.count(), afterFirst);
  EXPECT_EQ(movie.loads, 2);
  EXPECT_EQ(movie.stops, 0);
  EXPECT_EQ(movie.currentFile(), second);
  EXPECT_TRUE(moviePos(*layer).isValid());
}

TEST_F(LayerTriggerTest, AFilePlayingElsewhereIsEjectedThereFirst) {
  auto first = world.compositor->createNewLayer();
  auto second = world.compositor->createNewLayer();
  auto movie = file(QKFile::kMovieKind);
  first->unlockedTriggerFile(movie);
  second->unlockedTriggerFile(movie);
  // The first layer keeps its movie source, now empty: the file can have one current source, so
  // the second layer's trigger takes it away.
  EXPECT_EQ(first->currentSource()->currentFile(), nullptr);
  EXPECT_EQ(source(*first, VidSourceObject::kMovieSource).ejects, 1);
  EXPECT_EQ(second->currentSource()->currentFile(), movie);
}

TEST_F(LayerTriggerTest, AnUnknownKindLoadsNothingButIsStillAnnounced) {
  NotificationCounter triggers(QString::fromLatin1(CompositorNotifications::LayerTriggerFile));
  auto layer = world.compositor->createNewLayer();
  auto movie = file(QKFile::kMovieKind);
  layer->unlockedTriggerFile(movie);
  // No source plays kind 5, so the layer goes on with the movie, yet the trigger raises the count
  // from 1 to 2. The null file further down is not announced and leaves it at 2.
  layer->unlockedTriggerFile(file(5));
  EXPECT_EQ(layer->currentSourceAsString(), Layer::kMovie);
  EXPECT_EQ(layer->currentSource()->currentFile(), movie);
  EXPECT_EQ(triggers.count(), 2);
  layer->unlockedTriggerFile(nullptr);
  EXPECT_EQ(triggers.count(), 2);
}

TEST_F(LayerTriggerTest, AnUnknownSourceNameChangesNothing) {
  LogCapture log;
  NotificationCounter switches(QString::fromLatin1(CompositorNotifications::LayerSourceChange));
  auto layer = world.compositor->createNewLayer();
  auto movie = file(QKFile::kMovieKind);
  layer->unlockedTriggerFile(movie);
  const int before = switches.count();
  layer->useSourceNamed(QStringLiteral("Movies"));
  // The qualified name is needed: the new variable is already in scope in its own initializer and
  // hides the fixture's source().
  RecordingSource& source = LayerTriggerTest::source(*layer, VidSourceObject::kMovieSource);
  EXPECT_EQ(layer->currentSourceAsString(), Layer::kMovie);
  EXPECT_EQ(source.currentFile(), movie);
  EXPECT_EQ(source.stops, 0);
  EXPECT_EQ(switches.count(), before);
  EXPECT_TRUE(log.contains("Movies"));
}

TEST_F(LayerTriggerTest, SwitchingWindsDownAndStartsTheRightWay) {
  auto layer = world.compositor->createNewLayer();
  layer->useSourceNamed(Layer::kVideoTap);
  RecordingSource& tap = source(*layer, VidSourceObject::kTapSource);
  EXPECT_EQ(tap.starts, 1);
  layer->useSourceNamed(Layer::kWeb);
  EXPECT_EQ(tap.stops, 1);
  // The tap held no file, so this shows that the switch ejects the old source regardless.
  EXPECT_EQ(tap.ejects, 1);
  EXPECT_EQ(source(*layer, VidSourceObject::kWebSource).refreshes, 1);
  layer->useSourceNamed(Layer::kMovie);
  // Switching to the movie source is enough to publish moviePos; no file has been triggered here.
  EXPECT_TRUE(moviePos(*layer).isValid());
  layer->useSourceNamed(Layer::kNil);
  EXPECT_EQ(layer->currentSource(), nullptr);
  EXPECT_FALSE(moviePos(*layer).isValid());
}

TEST_F(LayerTriggerTest, TheTapLoopTestFollowsTappedLayersAndEndsOnALoop) {
  auto first = world.compositor->createNewLayer();
  auto second = world.compositor->createNewLayer();
  auto third = world.compositor->createNewLayer();
  // The first layer is left without a tap source, so the chain third, second, first has an end.
  for (Layer* layer : {second.get(), third.get()}) layer->useSourceNamed(Layer::kVideoTap);
  EXPECT_TRUE(second->useTapNamed(first->layerName()));
  EXPECT_TRUE(third->useTapNamed(second->layerName()));
  // Found two steps down: the third taps the second, which taps the first.
  EXPECT_TRUE(third->checkForSourceNamed(first->layerName()));
  EXPECT_FALSE(third->checkForSourceNamed(QStringLiteral("elsewhere")));
  // The walk compares the names that taps receive, not the layer's own name, so a layer without a
  // tap does not find itself.
  EXPECT_FALSE(first->checkForSourceNamed(first->layerName()));

  // A loop made behind the test's back (a restore): the walk still ends.
  first->useSourceNamed(Layer::kVideoTap);
  // Written into the fake directly, past the layer's useTapNamed, which closes the ring third,
  // second, first, third. "elsewhere" is nowhere on it, so the walk can end only by noticing the
  // repeat.
  source(*first, VidSourceObject::kTapSource).tapName = third->layerName();
  EXPECT_FALSE(third->checkForSourceNamed(QStringLiteral("elsewhere")));
  // Thumbnails follow the tapped layer rather than the name, so they need a loop of their own:
  // first and third tap each other, no file supplies a poster, and the result is a null image.
  source(*first, VidSourceObject::kTapSource).tapped = third.get();
  source(*third, VidSourceObject::kTapSource).tapped = first.get();
  EXPECT_TRUE(third->layerThumb().isNull());
}

TEST_F(LayerTriggerTest, UseTapNamedAnswersNoWithoutTheTapSource) {
  auto layer = world.compositor->createNewLayer();
  layer->useSourceNamed(Layer::kMovie);
  EXPECT_FALSE(layer->useTapNamed(QStringLiteral("Layer 1")));
  // The layer refused before asking the source, whose fake would have stored the name.
  EXPECT_TRUE(source(*layer, VidSourceObject::kTapSource).tapName.isEmpty());
}

TEST_F(LayerTriggerTest, TheThumbnailIsThePosterOfTheFileOrOfTheTappedLayer) {
  auto first = world.compositor->createNewLayer();
  auto second = world.compositor->createNewLayer();
  auto movie = file(QKFile::kMovieKind);
  QImage poster(80, 60, QImage::Format_ARGB32);
  poster.fill(Qt::red);
  movie->setPosterImage(poster);
  first->unlockedTriggerFile(movie);
  EXPECT_EQ(first->layerThumb().pixelColor(1, 1), QColor(Qt::red));
  second->useSourceNamed(Layer::kVideoTap);
  // The tap source is current but taps no layer yet, so there is no poster to borrow.
  EXPECT_TRUE(second->layerThumb().isNull());
  source(*second, VidSourceObject::kTapSource).tapped = first.get();
  EXPECT_EQ(second->layerThumb().pixelColor(1, 1), QColor(Qt::red));
}

TEST_F(LayerTriggerTest, ACompositionWithAVideoInputIsEjectedWithAWarning) {
  // Recorded alerts are shared by the whole process, so earlier ones have to go before counting.
  Alert::clearRecorded();
  auto layer = world.compositor->createNewLayer();
  source(*layer, VidSourceObject::kQCSource).refuses = true;
  layer->unlockedTriggerFile(file(QKFile::kCompositionKind));
  EXPECT_EQ(source(*layer, VidSourceObject::kQCSource).currentFile(), nullptr);
  // The event loop runs before the alerts are read, so a warning queued for it is counted. The
  // same call below gives the empty result its meaning.
  QCoreApplication::processEvents();
  const auto alerts = Alert::recorded();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "Hang on a second....");
  EXPECT_EQ(alerts[0].buttons, QStringList{"Okay"});

  Alert::clearRecorded();
  // With this test answering true, the same refusal must raise no alert.
  world.compositor->setModalHiddenTest([] { return true; });
  layer->unlockedTriggerFile(file(QKFile::kCompositionKind));
  QCoreApplication::processEvents();
  EXPECT_TRUE(Alert::recorded().empty());
}

TEST_F(LayerTriggerTest, TriggeringADeletedLayerOnlyLogs) {
  LogCapture log;
  auto layer = world.compositor->createNewLayer();
  // The test's shared_ptr keeps the object alive, so the trigger reaches a layer that is marked
  // deleted rather than a destroyed one.
  layer->prepareToBeDeleted();
  layer->unlockedTriggerFile(file(QKFile::kMovieKind));
  EXPECT_TRUE(log.contains("attempted to unlock trigger on deleted layer"));
  EXPECT_EQ(source(*layer, VidSourceObject::kMovieSource).loads, 0);
}

}  // namespace

// A frame under way (the render thread holds every lock of the frame,
// drawing a slow picture) and two triggers on the layer meanwhile: each
// returns at once rather than wait for the frame; once the frame lets go,
// both run in order, and the layer shows the later file.
TEST_F(LayerTriggerTest, ATriggerDuringAFrameReturnsAtOnceAndRunsInOrderAfterIt) {
  auto layer = world.compositor->createNewLayer();
  auto first = file(QKFile::kMovieKind);
  auto second = file(QKFile::kMovieKind);
  std::mutex mutex;
  std::condition_variable changed;
  bool frameHeld = false, triggersReturned = false, frameGaveUp = false;
  std::thread frame([&] {
    // Stays in scope until the thread function returns, so the frame is held through the whole
    // wait below.
    auto locks = world.compositor->tryLockForFrame(nullptr);
    std::unique_lock<std::mutex> lock(mutex);
    frameHeld = locks != nullptr;
    changed.notify_all();
    // Let go once the triggers returned, or (their wait would never end
    // while the frame is held) after a while, noting it.
    frameGaveUp =
        !changed.wait_for(lock, std::chrono::seconds(10), [&] { return triggersReturned; });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    // The triggers must not start before the frame is held, or they would run at once and prove
    // nothing about waiting.
    changed.wait(lock, [&] { return frameHeld; });
  }
  layer->unlockedTriggerFile(first);
  layer->unlockedTriggerFile(second);
  {
    // The flag is changed under the mutex so that the frame thread cannot miss it between checking
    // it and going to sleep.
    std::lock_guard<std::mutex> lock(mutex);
    triggersReturned = true;
  }
  changed.notify_all();
  // Joining releases the frame's locks and makes it sound to read frameGaveUp without the mutex.
  frame.join();
  EXPECT_FALSE(frameGaveUp) << "a trigger waited for the frame under way";
  RecordingSource& movie = source(*layer, VidSourceObject::kMovieSource);
  // The deferred triggers need the main thread's event loop, which this runs for up to 5 seconds;
  // two loads mean that both have had their turn.
  EXPECT_TRUE(MainThread::processUntil([&] { return movie.loads == 2; }, 5.0));
  EXPECT_EQ(layer->currentSource()->currentFile(), second);
  // Both movies went to the same source, so loading the second ejected the first and cleared its
  // current source.
  EXPECT_EQ(first->currentSource(), nullptr);
}

// A trigger that found a frame under way waits for its turn on the main
// thread; the layer deleted meanwhile (still held, as a worker or a frame
// may hold it) refuses it: the file never loads there.
TEST_F(LayerTriggerTest, ATriggerWaitingForAFrameIsDroppedWhenTheLayerIsDeletedMeanwhile) {
  auto layer = world.compositor->createNewLayer();
  auto movieFile = file(QKFile::kMovieKind);
  std::mutex mutex;
  std::condition_variable changed;
  bool frameHeld = false, triggerReturned = false;
  std::thread frame([&] {
    auto locks = world.compositor->tryLockForFrame(nullptr);
    std::unique_lock<std::mutex> lock(mutex);
    frameHeld = locks != nullptr;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return triggerReturned; });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return frameHeld; });
  }
  layer->unlockedTriggerFile(movieFile);
  {
    std::lock_guard<std::mutex> lock(mutex);
    triggerReturned = true;
  }
  changed.notify_all();
  frame.join();
  // The order matters: the trigger is already waiting, and this thread has not run its event loop
  // since, so the deletion comes before the trigger's turn.
  layer->prepareToBeDeleted();
  // Work waiting for the frame runs in order: once a later one has run, so
  // has the trigger's turn.
  bool laterRan = false;
  world.compositor->runBetweenFrames([&] { laterRan = true; });
  ASSERT_TRUE(MainThread::processUntil([&] { return laterRan; }, 5.0));
  EXPECT_EQ(source(*layer, VidSourceObject::kMovieSource).loads, 0);
  // Checked from the file's side as well: the dropped trigger left it without a source.
  EXPECT_EQ(movieFile->currentSource(), nullptr);
}
