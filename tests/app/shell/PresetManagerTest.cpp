// The project file: what a save writes, that nothing is reported saved
// unless it is on disk, Save As and its backup, the readiness question,
// File New, and the two palette snapshots.
#include "app/shell/PresetManager.h"
#include "app/shell/ProjectBackup.h"
#include "tests/app/shell/FakePresetManagerHost.h"
#include "tests/app/shell/FreshDefaultsTest.h"
#include "framework/controls/QKButton.h"
#include "framework/media/QKFile.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/LogCapture.h"
#include "tests/support/FileBytes.h"
#include "tests/support/NotificationCounter.h"
#include "tests/support/Screenshot.h"
#include "tests/framework/toolkit/PaletteFixture.h"
#include "tests/support/TestEnvironment.h"
#include "platform/foundation/AppNotifications.h"

#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// Builds the smallest entry the tests put into presetArray(). The index is a qint64, the same
// integer type a property list gives back on reading, as AHandWrittenProjectWritesBackEqual
// checks.
QVariantMap preset(const QString& name, qint64 index) {
  return {{QStringLiteral("QKPMNameKey"), name},
          {QStringLiteral("QKPMTypeKey"), QStringLiteral("Everything")},
          {QStringLiteral("QKPMIndexKey"), index}};
}

// What the backup at `backup` holds beside its mark naming the project at
// `project`, which it must name.
QVariantMap backedUp(const QString& backup, const QString& project) {
  // take() removes the mark as it reads it, so what is returned can be compared directly with
  // heldIn(project). The mark holds the bare file name, "Show.zaph" and not its full path.
  QVariantMap held = PropertyList::read(backup).value.toMap();
  EXPECT_EQ(held.take(ProjectBackup::kBackupOfKey).toString(), QFileInfo(project).fileName());
  return held;
}

// The read's ok() is not looked at here, so the tests first assert that the project exists before
// they compare with this.
QVariantMap heldIn(const QString& project) { return PropertyList::read(project).value.toMap(); }

// Each test builds its own PresetManager on the address of the shared host. The host is a member
// of the fixture, so it outlives those local managers.
class PresetManagerTest : public FreshDefaultsTest {
 protected:
  // Read from the defaults at each call, so it shows what a save recorded there, while
  // manager.savePath() shows what the manager holds. The two differ after a failed save.
  QString loadPresetPath() const {
    return UserDefaults::standard().stringValue(QStringLiteral("loadPresetPath"));
  }

  // Assigning a new FakePresetManagerHost resets it between cases. Its address stays the same, so
  // pointers and lambdas that refer to it keep working.
  FakePresetManagerHost host;
};

// The seven root keys with their types, the presets as they were, and the
// version of the program that wrote them.
TEST_F(PresetManagerTest, SaveWritesTheSevenRootKeysWithTheirTypes) {
  PresetManager manager(&host);
  manager.presetArray() << preset(QStringLiteral("Intro"), 0);
  // The path is given without an extension; the save must add it, so "Gig" becomes "Gig.zaph" on
  // disk and in the defaults.
  manager.setSavePath(dir + QStringLiteral("/Gig"));
  manager.saveButtonUsed();
  const QString target = dir + QStringLiteral("/Gig.zaph");
  const PropertyList::Result read = PropertyList::read(target);
  ASSERT_TRUE(read.ok()) << read.error.toStdString();
  const QVariantMap root = read.value.toMap();
  // The types are those found after reading the file back, so they show what the written form
  // keeps and not only what the manager held in memory.
  const std::pair<const char*, int> keys[] = {
      {"projectVersion", QMetaType::QString},
      {"presets", QMetaType::QVariantList},
      {"pageControllerSetup", QMetaType::QVariantMap},
      {"sequenceGrabberSetup", QMetaType::QVariantMap},
      {"paletteShortcutSnapshot", QMetaType::QVariantMap},
      {"layerChainManagerSnapshot", QMetaType::QVariantList},
      {"behaviorChainManagerSnapshot", QMetaType::QVariantList},
  };
  // The loop below finds a missing or mistyped key but not an extra one; the exact count does
  // that.
  EXPECT_EQ(root.size(), 7);
  for (const auto& [key, type] : keys) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(root.contains(QString::fromLatin1(key)));
    EXPECT_EQ(root.value(QString::fromLatin1(key)).typeId(), type);
  }
  EXPECT_EQ(root.value(QStringLiteral("projectVersion")).toString(), QStringLiteral("5.0.1"));
  EXPECT_EQ(root.value(QStringLiteral("presets")).toList(), manager.presetArray());
  EXPECT_EQ(loadPresetPath(), target);
  // The field shows the name without folder and extension, while the defaults hold the whole path.
  EXPECT_EQ(manager.setNameFieldText(), QStringLiteral("Gig"));
  EXPECT_TRUE(host.calls.contains(QStringLiteral("saveChains")));
  EXPECT_FALSE(manager.busy());
  EXPECT_TRUE(Alert::recorded().empty());
}

// A project written by hand reads back and writes back equal, every kind of
// value kept apart from the others.
TEST_F(PresetManagerTest, AHandWrittenProjectWritesBackEqual) {
  const QString source = dir + QStringLiteral("/hand.zaph");
  QFile file(source);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The values are picked to be easy to confuse: a real that is a whole number, a string of
  // digits, booleans beside an integer 0, and a name whose ampersand and quotes need care in XML.
  file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>presets</key>
  <array>
    <dict>
      <key>QKPMNameKey</key><string>Verse &amp; "Chorus"</string>
      <key>QKPMTypeKey</key><string>Everything</string>
      <key>QKPMIndexKey</key><integer>0</integer>
      <key>compositorSnapshot</key>
      <dict>
        <key>contentsRenderingMode</key><integer>2</integer>
        <key>opacity</key><real>0.75</real>
        <key>whole</key><real>1</real>
        <key>bypass</key><true/>
        <key>mute</key><false/>
        <key>blob</key><data>AAEC/w==</data>
        <key>made</key><date>2024-03-01T12:30:05Z</date>
        <key>digits</key><string>42</string>
      </dict>
    </dict>
  </array>
</dict>
</plist>
)");
  // Closing flushes the text to disk; the read below opens the file again by its path.
  file.close();
  const PropertyList::Result hand = PropertyList::read(source);
  ASSERT_TRUE(hand.ok()) << hand.error.toStdString();
  PresetManager manager(&host);
  manager.presetArray() = hand.value.toMap().value(QStringLiteral("presets")).toList();
  const QString copy = dir + QStringLiteral("/copy.zaph");
  // The return value is the error text, so an empty string means the file was written.
  ASSERT_EQ(manager.writePresetsToVerifiedPath(copy), QString());
  const QVariantList back =
      PropertyList::read(copy).value.toMap().value(QStringLiteral("presets")).toList();
  ASSERT_EQ(back, manager.presetArray());
  const QVariantMap values =
      back.value(0).toMap().value(QStringLiteral("compositorSnapshot")).toMap();
  // Equality alone is not enough, since QVariant compares numbers of different types by value: an
  // integer 1 equals a real 1.0. Checking the type ids catches "whole" coming back as an integer.
  const std::pair<const char*, int> types[] = {
      {"contentsRenderingMode", QMetaType::LongLong},
      {"opacity", QMetaType::Double},
      {"whole", QMetaType::Double},
      {"bypass", QMetaType::Bool},
      {"mute", QMetaType::Bool},
      {"blob", QMetaType::QByteArray},
      {"made", QMetaType::QDateTime},
      {"digits", QMetaType::QString},
  };
  for (const auto& [key, type] : types) {
    SCOPED_TRACE(key);
    EXPECT_EQ(values.value(QString::fromLatin1(key)).typeId(), type);
  }
  // The length is given because the first byte is zero; without it QByteArray would stop there and
  // the expected value would be empty.
  EXPECT_EQ(values.value(QStringLiteral("blob")).toByteArray(), QByteArray("\x00\x01\x02\xff", 4));
}

// Nothing is reported saved unless it is on disk: the performer is told
// where and why, the old file stays byte for byte, the paths stay and the
// manager is free again.
TEST_F(PresetManagerTest, AFailedSaveKeepsTheOldFileAndThePaths) {
  const QString project = dir + QStringLiteral("/Show.zaph");
  {
    // This save succeeds and sets the two things the cases must not change: the bytes of Show.zaph
    // and loadPresetPath. The inner scope ends this manager before another one uses the host.
    PresetManager first(&host);
    first.presetArray() << preset(QStringLiteral("A"), 0);
    first.setSavePath(project);
    first.saveButtonUsed();
  }
  const QByteArray before = bytesOf(project);
  // An empty file here would make every later comparison with it meaningless, so the test stops.
  ASSERT_FALSE(before.isEmpty());
  const QString readOnly = dir + QStringLiteral("/locked");
  QDir().mkpath(readOnly);
  // Without the write bit no file can be created in the folder, while the execute bit still lets
  // paths through it be resolved.
  QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
  const bool permissionsHold = ::geteuid() != 0;  // root writes anywhere

  struct Case {
    const char* name;
    std::function<void()> breakIt;
    QString savePath;
  };
  // The first four cases break one answer of the host and save onto the existing project. The last
  // two leave the host whole and use a path that cannot be written: Show.zaph is a plain file, so
  // nothing can be created beneath it.
  const std::vector<Case> cases = {
      {"page controller answers nothing", [this] { host.pages.reset(); }, project},
      {"capture setup answers nothing", [this] { host.grabber.reset(); }, project},
      {"layer chains answer nothing", [this] { host.layerChains.reset(); }, project},
      {"behaviour chains answer nothing", [this] { host.behaviorChains.reset(); }, project},
      {"folder under a file", [] {}, project + QStringLiteral("/inside.zaph")},
      {"read-only folder", [] {}, readOnly + QStringLiteral("/Show.zaph")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.savePath.startsWith(readOnly) && !permissionsHold) continue;
    // The new host undoes what the previous case reset, so it must come before breakIt, or the
    // break would be lost.
    host = FakePresetManagerHost();
    c.breakIt();
    PresetManager manager(&host);
    // The preset is "B" where the saved project holds "A", so a write that went through would
    // change the bytes.
    manager.presetArray() << preset(QStringLiteral("B"), 0);
    manager.setSavePath(c.savePath);
    // Recorded alerts pile up across cases; clearing them makes the count of one below belong to
    // this save alone.
    Alert::clearRecorded();
    manager.saveButtonUsed();
    EXPECT_EQ(bytesOf(project), before);
    // The manager keeps the path it was asked to use, even a hopeless one, while the defaults
    // still name the last project that was really written.
    EXPECT_EQ(manager.savePath(), c.savePath);
    EXPECT_EQ(loadPresetPath(), project);
    EXPECT_FALSE(manager.busy());
    ASSERT_EQ(Alert::recorded().size(), 1u);
    EXPECT_EQ(Alert::recorded()[0].title, QStringLiteral("Error during save"));
    // The message names the path as verifiedPath returns it, the form the save works with, and not
    // necessarily the text passed to setSavePath.
    EXPECT_TRUE(Alert::recorded()[0].message.contains(PresetManager::verifiedPath(c.savePath)));
  }
  // Permissions live on disk and not in the fixture, so the write bit is put back by hand once the
  // last case has run.
  QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A save path that is a folder: told so, and Save As opens; nothing written.
TEST_F(PresetManagerTest, SavingToAFolderAsksForAFile) {
  SKIP_WITHOUT_DISPLAY();
  const QString folder = dir + QStringLiteral("/setlists");
  QDir().mkpath(folder);
  PresetManager manager(&host);
  manager.presetArray() << preset(QStringLiteral("A"), 0);
  manager.setSavePath(folder);
  manager.saveButtonUsed();
  ASSERT_EQ(Alert::recorded().size(), 1u);
  EXPECT_TRUE(Alert::recorded()[0].message.contains(folder));
  // The alert does not end the matter: the same click leads on to the dialog, which must exist
  // before its visibility can be asked.
  ASSERT_NE(manager.saveAsPanel(), nullptr);
  EXPECT_TRUE(manager.saveAsPanel()->isVisible());
  EXPECT_TRUE(QDir(folder).isEmpty());
  EXPECT_EQ(manager.savePath(), folder);
  EXPECT_FALSE(manager.busy());
  // Closes the dialog as Cancel would, so no file is chosen and none is written.
  manager.saveAsPanel()->reject();
}

// Save As "Show" in its dialog writes Show.zaph; a preset change then writes
// Show~.zaph beside it with the same content, and the name stays "Show".
TEST_F(PresetManagerTest, SaveAsThenTheBackupBesideIt) {
  SKIP_WITHOUT_DISPLAY();
  // Only the folder of this path matters: the dialog is expected to open in it. The file old.zaph
  // is never created.
  UserDefaults::standard().setValue(QStringLiteral("loadPresetPath"),
                                    dir + QStringLiteral("/old.zaph"));
  PresetManager manager(&host);
  manager.showWindow();
  manager.presetArray() << preset(QStringLiteral("A"), 0);
  manager.saveAsButtonUsed();
  QFileDialog* panel = manager.saveAsPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
  EXPECT_EQ(QDir(panel->directory()).absolutePath(), QDir(dir).absolutePath());
  EXPECT_FALSE(manager.busy()) << "busy guards only the opening";
  saveScreenshot(panel->grab().toImage(), QStringLiteral("preset-manager-save-as"));
  // "fileNameEdit" is the object name inside Qt's own file dialog. A native dialog has no such
  // child, so the assertion below would stop the test.
  auto* nameField = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(nameField, nullptr);
  nameField->setText(QStringLiteral("Show"));
  // QFileDialog makes accept() protected, while it is public in QDialog. The call is virtual, so
  // the file dialog's own version still runs.
  static_cast<QDialog*>(panel)->accept();
  const QString project = dir + QStringLiteral("/Show.zaph");
  EXPECT_EQ(manager.savePath(), project);
  EXPECT_EQ(loadPresetPath(), project);
  ASSERT_TRUE(QFile::exists(project));

  manager.presetArray() << preset(QStringLiteral("B"), 1);
  // At this point the backup holds "A" and "B" while Show.zaph still holds only "A".
  manager.updateTempSetFile();
  const QString backup = dir + QStringLiteral("/Show~.zaph");
  ASSERT_TRUE(QFile::exists(backup));
  EXPECT_EQ(manager.setNameFieldText(), QStringLiteral("Show"));
  // Saving brings the project up to the same two presets; only then can the two files be equal
  // apart from the backup's mark.
  manager.saveButtonUsed();
  EXPECT_EQ(backedUp(backup, project), heldIn(project));
  // Only the file name is changed, just before its extension; the dot in the folder "b.c" must not
  // be taken for the start of one.
  EXPECT_EQ(PresetManager::backupPath(QStringLiteral("/a/b.c/Show.zaph")),
            QStringLiteral("/a/b.c/Show~.zaph"));
}

TEST_F(PresetManagerTest, WithoutASavePathTheBackupWritesNothing) {
  PresetManager manager(&host);
  // With no save path there is no folder or name to derive a backup from, so the call has to
  // return without creating a file.
  manager.updateTempSetFile();
  EXPECT_TRUE(QDir(dir).entryList({QStringLiteral("*.zaph")}).isEmpty());
}

// The backup's "~" takes a byte: a project named up to the file system's
// 255 bytes still gets its backup beside it, its name cut at a whole
// character where the "~" would not fit.
TEST_F(PresetManagerTest, ALongestNamedProjectStillGetsItsBackup) {
  // A folder of its own lets the last check compare the complete listing.
  const QString folder = dir + QStringLiteral("/projects");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString ideograph(QChar(0x6F14));
  // The character takes three bytes in UTF-8. First case: 83 x 3 = 249, plus 5 for ".zaph" is 254,
  // and "~" makes exactly 255. Second: 1 + 249 + 5 is already 255, so "~" would make 256; one
  // whole character goes, leaving 1 + 246 + 1 + 5 = 253.
  const struct {
    QString name, backup;  // without ".zaph"
  } cases[] = {
      {ideograph.repeated(83), ideograph.repeated(83) + QLatin1Char('~')},
      {QLatin1Char('a') + ideograph.repeated(83),
       QLatin1Char('a') + ideograph.repeated(82) + QLatin1Char('~')},
  };
  QStringList expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(QFile::encodeName(c.name).size());
    PresetManager manager(&host);
    manager.presetArray() << preset(QStringLiteral("A"), 0);
    manager.setSavePath(folder + QLatin1Char('/') + c.name);
    manager.saveButtonUsed();
    const QString project = folder + QLatin1Char('/') + c.name + QStringLiteral(".zaph");
    ASSERT_TRUE(QFile::exists(project));
    // Capturing starts after the save, so a line found here comes from writing the backup.
    LogCapture log;
    manager.updateTempSetFile();
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
    const QString backup = folder + QLatin1Char('/') + c.backup + QStringLiteral(".zaph");
    EXPECT_EQ(backedUp(backup, project), heldIn(project));
    expected << c.name + QStringLiteral(".zaph") << c.backup + QStringLiteral(".zaph");
  }
  expected.sort();
  // Hidden entries are listed too, so a leftover temporary file or a wrongly cut name would show
  // beside the two projects and their two backups.
  EXPECT_EQ(
      QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
      expected);
}

// A name cut for its backup may end where the project's own "~" sits: the
// backup then takes one character less rather than the project's own name.
// "+ All" after a save leaves the saved project as it was.
TEST_F(PresetManagerTest, ABackupNeverWritesOverTheProjectItBacksUp) {
  const QString folder = dir + QStringLiteral("/projects");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString ideograph(QChar(0x6F14));
  // Both names come to 255 bytes with ".zaph", so another "~" does not fit. Cutting one character
  // removes the project's own "~", and adding the backup's gives the same name again: 249 letters
  // and "~". One more has to go, which leaves 248 letters and "~".
  const struct {
    QString name, backup;  // without ".zaph"; the names are 250 bytes
  } cases[] = {
      {QString(249, QLatin1Char('a')) + QLatin1Char('~'),
       QString(248, QLatin1Char('a')) + QLatin1Char('~')},
      {ideograph.repeated(83) + QLatin1Char('~'), ideograph.repeated(82) + QLatin1Char('~')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QFile::encodeName(c.name).size());
    PresetManager manager(&host);
    manager.presetArray() << preset(QStringLiteral("A"), 0);
    manager.setSavePath(folder + QLatin1Char('/') + c.name);
    manager.saveButtonUsed();
    const QString project = folder + QLatin1Char('/') + c.name + QStringLiteral(".zaph");
    // Taken before the click, as the reference for what the project must still hold afterwards.
    const QByteArray saved = bytesOf(project);
    ASSERT_FALSE(saved.isEmpty());

    manager.showWindow();
    const QList<QKButton*> buttons = manager.window()->findChildren<QKButton*>();
    // The button is found by its title, so renaming "+ All" makes the assertion below fail.
    const auto all = std::find_if(buttons.cbegin(), buttons.cend(), [](QKButton* button) {
      return button->title() == QLatin1String("+ All");
    });
    ASSERT_NE(all, buttons.cend());
    QTest::mouseClick(*all, Qt::LeftButton, {}, (*all)->rect().center());
    // The new preset need not be there when the click returns, so main-thread work is run until
    // the array holds two or the time is up.
    ASSERT_TRUE(MainThread::processUntil([&] { return manager.presetArray().size() == 2; }, 5.0));

    // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full.
    EXPECT_TRUE(bytesOf(project) == saved) << "the backup was written over the project";
    const PropertyList::Result backup =
        PropertyList::read(folder + QLatin1Char('/') + c.backup + QStringLiteral(".zaph"));
    // Two presets show that this backup was written after the new one was added; the saved project
    // holds one.
    EXPECT_EQ(backup.value.toMap().value(QStringLiteral("presets")).toList().size(), 2);
  }
}

// A project without presets: the question, or, under a fullscreen output
// that would hide it, the "First Preset" at once.
TEST_F(PresetManagerTest, TheReadinessCheck) {
  struct Case {
    const char* name;
    bool hasPreset;
    const char* answer;  // null: not asked
    bool fullscreen;
    bool ready;
    int presetsAfter;
  };
  // "No" and "Cancel" both leave the array empty but differ in the result: "No" lets the save go
  // on without presets, "Cancel" stops it.
  const Case cases[] = {
      {"a preset", true, nullptr, false, true, 1},
      {"none, Yes", false, "Yes", false, true, 1},
      {"none, No", false, "No", false, true, 0},
      {"none, Cancel", false, "Cancel", false, false, 0},
      {"none, fullscreen", false, nullptr, true, true, 1},
      {"a preset, fullscreen", true, nullptr, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host = FakePresetManagerHost();
    host.fullscreen = c.fullscreen;
    PresetManager manager(&host);
    if (c.hasPreset) manager.presetArray() << preset(QStringLiteral("A"), 0);
    Alert::clearRecorded();
    // The answer has to be queued before the check runs, because the question is asked and
    // answered within that call.
    if (c.answer) Alert::scriptAnswers({QString::fromLatin1(c.answer)});
    EXPECT_EQ(manager.readyToCreateProjectDictionary(), c.ready);
    EXPECT_EQ(Alert::recorded().size(), c.answer ? 1u : 0u);
    // An assertion, since front() below must not be called on an empty list.
    ASSERT_EQ(manager.presetArray().size(), c.presetsAfter);
    EXPECT_FALSE(manager.busy());
    // Looks only at cases where the check itself made the preset, by "Yes" or under fullscreen.
    if (!c.hasPreset && c.presetsAfter == 1) {
      const QVariantMap made = manager.presetArray().front().toMap();
      EXPECT_EQ(made.value(QStringLiteral("QKPMNameKey")).toString(),
                QStringLiteral("First Preset"));
      EXPECT_EQ(made.value(QStringLiteral("QKPMTypeKey")).toString(), QStringLiteral("Everything"));
      EXPECT_EQ(made.value(QStringLiteral("QKPMIndexKey")).toLongLong(), 0);
      for (const char* key : {"compositorSnapshot", "PMSnapshot", "windPosSnapshot"})
        EXPECT_TRUE(made.contains(QString::fromLatin1(key))) << key;
    }
  }
  // "No" writes an empty "presets".
  host = FakePresetManagerHost();
  PresetManager manager(&host);
  Alert::scriptAnswers({QStringLiteral("No")});
  manager.setSavePath(dir + QStringLiteral("/Empty.zaph"));
  manager.saveButtonUsed();
  // Compared as a QVariant and not as a list: a missing key gives an invalid QVariant, which
  // differs from an empty list, whereas toList() would make the two look alike.
  EXPECT_EQ(PropertyList::read(dir + QStringLiteral("/Empty.zaph"))
                .value.toMap()
                .value(QStringLiteral("presets")),
            QVariant(QVariantList()));
}

TEST_F(PresetManagerTest, SaveWhileBusyWritesNothing) {
  LogCapture log;
  PresetManager manager(&host);
  manager.presetArray() << preset(QStringLiteral("A"), 0);
  manager.setSavePath(dir + QStringLiteral("/Busy.zaph"));
  // Stands for another operation still under way; the save has to give up before it touches the
  // disk.
  manager.setBusy(true);
  manager.saveButtonUsed();
  EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/Busy.zaph")));
  EXPECT_TRUE(log.contains(QStringLiteral("was busy on save")));
  manager.newFileMenuUsed();  // dropped as well
  // File New would have emptied the array, so the one remaining preset shows that the command was
  // dropped.
  EXPECT_EQ(manager.presetArray().size(), 1);
}

// File New: no presets, layers, plug-ins or inputs, one blank page (the
// root folder cleared), the interface unlocked, palettes home, no path.
TEST_F(PresetManagerTest, FileNewEmptiesTheSetup) {
  // Starts locked so that the unlocking is a change the test can see.
  host.lock = true;
  PresetManager manager(&host);
  manager.presetArray() << preset(QStringLiteral("A"), 0);
  manager.missingFileArray().push_back(std::make_shared<QKFile>(QStringLiteral("f"), nullptr));
  manager.missingFileSnapArray() << QVariantMap();
  manager.setSavePath(dir + QStringLiteral("/Old.zaph"));
  // The counters must exist before the command runs, since they count only notifications posted
  // while they are listening.
  NotificationCounter start(QString::fromLatin1(AppNotifications::PMRestoreStart));
  NotificationCounter end(QString::fromLatin1(AppNotifications::PMRestoreEnd));
  NotificationCounter home(PaletteNotifications::PalettesToDefaultLocation);
  manager.newFileMenuUsed();
  EXPECT_TRUE(manager.presetArray().isEmpty());
  EXPECT_TRUE(manager.missingFileArray().empty());
  EXPECT_TRUE(manager.missingFileSnapArray().isEmpty());
  EXPECT_TRUE(manager.savePath().isEmpty());
  EXPECT_EQ(manager.setNameFieldText(), QStringLiteral("<new project>"));
  // The whole list is compared, so the order of the host calls is checked as well: layers and
  // plug-ins go first and the lock is released last.
  EXPECT_EQ(host.calls,
            (QStringList{QStringLiteral("deleteAllLayers"), QStringLiteral("deleteAllPlugins"),
                         QStringLiteral("clearRootFolder"), QStringLiteral("clearOutInPrepForLoad"),
                         QStringLiteral("dropFileLoading"), QStringLiteral("setLock 0 0")}));
  EXPECT_FALSE(host.lock);
  EXPECT_EQ(start.count(), 1);
  EXPECT_EQ(end.count(), 1);
  EXPECT_EQ(home.count(), 1);
}

// Frames, collapse, visibility and the lock go round; an older snapshot's
// "sliderInspector" places the inspector; a mistyped entry is skipped.
TEST_F(PresetManagerTest, WindowPositionsRoundTrip) {
  SKIP_WITHOUT_DISPLAY();
  PalettePtr clock = makePalette(QStringLiteral("Clock"), {100, 500, 260, 127});
  PalettePtr inspector = makePalette(QStringLiteral("Inspector"), {400, 300, 220, 200});
  // The host hands out palettes by these keys, and the same keys name the entries of the snapshot.
  host.palettes[QStringLiteral("masterClock")] = clock->contentView();
  host.palettes[QStringLiteral("buttonSliderInspector")] = inspector->contentView();
  PresetManager manager(&host);
  // The manager's own window goes through the same table as the others, but can be entered only
  // once the manager exists.
  host.palettes[QStringLiteral("presetManager")] = manager.contentView();
  manager.awakeFromNib();  // fixed palettes start collapsed at their default place
  manager.showWindow();
  // Only the x position and the collapsed state vary, which is enough to tell one placement from
  // another.
  const auto frame = [](int x, bool collapsed) {
    return QVariantMap{{QStringLiteral("originX"), x},           {QStringLiteral("originY"), 200},
                       {QStringLiteral("width"), 260},           {QStringLiteral("height"), 171},
                       {QStringLiteral("collapsed"), collapsed}, {QStringLiteral("visible"), true}};
  };
  clock->contentView()->loadSnapshot(frame(100, false));
  manager.contentView()->loadSnapshot(frame(400, false));
  EXPECT_FALSE(
      saveScreenshot(manager.window()->grab().toImage(), QStringLiteral("preset-manager-window"))
          .isEmpty());
  host.lock = true;
  const QVariantMap snapshot = manager.createWindowPositionSnapshot();
  // Three palettes and the lock entry.
  EXPECT_EQ(snapshot.size(), 4);
  EXPECT_EQ(snapshot.value(QStringLiteral("interfaceLockDict")).toMap(),
            (QVariantMap{{QStringLiteral("lock"), true}, {QStringLiteral("lockAll"), false}}));
  // The palette's own snapshot is the reference and not frame(100, false), so the test does not
  // depend on the window taking exactly the frame it was given.
  const QVariantMap clockPlace = clock->contentView()->createSnapshot();
  EXPECT_EQ(snapshot.value(QStringLiteral("masterClock")).toMap(), clockPlace);

  // Elsewhere and collapsed, then back.
  clock->contentView()->loadSnapshot(frame(300, true));
  // Proves that the clock really left its place; otherwise the restore could do nothing and still
  // pass.
  ASSERT_TRUE(clock->contentView()->collapsed());
  inspector->hide();
  host.lock = false;
  manager.matchThisWindPosSnapshot(snapshot);
  EXPECT_EQ(clock->contentView()->createSnapshot(), clockPlace);
  EXPECT_TRUE(inspector->isVisible());
  EXPECT_TRUE(host.lock);

  QVariantMap older = snapshot;
  // take() removes the entry under its present key and returns it, so the older key becomes the
  // only one that can place the inspector.
  older.insert(QStringLiteral("sliderInspector"),
               older.take(QStringLiteral("buttonSliderInspector")));
  older.insert(QStringLiteral("masterClock"), QStringLiteral("not a frame"));
  older.remove(QStringLiteral("interfaceLockDict"));
  inspector->hide();
  clock->contentView()->loadSnapshot(frame(300, true));
  // Recorded after the move: the clock must stay here, since its entry is now a string and not a
  // map.
  const QVariantMap movedPlace = clock->contentView()->createSnapshot();
  // Emptied so that a lock call made by the restore would be the only thing in the list.
  host.calls.clear();
  manager.matchThisWindPosSnapshot(older);
  EXPECT_TRUE(inspector->isVisible());
  EXPECT_EQ(clock->contentView()->createSnapshot(), movedPlace) << "a mistyped entry is skipped";
  EXPECT_TRUE(host.calls.isEmpty()) << "no lock entry leaves the lock alone";
  EXPECT_FALSE(manager.contentView()->collapsed());
}

// Shortcuts go through their owners; the preset window keeps its own
// buttons. A project without them logs four lines and changes nothing.
TEST_F(PresetManagerTest, PaletteShortcutsRoundTrip) {
  PresetManager manager(&host);
  host.clockFollowsMIDI = true;
  manager.paletteButton(QStringLiteral("nextAnyButton"))->setIntValue(1, false);
  const QVariantMap snapshot = manager.createPaletteShortcutSnapshot();
  // QVariantMap keeps its keys sorted, so the expected names are in alphabetical order.
  EXPECT_EQ(snapshot.keys(),
            (QStringList{QStringLiteral("buttonInspector"), QStringLiteral("compositor"),
                         QStringLiteral("masterClock"), QStringLiteral("pluginManager"),
                         QStringLiteral("presetManager"), QStringLiteral("sliderInspector")}));
  EXPECT_TRUE(snapshot.value(QStringLiteral("pluginManager")).toMap().isEmpty());
  EXPECT_EQ(snapshot.value(QStringLiteral("presetManager")).toMap().size(), 12);

  // Both settings are turned to the opposite of what the snapshot holds, so only a working restore
  // can bring them back.
  host.clockFollowsMIDI = false;
  manager.paletteButton(QStringLiteral("nextAnyButton"))->setIntValue(0, false);
  manager.matchThisPaletteShortcutSnapshot(snapshot);
  EXPECT_TRUE(host.clockFollowsMIDI);
  EXPECT_EQ(manager.paletteButton(QStringLiteral("nextAnyButton"))->intValue(), 1);

  LogCapture log;
  host.calls.clear();
  // An invalid QVariant is what QVariantMap::value() returns for an absent key, and so stands for
  // a project without shortcuts.
  manager.matchThisPaletteShortcutSnapshot(QVariant());
  const QStringList expected = {
      QStringLiteral("\t\terror loading plugin palette shortcut snap"),
      QStringLiteral("\t\terror loading masterclock palette shortcut snap"),
      QStringLiteral("\t\terror loading compositor palette shortcut snap"),
      QStringLiteral("\t\terror loading presetmanager palette shortcut snap"),
  };
  // Text, order and number are all checked: the snapshot has six entries, but the two inspectors
  // log nothing when theirs are missing.
  EXPECT_EQ(log.lines(), expected);
  EXPECT_TRUE(host.calls.isEmpty());
  // The button keeps the value restored above; a missing entry is not read as zero.
  EXPECT_EQ(manager.paletteButton(QStringLiteral("nextAnyButton"))->intValue(), 1);
}

}  // namespace
