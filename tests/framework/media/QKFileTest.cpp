// The media file base: IDs, the snapshot, the kind table and retirement.
#include "framework/media/MediaNotifications.h"
#include "framework/media/MediaPaths.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileKindTable.h"
#include "framework/media/QKFileSource.h"
#include "framework/media/QKQTFile.h"
#include "tests/framework/media/MediaTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <thread>

namespace {
// Checks the media file base class together with its ID counter, its kind table and its alias
// resolver. Most tests make a file through a factory, drive it and read it back; the fake
// compositor lends the ID counter and the project save path, and tests that need neither pass
// null. The two named sources differ only in identity, which is what the threaded test compares.
// Registrations in the kind table and observers in the default notification centre outlive a test
// body, so the tests that add them take them out again before they end.
class NamedSource : public QKFileSource {
 public:
  explicit NamedSource(QString name) : name_(std::move(name)) {}
  QString name() const override { return name_; }

 private:
  const QString name_;
};
}  // namespace

TEST(UniqueIDCounter, RecoveredIDsKeepLaterOnesAbove) {
  UniqueIDCounter ids;
  EXPECT_EQ(ids.next(), 0);
  // With the first call this hands out 0 to 9, so the counter stands at 10 when the recovered IDs
  // arrive.
  for (int i = 0; i < 9; ++i) ids.next();
  // A recovered ID lifts the counter to one past itself, here from 10 to 42. The later 5 and -3
  // lie below it and change nothing.
  ids.recovered(41);
  EXPECT_EQ(ids.next(), 42);
  ids.recovered(5);
  EXPECT_EQ(ids.next(), 43);
  ids.recovered(-3);
  EXPECT_EQ(ids.next(), 44);
  // One past LONG_MAX would overflow a signed long, so this ID is passed over and the count
  // carries on at 45.
  ids.recovered(LONG_MAX);
  EXPECT_EQ(ids.next(), 45) << "no ID fits above the largest";
}

TEST(UniqueIDCounter, ConcurrentCallersGetDistinctIDs) {
  UniqueIDCounter ids;
  std::vector<std::vector<long>> taken(4);
  std::vector<std::thread> threads;
  // The outer vector has its full size before the threads start, so the references stay valid, and
  // a thread appends only to its own list. The counter is the one thing they share.
  for (auto& mine : taken)
    threads.emplace_back([&ids, &mine] {
      for (int i = 0; i < 1000; ++i) {
        mine.push_back(ids.next());
        // By now this thread has drawn an ID of at least i, so the counter is already past i and
        // the call must leave it alone. A raise that compared and stored in separate steps could
        // set the counter back to i + 1 and hand out IDs a second time.
        ids.recovered(i);
      }
    });
  for (auto& t : threads) t.join();
  std::vector<long> all;
  for (const auto& mine : taken) all.insert(all.end(), mine.begin(), mine.end());
  // Sorting brings equal IDs side by side, where adjacent_find sees them.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST(QKFile, ANewFileDrawsAnIDAndAFileToRestoreWaitsForItsOwn) {
  FakeCompositor compositor;
  // Puts the counter at 7, so a drawn ID can be told from the 0 of a file that has none yet.
  compositor.ids.recovered(6);
  auto made = QKFile::createWithName(QStringLiteral("clip"), &compositor);
  EXPECT_EQ(made->uniqueFileId(), 7);
  EXPECT_EQ(made->description(), QStringLiteral("File (clip)"));
  // This factory draws nothing from the counter: the ID stays 0 until a snapshot is loaded, since
  // a number drawn now would be wasted if the snapshot brings its own.
  auto restored = QKFile::createWithCompositor(&compositor);
  EXPECT_EQ(restored->uniqueFileId(), 0);
  EXPECT_EQ(restored->description(), QStringLiteral("File (nil name)"));
  EXPECT_FALSE(restored->validFile());
}

TEST(QKFile, BaseRestoreTakesTheStoredIDAndName) {
  struct Case {
    const char* name;
    QVariantMap snapshot;
    long id;
    QString fileName;
    // What the counter would hand out next. After a stored 41 it is 42; after a stored 2 it is
    // still 10; after a fresh ID of 10 it is 11.
    long nextId;
  };
  const Case cases[] = {
      {"stored ID is reported back", {{"uniqueFileId", 41}, {"name", "a"}}, 41, "a", 42},
      {"an ID below the counter leaves it", {{"uniqueFileId", 2}}, 2, "unnamed file", 10},
      {"no ID draws a fresh one", {{"name", "b"}}, 10, "b", 11},
      {"an unreadable ID draws a fresh one", {{"uniqueFileId", "x"}}, 10, "unnamed file", 11},
  };
  for (const Case& c : cases) {
    // A new compositor for each case, so an ID recovered or drawn in one does not move the counter
    // in the next.
    FakeCompositor compositor;
    compositor.ids.recovered(9);
    auto file = QKFile::createWithCompositor(&compositor);
    EXPECT_TRUE(file->loadFromSnapshot(c.snapshot, &compositor)) << c.name;
    EXPECT_EQ(file->uniqueFileId(), c.id) << c.name;
    EXPECT_EQ(file->name(), c.fileName) << c.name;
    EXPECT_EQ(compositor.ids.peek(), c.nextId) << c.name;
  }
}

TEST(QKFile, SnapshotWritesPathsOnlyWhenThereIsAFullPath) {
  FakeCompositor compositor;
  auto bare = QKQTFile::createWithCompositor(&compositor);
  bare->setName(QStringLiteral("bare"));
  // The qualified call skips any override in the movie class, so the keys are those the base
  // writes.
  QVariantMap snapshot = bare->QKFile::createSnapshot();
  // QVariantMap keeps its keys sorted, so the expected list has to be alphabetical.
  EXPECT_EQ(snapshot.keys(), (QStringList{"name", "qkFileType", "uniqueFileId"}));

  compositor.savePath = QStringLiteral("/shows/tonight/set.zaph");
  auto file = QKQTFile::createWithCompositor(&compositor);
  // The relative path is taken from the folder that holds the save file: from /shows/tonight the
  // clip is ./clips/intro.mov.
  file->setFullPath(QStringLiteral("/shows/tonight/clips/intro.mov"));
  snapshot = file->QKFile::createSnapshot();
  EXPECT_EQ(snapshot.value("qkFileType").toInt(), 0);
  EXPECT_EQ(snapshot.value("fullPath").toString(),
            QStringLiteral("/shows/tonight/clips/intro.mov"));
  EXPECT_EQ(snapshot.value("relPathToProject").toString(), QStringLiteral("./clips/intro.mov"));
  EXPECT_TRUE(snapshot.contains("relPathToApplication"));
  EXPECT_TRUE(snapshot.contains("relPathToUserFolder"));
  EXPECT_FALSE(snapshot.contains("originalPath"));
  // The refreshed relative path stays on the file object; the snapshot does not carry it under
  // this key.
  EXPECT_FALSE(snapshot.contains("relPath"));
  EXPECT_FALSE(file->relPath().isEmpty()) << "refreshed by the snapshot";

  compositor.savePath = QStringLiteral("/shows/tonight/clips/intro.mov");
  EXPECT_FALSE(file->QKFile::createSnapshot().contains("relPathToProject"))
      << "a path equal to the base gives no relative path";
}

TEST(QKFile, KindTableTurnsSnapshotsIntoFiles) {
  FakeCompositor compositor;
  struct Case {
    const char* name;
    QVariantMap snapshot;
    int kind;  // -1: no file
  };
  // The old flags outrank the stored kind: qtFlag with kind 3 still gives 0, and qcFlag with kind
  // 0 gives 1. A movie whose path has a still image's extension becomes kind 6, whatever the case
  // of its letters.
  const Case cases[] = {
      {"kind 0", {{"qkFileType", 0}}, 0},
      {"the old movie flag", {{"qtFlag", true}, {"qkFileType", 3}}, 0},
      {"the old composition flag", {{"qcFlag", true}, {"qkFileType", 0}}, 1},
      {"a composition", {{"qkFileType", 1}}, 1},
      {"a tap", {{"qkFileType", 2}}, 2},
      {"a text", {{"qkFileType", 3}}, 3},
      {"a web page", {{"qkFileType", 4}}, 4},
      {"a still image", {{"qkFileType", 6}}, 6},
      {"a movie naming a still image", {{"qkFileType", 0}, {"fullPath", "/a/b.JPG"}}, 6},
      {"a movie naming a movie", {{"qkFileType", 0}, {"fullPath", "/a/b.mov"}}, 0},
      {"kind 5 was never a class", {{"qkFileType", 5}}, -1},
      {"an unknown kind", {{"qkFileType", 7}}, -1},
      {"no kind at all", {{"name", "x"}}, -1},
  };
  for (const Case& c : cases) {
    auto file = QKFileKindTable::createForSnapshot(c.snapshot, &compositor);
    EXPECT_EQ(file ? file->qkFileType() : -1, c.kind) << c.name;
  }
  // The kind number alone would not show which class was built, so the cast checks it.
  EXPECT_TRUE(std::dynamic_pointer_cast<QKQTFile>(
      QKFileKindTable::createForSnapshot({{"qkFileType", 0}}, &compositor)));
}

TEST(QKFile, ARegisteredMakerAndStillImageTestStandInForTheBuiltInOnes) {
  FakeCompositor compositor;
  int imagesMade = 0;
  // Returns a plain base file, so an image made here can be told from the movie class by a cast.
  QKFileKindTable::registerKind(QKFile::kImageKind, [&](CompositorInterface* c) {
    ++imagesMade;
    return QKFile::createWithCompositor(c);
  });
  // Decides for stored kind 0 whether the path means a still image: b.png goes to the image maker,
  // b.mov stays a movie.
  QKFileKindTable::registerStillImageTest(
      [](const QString& path) { return path.endsWith(QLatin1String(".png")); });
  auto image = QKFileKindTable::createForSnapshot({{"qkFileType", 0}, {"fullPath", "/a/b.png"}},
                                                  &compositor);
  auto movie = QKFileKindTable::createForSnapshot({{"qkFileType", 0}, {"fullPath", "/a/b.mov"}},
                                                  &compositor);
  // The maker holds a reference to the local counter, so it must not stay registered after this
  // test returns. Clearing both before the checks also keeps other tests on the usual table.
  QKFileKindTable::registerKind(QKFile::kImageKind, nullptr);
  QKFileKindTable::registerStillImageTest(nullptr);
  EXPECT_EQ(imagesMade, 1);
  EXPECT_FALSE(std::dynamic_pointer_cast<QKQTFile>(image));
  EXPECT_TRUE(std::dynamic_pointer_cast<QKQTFile>(movie));
}

TEST(QKFile, SetMoviePropsReplacesTheContents) {
  auto file = QKFile::createWithCompositor(nullptr);
  EXPECT_FALSE(file->hasMovieProps());
  file->setMovieProps({{"a", 1}, {"b", 2}});
  // An empty map replaces the old entries instead of merging with them, so a and b are gone while
  // the file still counts as having properties.
  file->setMovieProps({});
  EXPECT_TRUE(file->hasMovieProps()) << "emptied, not dropped";
  EXPECT_TRUE(file->movieProps().isEmpty());
  file->setMovieProp("c", 3);
  EXPECT_EQ(file->movieProp("c").toInt(), 3);
}

TEST(QKFile, PosterIsScaledIntoEightyBySixty) {
  auto file = QKFile::createWithCompositor(nullptr);
  NotificationCounter changed(MediaNotifications::kPosterImageChanged);
  // At 3.2 to 1 this is far wider than the poster. Fitting it by its width would give 80 by 25, so
  // the exact size and the coloured corner pixel show that the whole 80 by 60 area is covered.
  QImage big(320, 100, QImage::Format_ARGB32);
  big.fill(QColor(10, 200, 30));
  file->setPosterImage(big);
  EXPECT_EQ(file->posterImage().size(), QSize(80, 60));
  EXPECT_EQ(file->posterImage().pixelColor(79, 59), QColor(10, 200, 30));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.notes()[0].object, file.get());
}

TEST(QKFile, DeletionIsAnnouncedWhileTheFileIsWholeAndNeverFromItsDestructor) {
  NotificationCounter deleted(MediaNotifications::kFileFolderDeleted);
  QString nameSeen;
  // The observer reads the name through the raw pointer in the notification, which works only if
  // the file is still whole when the notification is sent.
  NotificationCenter::defaultCenter().addObserver(
      &nameSeen, MediaNotifications::kFileFolderDeleted, nullptr,
      [&](const Notification& n) { nameSeen = static_cast<QKFile*>(n.object)->name(); });
  auto file = QKFile::createWithName(QStringLiteral("going"), nullptr);
  file->prepareToBeDeleted();
  file->prepareToBeDeleted();
  EXPECT_TRUE(file->deleted());
  file.reset();
  auto dropped = QKFile::createWithName(QStringLiteral("dropped"), nullptr);
  dropped.reset();
  // The address of nameSeen is the observer's key and its target, so it has to go before the local
  // does, and before the ASSERT, which can return early.
  NotificationCenter::defaultCenter().removeObserver(&nameSeen);
  ASSERT_EQ(deleted.count(), 1) << "once, and not for a file released unprepared";
  EXPECT_EQ(nameSeen, QStringLiteral("going"));
}

// Sources load and eject on the main thread while the media bin's triggers
// ask, on input threads, which source plays the file: every answer is a
// source that was set, whole (the pointer with its own owner), or none.
TEST(QKFile, ItsSourceAskedOffTheMainThreadIsAlwaysOneThatWasSet) {
  auto file = QKFile::createWithName(QStringLiteral("clip"), nullptr);
  const std::shared_ptr<QKFileSource> sources[] = {
      std::make_shared<NamedSource>(QStringLiteral("a")),
      std::make_shared<NamedSource>(QStringLiteral("b"))};
  const auto isWhole = [&](const std::shared_ptr<QKFileSource>& seen) {
    // A null pointer must come without an owner too. A use count above zero would mean half of one
    // source and half of another.
    if (!seen) return seen.use_count() == 0;
    return std::any_of(std::begin(sources), std::end(sources), [&](const auto& source) {
      // Equality compares only the pointers. Neither side ordering before the other means that
      // they share one control block, so both halves belong to the same source.
      return seen == source && !seen.owner_before(source) && !source.owner_before(seen);
    });
  };
  std::atomic<bool> done{false};
  std::atomic<long> reads{0};
  std::atomic<long> torn{0};
  std::thread trigger([&] {
    while (!done.load()) {
      // Mismatches are counted here and judged once after the join, which keeps the reading loop
      // short.
      if (!isWhole(file->currentSource())) torn.fetch_add(1);
      reads.fetch_add(1);
    }
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  // Runs for at least a second and until 100000 reads are in, so a slow machine still gets enough
  // overlap. The sources go round as a, b, none.
  for (long i = 0; std::chrono::steady_clock::now() < end || reads.load() < 100000; ++i)
    file->setCurrentSource(i % 3 == 2 ? nullptr : sources[i % 3]);
  done.store(true);
  trigger.join();
  EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
  file->prepareToBeDeleted();
  // Retirement lets go of the source, so a file still held by someone no longer keeps it alive.
  EXPECT_EQ(file->currentSource(), nullptr);
}

TEST(QKFile, SymbolicLinksResolveToTheirTarget) {
  const QString dir = TestEnvironment::makeTempDir();
  ASSERT_TRUE(writeFile(dir + "/real.mov"));
  ASSERT_TRUE(QFile::link(dir + "/real.mov", dir + "/link.mov"));
  // The temporary folder may itself lie behind a link, so the expected path is made canonical as
  // well.
  EXPECT_EQ(QKFile::resolveAliasFilePath(dir + "/link.mov"),
            QFileInfo(dir + "/real.mov").canonicalFilePath());
  // A path that is not a link comes back as it was given, not canonicalised, and so does one that
  // does not exist.
  EXPECT_EQ(QKFile::resolveAliasFilePath(dir + "/real.mov"), dir + "/real.mov");
  EXPECT_EQ(QKFile::resolveAliasFilePath(dir + "/none.mov"), dir + "/none.mov");
  EXPECT_TRUE(QKFile::resolveAliasFilePath(QString()).isNull());
}
