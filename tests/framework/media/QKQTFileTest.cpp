// The movie file: its properties at open, tempo sync, chapters, the
// snapshot and its restore, and the recording placeholder. Tiny clips are
// made at test time.
#include "framework/media/MediaNotifications.h"
#include "framework/media/MovieProps.h"
#include "framework/media/QKFileKindTable.h"
#include "framework/media/QKQTFile.h"
#include "framework/media/QKQTMovie.h"
#include "framework/toolkit/QKStatChecker.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/movie/MovieClock.h"
#include "tests/framework/media/MediaTestSupport.h"
#include "tests/support/TestClip.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {
namespace P = MovieProps;

// Drives QKQTFile from opening to saving, using small clips written to temporary folders. There
// are two ways in: open() makes the QKQTMovie first and hands it to the file ready, while
// restore() starts from a snapshot and runs the main loop until a worker has opened the movie. The
// tests then read the movie properties, the warp markers and the underlying Movie, and often save
// a snapshot and load it again. User defaults and QKStatChecker are shared by the whole process,
// so they are reset around each test.
class QKQTFileTest : public ::testing::Test {
 protected:
  // The reset comes before the test as well as after it, so that a value left behind by another
  // suite cannot change the properties a newly opened file starts with.
  void SetUp() override {
    UserDefaults::standard().resetForTesting();
    QKStatChecker::reset();
  }
  void TearDown() override {
    UserDefaults::standard().resetForTesting();
    QKStatChecker::reset();
  }

  // A clip written into `folder` (a fresh one when empty).
  static QString clip(const TestClipSpec& spec, const QString& name = QStringLiteral("clip.mov"),
                      QString folder = {}) {
    // A fresh folder per call lets two clips share the default name without overwriting each
    // other. Tests that need a known location pass their own folder, and mkpath creates its
    // missing parents.
    if (folder.isEmpty()) folder = TestEnvironment::makeTempDir(QStringLiteral("clip"));
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    // The writer returns an error text that is empty on success. A failure is only recorded here,
    // and the path is still returned, so the caller goes on and may fail again when it opens the
    // clip.
    const QString error = TestClip::write(path, spec);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return path;
  }

  // Opens the movie on the calling thread and passes it in, so the file can be valid as soon as
  // this returns. That is the opposite of restore(), where validity has to be waited for.
  std::shared_ptr<QKQTFile> open(const QString& path) {
    QString error;
    auto movie = QKQTMovie::movieWithFile(path, &error);
    EXPECT_TRUE(movie) << error.toStdString();
    return QKQTFile::createQTWithPath(path, QFileInfo(path).fileName(), movie, &compositor);
  }

  // Goes through the kind table, so the snapshot's own type entry chooses the class, and the cast
  // checks that a movie file came out. The result of loadFromSnapshot is not checked, because
  // tests of missing movies use this helper too; they look at validFile() afterwards.
  std::shared_ptr<QKQTFile> restore(const QVariantMap& snapshot) {
    auto file = std::dynamic_pointer_cast<QKQTFile>(
        QKFileKindTable::createForSnapshot(snapshot, &compositor));
    // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded
    // and the null pointer is handed back by hand.
    EXPECT_TRUE(file);
    if (!file) return file;
    file->loadFromSnapshot(snapshot, &compositor);
    // A worker opens the movie; the file is restored once it is in.
    EXPECT_TRUE(MainThread::processUntil([&] { return !file->restoreUnderWay(); }, 10.0));
    return file;
  }

  // A new one for each test. Tests set its beats or savePath before they open or restore a file,
  // because the file works out its properties and paths from them.
  FakeCompositor compositor;
};

// Checks the whole set of starting properties with untouched user defaults, then the state in
// which the movie is left: locked, and limited to its selection.
TEST_F(QKQTFileTest, AnOpenedMovieDerivesItsProperties) {
  TestClipSpec spec;
  spec.frames = 30;  // 1 s at 30 fps
  const QString path = clip(spec);
  std::shared_ptr<QKQTFile> file;
  {
    // The poster is decoded on a worker: with every worker held, none yet.
    HeldWorkers workers;
    file = open(path);
    ASSERT_TRUE(file->validFile());
    // The condition is never true, so the main loop runs for the full 0.1 s. That gives a poster
    // wrongly decoded on the main thread time to show up before the check.
    MainThread::processUntil([] { return false; }, 0.1);
    EXPECT_TRUE(file->posterImage().isNull()) << "decoded on the main thread";
  }
  const QVariantMap props = file->movieProps();
  const QKTime duration = P::time(props.value(P::kDuration));
  EXPECT_DOUBLE_EQ(duration.seconds(), 1.0);
  EXPECT_EQ(P::time(props.value(P::kOriginalDuration)), duration);
  const QKTimeRange active = P::range(props.value(P::kActive));
  EXPECT_EQ(active.start.value, 0);
  EXPECT_EQ(active.duration, duration) << "an empty selection becomes the whole movie";
  EXPECT_EQ(P::range(props.value(P::kOriginalActive)), active);
  EXPECT_EQ(props.value(P::kResolution).toSizeF(), QSizeF(32, 24));
  EXPECT_EQ(props.value(P::kOriginalFrameCount).toLongLong(), 30);
  EXPECT_FLOAT_EQ(props.value(P::kOriginalFrameRate).toFloat(), 30.0f);
  EXPECT_EQ(props.value(P::kLoopMode).toInt(), 1);
  EXPECT_TRUE(props.value(P::kAllowLiveUpdating).toBool());
  EXPECT_EQ(props.value(P::kSpeed).toDouble(), 0.0);
  EXPECT_EQ(props.value(P::kRamloadDurationInFrames).toInt(), 10);
  EXPECT_EQ(props.value(P::kDoMoviePreroll).toInt(), 0);
  // The slider key is absent, not zero, when no default is set for it; the next test sets one and
  // finds it.
  EXPECT_FALSE(props.contains(P::kTimeSlider));
  // The two tempo values describe the same second: half a measure of 4 beats is 2 beats, and 2
  // beats in 1 s make 120 a minute.
  EXPECT_FLOAT_EQ(props.value(P::kDurationInMeasures).toFloat(), 0.5f);
  EXPECT_FLOAT_EQ(props.value(P::kBeatsPerMinute).toFloat(), 120.0f);
  EXPECT_TRUE(MainThread::processUntil([&] { return !file->posterImage().isNull(); }, 10.0))
      << "the poster, made on a worker, arrives";
  // The poster has the 4:3 shape of the 32 by 24 clip, at a size of its own.
  EXPECT_EQ(file->posterImage().size(), QSize(80, 60));
  EXPECT_EQ(file->fileType(), QStringLiteral("mov"));
  EXPECT_TRUE(file->idleCheck());
  ASSERT_TRUE(file->movieFile());
  EXPECT_TRUE(file->movieFile()->isLocked()) << "parked until a layer plays it";
  EXPECT_TRUE(file->movieFile()->movie().playsSelectionOnly());
  EXPECT_EQ(file->movieFile()->movie().selection(), active);
}

// The defaults are set before the file is opened, since they are its starting values. A file that
// is already open is not covered here.
TEST_F(QKQTFileTest, UserDefaultsSetTheStartingProperties) {
  UserDefaults& defaults = UserDefaults::standard();
  defaults.setValue(QStringLiteral("loopModeDefault"), 3);
  defaults.setValue(QStringLiteral("qtAllowLiveUpdatingDefault"), false);
  defaults.setValue(QStringLiteral("timeSliderDefault"), QVariantMap{{"value", 0.5}});
  defaults.setValue(QStringLiteral("ramloadRangeDefault"), 25);
  TestClipSpec spec;
  spec.frames = 6;
  const QVariantMap props = open(clip(spec))->movieProps();
  EXPECT_EQ(props.value(P::kLoopMode).toInt(), 3);
  EXPECT_FALSE(props.value(P::kAllowLiveUpdating).toBool());
  EXPECT_EQ(props.value(P::kTimeSlider).toMap().value("value").toDouble(), 0.5);
  // The clip has 6 frames, yet the stored number stays 25: the default is taken as it is and not
  // cut to the length of the movie.
  EXPECT_EQ(props.value(P::kRamloadDurationInFrames).toInt(), 25);
}

// Covers both directions of the tempo calculation. Without sync a measure count is given and the
// tempo follows from it; with sync the tempo is fixed and the measure count follows.
TEST_F(QKQTFileTest, TempoSyncFollowsTheMasterClocksMeasure) {
  TestClipSpec spec;
  spec.frames = 15;
  spec.fpsNum = 2;       // 7.5 s
  // With 4 beats to the measure, 2 measures are 8 beats, and 8 beats in 7.5 s make 8 * 60 / 7.5 =
  // 64 a minute.
  compositor.beats = 0;  // counts as 4
  const QVariantMap props = open(clip(spec))->movieProps();
  EXPECT_FLOAT_EQ(props.value(P::kDurationInMeasures).toFloat(), 2.0f);
  EXPECT_FLOAT_EQ(props.value(P::kBeatsPerMinute).toFloat(), 64.0f);

  UserDefaults::standard().setValue(QStringLiteral("bpmSyncOnOffDefault"), 1);
  UserDefaults::standard().setValue(QStringLiteral("bpmDefault"), 120);
  // At 120 beats a minute 7.5 s hold 15 beats, which are 5 measures of 3. A beat count still taken
  // as 4 would give 3.75.
  compositor.beats = 3;
  const QVariantMap synced = open(clip(spec))->movieProps();
  EXPECT_FLOAT_EQ(synced.value(P::kBeatsPerMinute).toFloat(), 120.0f);
  EXPECT_FLOAT_EQ(synced.value(P::kDurationInMeasures).toFloat(), 5.0f);
}

// The same movie clip is written under each name, so only the extension can make the difference.
// The mixed case in JPG and Pdf shows that case is ignored.
TEST_F(QKQTFileTest, StillImagesAreKnownByTheirExtension) {
  TestClipSpec spec;
  spec.frames = 2;
  const QString folder = TestEnvironment::makeTempDir();
  const std::pair<const char*, bool> cases[] = {
      {"clip.mov", false}, {"still.JPG", true}, {"still.tiff", true}, {"still.Pdf", true}};
  for (const auto& [name, still] : cases) {
    auto file = open(clip(spec, QString::fromUtf8(name), folder));
    EXPECT_EQ(file->stillFlag(), still) << name;
  }
}

// Chapters are only a first source of markers. Once a snapshot holds a marker list, that list
// wins, or markers the user had deleted would come back at the next load.
TEST_F(QKQTFileTest, ChaptersBecomeWarpMarkersUntilAStoredListReplacesThem) {
  TestClipSpec spec;
  spec.frames = 30;
  spec.chapters = {
      {0, QStringLiteral("Intro")}, {10, QStringLiteral("Verse")}, {20, QStringLiteral("Drop")}};
  // Created before the file is opened, because the markers are added during opening and their
  // notices would be missed otherwise.
  NotificationCounter changed(MediaNotifications::kWarpMarkersChanged);
  auto file = open(clip(spec));
  ASSERT_EQ(file->warpMarkers().size(), 3u);
  EXPECT_EQ(file->warpMarkers()[0]->originalTime().value, 0);
  // Chapter times are stored to the millisecond.
  EXPECT_NEAR(file->warpMarkers()[1]->originalTime().seconds(), 1.0 / 3.0, 1e-3);
  EXPECT_NEAR(file->warpMarkers()[2]->originalTime().seconds(), 2.0 / 3.0, 1e-3);
  EXPECT_EQ(changed.count(), 3);
  // Markers made from chapters sit at their original times, so having them does not make the movie
  // warped.
  EXPECT_FALSE(file->movieIsWarped());

  QVariantMap snapshot = file->createSnapshot();
  QVariantList stored = snapshot.value(QKQTFile::kWarpArrayKey).toList();
  ASSERT_EQ(stored.size(), 3);
  // The clip still has three chapters while the list now has two entries. Two markers after the
  // restore therefore prove that the chapters were neither added to the list nor used in its
  // place.
  stored.removeLast();
  snapshot.insert(QKQTFile::kWarpArrayKey, stored);
  auto restored = restore(snapshot);
  EXPECT_EQ(restored->warpMarkers().size(), 2u) << "exactly the stored markers";

  spec.chapters.clear();
  // With no chapters there are no markers, and the key is left out altogether instead of being
  // stored as an empty list.
  EXPECT_FALSE(open(clip(spec))->createSnapshot().contains(QKQTFile::kWarpArrayKey));
}

// Saves an edited file, moves its whole project folder and restores it there. The stored full path
// no longer exists, so the movie has to be found by its place relative to the project's savePath.
TEST_F(QKQTFileTest, AProjectMovedElsewherePlaysTheSameSelectionWarpAndProperties) {
  TestClipSpec spec;
  spec.frames = 60;  // 2 s
  const QString from = TestEnvironment::makeTempDir(QStringLiteral("gig"));
  const QString path = clip(spec, QStringLiteral("intro.mov"), from + "/show/clips");
  compositor.savePath = from + "/show/set.zaph";
  auto file = open(path);
  ASSERT_TRUE(file->validFile());
  const QKTime duration = file->movieFile()->movie().duration();
  const int32_t scale = duration.scale;
  // In the 2 s clip this selection starts at 0.5 s and lasts 1 s. The times are built in the
  // movie's own scale so that they can be compared exactly after the restore.
  const QKTimeRange active{QKTime{duration.value / 4, scale, 0},
                           QKTime{duration.value / 2, scale, 0}};
  file->setMovieProp(P::kActive, P::fromRange(active));
  file->setMovieProp(P::kLoopMode, 2);
  file->setMovieProp(P::kSpeed, 1.5);
  file->setMovieProp(P::kInstancePosterTime, P::fromTime(QKTime{duration.value / 2, scale, 0}));
  file->addWarpMarkerAtTime(QKTime{duration.value / 2, scale, 0});
  // The marker belongs to the middle of the original and is moved to a quarter of the warped
  // movie. The first quarter thus plays half of the original, at double speed.
  file->warpMarkers()[0]->setBeatPosition(0.25f);
  file->createWarpedMovieFile();
  ASSERT_TRUE(file->movieIsWarped());
  const QVariantMap snapshot = file->createSnapshot();
  const long id = file->uniqueFileId();
  // The first file object is gone before the folder moves, so what is checked below can only come
  // from the snapshot.
  file->prepareToBeDeleted();
  file.reset();

  const QString to = TestEnvironment::makeTempDir(QStringLiteral("venue"));
  ASSERT_TRUE(QDir().rename(from + "/show", to + "/show"));
  FakeCompositor venue;
  venue.savePath = to + "/show/set.zaph";
  NotificationCounter missing(MediaNotifications::kMissingFile);
  auto moved =
      std::dynamic_pointer_cast<QKQTFile>(QKFileKindTable::createForSnapshot(snapshot, &venue));
  ASSERT_TRUE(moved);
  ASSERT_TRUE(moved->loadFromSnapshot(snapshot, &venue));
  // The load returns before the movie is in. Properties that are pushed into the movie, such as
  // the selection, can be read from it only once the file is valid.
  ASSERT_TRUE(MainThread::processUntil([&] { return moved->validFile(); }, 10.0));
  EXPECT_EQ(missing.count(), 0);
  EXPECT_EQ(moved->fullPath(), to + "/show/clips/intro.mov");
  EXPECT_EQ(moved->uniqueFileId(), id);
  // Restoring an ID moves the new compositor's counter past it, so the next file made there cannot
  // get the same one.
  EXPECT_EQ(venue.ids.peek(), id + 1);
  const QVariantMap props = moved->movieProps();
  EXPECT_EQ(P::range(props.value(P::kActive)), active);
  EXPECT_EQ(moved->movieFile()->movie().selection(), active);
  EXPECT_EQ(props.value(P::kLoopMode).toInt(), 2);
  EXPECT_EQ(props.value(P::kSpeed).toDouble(), 1.5);
  EXPECT_TRUE(props.contains(P::kInstancePosterTime));

  // The warp needs a wait of its own: the file can already be valid while the map is still to be
  // rebuilt.
  ASSERT_TRUE(MainThread::processUntil([&] { return moved->movieIsWarped(); }, 5.0))
      << "the warp is rebuilt after the restore";
  const auto map = moved->timeMap();
  ASSERT_TRUE(map);
  EXPECT_EQ(map->originalAt(duration.value / 4), duration.value / 2)
      << "a quarter into the warped movie plays its middle";
  Movie& movie = moved->movieFile()->movie();
  // A quarter of 2 s is 0.5 s in warped time. The map turns that into 1 s of the original, which
  // at 30 frames a second is frame 30.
  movie.setCurrentTime(QKTime{duration.value / 4, scale, 0});
  EXPECT_EQ(movie.frameIndexAt(movie.clock().nowNanos()), 30);
}

// Separates what the file keeps from what the movie plays. A usable stored range is written back
// in its own scale, and only the movie's selection is converted.
TEST_F(QKQTFileTest, ASelectionStoredInAnotherTimeScalePlaysInTheMoviesAndIsKeptAsStored) {
  TestClipSpec spec;
  spec.frames = 60;
  auto file = open(clip(spec));
  const QKTime duration = file->movieFile()->movie().duration();
  const int32_t scale = duration.scale;
  // If the movie happened to use 7 units a second, the first case would need no conversion and
  // would test nothing.
  ASSERT_NE(scale, 7);
  struct Case {
    const char* name;
    QKTimeRange stored;
    QKTimeRange kept;      // what the file writes back
    QKTimeRange selected;  // what the movie plays
  };
  // In the first case 7 units at 7 a second are 1 s, which is `scale` units in the movie's scale.
  // A time scale of 0 gives no length in seconds, so that range is replaced by the whole movie in
  // both places.
  const Case cases[] = {
      {"seven units a second",
       {{7, 7, 0}, {7, 7, 0}},
       {{7, 7, 0}, {7, 7, 0}},
       {{scale, scale, 0}, {scale, scale, 0}}},
      {"no time scale: the whole movie",
       {{5, 0, 0}, {9, 0, 0}},
       {{0, scale, 0}, duration},
       {{0, scale, 0}, duration}},
      {"already in the movie's scale",
       {{3, scale, 0}, {4, scale, 0}},
       {{3, scale, 0}, {4, scale, 0}},
       {{3, scale, 0}, {4, scale, 0}}},
  };
  for (const Case& c : cases) {
    // The range goes through storedForm first, so the conversion gets the dictionary form found in
    // a snapshot and not the in-memory value.
    file->convertDictToMovieProps(
        {{P::kActive, P::storedForm({{P::kActive, P::fromRange(c.stored)}}).value(P::kActive)}});
    EXPECT_EQ(P::range(file->movieProp(P::kActive)), c.kept) << c.name;
    EXPECT_EQ(file->movieFile()->movie().selection(), c.selected) << c.name;
  }
}

// A missing movie must not cost the user any settings: saving the project while the file is away
// has to write back exactly what was loaded.
TEST_F(QKQTFileTest, AMissingMovieKeepsEveryStoredPropertyForTheNextSave) {
  // The values agree with each other, with 1200 units at 600 a second being 2 s, or 48 frames at
  // 24 a second. futureKey stands for a key this code does not know; comparing the whole map shows
  // that it survives too.
  const QVariantMap storedProps{
      {"duration", QVariantMap{{"timeValue", 1200}, {"timeScale", 600}, {"flags", 0}}},
      {"originalDuration", QVariantMap{{"timeValue", 1200}, {"timeScale", 600}, {"flags", 0}}},
      {"originalActive",
       QVariantMap{
           {"timeDict", QVariantMap{{"timeValue", 0}, {"timeScale", 600}, {"flags", 0}}},
           {"durationDict", QVariantMap{{"timeValue", 1200}, {"timeScale", 600}, {"flags", 0}}}}},
      {"active",
       QVariantMap{
           {"timeDict", QVariantMap{{"timeValue", 60}, {"timeScale", 600}, {"flags", 0}}},
           {"durationDict", QVariantMap{{"timeValue", 600}, {"timeScale", 600}, {"flags", 0}}}}},
      {"ramloadRange",
       QVariantMap{
           {"timeDict", QVariantMap{{"timeValue", 0}, {"timeScale", 600}, {"flags", 0}}},
           {"durationDict", QVariantMap{{"timeValue", 200}, {"timeScale", 600}, {"flags", 0}}}}},
      {"ramload", 1},
      {"originalFrameCount", 48},
      {"originalFrameRate", 24.0},
      {"InstancePosterTime", QVariantMap{{"timeValue", 300}, {"timeScale", 600}, {"flags", 0}}},
      {"loopMode", 2},
      {"futureKey", QStringLiteral("kept")},
  };
  // The full path and the path relative to the project both lead nowhere, so each way of finding
  // the file fails and still just one notice may be posted.
  const QVariantMap snapshot{{"qkFileType", 0},
                             {"uniqueFileId", 12},
                             {"name", "gone.mov"},
                             {"fullPath", "/no/such/folder/gone.mov"},
                             {"relPathToProject", "./gone.mov"},
                             {"movieProps", storedProps},
                             {"warpArray", QVariantList{QVariantMap{{"beatPosition", 0.5}}}}};
  compositor.savePath = TestEnvironment::makeTempDir() + "/set.zaph";
  NotificationCounter missing(MediaNotifications::kMissingFile);
  auto file = restore(snapshot);
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->validFile());
  ASSERT_EQ(missing.count(), 1) << "one notice, whatever number of paths failed";
  EXPECT_EQ(missing.notes()[0].object, file.get());
  // The notice carries the complete snapshot, and its object is the file itself, so a receiver can
  // tell which entry is concerned and what was stored for it.
  EXPECT_EQ(missing.notes()[0].userInfo.value("snap").toMap(), snapshot);
  EXPECT_EQ(file->fullPath(), QStringLiteral("/no/such/folder/gone.mov"));

  const QVariantMap saved = file->createSnapshot();
  EXPECT_EQ(saved.value("movieProps").toMap(), storedProps);
  EXPECT_EQ(saved.value("warpArray").toList().size(), 1);
  EXPECT_EQ(saved.value("fullPath").toString(), QStringLiteral("/no/such/folder/gone.mov"));

  // Nor does it make up properties it was not given.
  QVariantMap bare = snapshot;
  // An empty dictionary has to stay empty. Defaults filled in here would be saved and later look
  // like the user's own choices.
  bare.insert("movieProps", QVariantMap{});
  EXPECT_EQ(restore(bare)->createSnapshot().value("movieProps").toMap(), QVariantMap{});
}

// The file exists but holds only the first half of a clip, so finding the path is not enough: a
// failed open must lead to the same missing notice, together with a reason.
TEST_F(QKQTFileTest, AnUnopenableFileIsMissingAndSaysWhy) {
  TestClipSpec spec;
  spec.frames = 10;
  const QString dir = TestEnvironment::makeTempDir();
  QFile whole(clip(spec, QStringLiteral("whole.mov"), dir));
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray bytes = whole.readAll();
  ASSERT_TRUE(writeFile(dir + "/cut.mov", bytes.left(bytes.size() / 2)));
  LogCapture log;
  NotificationCounter missing(MediaNotifications::kMissingFile);
  auto file = restore({{"qkFileType", 0}, {"fullPath", dir + "/cut.mov"}});
  EXPECT_FALSE(file->validFile());
  EXPECT_EQ(missing.count(), 1);
  // The file object holds the reason for the media bin; the log says it too.
  EXPECT_TRUE(file->loadError().contains(QStringLiteral("“cut.mov”")))
      << file->loadError().toStdString();
  EXPECT_TRUE(file->loadError().contains(QStringLiteral("damaged or incomplete")));
  EXPECT_TRUE(log.contains(QStringLiteral("%1/cut.mov").arg(dir)));
  EXPECT_TRUE(log.contains(file->loadError())) << log.lines().join('\n').toStdString();
}

// Once the limit on cached movies has been reached and the answer was to stop, a new file carries
// no preroll key. That differs from the stored 0 that a file gets in the normal case.
TEST_F(QKQTFileTest, PreRollBlockedAtTheLimitLeavesTheKeyOut) {
  // Replaces the question to the user with a fixed answer of 1, after which stopPrerolling()
  // becomes true.
  QKStatChecker::setPresenter(
      [](const QString&, const QString&, const QStringList&, int) { return 1; });
  LogCapture log;
  // The bound is inclusive, so the count ends one above the threshold. The answer is handled on
  // the main loop, which is why the flag is waited for below.
  for (unsigned i = 0; i <= QKStatChecker::kMovieThreshold; ++i)
    QKStatChecker::incrementCachedMovieCount();
  ASSERT_TRUE(MainThread::processUntil([] { return QKStatChecker::stopPrerolling(); }, 5.0));
  TestClipSpec spec;
  spec.frames = 4;
  auto file = open(clip(spec));
  EXPECT_FALSE(file->movieProps().contains(P::kDoMoviePreroll));
  EXPECT_FALSE(file->createSnapshot().value("movieProps").toMap().contains(P::kDoMoviePreroll));

  // Even an explicit request for preroll is turned back to 0 when the visual context would be set
  // up, and no context is made.
  file->setMovieProp(P::kDoMoviePreroll, 1);
  file->threadedVisualContextInit();
  EXPECT_EQ(file->movieProp(P::kDoMoviePreroll).toInt(), 0) << "the user's choice is stored";
  EXPECT_FALSE(file->visualContext());
}

// Two recordings wait at the same time and finish in either order. Each placeholder must take only
// the recording with its own tap name, whichever notice comes first.
TEST_F(QKQTFileTest, RecordingsFillTheirOwnPlaceholdersAndKeepTheirIDs) {
  TestClipSpec spec;
  spec.frames = 4;
  const QString first = clip(spec, QStringLiteral("cam-one.mov"));
  const QString second = clip(spec, QStringLiteral("cam-two.mov"));
  for (bool secondFirst : {false, true}) {
    auto one = QKQTFile::createFromRecordingSource(QStringLiteral("Cam 1"), &compositor);
    auto two = QKQTFile::createFromRecordingSource(QStringLiteral("Cam 2"), &compositor);
    EXPECT_EQ(one->name(), QStringLiteral("rec-Cam 1"));
    EXPECT_FALSE(one->validFile());
    const long oneId = one->uniqueFileId();
    const long twoId = two->uniqueFileId();
    // Counted anew in each pass: the two placeholders bring one reload each, hence 2.
    NotificationCounter reload(MediaNotifications::kReloadAll);
    const auto finish = [](const QString& tap, const QString& path) {
      NotificationCenter::defaultCenter().post(MediaNotifications::kExportDone, nullptr,
                                               {{"tapName", tap}, {"path", path}});
    };
    if (secondFirst) finish(QStringLiteral("Cam 2"), second);
    finish(QStringLiteral("Cam 1"), first);
    if (!secondFirst) finish(QStringLiteral("Cam 2"), second);
    ASSERT_TRUE(
        MainThread::processUntil([&] { return one->validFile() && two->validFile(); }, 5.0));
    EXPECT_EQ(one->fullPath(), first);
    EXPECT_EQ(two->fullPath(), second);
    EXPECT_EQ(one->name(), QStringLiteral("cam-one.mov"));
    EXPECT_EQ(one->uniqueFileId(), oneId) << "the page still knows it by its ID";
    EXPECT_EQ(two->uniqueFileId(), twoId);
    // The source name marks a placeholder that is still waiting. With it cleared, a later
    // recording from the same input cannot fill this file again.
    EXPECT_TRUE(one->recSourceName().isNull());
    EXPECT_EQ(reload.count(), 2);
  }
}

// A file restored with no movie opened ahead for it (a project's file, a
// recording that stopped) never opens its movie on the main thread: with
// every worker held it is placed at once, invalid, and saves back what it
// was given; once a worker has opened the movie it becomes valid, or, for a
// file that is no movie, reports itself missing with the reason.
TEST_F(QKQTFileTest, ARestoreOpensItsMovieOnAWorkerAndTheFileBecomesValidOnceItIsIn) {
  TestClipSpec spec;
  spec.frames = 4;
  const QString movie = clip(spec, QStringLiteral("kept.mov"));
  const QString broken = TestEnvironment::makeTempDir(QStringLiteral("broken")) + "/broken.mov";
  // 4096 equal bytes make a file that exists and can be read but is no movie, so the failure comes
  // from opening it and not from finding it.
  ASSERT_TRUE(writeFile(broken, QByteArray(4096, 'x')));
  const QVariantMap stored{{P::kLoopMode, 2}, {P::kSpeed, 1.5}};
  const auto snapshotOf = [&](const QString& path) {
    return QVariantMap{{"qkFileType", 0},
                       {"uniqueFileId", qint64(40)},
                       {"name", QFileInfo(path).fileName()},
                       {"fullPath", path},
                       {"movieProps", stored}};
  };
  struct Case {
    const char* what;
    QString path;
    bool recording;
    bool opens;
  };
  const Case cases[] = {
      {"a project's movie", movie, false, true},
      {"a project's file that is no movie", broken, false, false},
      {"a recording that stopped", movie, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NotificationCounter missing(MediaNotifications::kMissingFile);
    NotificationCounter reload(MediaNotifications::kReloadAll);
    std::shared_ptr<QKQTFile> file;
    // Taken before the file is created, so no worker can open the movie early and the state in
    // between can be examined.
    HeldWorkers workers;
    if (c.recording) {
      file = QKQTFile::createFromRecordingSource(QStringLiteral("Cam"), &compositor);
      NotificationCenter::defaultCenter().post(MediaNotifications::kExportDone, nullptr,
                                               {{"tapName", "Cam"}, {"path", c.path}});
    } else {
      file = QKQTFile::createWithCompositor(&compositor);
      EXPECT_TRUE(file->loadFromSnapshot(snapshotOf(c.path), &compositor));
    }
    // Runs the main loop for the full 0.2 s. Work wrongly queued for the main thread would be done
    // in that time and make the file valid.
    MainThread::processUntil([] { return false; }, 0.2);
    EXPECT_FALSE(file->validFile()) << "opened on the main thread";
    EXPECT_TRUE(file->restoreUnderWay());
    EXPECT_EQ(file->fullPath(), c.path);
    EXPECT_EQ(reload.count(), 0) << "the bin was told before the movie was in";
    if (!c.recording) {
      EXPECT_EQ(file->uniqueFileId(), 40);
      EXPECT_EQ(file->createSnapshot().value("movieProps"), QVariant(stored))
          << "saved meanwhile, it writes back what it was given";
    }
    // From here a worker can open the movie. Waiting for restoreUnderWay() instead of validFile()
    // also ends for the broken file, which never becomes valid.
    workers.release();
    ASSERT_TRUE(MainThread::processUntil([&] { return !file->restoreUnderWay(); }, 10.0));
    EXPECT_EQ(file->validFile(), c.opens);
    EXPECT_EQ(bool(file->movieFile()), c.opens);
    EXPECT_EQ(file->loadError().isEmpty(), c.opens);
    EXPECT_EQ(missing.count(), c.opens ? 0 : 1);
    // Only a finished recording asks for a reload; a project's file does not, whether it opens or
    // not.
    EXPECT_EQ(reload.count(), c.recording ? 1 : 0);
    if (c.opens && !c.recording) {
      EXPECT_EQ(file->movieProp(P::kLoopMode).toInt(), 2);
      EXPECT_EQ(file->movieProp(P::kSpeed).toDouble(), 1.5);
    }
    file->prepareToBeDeleted();
  }
}

// A stop notice without a path must still end the wait. The placeholder stays invalid, but its
// source name is cleared and the finished notice goes out, so nothing waiting for it hangs.
TEST_F(QKQTFileTest, ARecordingWithoutAPathStopsWaitingAndStillNotifies) {
  auto placeholder = QKQTFile::createFromRecordingSource(QStringLiteral("Cam"), &compositor);
  NotificationCounter finished(MediaNotifications::kFileLoaderFinishedLoad);
  LogCapture log;
  placeholder->recordingDidStopMainThread({{"tapName", "Other"}});
  EXPECT_EQ(finished.count(), 0) << "another input's recording";
  placeholder->recordingDidStopMainThread({{"tapName", "Cam"}});
  EXPECT_TRUE(log.contains(QStringLiteral("err: record path was nil")));
  EXPECT_EQ(finished.count(), 1);
  EXPECT_FALSE(placeholder->validFile());
  EXPECT_TRUE(placeholder->recSourceName().isNull());
}

}  // namespace

namespace {
// Stands in for a layer that plays the movie. It counts how often it is set running again, which
// shows whether an edit paused and resumed it.
class PlayingSource : public QKQTMovieSubscriber {
 public:
  bool paused() const override { return paused_; }
  void setPausedMainThread(bool paused) override {
    paused_ = paused;
    if (!paused) ++resumed;
  }
  bool paused_ = false;
  int resumed = 0;
};
}  // namespace

// Follows one marker through adding, warping, moving and unwarping while the movie counts as
// playing. The edits must leave the position and the lock as they found them.
TEST_F(QKQTFileTest, WarpEditsKeepAPlayingLayerWhereItWas) {
  TestClipSpec spec;
  spec.frames = 40;
  auto file = open(clip(spec));
  const std::shared_ptr<QKQTMovie> movie = file->movieFile();
  const QKTime duration = movie->movie().duration();
  // A share of the movie's length as a time in its own scale, cut to whole units. Equal shares
  // give equal times, which the duplicate and delete checks rely on.
  const auto at = [&](double share) {
    return QKTime{int64_t(duration.value * share), duration.scale, 0};
  };
  auto source = std::make_shared<PlayingSource>();
  movie->setSubscriber(source);
  // An opened file keeps its movie locked, so unlocking it is what makes it count as playing.
  movie->unlock();  // playing

  NotificationCounter changed(MediaNotifications::kWarpMarkersChanged);
  file->addWarpMarkerAtTime(at(0.5));
  file->addWarpMarkerAtTime(at(0.5));
  EXPECT_EQ(file->warpMarkers().size(), 1u);
  EXPECT_EQ(changed.count(), 1) << "a time already taken adds and posts nothing";
  file->warpMarkers()[0]->setBeatPosition(0.25f);
  movie->movie().setCurrentTime(at(0.125));
  file->createWarpedMovieFile();
  EXPECT_TRUE(file->movieIsWarped());
  EXPECT_EQ(movie->movie().currentTime(), at(0.125)) << "the layer goes on where it was";
  EXPECT_EQ(source->resumed, 1);
  EXPECT_FALSE(movie->isLocked()) << "the edit gives the lock back";

  // The marker's original time is the middle, so moving it to beat position 0.5 puts it back where
  // it started. The map then changes nothing, and either no map or an identity map is right.
  file->warpMarkers()[0]->setBeatPosition(0.5f);
  file->warpMarkerMoved(file->warpMarkers()[0]);
  EXPECT_EQ(file->warpMarkers()[0]->warpTime().value, duration.value / 2);
  EXPECT_TRUE(file->timeMap() == nullptr || file->timeMap()->isIdentity());
  EXPECT_EQ(source->resumed, 1) << "a moved marker does not resume a layer";

  LogCapture log;
  file->createUnwarpedMovieFile();
  // The first call removes the warp, so the second finds none and only logs. The marker itself
  // stays, with its warped time set back to the original.
  file->createUnwarpedMovieFile();
  EXPECT_TRUE(log.contains(QStringLiteral("err: movie was not warped on createWarpedMovie")));
  EXPECT_FALSE(file->movieIsWarped());
  EXPECT_EQ(file->warpMarkers()[0]->warpTime(), file->warpMarkers()[0]->originalTime());

  file->addWarpMarkerAtTime(at(0.25));
  // Deleting needs a marker at exactly that time. 0.7 matches none, so both markers stay, while
  // 0.25 removes the one just added.
  file->deleteWarpMarkerWithOriginalTime(at(0.7));
  EXPECT_EQ(file->warpMarkers().size(), 2u) << "no marker at that time";
  file->deleteWarpMarkerWithOriginalTime(at(0.25));
  EXPECT_EQ(file->warpMarkers().size(), 1u);
  // Undoes the setup in reverse, leaving the movie without a subscriber and locked again, as its
  // file keeps it.
  movie->clearSubscriber();
  movie->lock();
}
