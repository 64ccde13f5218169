// A project holding one entry of each kind, saved, moved to another folder
// and restored; and the release of each kind on a thread that holds the
// render lock.
#include "framework/media/QKFileKindTable.h"
#include "framework/media/QKImageFile.h"
#include "framework/media/QKQCFile.h"
#include "framework/media/QKTapFile.h"
#include "framework/media/QKTextFile.h"
#include "framework/media/QKURLFile.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/framework/media/MediaTestSupport.h"
#include "tests/support/HangWatchdog.h"
#include "tests/support/TestEnvironment.h"

#include <QBuffer>
#include <QUrl>

#include <gtest/gtest.h>

#include <future>

namespace {

// Takes media entries through two trips. In one, their snapshots are written to a property list,
// the folder is renamed, and entries rebuilt from the list are snapshotted again and compared with
// what was stored. In the other, each entry's last reference goes on a second thread while that
// thread holds the render lock. Both tests call writeMedia before oneOfEachKind, which opens the
// files by the names written there, and each test has its own compositors, so no ID counter or
// lock is shared between them.
QByteArray png(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// The media of a show, made in `folder`.
void writeMedia(const QString& folder) {
  // No step makes this folder: writeFile creates missing parent folders itself.
  const QString media = folder + "/media/";
  writeFile(media + "still.png", png({64, 48}));
  writeFile(media + "words.txt", "read from disk");
  // The entry made from this file is later given other text, so a restore that took these words
  // instead of the edit would show in the comparison.
  writeFile(media + "edited.txt", "before the edit");
  // The upper-case suffix is matched letter for letter by the endsWith(".HTML") check in the
  // moved-project test; change both together.
  writeFile(media + "page.HTML", "<p>page</p>");
  writeFile(media + "comp.qtz", PropertyList::toXml(QVariantMap{{"thumbnail", png({8, 6})}}));
  writeFile(media + "site.webloc",
            PropertyList::toXml(QVariantMap{{"URL", "https://c.example/show"}}));
  const QVariantMap main{{"WebResourceData", QByteArray("<p>saved</p>")},
                         {"WebResourceURL", "https://a.example/"},
                         {"WebResourceMIMEType", "text/html"}};
  writeFile(media + "saved.webarchive",
            PropertyList::toXml(QVariantMap{{"WebMainResource", main}}));
}

// The order of the returned list matters: the release test takes the image by its position,
// files[4]. A new entry goes after it, or that index changes too.
std::vector<std::shared_ptr<QKFile>> oneOfEachKind(const QString& folder,
                                                   CompositorInterface* compositor) {
  const QString media = folder + "/media/";
  // No file lies behind this entry, so its text can come back through the snapshot alone.
  auto blank = QKTextFile::createWithName("notes", compositor);
  blank->setMyString("typed into a blank cell");
  auto edited = QKTextFile::createWithPath(media + "edited.txt", "edited.txt", compositor);
  edited->setReadOnlyFlag(false);
  edited->setMyString("after the edit");
  auto image = QKImageFile::createWithFilePath(media + "still.png", compositor);
  // Set before prepareImageCacheIfNeeded, so that the call finds the property in place.
  image->setMovieProp("cacheImage", 1);
  // The fake compositor's style tables are empty here, so the name has to survive the trip
  // although no such style is listed.
  image->setMovieProp("styleName", "Frame.qtz");
  image->prepareImageCacheIfNeeded();
  auto comp = QKQCFile::createWithPath(media + "comp.qtz", "comp", compositor);
  comp->setMovieProp("QCAttributeSnapshot", QVariantMap{{"speed", 2.0}});
  auto address = QKURLFile::createWithURLString(compositor, "https://b.example/live");
  address->setMovieProp("urlHorRes", 1280);
  return {QKTapFile::createWithTapName("VidIn 1", compositor),
          blank,
          QKTextFile::createWithPath(media + "words.txt", "words.txt", compositor),
          edited,
          image,
          comp,
          address,
          QKURLFile::createWithFilePath(compositor, media + "page.HTML"),
          QKURLFile::createWithFilePath(compositor, media + "saved.webarchive"),
          QKURLFile::createWithFilePath(compositor, media + "site.webloc")};
}

// A snapshot without the keys that name where the media lay.
QVariantMap withoutPaths(QVariantMap snapshot) {
  // These values may rightly differ once the folder has moved. The moved-project test checks
  // fullPath on its own instead.
  for (const char* key : {"fullPath", "originalPath", "relPathToProject", "relPathToApplication",
                          "relPathToUserFolder"})
    snapshot.remove(key);
  if (snapshot.value("urlString").toString().startsWith("file:")) snapshot.remove("urlString");
  return snapshot;
}

}  // namespace

TEST(MediaKinds, AProjectMovedToAnotherFolderGivesBackTheSameEntries) {
  UserDefaults::standard().resetForTesting();
  const QString before = TestEnvironment::makeTempDir(QStringLiteral("show"));
  writeMedia(before);
  FakeCompositor saving;
  saving.savePath = before + "/show.zaph";
  QVariantList saved;
  // The list is a temporary that lives until the loop ends, so it no longer holds the entries when
  // the folder is renamed.
  for (const auto& file : oneOfEachKind(before, &saving)) {
    EXPECT_TRUE(file->validFile()) << file->description().toStdString();
    saved << file->createSnapshot();
  }
  // write answers with an error text; an empty one means success.
  ASSERT_TRUE(PropertyList::write(QVariantMap{{"files", saved}}, saving.savePath).isEmpty());

  const QString after = TestEnvironment::makeTempDir(QStringLiteral("moved"));
  // makeTempDir has already created the folder, and the rename needs the name free. From then on
  // the stored absolute paths lead nowhere, so the media must be found another way.
  ASSERT_TRUE(QDir().rmdir(after));
  ASSERT_TRUE(QDir().rename(before, after));
  // A second compositor with a fresh ID counter: what the entries know of the first project comes
  // from the list on disk.
  FakeCompositor loading;
  loading.savePath = after + "/show.zaph";
  const PropertyList::Result project = PropertyList::read(loading.savePath);
  ASSERT_TRUE(project.ok()) << project.error.toStdString();
  const QVariantList snapshots = project.value.toMap().value("files").toList();
  ASSERT_EQ(snapshots.size(), saved.size());

  for (const QVariant& value : snapshots) {
    const QVariantMap snapshot = value.toMap();
    const std::string what = snapshot.value("name").toString().toStdString();
    // Restoring takes two steps: the table picks the kind from the snapshot, then loadFromSnapshot
    // fills the entry. A null entry ends the test here, before it is used.
    auto file = QKFileKindTable::createForSnapshot(snapshot, &loading);
    ASSERT_TRUE(file) << what;
    EXPECT_TRUE(file->loadFromSnapshot(snapshot, &loading)) << what;
    // A movie is opened on a worker: valid once it is in.
    EXPECT_TRUE(MainThread::processUntil([&] { return file->validFile(); }, 10.0)) << what;
    EXPECT_EQ(file->qkFileType(), snapshot.value("qkFileType").toInt()) << what;
    // Entries whose stored fullPath is empty or not absolute have no place in the moved folder to
    // check.
    if (QDir::isAbsolutePath(snapshot.value("fullPath").toString())) {
      EXPECT_TRUE(file->fullPath().startsWith(after + "/media/")) << what;
    }
    // The stored snapshot has been through a property list and the new one has not; normalizing it
    // first keeps mere differences of value type out of the comparison.
    const QVariantMap again = PropertyList::normalized(file->createSnapshot()).toMap();
    EXPECT_EQ(withoutPaths(again), withoutPaths(snapshot)) << what;
    // withoutPaths drops file: addresses, so the page's address is checked here against the new
    // folder.
    if (auto url = std::dynamic_pointer_cast<QKURLFile>(file);
        url && url->fullPath().endsWith(".HTML")) {
      EXPECT_EQ(url->urlString(), QUrl::fromLocalFile(after + "/media/page.HTML").toString());
    }
  }
  long largest = 0;
  for (const QVariant& value : snapshots)
    largest = std::max(largest, long(value.toMap().value("uniqueFileId").toLongLong()));
  // If the highest restored ID were 10, the next one handed out would have to be 11 or more, or
  // two entries could share an ID.
  EXPECT_GT(loading.ids.next(), largest) << "restored IDs keep new ones above";
}

TEST(MediaKinds, TheLastReferenceDroppedUnderTheRenderLockReturnsAtOnce) {
  const QString folder = TestEnvironment::makeTempDir(QStringLiteral("release"));
  writeMedia(folder);
  FakeCompositor compositor;
  // Set before the entries are made and reset right after, so the default covers just their
  // creation.
  UserDefaults::standard().setValue("cacheImagesDefault", 1);
  std::vector<std::shared_ptr<QKFile>> files = oneOfEachKind(folder, &compositor);
  UserDefaults::standard().resetForTesting();
  auto image = std::dynamic_pointer_cast<QKImageFile>(files[4]);
  ASSERT_TRUE(image && image->imageRep());
  const QKImageFile::Bitmap drawing = image->imageRep();  // a frame still drawing it
  // Without this the test would keep the image alive, and the reset under the lock would not drop
  // the last reference.
  image.reset();

  // A future from std::async waits for its thread when destroyed, so a release that never returns
  // would hold the loop even after the 20-second check has failed; the watchdog is there for that
  // case.
  HangWatchdog watchdog("releasing media files under the render lock", 60.0);
  for (auto& file : files) {
    // Read before the entry is moved into the thread's closure, which leaves this pointer null.
    const std::string what = file->description().toStdString();
    // The render thread holds the lock; this thread, the main one, waits
    // without running its event loop.
    auto released = std::async(std::launch::async, [&compositor, held = std::move(file)]() mutable {
      compositor.lockForRender();
      // The entry is destroyed here with the lock held. The mutex is not recursive, so a release
      // that took the render lock again on this thread would never return.
      held.reset();
      compositor.unlockRender();
    });
    // A release that waited for a call on the main thread would time out here, since wait_for runs
    // no posted calls.
    EXPECT_EQ(released.wait_for(std::chrono::seconds(20)), std::future_status::ready) << what;
  }
  EXPECT_EQ(drawing->size(), QSize(64, 48)) << "the pixels a reader holds stay";
}
