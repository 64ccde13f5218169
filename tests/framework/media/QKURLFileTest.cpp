// Web files: their extensions, the initialiser each file on disk takes, the
// local test, the restore of addresses and files, changed files, and
// thumbnail requests.
#include "framework/media/MediaNotifications.h"
#include "framework/media/QKURLFile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/framework/media/MediaTestSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PropertyListMutator.h"
#include "tests/support/PropertyListTree.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <random>

namespace {

// Builds the smallest archive these tests use, a property list with only a main resource. That
// resource carries an https address of its own, yet the tests below expect urlString() of a file
// opened from these bytes to stay empty, so the saved page and not its address is what gets shown.
QByteArray archiveBytes() {
  const QVariantMap main{{"WebResourceData", QByteArray("<p>saved</p>")},
                         {"WebResourceURL", "https://a.example/"},
                         {"WebResourceMIMEType", "text/html"}};
  return PropertyList::toXml(QVariantMap{{"WebMainResource", main}});
}

// Adds nothing to MediaKindTest. It gives these tests a suite name of their own, while
// compositor_, dir_ and write() are inherited.
class QKURLFileTest : public MediaKindTest {};

}  // namespace

TEST_F(QKURLFileTest, WebFilesGoByTheExactExtension) {
  const struct {
    const char* path;
    bool web;
  } cases[] = {
      {"/a/b.webloc", true},  {"/a/b.url", true},  {"/a/b.webarchive", true},
      {"/a/b.html", true},    {"/a/b.SWF", true},  {"/a/b.swf", true},
      {"/a/b.HTML", false},   {"/a/b.Swf", false}, {"/a/b.htm", false},
      {"/a/b.WEBLOC", false}, {"", false},
  };
  // The match respects case but takes two spellings for Flash, so "swf" and "SWF" pass and "Swf"
  // does not. A false answer does not mean the file cannot be opened: the next test opens
  // PAGE.HTML and movie.Swf through createWithFilePath() as valid files.
  for (const auto& c : cases) EXPECT_EQ(QKURLFile::isURLFile(c.path), c.web) << c.path;
}

TEST_F(QKURLFileTest, EachFileOnDiskTakesItsInitialiser) {
  // The two HTML files are written ahead of the table because the address expected of them is
  // built from the path that write() returns.
  const QString html = write("page.html", "<p>");
  const QString upperHtml = write("PAGE.HTML", "<p>");
  const struct {
    const char* name;
    QString path;
    bool valid;
    QString urlString;
    bool archive;
    // Log lines expected while this one file opens. A refused archive or webloc leaves exactly
    // one, and the Internet shortcut is refused without any.
    int logLines;
  } cases[] = {
      {"a web archive", write("saved.webarchive", archiveBytes()), true, {}, true, 0},
      {"a damaged web archive", write("bad.webarchive", "not a list"), false, {}, false, 1},
      {"an archive without its main resource",
       write("empty.webarchive", PropertyList::toXml(QVariantMap{{"WebSubresources", 1}})),
       false,
       {},
       false,
       1},
      {"a webloc",
       write("site.webloc", PropertyList::toXml(QVariantMap{{"URL", "https://b.example/x"}})), true,
       "https://b.example/x", false, 0},
      {"a webloc without an address",
       write("none.webloc", PropertyList::toXml(QVariantMap{})),
       false,
       {},
       false,
       1},
      {"a webloc that is no list", write("junk.webloc", "\x01\x02"), false, {}, false, 1},
      {"an HTML file", html, true, QUrl::fromLocalFile(html).toString(), false, 0},
      {"an HTML file in capitals", upperHtml, true, QUrl::fromLocalFile(upperHtml).toString(),
       false, 0},
      {"a Flash file", write("movie.Swf", "FWS"), true,
       QUrl::fromLocalFile(dir_ + "/movie.Swf").toString(), false, 0},
      {"an Internet shortcut", write("link.url", "[InternetShortcut]"), false, {}, false, 0},
  };
  for (const auto& c : cases) {
    // Made anew on each pass and before the file is opened, so the count at the end of the pass
    // covers this file alone.
    LogCapture log;
    auto file = QKURLFile::createWithFilePath(&compositor_, c.path);
    EXPECT_EQ(file->validFile(), c.valid) << c.name;
    EXPECT_EQ(file->urlString(), c.urlString) << c.name;
    EXPECT_EQ(file->webArchive().has_value(), c.archive) << c.name;
    // The paths and the type are expected of refused files as well, so a file that could not be
    // read still knows where it came from.
    EXPECT_EQ(file->fullPath(), c.path) << c.name;
    EXPECT_EQ(file->originalPath(), c.path) << c.name;
    // The type is the suffix as written on disk: movie.Swf gives "Swf", not a lower-case form.
    EXPECT_EQ(file->fileType(), QFileInfo(c.path).suffix()) << c.name;
    // One number serves web files of all these kinds, whether or not they opened.
    EXPECT_EQ(file->qkFileType(), 4) << c.name;
    EXPECT_EQ(log.lines().size(), c.logLines) << c.name;
  }
  // The files of the loop are gone by now, so the archive is opened once more to look inside it:
  // the name keeps its extension, and the main resource holds the bytes that archiveBytes() put
  // in.
  auto archive = QKURLFile::createWithFilePath(&compositor_, dir_ + "/saved.webarchive");
  EXPECT_EQ(archive->name(), "saved.webarchive");
  EXPECT_EQ(archive->webArchive()->mainResource().data, QByteArray("<p>saved</p>"));
}

TEST_F(QKURLFileTest, LocalFilesAreArchivesAndAddressesWithoutAWebScheme) {
  const struct {
    const char* urlString;
    bool local;
  } cases[] = {
      {"", false},
      {"http://a.example/", false},
      {"https://a.example/", false},
      {"rtsp://a.example/stream", false},
      {"file:///tmp/page.html", true},
      {"a.example/page", true},
  };
  // Two rows mark the edges of the rule. An empty address is not local although it has no web
  // scheme, and "a.example/page" is local because it lacks one, even though it looks like a host
  // and a path.
  for (const auto& c : cases) {
    auto file = QKURLFile::createWithURLString(&compositor_, c.urlString);
    EXPECT_EQ(file->isLocalFile(), c.local) << c.urlString;
  }
  auto archive = QKURLFile::createWithWebArchiveData(&compositor_, archiveBytes(), "saved");
  // With this address alone the file would not be local, as the https row above shows, so a true
  // answer can only come from the archive it holds.
  archive->setUrlString("https://a.example/");
  EXPECT_TRUE(archive->isLocalFile()) << "an archive is local whatever its address";
}

TEST_F(QKURLFileTest, AnAddressIsNamedAfterItsLastComponentAndTakesTheDefaults) {
  // Set before the file is made. The width expected below is this 1920, while the height, for
  // which nothing is set here, comes out as 480. The snapshot test that follows expects a width of
  // 640, so this setting must not reach it.
  UserDefaults::standard().setValue("urlHorResDefault", 1920);
  auto file = QKURLFile::createWithURLString(&compositor_, "https://a.example/shows/tonight/");
  // The address ends in a slash. The empty piece after it is passed over, so the name is "tonight"
  // and not an empty string.
  EXPECT_EQ(file->name(), "tonight");
  EXPECT_TRUE(file->validFile());
  EXPECT_EQ(file->movieProps(),
            (QVariantMap{{"useCustomResForURL", 1}, {"urlHorRes", 1920}, {"urlVertRes", 480}}));
  const QVariantMap snapshot = file->createSnapshot();
  EXPECT_EQ(snapshot.value("urlString"), QVariant("https://a.example/shows/tonight/"));
  // An address has no file behind it, so the key is left out of the snapshot altogether. Loading
  // such a snapshot must therefore work without a path, which the next test covers.
  EXPECT_FALSE(snapshot.contains("fullPath"));
  EXPECT_EQ(snapshot.value("movieProps").toMap(), file->movieProps());
}

TEST_F(QKURLFileTest, AnAddressSnapshotLoadsWithoutPaths) {
  const struct {
    const char* name;
    QVariantMap snapshot;
    bool valid;
    // The properties expected after loading. They start from the defaults 1, 640 and 480, and a
    // stored value replaces its default only if it has the right type: 800 is taken, "wide" is
    // ignored and leaves 640. A refused snapshot still ends with the full set.
    QVariantMap props;
  } cases[] = {
      {"an address",
       {{"urlString", "https://a.example/"}, {"movieProps", QVariantMap{{"urlHorRes", 800}}}},
       true,
       {{"useCustomResForURL", 1}, {"urlHorRes", 800}, {"urlVertRes", 480}}},
      {"a mistyped size keeps its default",
       {{"urlString", "https://a.example/"}, {"movieProps", QVariantMap{{"urlHorRes", "wide"}}}},
       true,
       {{"useCustomResForURL", 1}, {"urlHorRes", 640}, {"urlVertRes", 480}}},
      {"no address",
       {{"name", "x"}},
       false,
       {{"useCustomResForURL", 1}, {"urlHorRes", 640}, {"urlVertRes", 480}}},
      {"an address that is no string",
       {{"urlString", 5}},
       false,
       {{"useCustomResForURL", 1}, {"urlHorRes", 640}, {"urlVertRes", 480}}},
  };
  for (const auto& c : cases) {
    // Counts from here to the end of the pass, so it sees only the notifications of this one load.
    // A refused snapshot has to post exactly one, and an accepted one none.
    NotificationCounter missing(MediaNotifications::kMissingFile);
    auto file = QKURLFile::createWithCompositor(&compositor_);
    // The returned value and validFile() must agree, since a caller may look at either of them.
    EXPECT_EQ(file->loadFromSnapshot(c.snapshot, &compositor_), c.valid) << c.name;
    EXPECT_EQ(file->validFile(), c.valid) << c.name;
    EXPECT_TRUE(file->fullPath().isEmpty()) << c.name;
    EXPECT_EQ(file->movieProps(), c.props) << c.name;
    EXPECT_EQ(missing.count(), c.valid ? 0 : 1) << c.name;
  }
}

TEST_F(QKURLFileTest, AMovedProjectsHtmlFileIsFoundAndItsAddressRebuilt) {
  // Both spellings are tried because isURLFile() accepts only the lower-case one, while a restored
  // file must get its address rebuilt in either case.
  for (const QString& name : {QStringLiteral("page.html"), QStringLiteral("PAGE.HTML")}) {
    SCOPED_TRACE(name.toStdString());
    const QString before = TestEnvironment::makeTempDir(QStringLiteral("before"));
    writeFile(before + "/media/" + name, "<p>");
    // The save path is set before the snapshot is taken and again after the move, before loading.
    // What stays the same between the two is the place of media/ beside show.zaph, and the file
    // has to be found through that.
    compositor_.savePath = before + "/show.zaph";
    const QVariantMap snapshot =
        QKURLFile::createWithFilePath(&compositor_, before + "/media/" + name)->createSnapshot();

    const QString after = TestEnvironment::makeTempDir(QStringLiteral("after"));
    // makeTempDir() leaves an empty directory behind, and the rename needs that name to be free.
    // Moving the whole folder also means that nothing is left at the old path for the load to
    // find.
    ASSERT_TRUE(QDir().rmdir(after));
    ASSERT_TRUE(QDir().rename(before, after));
    compositor_.savePath = after + "/show.zaph";
    auto restored = QKURLFile::createWithCompositor(&compositor_);
    EXPECT_TRUE(restored->loadFromSnapshot(snapshot, &compositor_));
    EXPECT_EQ(restored->fullPath(), after + "/media/" + name);
    // The address must name the new folder. One taken over from the snapshot would still point
    // into the folder that no longer exists.
    EXPECT_EQ(restored->urlString(), QUrl::fromLocalFile(after + "/media/" + name).toString());
  }
}

TEST_F(QKURLFileTest, ArchivesAndWeblocsAreReadAgainAtLoad) {
  const QString archive = write("saved.webarchive", archiveBytes());
  const QString webloc =
      write("site.webloc", PropertyList::toXml(QVariantMap{{"URL", "https://b.example/"}}));
  const QString badArchive = write("bad.webarchive", "no");
  const struct {
    const char* name;
    QString path;
    bool valid;
    bool archive;
    QString urlString;
  } cases[] = {
      {"an archive", archive, true, true, {}},
      {"a damaged archive", badArchive, false, false, {}},
      {"a missing archive", dir_ + "/gone.webarchive", false, false, {}},
      {"a webloc", webloc, true, false, "https://b.example/"},
      {"a missing webloc", dir_ + "/gone.webloc", false, false, {}},
  };
  for (const auto& c : cases) {
    auto file = QKURLFile::createWithCompositor(&compositor_);
    // The snapshot is made by hand with an address that matches none of the files. For an archive
    // it has to be dropped, for a webloc it has to give way to the one read from disk, and for a
    // missing or damaged file it must not survive as if the page were still known.
    EXPECT_EQ(file->loadFromSnapshot({{"fullPath", c.path}, {"urlString", "https://stale/"}},
                                     &compositor_),
              c.valid)
        << c.name;
    EXPECT_EQ(file->webArchive().has_value(), c.archive) << c.name;
    EXPECT_EQ(file->urlString(), c.urlString) << c.name;
    // The path is kept even where the file is missing or damaged.
    EXPECT_EQ(file->fullPath(), c.path) << c.name;
  }
}

TEST_F(QKURLFileTest, ReloadingThumbnailsAsksOnlyForFilesWithoutAPoster) {
  FakeFileLoader loader;
  compositor_.loader = &loader;
  auto bare = QKURLFile::createWithURLString(&compositor_, "https://a.example/");
  auto withPoster = QKURLFile::createWithURLString(&compositor_, "https://b.example/");
  // Only the presence of a poster matters here; the pixels of this image are never set.
  withPoster->setPosterImage(QImage(8, 6, QImage::Format_ARGB32));
  // One post reaches both files, and the list is checked right after it, so the requests have to
  // be made while post() runs.
  NotificationCenter::defaultCenter().post(MediaNotifications::kURLFileReloadThumbnails);
  ASSERT_EQ(loader.requested.size(), 1u);
  EXPECT_EQ(loader.requested.front(), bare);

  // Emptied before the file is let go, so that the earlier request is not counted again and the
  // list cannot keep the file alive. The file with a poster still exists during the second post
  // and must again ask for nothing.
  loader.requested.clear();
  bare.reset();
  NotificationCenter::defaultCenter().post(MediaNotifications::kURLFileReloadThumbnails);
  EXPECT_TRUE(loader.requested.empty()) << "a freed file stops observing";
  // The loader is local to this test, while the compositor belongs to the fixture and lives
  // longer, so its pointer is cleared before the loader goes.
  compositor_.loader = nullptr;
}

// Web locations and archives as other programs and damaged disks leave
// them: a real file of each kind changed by PropertyListMutator, every
// fourth one also cut short. Each opens as a page, or as nothing with a line
// naming the file; its snapshot, as a set saves it, opens the same page
// again; the file is never written.
TEST_F(QKURLFileTest, ChangedWebFilesOpenTheSamePageFromTheirSnapshot) {
  // A fixed seed starts the generator the same way in each run.
  constexpr std::uint32_t kSeed = 20261216;
  // Counted for each kind, so 60 cases make 120 files over the two kinds.
  const int cases = PropertyListMutator::environmentNumber("ZAPH_MUTATED_WEB_FILES", 60);
  const std::pair<QString, QByteArray> kinds[] = {
      {QStringLiteral("site.webloc"),
       PropertyList::toXml(QVariantMap{{"URL", "https://b.example/show?set=1"}})},
      {QStringLiteral("saved.webarchive"), archiveBytes()},
  };
  std::mt19937 random(kSeed);
  int opened = 0;
  for (const auto& [name, bytesOfKind] : kinds) {
    // Parsed once for each kind. The variants all start from this undamaged value, so changes do
    // not pile up from one variant to the next.
    const QVariant original = PropertyList::parse(bytesOfKind).value;
    for (int n = 0; n < cases; ++n) {
      auto [bytes, changes] = PropertyListMutator::changedFile(original, kSeed, n, random);
      SCOPED_TRACE(
          QStringLiteral("%1, variant %2: %3").arg(name).arg(n).arg(changes).toStdString());
      const QString path = write(name, bytes);
      LogCapture log;
      const auto file = QKURLFile::createWithFilePath(&compositor_, path);
      // Either an address or an archive makes a page. This one flag then decides whether a log
      // line is required and what loading the snapshot must return.
      const bool page = !file->urlString().isEmpty() || file->webArchive().has_value();
      if (page)
        ++opened;
      else
        EXPECT_TRUE(log.lines().join('\n').contains(name)) << "refused without a word";
      const auto again = QKURLFile::createWithCompositor(&compositor_);
      EXPECT_EQ(again->loadFromSnapshot(file->createSnapshot(), &compositor_), page);
      EXPECT_EQ(again->urlString(), file->urlString());
      EXPECT_EQ(again->webArchive(), file->webArchive());
      // Compared after both the first opening and the load from the snapshot, so a write by either
      // of them would show.
      EXPECT_EQ(bytesOf(path), bytes) << "the file was written";
    }
  }
  // A web location holds one entry and an archive is read whole, so most
  // changes are refused; a run where nearly all were would test little.
  EXPECT_GT(opened, cases / 6);
}
