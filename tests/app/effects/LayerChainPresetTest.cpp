/*
 * Checks how LayerChainManager keeps named effect chains as property-list files in a temporary
 * user data folder. The fixture points Paths at that folder before each test and clears the
 * override afterwards. A test puts files there itself or has the manager write them, then compares
 * the menu, the chains found by name and the folder's contents. Where something must survive a
 * restart, a second manager loads the same folder, because the first could answer from memory.
 */
#include "app/effects/LayerChainManager.h"
#include "platform/foundation/FileNames.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NotificationCounter.h"
#include "app/effects/EffectsNotifications.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The name is stored inside the dictionary as well as in the file name, so a test can make the two
// disagree. Without a chain the snapshot key is still there, holding an empty list.
QVariantMap preset(const QString& name, const QVariantList& chain = {}) {
  return {{"QKPMNameKey", name}, {"snapshot", chain}};
}

QVariantList chainOf(const QString& effect) { return {QVariantMap{{"fxNameString", effect}}}; }

class LayerChainPresetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Paths::setUserDataDirOverride(data.path());
    folder = data.path() + "/layer chains";
    QDir().mkpath(folder);
  }
  void TearDown() override { Paths::setUserDataDirOverride({}); }
  // Writes past the manager. A failed ASSERT here leaves just this helper, and the calling test
  // runs on with the failure recorded.
  void writeFile(const QString& fileName, const QVariant& value) const {
    ASSERT_TRUE(PropertyList::write(value, folder + "/" + fileName).isEmpty());
  }
  // Lists plain files alone, so the "deleted" and "replaced" subfolders never show up in the
  // result. A folder that does not exist gives an empty list.
  QStringList filesIn(const QString& subfolder = {}) const {
    return QDir(folder + "/" + subfolder).entryList(QDir::Files, QDir::Name);
  }
  QVariant fileValue(const QString& fileName) const {
    return PropertyList::read(folder + "/" + fileName).value;
  }

  QTemporaryDir data;
  QString folder;
  // Built with the fixture, before SetUp sets the override, so the tests rely on the manager
  // looking up its folder when it loads or saves, not when it is constructed.
  LayerChainManager manager;
};

TEST_F(LayerChainPresetTest, OnlyGoodSlcFilesLoadMergedByNameIntoASortedMenu) {
  writeFile("b.slc", preset("b", chainOf("Bright")));
  writeFile("B.slc", preset("B"));
  writeFile("a.slc", preset("a"));
  writeFile("a.slc~", preset("a", chainOf("Stale")));  // a backup
  writeFile("c.slc.bak", preset("c"));
  writeFile("copy of b.slc", preset("b", chainOf("Contrast")));  // same name, other file
  writeFile("list.slc", QVariantList{1, 2});
  // A dictionary with a chain but no name, so there is nothing to list it under.
  writeFile("nameless.slc", QVariantMap{{"snapshot", QVariantList()}});
  QFile broken(folder + "/broken.slc");
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("<plist><dict><key>");
  broken.close();

  // Both observers start after the files are written and before the load, so they see what the
  // load itself announces and logs.
  NotificationCounter updates(QString::fromLatin1(EffectsNotifications::LayerFXPresetUpdate));
  LogCapture log;
  manager.loadFXChainPresetsFromDisk();
  // Names differing in case are separate presets, and "B" sorts before "a", so the order goes by
  // character code.
  EXPECT_EQ(manager.fxChainPresetMenu(), QStringList({"B", "a", "b"}));
  // An empty chain here shows that the backup's "Stale" chain did not take the place of a.slc.
  EXPECT_EQ(manager.findPresetNamed("a").value("snapshot").toList(), QVariantList());
  EXPECT_EQ(manager.fxChainPresetArray().size(), 3);
  // The copy under another file name gives way to the file at b's own path.
  EXPECT_EQ(manager.findPresetNamed("b").value("snapshot").toList(), chainOf("Bright"));
  EXPECT_EQ(updates.count(), 1);
  // Nine files give three presets. Four is the number of .slc files that yield none: the copy of
  // b, the list, the nameless one and the broken one.
  EXPECT_EQ(log.lines().filter("skipped").size(), 4);

  // No presets: an empty menu, still announced.
  QDir(folder).removeRecursively();
  manager.loadFXChainPresetsFromDisk();
  // A load replaces what is in memory: the three presets from the first load are gone.
  EXPECT_TRUE(manager.fxChainPresetMenu().isEmpty());
  EXPECT_EQ(updates.count(), 2);
}

TEST_F(LayerChainPresetTest, NamesAreEscapedIntoFilesThatStayInTheFolder) {
  for (const QString& name : {QStringLiteral("../../escape"), QStringLiteral("a/b"),
                              QStringLiteral(".hidden"), QStringLiteral("50%")}) {
    ASSERT_TRUE(manager.savePreset(name, chainOf("Bright")));
    const QString file = LayerChainManager::fileNameFor(name);
    EXPECT_FALSE(file.contains('/'));
    EXPECT_FALSE(file.startsWith('.'));
    // The expected value was built in memory while the other went through a file, so it is
    // normalized before the two are compared.
    EXPECT_EQ(fileValue(file), PropertyList::normalized(preset(name, chainOf("Bright"))));
  }
  // Four names give four files, so no two of them were escaped to the same file name.
  EXPECT_EQ(filesIn().size(), 4);
  EXPECT_FALSE(QFileInfo::exists(data.path() + "/escape.slc"));
  // They read back under their names.
  LayerChainManager again;
  again.loadFXChainPresetsFromDisk();
  EXPECT_EQ(again.fxChainPresetMenu(), manager.fxChainPresetMenu());
  EXPECT_FALSE(manager.savePreset(QString(), {}));
}

TEST_F(LayerChainPresetTest, ADeletedPresetsFileMovesToDeletedAndStaysGone) {
  ASSERT_TRUE(manager.savePreset("x", chainOf("Bright")));
  ASSERT_TRUE(manager.savePreset("y", {}));
  ASSERT_TRUE(manager.deletePreset("x"));
  // The first call took the preset away, so there is nothing left to delete and the result is
  // false.
  EXPECT_FALSE(manager.deletePreset("x"));
  EXPECT_EQ(manager.fxChainPresetMenu(), QStringList({"y"}));
  EXPECT_EQ(filesIn(), QStringList({"y.slc"}));
  EXPECT_EQ(filesIn("deleted"), QStringList({"x.slc"}));
  // Deleted twice over: both files kept.
  ASSERT_TRUE(manager.savePreset("x", {}));
  ASSERT_TRUE(manager.deletePreset("x"));
  // x.slc already lies in "deleted", so the second file has to get another name there instead of
  // overwriting the first.
  EXPECT_EQ(filesIn("deleted").size(), 2);
  LayerChainManager next;
  next.loadFXChainPresetsFromDisk();
  EXPECT_EQ(next.fxChainPresetMenu(), QStringList({"y"}));
}

TEST_F(LayerChainPresetTest, ADeletedShippedPresetStaysGoneUnlessTheUserSavesOneAgain) {
  QTemporaryDir resources;
  const QString shipped = resources.path() + "/layer chains";
  QDir().mkpath(shipped);
  for (const char* name : {"x", "y"})
    ASSERT_TRUE(PropertyList::write(preset(name, chainOf("Bright")), shipped + "/" + name + ".slc")
                    .isEmpty());
  Paths::setResourcesDirOverride(resources.path());
  // Clears the override even when an ASSERT ends the test early, which TearDown does not do for
  // the resources. Declared after the temporary folder, it runs before that folder is removed.
  struct Restore {
    ~Restore() { Paths::setResourcesDirOverride({}); }
  } restore;
  manager.loadFXChainPresetsFromDisk();
  ASSERT_TRUE(manager.deletePreset("x"));
  // The user's folder holds no x.slc to move, so the deletion is remembered by a marker file that
  // later loads heed.
  EXPECT_EQ(filesIn("deleted"), QStringList({"x.hidden"}));
  LayerChainManager next;
  next.loadFXChainPresetsFromDisk();
  EXPECT_EQ(next.fxChainPresetMenu(), QStringList({"y"}));

  ASSERT_TRUE(next.savePreset("x", chainOf("Contrast")));
  LayerChainManager after;
  after.loadFXChainPresetsFromDisk();
  EXPECT_EQ(after.fxChainPresetMenu(), QStringList({"x", "y"}));
  // The user's chain is found, not the shipped "Bright" one of the same name.
  EXPECT_EQ(after.findPresetNamed("x").value("snapshot").toList(), chainOf("Contrast"));
}

TEST_F(LayerChainPresetTest, AProjectMergesByNameAndKeepsNewerFilesAside) {
  ASSERT_TRUE(manager.savePreset("same", chainOf("Bright")));
  ASSERT_TRUE(manager.savePreset("newer", chainOf("Contrast")));
  ASSERT_TRUE(manager.savePreset("mine", {}));
  const QDateTime untouched = QFileInfo(folder + "/same.slc").lastModified();
  LogCapture log;
  // Five entries: one equal to its file, one that differs, one new, and two without a usable name,
  // which add nothing. "mine" is absent from the project and stays.
  manager.loadSnapshot({preset("same", chainOf("Bright")), preset("newer", chainOf("Bright")),
                        preset("fresh"), QVariantMap{{"snapshot", QVariantList()}}, 3});
  EXPECT_EQ(manager.fxChainPresetMenu(), QStringList({"fresh", "mine", "newer", "same"}));
  EXPECT_EQ(manager.findPresetNamed("newer").value("snapshot").toList(), chainOf("Bright"));
  EXPECT_EQ(fileValue("newer.slc"), PropertyList::normalized(preset("newer", chainOf("Bright"))));
  EXPECT_EQ(filesIn("replaced"), QStringList({"newer.slc"}));
  EXPECT_EQ(PropertyList::read(folder + "/replaced/newer.slc").value,
            PropertyList::normalized(preset("newer", chainOf("Contrast"))));
  // An unchanged time shows that a preset equal to its file is not written again.
  EXPECT_EQ(QFileInfo(folder + "/same.slc").lastModified(), untouched);
  EXPECT_TRUE(QFileInfo::exists(folder + "/fresh.slc"));
  // What was replaced is not read at the next start.
  LayerChainManager next;
  next.loadFXChainPresetsFromDisk();
  EXPECT_EQ(next.findPresetNamed("newer").value("snapshot").toList().size(), 1);
  EXPECT_EQ(next.fxChainPresetMenu().size(), 4);
}

// A set's preset may hold a NaN ("nan" in its XML), which equals nothing,
// itself included: opening the set again finds the file holding what it
// would write and leaves it, with no copy set aside.
TEST_F(LayerChainPresetTest, OpeningASetAgainLeavesAPresetHoldingANaNAsItIs) {
  const PropertyList::Result set = PropertyList::parse(
      "<plist version=\"1.0\"><array><dict>"
      "<key>QKPMNameKey</key><string>Odd</string>"
      "<key>snapshot</key><array><dict>"
      "<key>fxNameString</key><string>Bright</string>"
      "<key>inputBrightness</key><real>nan</real>"
      "</dict></array></dict></array></plist>");
  ASSERT_TRUE(set.ok()) << set.error.toStdString();
  manager.loadSnapshot(set.value.toList());
  // Compared as XML text from here on, since a value holding a NaN would not equal itself.
  const QByteArray written = PropertyList::toXml(fileValue("Odd.slc"));
  // Makes sure the NaN reached the file; without it the checks below would pass without testing
  // anything.
  ASSERT_TRUE(written.contains("<real>nan</real>"));
  const QDateTime untouched = QFileInfo(folder + "/Odd.slc").lastModified();
  // A new manager each time starts with nothing in memory, so it has to compare the set with the
  // file.
  for (int open = 0; open < 2; ++open) {
    LayerChainManager next;
    next.loadSnapshot(set.value.toList());
  }
  EXPECT_EQ(filesIn(), QStringList({"Odd.slc"}));
  EXPECT_TRUE(filesIn("replaced").isEmpty()) << filesIn("replaced").join(", ").toStdString();
  EXPECT_EQ(PropertyList::toXml(fileValue("Odd.slc")), written);
  EXPECT_EQ(QFileInfo(folder + "/Odd.slc").lastModified(), untouched);
}

TEST_F(LayerChainPresetTest, AFailedWriteIsReportedAndThePresetKept) {
  QFile::remove(folder);
  // The folder made by SetUp has to go before a file can take its name.
  QDir(folder).removeRecursively();
  QFile blocker(folder);  // a file where the folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  LogCapture log;
  EXPECT_FALSE(manager.savePreset("p", {}));
  // False means the preset is not on disk, but it can still be used in this session.
  EXPECT_FALSE(manager.findPresetNamed("p").isEmpty());
  EXPECT_TRUE(log.lines().join('\n').contains("error writing fx chain to disk!"));
}

}  // namespace
