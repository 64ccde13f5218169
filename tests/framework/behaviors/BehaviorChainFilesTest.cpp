// The ".sbc" chain files: names escaped one-to-one, exact suffixes, broken
// files, generated changes to a real chain's file, failed writes, renames,
// deletes, project restores and the one reading per run.
#include "BehaviorFixture.h"

#include "framework/behaviors/BehaviorChainWindow.h"
#include "framework/controls/QKButton.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/MainThread.h"
#include "framework/behaviors/Invert.h"
#include "framework/behaviors/Threshold.h"
#include "framework/controls/QKSliderControl.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PropertyListMutator.h"
#include "tests/support/PropertyListTree.h"
#include "tests/support/SameVariant.h"
#include "platform/foundation/AppNotifications.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <random>

#include <sys/stat.h>

namespace {

class BehaviorChainFiles : public BehaviorFixture {
 protected:
  using ChainPtr = BehaviorChainManager::ChainPtr;

  ChainPtr named(BehaviorChainManager& manager, const QString& name,
                 const QStringList& behaviours = {QStringLiteral("Invert")}) {
    auto chain = manager.createNewChain();
    chain->setChainName(name);
    for (const QString& behaviour : behaviours) chain->loadEffectNamed(behaviour);
    return chain;
  }
  static QVariantMap fileDict(const QString& name, const QStringList& behaviours) {
    QVariantList snapshot;
    for (const QString& behaviour : behaviours)
      snapshot.append(QVariantMap{{"fxNameString", behaviour}});
    return {{"QKPMNameKey", name}, {"snapshot", snapshot}};
  }
  void writeFile(const QString& fileName, const QVariant& value) {
    QDir().mkpath(chainFolder());
    ASSERT_TRUE(PropertyList::write(value, chainFolder() + "/" + fileName).isEmpty());
  }
  void writeRaw(const QString& fileName, const QByteArray& bytes) {
    QDir().mkpath(chainFolder());
    QFile file(chainFolder() + "/" + fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QStringList filesIn(const QString& sub = {}) const {
    return QDir(chainFolder() + (sub.isEmpty() ? QString() : "/" + sub))
        .entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }
  static QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  static ino_t inodeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
  }
  // The bytes of every file under the folder, kept-aside ones too.
  QList<QByteArray> everyFilesBytes() const {
    QList<QByteArray> all;
    QDirIterator it(chainFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) all << bytesOf(it.next());
    return all;
  }
  // Each chain of the manager by name, as its window shows it.
  static QVariantMap shown(const BehaviorChainManager& manager) {
    QVariantMap chains;
    for (const ChainPtr& chain : manager.allChains())
      chains.insert(chain->chainName(), PropertyList::normalized(chain->createSnapshot()));
    return chains;
  }
  // A fresh manager that has read the folder.
  std::unique_ptr<BehaviorChainManager> nextRun() {
    auto manager = std::make_unique<BehaviorChainManager>();
    manager->loadFXChainsFromDisk();
    return manager;
  }
};

TEST_F(BehaviorChainFiles, HostileAndOddNamesStayInsideTheFolderAndReadBackExactly) {
  const QStringList names = {"a/b", "../../x", ".hidden", "50%", "a%2Fb", "über"};
  for (const QString& name : names) named(chains(), name);
  ASSERT_TRUE(chains().saveFXChainsToDisk());

  const QStringList files = filesIn();
  EXPECT_EQ(files.size(), names.size()) << files.join(", ").toStdString();
  for (const QString& file : files) {
    EXPECT_TRUE(file.endsWith(".sbc"));
    EXPECT_FALSE(file.startsWith('.')) << file.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(dataDir_ + "/x.sbc"));
  EXPECT_FALSE(QFileInfo::exists(dataDir_ + "/../x.sbc"));

  auto next = nextRun();
  QStringList readBack = next->chainNames();
  readBack.sort();
  QStringList expected = names;
  expected.sort();
  EXPECT_EQ(readBack, expected);
}

TEST_F(BehaviorChainFiles, OnlyExactSuffixesAreReadAndTheOwnPathWinsANameFoundTwice) {
  writeFile("x.sbc", fileDict("x", {"Invert"}));
  writeFile("x.sbc~", fileDict("x", {"Scale", "Scale"}));
  writeFile("x.sbc.bak", fileDict("x", {"Crop"}));
  writeFile("notes.txt", fileDict("notes", {}));
  // Sorted before x.sbc, yet its name is x: skipped for the file at x's path.
  writeFile("w.sbc", fileDict("x", {"Snap"}));
  writeFile("y.sbc", fileDict("y", {"Modulus"}));
  LogCapture log;
  auto next = nextRun();
  EXPECT_EQ(next->chainNames(), QStringList({"x", "y"}));
  const auto x = next->findBehaviorChainNamed("x");
  ASSERT_EQ(x->count(), 1);
  EXPECT_EQ(x->fxArray().front()->myName(), "Invert");
  EXPECT_TRUE(log.lines().join('\n').contains("w.sbc"));
}

TEST_F(BehaviorChainFiles, TheUsersFileWinsOverTheShippedOneAndOnlyTheUsersFolderIsWritten) {
  const QString resources = TestEnvironment::makeTempDir(QStringLiteral("resources"));
  const QString shipped = resources + "/behavior chains";
  QDir().mkpath(shipped);
  ASSERT_TRUE(PropertyList::write(fileDict("x", {"Crop"}), shipped + "/x.sbc").isEmpty());
  ASSERT_TRUE(PropertyList::write(fileDict("s", {"Scale"}), shipped + "/s.sbc").isEmpty());
  const QByteArray shippedX = bytesOf(shipped + "/x.sbc");
  writeFile("x.sbc", fileDict("x", {"Invert"}));
  Paths::setResourcesDirOverride(resources);
  auto next = nextRun();
  Paths::setResourcesDirOverride(QString());
  EXPECT_EQ(next->chainNames(), QStringList({"x", "s"}));
  EXPECT_EQ(next->findBehaviorChainNamed("x")->fxArray().front()->myName(), "Invert");
  EXPECT_EQ(next->findBehaviorChainNamed("s")->fxArray().front()->myName(), "Scale");
  next->findBehaviorChainNamed("x")->loadEffectNamed("Snap");
  ASSERT_TRUE(next->saveFXChainsToDisk());
  EXPECT_EQ(bytesOf(shipped + "/x.sbc"), shippedX);
  EXPECT_EQ(filesIn(), QStringList({"s.sbc", "x.sbc"}));
}

TEST_F(BehaviorChainFiles, BrokenFilesAreSkippedWithTheirReasonAndTheRestLoad) {
  writeRaw("garbage.sbc", "this is not a property list");
  writeFile("array.sbc", QVariantList{1, 2});
  writeFile("nameless.sbc", QVariantMap{{"snapshot", QVariantList{}}});
  writeFile("emptyname.sbc", QVariantMap{{"QKPMNameKey", ""}, {"snapshot", QVariantList{}}});
  writeFile("numbername.sbc", QVariantMap{{"QKPMNameKey", 4}, {"snapshot", QVariantList{}}});
  writeFile("badsnap.sbc", QVariantMap{{"QKPMNameKey", "bad"}, {"snapshot", "Invert"}});
  writeFile("good.sbc", fileDict("good", {"Invert", "Nonsense"}));
  LogCapture log;
  auto next = nextRun();
  EXPECT_EQ(next->chainNames(), QStringList({"good"}));
  EXPECT_EQ(next->findBehaviorChainNamed("good")->count(), 1);
  const QString lines = log.lines().join('\n');
  for (const char* file : {"garbage.sbc", "array.sbc", "nameless.sbc", "emptyname.sbc",
                           "numbername.sbc", "badsnap.sbc"})
    EXPECT_TRUE(lines.contains(QLatin1String(file))) << file;
  EXPECT_TRUE(lines.contains("not a dictionary"));
  EXPECT_TRUE(lines.contains("no name"));
  EXPECT_TRUE(lines.contains("no snapshot array"));
}

TEST_F(BehaviorChainFiles, AFailedWriteLogsItsPathAndKeepsTheOldFile) {
  auto chain = named(chains(), "kept");
  ASSERT_TRUE(chains().saveFXChainsToDisk());
  const QString path = chainFolder() + "/kept.sbc";
  const QByteArray before = bytesOf(path);
  chain->loadEffectNamed("Scale");
  chains().chainFiles().setWriter(
      [](const QVariant&, const QString& at) { return at + ": disk full"; });
  LogCapture log;
  EXPECT_FALSE(chains().saveFXChainsToDisk());
  EXPECT_TRUE(log.lines().join('\n').contains("\t\terror writing fx chain to disk at " + path));
  EXPECT_EQ(bytesOf(path), before);
}

TEST_F(BehaviorChainFiles, RenameMovesTheFileAndAFailedWriteRefusesIt) {
  auto chain = named(chains(), "old");
  ASSERT_TRUE(chains().saveFXChainsToDisk());
  EXPECT_TRUE(chains().renameChain(chain, "new"));
  EXPECT_EQ(filesIn(), QStringList({"new.sbc"}));
  EXPECT_EQ(nextRun()->chainNames(), QStringList({"new"}));

  chains().chainFiles().setWriter([](const QVariant&, const QString&) { return QString("no"); });
  LogCapture log;
  EXPECT_FALSE(chains().renameChain(chain, "newer"));
  EXPECT_EQ(chain->chainName(), "new");
  EXPECT_EQ(filesIn(), QStringList({"new.sbc"}));
  EXPECT_TRUE(log.lines().join('\n').contains("newer.sbc"));
}

TEST_F(BehaviorChainFiles, ADeletedChainDoesNotComeBack) {
  auto gone = named(chains(), "gone");
  named(chains(), "stays");
  ASSERT_TRUE(chains().saveFXChainsToDisk());
  chains().deleteChain(gone);
  EXPECT_EQ(filesIn(), QStringList({"stays.sbc"}));
  EXPECT_EQ(filesIn("deleted"), QStringList({"gone.sbc"}));
  EXPECT_EQ(nextRun()->chainNames(), QStringList({"stays"}));
}

// Shipped files cannot be moved: what the user deleted or renamed away is
// marked in their folder, and each run reads both folders afresh.
TEST_F(BehaviorChainFiles, AShippedChainDeletedOrRenamedStaysGoneAcrossRestarts) {
  const QString resources = TestEnvironment::makeTempDir(QStringLiteral("resources"));
  const QString shipped = resources + "/behavior chains";
  QDir().mkpath(shipped);
  for (const char* name : {"gone", "moved", "mine", "kept"})
    ASSERT_TRUE(
        PropertyList::write(fileDict(name, {"Crop"}), shipped + "/" + name + ".sbc").isEmpty());
  writeFile("mine.sbc", fileDict("mine", {"Invert"}));  // the user's copy of a shipped one
  Paths::setResourcesDirOverride(resources);
  struct Restore {
    ~Restore() { Paths::setResourcesDirOverride(QString()); }
  } restore;

  auto run = nextRun();
  run->deleteChain(run->findBehaviorChainNamed("gone"));
  run->deleteChain(run->findBehaviorChainNamed("mine"));
  ASSERT_TRUE(run->renameChain(run->findBehaviorChainNamed("moved"), "renamed"));
  EXPECT_EQ(filesIn("deleted"),
            QStringList({"gone.hidden", "mine.hidden", "mine.sbc", "moved.hidden"}));
  run = nextRun();
  EXPECT_EQ(run->chainNames(), QStringList({"renamed", "kept"}));

  // A chain the user makes under a deleted name is theirs and loads.
  named(*run, "gone", {"Scale"});
  ASSERT_TRUE(run->saveFXChainsToDisk());
  run = nextRun();
  ASSERT_NE(run->findBehaviorChainNamed("gone"), nullptr);
  EXPECT_EQ(run->findBehaviorChainNamed("gone")->fxArray().front()->myName(), "Scale");

  // A marker that cannot be written is logged: that chain would come back.
  run->chainFiles().setWriter([](const QVariant&, const QString&) { return QString("disk full"); });
  LogCapture log;
  run->deleteChain(run->findBehaviorChainNamed("kept"));
  EXPECT_TRUE(log.lines().join('\n').contains("\"kept\" will come back"));
}

TEST_F(BehaviorChainFiles, AProjectWritesMissingFilesKeepsEqualOnesAndSetsDifferingOnesAside) {
  BehaviorChainManager project;
  named(project, "same", {"Invert"});
  named(project, "differs", {"Scale"});
  named(project, "fresh", {"Crop"});
  const QVariantList snapshot = project.createSnapshot();
  writeFile("same.sbc", snapshot.at(0));
  writeFile("differs.sbc", fileDict("differs", {"Invert"}));
  const ino_t sameInode = inodeOf(chainFolder() + "/same.sbc");
  const QByteArray differsBefore = bytesOf(chainFolder() + "/differs.sbc");

  chains().loadSnapshot(snapshot);
  EXPECT_EQ(inodeOf(chainFolder() + "/same.sbc"), sameInode);
  EXPECT_TRUE(QFileInfo::exists(chainFolder() + "/fresh.sbc"));
  EXPECT_EQ(filesIn("replaced"), QStringList({"differs.sbc"}));
  EXPECT_EQ(bytesOf(chainFolder() + "/replaced/differs.sbc"), differsBefore);
  EXPECT_EQ(nextRun()->findBehaviorChainNamed("differs")->fxArray().front()->myName(), "Scale");
}

// The user's folder may hold "untitled 1.sbc" … that did not load as a
// chain of that name: broken, no chain at all, a chain without its array, or
// another chain's (whose own file won). A chain the performer makes with "+"
// takes that name, and the quit saves it: each such file is kept in
// "replaced/" as it was, and the new chain is written.
TEST_F(BehaviorChainFiles, ChainsMadeWithPlusKeepAsideTheFilesAtTheirPathsThatDidNotLoad) {
  std::mt19937 random(20261216);
  const auto noise = [&random](int size) { return PropertyListMutator::noise(size, random); };
  const QList<QByteArray> contents = {
      "<plist><dict><key>",
      PropertyList::toXml(QVariantList{1, 2}),
      PropertyList::toXml(QVariantMap{{"snapshot", QVariantList()}}),
      PropertyList::toXml(QVariantMap{{"QKPMNameKey", "untitled 4"}, {"snapshot", "Invert"}}),
      PropertyList::toXml(fileDict("mine", {"Scale"})),
      noise(1),
      noise(64),
      noise(4096),
  };
  writeFile("mine.sbc", fileDict("mine", {"Invert"}));
  for (int i = 0; i < contents.size(); ++i)
    ASSERT_NO_FATAL_FAILURE(writeRaw(QStringLiteral("untitled %1.sbc").arg(i + 1), contents[i]));

  chains().openANewWindow();
  const auto window = chains().windowAt(0);
  window->window()->contentView()->expand();
  for (int i = 0; i < contents.size(); ++i) {
    QKButton* plus = window->addButton();
    QTest::mouseClick(plus, Qt::LeftButton, Qt::NoModifier, plus->rect().center());
  }
  MainThread::processUntil([] { return false; }, 0.05);
  NotificationCenter::defaultCenter().post(QString::fromLatin1(AppNotifications::AppAboutToQuit));

  QList<QByteArray> keptAside;
  for (const QString& file : filesIn("replaced"))
    keptAside << bytesOf(chainFolder() + "/replaced/" + file);
  for (int i = 0; i < contents.size(); ++i)
    EXPECT_TRUE(keptAside.contains(contents[i])) << "the file untitled " << i + 1 << " was lost";
  auto next = nextRun();
  for (int i = 0; i < contents.size(); ++i)
    EXPECT_NE(next->findBehaviorChainNamed(QStringLiteral("untitled %1").arg(i + 1)), nullptr);
  const auto mine = next->findBehaviorChainNamed("mine");
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->fxArray().front()->myName(), "Invert");
}

TEST_F(BehaviorChainFiles, FilesAreReadOncePerRunSoASecondWindowKeepsEdits) {
  writeFile("x.sbc", fileDict("x", {"Invert"}));
  chains().openANewWindow();
  const auto x = chains().findBehaviorChainNamed("x");
  ASSERT_NE(x, nullptr);
  x->loadEffectNamed("Scale");
  chains().openANewWindow();
  EXPECT_EQ(chains().chainListCount(), 2);
  EXPECT_EQ(chains().chainNames(), QStringList({"x"}));
  EXPECT_EQ(x->count(), 2);
  chains().loadSnapshot(QVariantList{});
  EXPECT_EQ(x->count(), 2);
}

TEST_F(BehaviorChainFiles, TheApplicationsQuitSavesOnce) {
  named(chains(), "q");
  int writes = 0;
  chains().chainFiles().setWriter([&writes](const QVariant& value, const QString& path) {
    ++writes;
    return PropertyList::write(value, path);
  });
  NotificationCenter::defaultCenter().post(QString::fromLatin1(AppNotifications::AppAboutToQuit));
  NotificationCenter::defaultCenter().post(QString::fromLatin1(AppNotifications::AppAboutToQuit));
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(filesIn(), QStringList({"q.sbc"}));
}

// A chain file as other programs, damaged disks and earlier versions leave
// it: a real chain's file changed by PropertyListMutator, every fourth one
// also cut short, every fifth a link to the file elsewhere, beside a sound
// file of another chain. Each variant that loads shows the same chains
// after the quit's save and the next run's reading; one that does not is
// logged by name; the file as it was stays at its path or in "replaced/".
TEST_F(BehaviorChainFiles, ChangedFilesLoadWhatTheyCanAndAreNeverLost) {
  constexpr std::uint32_t kSeed = 20261216;
  const int cases = PropertyListMutator::environmentNumber("ZAPH_MUTATED_CHAINS", 60);
  QVariant original;
  {
    BehaviorChainManager maker;
    named(maker, "Glide", {"Scale", "Smooth", "Threshold", "Invert", "Snap"});
    original = maker.createSnapshot().at(0);
  }
  std::mt19937 random(kSeed);
  int loaded = 0;
  for (int n = 0; n < cases; ++n) {
    auto [bytes, changes] = PropertyListMutator::changedFile(original, kSeed, n, random);
    // Every fifth file is a link to the user's own file elsewhere.
    const bool linked = n % 5 == 4;
    if (linked) changes += QStringLiteral("; a link to the file");
    SCOPED_TRACE(QStringLiteral("variant %1: %2").arg(n).arg(changes).toStdString());
    QDir(chainFolder()).removeRecursively();
    writeFile("Other.sbc", fileDict("Other", {"Invert", "Scale"}));
    const QString target = dataDir_ + QStringLiteral("/elsewhere/Glide.plist");
    QFile::remove(target);
    if (linked) {
      ASSERT_TRUE(QDir().mkpath(dataDir_ + QStringLiteral("/elsewhere")));
      QFile file(target);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(bytes);
      file.close();
      ASSERT_TRUE(QFile::link(target, chainFolder() + QStringLiteral("/Glide.sbc")));
    } else {
      ASSERT_NO_FATAL_FAILURE(writeRaw("Glide.sbc", bytes));
    }

    LogCapture log;
    QVariantMap before;
    {
      BehaviorChainManager run;
      run.openANewWindow();  // the Behaviors menu's window reads the folder
      before = shown(run);
      ASSERT_TRUE(before.contains("Other")) << "a broken file cost another chain";
      NotificationCenter::defaultCenter().post(
          QString::fromLatin1(AppNotifications::AppAboutToQuit));
    }
    if (before.size() > 1)
      ++loaded;
    else
      EXPECT_TRUE(log.lines().join('\n').contains("Glide.sbc")) << "skipped without a word";
    EXPECT_TRUE(everyFilesBytes().contains(bytes)) << "the file was lost";
    if (linked) {
      EXPECT_EQ(bytesOf(target), bytes) << "written through the link";
    }
    EXPECT_TRUE(sameVariant(shown(*nextRun()), before)) << "the next run shows another chain";
  }
  // Most changes are small: a run where most variants were refused would
  // test little.
  EXPECT_GT(loaded, cases / 3);
}

// A chain file naming a behaviour this program does not have loads the
// rest; the first save or rename of that chain writes only what it holds,
// so the file as it was goes to "replaced/".
TEST_F(BehaviorChainFiles, AFileTheChainTookInPartIsKeptAsideByItsFirstSaveOrRename) {
  for (const bool rename : {false, true}) {
    SCOPED_TRACE(rename ? "renamed" : "saved");
    QDir(chainFolder()).removeRecursively();
    writeFile("mixed.sbc", fileDict("mixed", {"Invert", "Wobble"}));
    const QByteArray before = bytesOf(chainFolder() + "/mixed.sbc");
    {
      LogCapture quiet;
      BehaviorChainManager run;
      run.openANewWindow();
      const auto chain = run.findBehaviorChainNamed("mixed");
      ASSERT_NE(chain, nullptr);
      ASSERT_EQ(chain->count(), 1);
      if (rename)
        ASSERT_TRUE(run.renameChain(chain, "renamed"));
      else
        ASSERT_TRUE(run.saveFXChainsToDisk());
    }
    EXPECT_EQ(bytesOf(chainFolder() + "/replaced/mixed.sbc"), before);
  }
}

}  // namespace
