// Files that are not what a set expects, met by ZAPH as a performer meets
// them: a project that cannot be read, opened from File ▸ Open or handed to
// the program, leaves the running set as it was and saveable; a set whose
// clips are a named pipe, a file that is no movie and a loop of links opens
// without waiting on any of them and says what is wrong with each; the log
// lines of parts of a set that are skipped name its file. Pipes and links
// are made at run time (git keeps neither).
#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "app/shell/PresetRecords.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "framework/media/MediaPaths.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PropertyList.h"
#include "tests/app/shell/ProjectOpening.h"
#include "tests/support/GeneratedSet.h"
#include "tests/support/HangWatchdog.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString fixture(const char* name) {
  return QStringLiteral(ZAPH_FIXTURES_DIR "/") + QLatin1String(name);
}

void makeFifo(const QString& path) {
  QFile::remove(path);
  ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}

void makeLink(const QString& path, const QString& target) {
  QFile::remove(path);
  ASSERT_TRUE(QFile::link(target, path));
}

// What a performer has in hand: the layers, the media bin, the presets and
// where Save writes.
struct RunningSet {
  QStringList layers;
  QStringList clips;
  QVariantList presets;
  QString savePath;
  bool operator==(const RunningSet&) const = default;
};

RunningSet runningSet(AppController& controller) {
  RunningSet set;
  for (const auto& layer : controller.compositorObject()->topLevelLayers())
    set.layers << layer->layerName();
  for (const auto& page : controller.pageController()->pages())
    for (const QKPage::Cell& file : page->contents())
      set.clips << (file ? file->fullPath() : QStringLiteral("<blank>"));
  set.presets = controller.presetManager()->arrangedPresets();
  set.savePath = controller.presetManager()->savePath();
  return set;
}

void settle(double seconds) {
  MainThread::processUntil([] { return false; }, seconds);
}

}  // namespace

class HostileFiles : public ProjectOpening {
 protected:
  // A small set that plays: three clips on one page, a layer playing the first.
  static GeneratedSetSpec smallSet() {
    GeneratedSetSpec spec = smallClipSet(3, 1);
    spec.distinctClips = 3;
    return spec;
  }
  // The set's project, written through the program, which File New empties.
  QString writeSet(const GeneratedSetSpec& spec) {
    QString error;
    const QString project = GeneratedSet::write(*controller, root, spec, &error);
    EXPECT_FALSE(project.isEmpty()) << error.toStdString();
    return project;
  }
  // File ▸ Open's item and its panel, which ends on the chosen file (what
  // its Open button hands the preset manager).
  void openFromTheFileMenu(const QString& path) {
    QAction* item = controller->menuItem(QStringLiteral("fileMenuOpen"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    QFileDialog* panel = presets->openPanel();
    ASSERT_NE(panel, nullptr);
    panel->reject();
    presets->loadDidEnd(true, path);
    ASSERT_TRUE(MainThread::processUntil([&] { return !presets->readingProject(); },
                                         30));  // the file is read on a worker
  }
};

// The running set is compared before and after each hostile project, opened
// both ways; Save then still writes the whole set.
TEST_F(HostileFiles, AProjectThatCannotBeReadLeavesTheRunningSetSaveable) {
  const QString project = writeSet(smallSet());
  ASSERT_FALSE(project.isEmpty());
  // Started with the project, as ZAPH is given one on its command line.
  EXPECT_TRUE(controller->applicationOpenFile(project));
  controller->applicationDidFinishLaunching();
  ASSERT_TRUE(MainThread::processUntil([&] { return presets->savePath() == project; }, 10));
  ASSERT_TRUE(MainThread::processUntil(
      [&] { return !controller->fileLoaderObject()->loading() && !presets->loadingProject(); },
      30));
  clock.advance(1.0);  // the first preset is recalled
  ASSERT_TRUE(MainThread::processUntil(
      [&] { return controller->compositorObject()->topLevelLayers().size() == 1; }, 20));
  const RunningSet before = runningSet(*controller);
  ASSERT_EQ(before.clips.size(), 3);
  ASSERT_EQ(before.presets.size(), 1);

  const QString hostile = TestEnvironment::makeTempDir(QStringLiteral("hostile"));
  const QString truncated = hostile + QStringLiteral("/Truncated.zaph");
  ASSERT_TRUE(QFile::copy(fixture("Truncated.zaph"), truncated));
  const QString pipe = hostile + QStringLiteral("/Pipe.zaph");
  ASSERT_NO_FATAL_FAILURE(makeFifo(pipe));
  const QString zero = hostile + QStringLiteral("/Zero.zaph");
  ASSERT_NO_FATAL_FAILURE(makeLink(zero, QStringLiteral("/dev/zero")));
  const QString loop = hostile + QStringLiteral("/Loop.zaph");
  ASSERT_NO_FATAL_FAILURE(makeLink(loop, hostile + QStringLiteral("/Loop2.zaph")));
  ASSERT_NO_FATAL_FAILURE(makeLink(hostile + QStringLiteral("/Loop2.zaph"), loop));
  struct Case {
    const char* name;
    QString path;
    const char* reason;
    bool isAFile;  // else the program's open-file entry drops it with a line
  };
  const std::vector<Case> cases = {
      {"truncated", truncated, "the document ends too early", true},
      {"a named pipe", pipe, "is a named pipe (FIFO), not a regular file", false},
      {"a link to /dev/zero", zero, "is a device, not a regular file", false},
      {"a loop of links", loop, "is a loop of symbolic links", false},
  };
  enum class Way { FileMenu, HandedToTheProgram };
  // Unmended, opening the pipe waits for a writer for ever.
  HangWatchdog watchdog("opening projects that cannot be read", 240);
  for (const Way way : {Way::FileMenu, Way::HandedToTheProgram}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(way == Way::FileMenu ? "File ▸ Open: " : "handed over: ") + c.name);
      Alert::clearRecorded();
      if (way == Way::FileMenu)
        ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(c.path));
      else
        EXPECT_TRUE(controller->applicationOpenFile(c.path));
      ASSERT_TRUE(MainThread::processUntil([&] { return !presets->readingProject(); }, 30));
      clock.advance(2.0);
      settle(0.2);
      EXPECT_EQ(runningSet(*controller), before) << "the running set is untouched";
      const auto alerts = Alert::recorded();
      if (way == Way::HandedToTheProgram && !c.isAFile) {
        EXPECT_TRUE(alerts.empty());
        continue;
      }
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0].title, QStringLiteral("The project could not be read"));
      EXPECT_TRUE(alerts[0].message.contains(QLatin1String(c.reason)))
          << alerts[0].message.toStdString();
      EXPECT_EQ(alerts[0].message.count(QFileInfo(c.path).fileName()), 1)
          << "the file is named once: " << alerts[0].message.toStdString();
    }
  }

  // Saved where it was, the set is whole.
  const QFileInfo saved(project);
  const QDateTime written = saved.lastModified();
  settle(1.1);  // a later time stamp
  controller->menuItem(QStringLiteral("fileMenuSaveWithoutPresetUpdate"))->trigger();
  EXPECT_GT(QFileInfo(project).lastModified(), written);
  const PropertyList::Result reread = PropertyList::read(project);
  ASSERT_TRUE(reread.ok()) << reread.error.toStdString();
  EXPECT_EQ(reread.value.toMap().value(QStringLiteral("presets")).toList().size(), 1);
  const QByteArray xml = PropertyList::toXml(reread.value);
  for (const QString& clip : before.clips)
    EXPECT_TRUE(xml.contains(clip.toUtf8())) << clip.toStdString();
}

// A set whose clips became a named pipe, a file that is no movie and a loop
// of links: the set opens, nothing waits on the pipe, and the missing-files
// alert says what is wrong with each.
TEST_F(HostileFiles, ASetWhoseClipsAreNoMoviesSaysWhatIsWrongWithEach) {
  const GeneratedSetSpec spec = smallSet();
  const QString project = writeSet(spec);
  ASSERT_FALSE(project.isEmpty());
  const QStringList clips = GeneratedSet::clipPaths(root, spec);
  ASSERT_EQ(clips.size(), 3);
  ASSERT_NO_FATAL_FAILURE(makeFifo(clips[0]));
  QFile::remove(clips[1]);
  ASSERT_TRUE(QFile::copy(fixture("NotAMovie.mov"), clips[1]));
  const QString other = clips[2] + QStringLiteral(".other");
  ASSERT_NO_FATAL_FAILURE(makeLink(clips[2], other));
  ASSERT_NO_FATAL_FAILURE(makeLink(other, clips[2]));
  Alert::scriptAnswers({QStringLiteral("Skip File Relinking")});

  {
    HangWatchdog watchdog("opening a set whose clip is a named pipe", 120);
    ASSERT_TRUE(open(project, 60));
  }
  const auto alerts = Alert::recorded();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, QKFileLoader::kMissingFilesTitle);
  const QString& text = alerts[0].message;
  EXPECT_TRUE(text.startsWith(QKFileLoader::kMissingFilesMessage)) << text.toStdString();
  EXPECT_TRUE(text.startsWith(
      QStringLiteral("One or more media file could not be found or opened on project load.")))
      << "a heading that fits files that are there: " << text.toStdString();
  const QString name0 = QFileInfo(clips[0]).fileName();
  const QString name1 = QFileInfo(clips[1]).fileName();
  const QString name2 = QFileInfo(clips[2]).fileName();
  EXPECT_TRUE(text.contains(
      QStringLiteral("Cannot open “%1”: the path is a named pipe (FIFO), not a regular file.")
          .arg(name0)))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Cannot open “%1”: ").arg(name1)) &&
              text.contains(QLatin1String("not a movie")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(
      QStringLiteral("Cannot open “%1”: the path is a loop of symbolic links.").arg(name2)))
      << text.toStdString();
  EXPECT_EQ(presets->savePath(), project) << "the set is open";
  EXPECT_EQ(presets->missingFileArray().size(), 3u);
}

// A good clip at the end of a path longer than the system takes (4,000
// characters, many of them two bytes long: more than 4,095 bytes) is said to
// lie at a path too long, not to be a file ZAPH cannot play.
TEST_F(HostileFiles, AClipAtAPathTooLongIsSaidToBeSo) {
  const GeneratedSetSpec spec = smallSet();
  const QString project = writeSet(spec);
  ASSERT_FALSE(project.isEmpty());
  const QStringList clips = GeneratedSet::clipPaths(root, spec);
  // Made folder by folder from a descriptor: no call takes the whole path.
  QString moved = root;
  int folder = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const QString name = QString(100, QChar(0x00E9));  // "é", two bytes each
  while (moved.size() < 4000 - 120) {
    ASSERT_EQ(::mkdirat(folder, QFile::encodeName(name).constData(), 0700), 0);
    const int inner =
        ::openat(folder, QFile::encodeName(name).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(folder);
    ASSERT_GE(inner, 0);
    folder = inner;
    moved += QLatin1Char('/') + name;
  }
  const QString clipName = QFileInfo(clips[0]).fileName();
  moved += QLatin1Char('/') + clipName;
  ASSERT_GT(QFile::encodeName(moved).size(), 4095);
  ASSERT_EQ(::renameat(AT_FDCWD, QFile::encodeName(clips[0]).constData(), folder,
                       QFile::encodeName(clipName).constData()),
            0);
  ::close(folder);

  const PropertyList::Result read = PropertyList::read(project);
  ASSERT_TRUE(read.ok()) << read.error.toStdString();
  QVariantMap rootMap = read.value.toMap();
  QVariantMap setup = rootMap.value(QStringLiteral("pageControllerSetup")).toMap();
  QVariantList pages = setup.value(QStringLiteral("pages")).toList();
  QVariantMap page = pages[0].toMap();
  QVariantList cells = page.value(QKPage::kContentsKey).toList();
  QVariantMap cell = cells[0].toMap();
  ASSERT_EQ(cell.value(MediaPaths::kFullPathKey).toString(), clips[0]);
  for (const QString& key : {MediaPaths::kRelPathToProjectKey, MediaPaths::kRelPathToApplicationKey,
                             MediaPaths::kRelPathToUserFolderKey, MediaPaths::kRelPathKey})
    cell.remove(key);
  cell.insert(MediaPaths::kFullPathKey, moved);
  cells[0] = cell;
  page.insert(QKPage::kContentsKey, cells);
  pages[0] = page;
  setup.insert(QStringLiteral("pages"), pages);
  rootMap.insert(QStringLiteral("pageControllerSetup"), setup);
  ASSERT_EQ(PropertyList::write(rootMap, project), QString());
  Alert::scriptAnswers({QStringLiteral("Skip File Relinking")});

  ASSERT_TRUE(open(project, 60));
  const auto alerts = Alert::recorded();
  ASSERT_EQ(alerts.size(), 1u);
  const QString& text = alerts[0].message;
  EXPECT_TRUE(text.contains(QStringLiteral("Cannot open “%1”: the path is too long").arg(clipName)))
      << text.toStdString();
  EXPECT_FALSE(text.contains(QLatin1String("not a file ZAPH can play"))) << text.toStdString();

  // Taken down from the inside, as it was made: a removal by path fails.
  std::vector<int> folders{
      ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  while (folders.back() >= 0 &&
         ::faccessat(folders.back(), QFile::encodeName(name).constData(), F_OK, 0) == 0)
    folders.push_back(::openat(folders.back(), QFile::encodeName(name).constData(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ::unlinkat(folders.back(), QFile::encodeName(clipName).constData(), 0);
  for (size_t i = folders.size() - 1; i > 0; --i) {
    ::close(folders[i]);
    ::unlinkat(folders[i - 1], QFile::encodeName(name).constData(), AT_REMOVEDIR);
  }
  ::close(folders.front());
}

// A preset that is not a dictionary and a palette frame out of range are
// skipped, and their log lines name the project.
TEST_F(HostileFiles, TheLogLinesOfSkippedPartsNameTheProject) {
  const QString project = writeSet(smallSet());
  ASSERT_FALSE(project.isEmpty());
  const PropertyList::Result read = PropertyList::read(project);
  ASSERT_TRUE(read.ok()) << read.error.toStdString();
  QVariantMap root = read.value.toMap();
  QVariantList records = root.value(QStringLiteral("presets")).toList();
  ASSERT_EQ(records.size(), 1);
  QVariantMap record = records[0].toMap();
  QVariantMap positions = record.value(PresetRecords::kWindowPositionSnapshotKey).toMap();
  QVariantMap frame = positions.value(QStringLiteral("presetManager")).toMap();
  ASSERT_TRUE(frame.contains(QStringLiteral("originX")));
  frame.insert(QStringLiteral("originX"), 1e300);
  positions.insert(QStringLiteral("presetManager"), frame);
  record.insert(PresetRecords::kWindowPositionSnapshotKey, positions);
  records = {record, QStringLiteral("not a preset")};
  root.insert(QStringLiteral("presets"), records);
  ASSERT_EQ(PropertyList::write(root, project), QString());

  LogCapture log;
  ASSERT_TRUE(open(project, 60));
  clock.advance(1.0);  // the first preset is recalled
  settle(0.5);
  const auto named = [&](const char* what) {
    for (const QString& line : log.lines())
      if (line.contains(QLatin1String(what))) return line.endsWith(" (in " + project + ")");
    ADD_FAILURE() << "no line about " << what;
    return false;
  };
  EXPECT_TRUE(named("a preset that is not a dictionary was skipped"));
  EXPECT_TRUE(named("palette frame snapshot: \"originX\" is out of range"));
}
