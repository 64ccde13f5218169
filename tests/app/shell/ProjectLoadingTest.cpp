// Project loading with a fake host: the load sequence in its order, the
// completion and the recall of the first preset, cancelling, Open, the
// default project, the missing-file lists, and files that cannot be read.
#include "app/shell/PresetManager.h"
#include "app/shell/PresetRecords.h"
#include "app/shell/ProjectLoadingPanel.h"
#include "framework/media/MediaNotifications.h"
#include "framework/media/QKFile.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/shell/FakePresetManagerHost.h"
#include "tests/app/shell/FreshDefaultsTest.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualDelayedCalls.h"
#include "tests/support/PaintCounter.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnvironment.h"
#include "platform/foundation/AppNotifications.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace PresetRecords;

// Builds the smallest preset of type kLayers that these tests need: its compositor snapshot holds
// an empty layer list, so recalling it reaches the compositor without any media. The index is
// stored apart from the position in the list, so a test can hand over presets out of index order.
QVariantMap layersPreset(const QString& name, qint64 index) {
  return {
      {kNameKey, name},
      {kTypeKey, kLayers},
      {kIndexKey, index},
      {kCompositorSnapshotKey, QVariantMap{{QStringLiteral("layerSnapArray"), QVariantList()}}}};
}

// Every section is present even where its content is empty, because the load sequence test expects
// a host call for the pages and for both kinds of chains. The one setting with a visible effect is
// listenForMIDIClock, which shows up afterwards as host.clockFollowsMIDI.
QVariantMap fullProject(const QVariantList& presets) {
  return {{QStringLiteral("projectVersion"), QStringLiteral("5.0.1")},
          {QStringLiteral("presets"), presets},
          {QStringLiteral("pageControllerSetup"),
           QVariantMap{{QStringLiteral("pages"), QVariantList()}}},
          {QStringLiteral("sequenceGrabberSetup"),
           QVariantMap{{QStringLiteral("seqSnapArray"), QVariantList()}}},
          {QStringLiteral("paletteShortcutSnapshot"),
           QVariantMap{{QStringLiteral("masterClock"),
                        QVariantMap{{QStringLiteral("listenForMIDIClock"), true}}}}},
          {QStringLiteral("layerChainManagerSnapshot"), QVariantList()},
          {QStringLiteral("behaviorChainManagerSnapshot"), QVariantList()}};
}

// The fake host and the notification observer write to one list, host.calls, so a test can compare
// the order of a host call with that of a notification. Time passes for the manager's delayed
// calls only when a test advances the clock.
class ProjectLoadingTest : public FreshDefaultsTest {
 protected:
  void SetUp() override {
    FreshDefaultsTest::SetUp();
    // The observer is in place before the manager is made, so nothing the manager posts is missed.
    // Notifications that a test posts itself under one of these names land in host.calls too.
    for (const QString& name : {QString::fromLatin1(AppNotifications::PMRestoreStart),
                                QString::fromLatin1(AppNotifications::PMRestoreEnd),
                                QString::fromLatin1(AppNotifications::PMAboutToLoad),
                                MediaNotifications::kFileLoaderFinishedLoad})
      NotificationCenter::defaultCenter().addObserver(
          this, name, nullptr, [this](const Notification& note) { host.calls << note.name; });
    manager = std::make_unique<PresetManager>(&host);
    // With the manual clock a delay such as the 2.0 s after Open costs no real time, and a test
    // can stop just before and just after the moment it runs out.
    manager->setDelayedCalls(&clock);
  }
  // The manager goes first, while the host and the clock it points to still exist. The resources
  // override outlives a test object, so it is cleared here for every test, including those that
  // never set it.
  void TearDown() override {
    manager.reset();
    NotificationCenter::defaultCenter().removeObserver(this);
    Paths::setResourcesDirOverride(QString());
    FreshDefaultsTest::TearDown();
  }
  // PropertyList::write returns the error text, and an empty string means success. A failure is
  // recorded but the path is still returned, so the test goes on. Writing the same name again in
  // one test replaces the earlier file.
  QString write(const QString& name, const QVariant& root) {
    const QString path = dir + QLatin1Char('/') + name;
    EXPECT_EQ(PropertyList::write(root, path), QString());
    return path;
  }
  // For content that PropertyList::write would not produce. The file is closed when it goes out of
  // scope on return, so the bytes are on disk before the caller uses the path.
  QString writeBytes(const QString& name, const QByteArray& bytes) {
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  // The stored default is checked apart from the manager's savePath(), because the two can differ:
  // the tutorial leaves the save path empty and this default as it was.
  static QString loadPresetPath() {
    return UserDefaults::standard().stringValue(QStringLiteral("loadPresetPath"));
  }
  // Counts the entries containing "compositor" anywhere in their text since host.calls was last
  // cleared. A test that wants the recalls of one load must clear the list before it.
  int recalls() const { return int(host.calls.filter(QStringLiteral("compositor")).size()); }
  // An open's file, read on a worker, has come back to the main thread.
  bool readIn() {
    // Runs the real main loop, as the worker's result arrives there, and gives false after 30 s.
    // The manual clock does not move meanwhile, so the delay before the load is still whole when
    // this returns.
    return MainThread::processUntil([&] { return !manager->readingProject(); }, 30);
  }

  // Declared before the manager so that they are destroyed after it; the manager holds pointers to
  // both.
  FakePresetManagerHost host;
  ManualDelayedCalls clock;
  std::unique_ptr<PresetManager> manager;
};

// Capture first; then, between the restore notifications, the presets, the
// palette shortcuts, the chains, the announcement, the pages and the
// application's setup; an empty load ends at once.
TEST_F(ProjectLoadingTest, TheLoadSequenceRunsInItsOrder) {
  const QString path = write(QStringLiteral("Gig.zaph"), fullProject({layersPreset("A", 0)}));
  manager->loadPresetsFromVerifiedPath(path);
  // The whole list is compared, so an extra or repeated call fails as well as a missing one. The
  // recall of the first preset is not in it, since that waits for a clock which this test never
  // advances.
  const QStringList expected = {QStringLiteral("capture"),
                                QString::fromLatin1(AppNotifications::PMRestoreStart),
                                QStringLiteral("match masterClock"),
                                QStringLiteral("layerChains"),
                                QStringLiteral("behaviorChains"),
                                QString::fromLatin1(AppNotifications::PMAboutToLoad),
                                QStringLiteral("pages"),
                                QStringLiteral("appController"),
                                QStringLiteral("finishedBatchOfFiles"),
                                MediaNotifications::kFileLoaderFinishedLoad,
                                QString::fromLatin1(AppNotifications::PMRestoreEnd)};
  EXPECT_EQ(host.calls, expected) << host.calls.join(QStringLiteral(", ")).toStdString();
  EXPECT_TRUE(host.clockFollowsMIDI) << "the palette shortcuts came back";
  EXPECT_EQ(manager->savePath(), path);
  EXPECT_EQ(loadPresetPath(), path);
  EXPECT_EQ(manager->setNameFieldText(), QStringLiteral("Gig"));
  EXPECT_EQ(manager->selectedRow(), 0);
  EXPECT_FALSE(manager->loadingProject());
  EXPECT_TRUE(Alert::recorded().empty());
}

// (trigger default, presets, media) → whether and when the first preset
// of the table is recalled.
TEST_F(ProjectLoadingTest, TheFirstPresetIsRecalledASecondAfterTheMediaAreIn) {
  struct Case {
    const char* name;
    QVariant trigger;
    bool withPresets;
    bool withMedia;
    bool recalled;
  };
  // Only the value 1 recalls the preset: 0, 2 and an unset default all leave it alone. An invalid
  // QVariant stands for unset, and the row without presets shows that the trigger has no effect on
  // an empty table.
  const Case cases[] = {
      {"no media", 1, true, false, true},     {"with media", 1, true, true, true},
      {"trigger off", 0, true, false, false}, {"trigger unset", QVariant(), true, false, false},
      {"trigger 2", 2, true, false, false},   {"no presets", 1, false, false, false},
  };
  // One manager and one host serve all the rows, so each row clears the calls and sets the media
  // flag and the default again instead of relying on a fresh state.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.calls.clear();
    host.withMedia = c.withMedia;
    if (c.trigger.isValid())
      UserDefaults::standard().setValue(QStringLiteral("startingPointTriggerPreset"), c.trigger);
    else
      UserDefaults::standard().remove(QStringLiteral("startingPointTriggerPreset"));
    const QVariantList presets =
        c.withPresets ? QVariantList{layersPreset("B", 1), layersPreset("A", 0)} : QVariantList();
    manager->loadPresetsFromVerifiedPath(write(QStringLiteral("P.zaph"), fullProject(presets)));
    // Without media the load is already over when the call returns. With media it stays open until
    // the loader's finished notification is posted below.
    EXPECT_EQ(manager->loadingProject(), c.withMedia);
    if (c.withMedia) {
      EXPECT_TRUE(manager->loadingPanel()->isVisible());
      EXPECT_EQ(manager->loadingPanel()->title(), QStringLiteral("Loading Project..."));
      // The notification carries a line of text but no count, and the count label then shows a
      // single space instead of an old or empty value.
      NotificationCenter::defaultCenter().post(
          MediaNotifications::kFileLoaderLoadingFile, nullptr,
          {{MediaNotifications::kLoadingStringKey, QStringLiteral("Loading snapshot: a.mov")}});
      EXPECT_EQ(manager->loadingPanel()->description(), QStringLiteral("Loading snapshot: a.mov"));
      EXPECT_EQ(manager->loadingPanel()->count(), QStringLiteral(" "));
      saveScreenshot(manager->loadingPanel()->grab().toImage(), QStringLiteral("loading-panel"));
      // Five seconds is well past the one second delay, so this shows that the second is counted
      // from the end of the media load and not from its start.
      clock.advance(5.0);
      EXPECT_EQ(recalls(), 0) << "nothing before the media are in";
      // The flag drops before the post, so whoever hears the notification and asks the host finds
      // the loader idle.
      host.loaderBusy = false;
      NotificationCenter::defaultCenter().post(MediaNotifications::kFileLoaderFinishedLoad);
    }
    // The panel may not exist yet in a row without media, hence the null check before asking
    // whether it is visible.
    EXPECT_FALSE(manager->loadingPanel() && manager->loadingPanel()->isVisible());
    EXPECT_FALSE(manager->loadingProject());
    // The two steps close in on the delay from both sides: at 0.99 s nothing has run, and at 0.99
    // + 0.02 = 1.01 s the recall has.
    clock.advance(0.99);
    EXPECT_EQ(recalls(), 0);
    clock.advance(0.02);
    EXPECT_EQ(recalls(), c.recalled ? 1 : 0);
    if (c.recalled) {
      EXPECT_TRUE(host.calls.contains(QString::fromLatin1(AppNotifications::PMRestoreStart)))
          << "recalled through triggerPreset";
    }
  }
}

// A large set names a file a main-loop turn: the panel draws the latest
// line a few times a second, not once a file, and shows the last line it
// was given once they stop.
TEST_F(ProjectLoadingTest, ThePanelDrawsTheLatestLineAFewTimesASecondAndEndsOnTheLast) {
  host.withMedia = true;
  manager->loadPresetsFromVerifiedPath(
      write(QStringLiteral("Big.zaph"), fullProject({layersPreset("A", 0)})));
  ASSERT_TRUE(manager->loadingProject());
  ProjectLoadingPanel* panel = manager->loadingPanel();
  auto* description = panel->findChild<QLabel*>(QStringLiteral("loadingDescriptionTextField"));
  auto* count = panel->findChild<QLabel*>(QStringLiteral("loadingCountTextField"));
  ASSERT_TRUE(description && count);
  // A window that is not yet exposed does not paint, and the count below would then stay low for
  // the wrong reason.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
  PaintCounter paints(description);

  constexpr int kFiles = 400;
  QElapsedTimer elapsed;
  elapsed.start();
  for (int file = 1; file <= kFiles; ++file) {
    NotificationCenter::defaultCenter().post(
        MediaNotifications::kFileLoaderLoadingFile, nullptr,
        {{MediaNotifications::kLoadingStringKey, QStringLiteral("clip %1.mov").arg(file)},
         {MediaNotifications::kLoadingCountStringKey,
          QStringLiteral("Item %1 of %2").arg(file).arg(kFiles)}});
    // Each turn of the event loop gives the label a chance to paint. Without it Qt would merge the
    // 400 updates into very few paints, and the test would pass even for a panel that redraws on
    // every file.
    QTest::qWait(1);
  }
  const double seconds = elapsed.elapsed() / 1000.0;
  // The limit grows with the time the loop really took, so a slow machine does not fail it. If the
  // loop takes 0.5 s, the limit is int(5.0) + 3 = 8 paints for 400 lines.
  EXPECT_LE(paints.paints, int(seconds * 10) + 3) << kFiles << " lines in " << seconds << " s";

  // The last line may still be held back when the loop ends, so it gets up to 2 s to appear. The
  // description is then read without a further wait, which requires both labels to be updated
  // together.
  EXPECT_TRUE(MainThread::processUntil(
      [&] { return count->text() == QStringLiteral("Item 400 of 400"); }, 2.0))
      << "shown: " << count->text().toStdString();
  EXPECT_EQ(description->text(), QStringLiteral("clip 400.mov"));
}

// Cancelling a project empties the setup 0.5 s later; cancelling an import
// leaves the project.
TEST_F(ProjectLoadingTest, CancellingAProjectEmptiesTheSetupButAnImportStays) {
  host.withMedia = true;
  manager->loadPresetsFromVerifiedPath(
      write(QStringLiteral("C.zaph"), fullProject({layersPreset("A", 0)})));
  ASSERT_TRUE(manager->loadingProject());
  host.calls.clear();
  manager->loadingPanel()->cancelButton()->click();
  EXPECT_TRUE(host.calls.contains(QStringLiteral("cancelFileLoading")));
  EXPECT_FALSE(manager->loadingProject());
  EXPECT_FALSE(manager->loadingPanel()->isVisible());
  // Cancelling ends the load at once but leaves the presets in place until the delay runs out: one
  // preset is still there at 0.49 s, and none at 0.51 s.
  EXPECT_EQ(manager->presetArray().size(), 1);
  clock.advance(0.49);
  EXPECT_EQ(manager->presetArray().size(), 1);
  clock.advance(0.02);
  EXPECT_TRUE(manager->presetArray().isEmpty()) << "File New ran";
  EXPECT_TRUE(host.calls.contains(QStringLiteral("deleteAllLayers")));

  // The setup was just emptied, so a preset is put back; otherwise there would be nothing for a
  // wrong emptying to remove.
  manager->presetArray() << layersPreset("Kept", 0);
  host.calls.clear();
  // No project is loading at this point, so the same panel treats the started load as an import
  // and changes its title.
  NotificationCenter::defaultCenter().post(MediaNotifications::kFileLoaderStartedLoad);
  EXPECT_EQ(manager->loadingPanel()->title(), QStringLiteral("Importing Media Files..."));
  manager->cancelFileLoadingClicked();
  clock.advance(1.0);
  EXPECT_EQ(manager->presetArray().size(), 1) << "an import cancel leaves the project";
  EXPECT_FALSE(host.calls.contains(QStringLiteral("deleteAllLayers")));
}

// Open: the loader is cancelled, File New runs (dropping what the loader
// had not placed), and the file loads 2.0 s later; opening again while
// loading cancels the first load first.
TEST_F(ProjectLoadingTest, OpenEmptiesTheSetupThenLoadsTwoSecondsLater) {
  host.withMedia = true;
  const QString first = write(QStringLiteral("One.zaph"), fullProject({layersPreset("A", 0)}));
  const QString second = write(QStringLiteral("Two.zaph"), fullProject({layersPreset("B", 0)}));
  manager->loadDidEnd(true, first);
  // The host's calls are looked at only once the worker's read has come back to the main thread.
  // The load itself still waits for the clock, which is why "pages" must be absent below.
  ASSERT_TRUE(readIn());
  EXPECT_EQ(host.calls.value(0), QStringLiteral("cancelFileLoading"));
  EXPECT_TRUE(host.calls.contains(QStringLiteral("deleteAllPlugins")));
  // After the inputs stop: their last recording goes with the set.
  EXPECT_GT(host.calls.indexOf(QStringLiteral("dropFileLoading")),
            host.calls.indexOf(QStringLiteral("clearOutInPrepForLoad")));
  EXPECT_FALSE(host.calls.contains(QStringLiteral("pages")));
  // The pages stand for the load having begun: absent at 1.99 s, and the project is loading at
  // 2.01 s.
  clock.advance(1.99);
  EXPECT_FALSE(host.calls.contains(QStringLiteral("pages")));
  clock.advance(0.02);
  EXPECT_TRUE(manager->loadingProject());
  host.calls.clear();
  // The first project is still waiting for its media here, so this open has a running load to
  // cancel, and the cancel must come before the layers are deleted.
  manager->loadDidEnd(true, second);
  ASSERT_TRUE(readIn());
  EXPECT_EQ(host.calls.value(0), QStringLiteral("cancelFileLoading"));
  EXPECT_LT(host.calls.indexOf(QStringLiteral("cancelFileLoading")),
            host.calls.indexOf(QStringLiteral("deleteAllLayers")));
  clock.advance(2.01);
  EXPECT_EQ(manager->savePath(), second);
  EXPECT_EQ(nameOf(manager->presetArray().value(0)), QStringLiteral("B"));
  manager->loadDidEnd(false, first);
  clock.advance(3.0);
  EXPECT_EQ(manager->savePath(), second) << "a cancelled dialog loads nothing";
}

// (last version, "loadPresetPath", what is on disk) → what loads and where
// a save would go. The tutorial always opens untitled.
TEST_F(ProjectLoadingTest, TheDefaultProject) {
  const QString resources = TestEnvironment::makeTempDir(QStringLiteral("res"));
  QDir().mkpath(resources + QStringLiteral("/projects"));
  // The override comes before the tutorial's path is asked for, so that the tutorial is written
  // into the temporary folder and not among the real resources.
  Paths::setResourcesDirOverride(resources);
  const QString tutorial = PresetManager::tutorialProjectPath();
  ASSERT_EQ(PropertyList::write(fullProject({layersPreset("Tut", 0)}), tutorial), QString());
  const QString last = write(QStringLiteral("Last.zaph"), fullProject({layersPreset("Last", 0)}));
  // A folder with a project's name: the path exists, yet there is no project to read from it.
  const QString folder = dir + QStringLiteral("/Folder.zaph");
  QDir().mkpath(folder);
  enum class Loads { Tutorial, Last, Nothing };
  struct Case {
    const char* name;
    QVariant lastVersion;
    QString loadPresetPath;
    Loads loads;
    // Looked at only in the rows that load nothing. It tells a last project that is gone, which
    // clears the save path, from one that exists but is a folder, which keeps it.
    bool savePathCleared;
  };
  const Case cases[] = {
      {"first run ever", QVariant(), QString(), Loads::Tutorial, false},
      {"first run, a project used before", QVariant(), last, Loads::Tutorial, false},
      {"another version", QStringLiteral("4.0"), last, Loads::Tutorial, false},
      {"same version", QStringLiteral("5.0.1"), last, Loads::Last, false},
      {"same version, no last project", QStringLiteral("5.0.1"), QString(), Loads::Tutorial, false},
      {"same version, last is a folder", QStringLiteral("5.0.1"), folder, Loads::Nothing, false},
      {"same version, last is gone", QStringLiteral("5.0.1"), dir + QStringLiteral("/Gone.zaph"),
       Loads::Nothing, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from empty defaults in a file of its own, so the version and the path stored
    // by the row before cannot decide what this one loads.
    UserDefaults::standard().resetForTesting();
    UserDefaults::standard().setFilePath(dir + QStringLiteral("/d-%1.plist").arg(c.name));
    if (c.lastVersion.isValid())
      UserDefaults::standard().setValue(QStringLiteral("lastVsnUsedToOpenString"), c.lastVersion);
    if (!c.loadPresetPath.isEmpty())
      UserDefaults::standard().setValue(QStringLiteral("loadPresetPath"), c.loadPresetPath);
    manager->presetArray().clear();
    // A save path known beforehand makes the outcomes distinguishable: it is emptied, replaced by
    // the last project, or still there.
    manager->setSavePath(dir + QStringLiteral("/Before.zaph"));
    const QString expectedDefault =
        c.loads == Loads::Tutorial ? tutorial : (c.loads == Loads::Last ? last : QString());
    // Asked before the load, because loading stores the current version. Afterwards a first run
    // would look like a later run of the same version and could give another answer.
    EXPECT_EQ(manager->defaultProjectPath(), expectedDefault);
    // The case before left its set changed: the performer lets it go.
    Alert::scriptAnswers({QStringLiteral("Don't Save")});
    manager->loadDefaultProject();
    // If no alert asked for the scripted answer it is still waiting, and it must not answer an
    // alert in a later row or test.
    Alert::clearScriptedAnswers();
    const QString loaded = nameOf(manager->presetArray().value(0));
    switch (c.loads) {
      case Loads::Tutorial:
        EXPECT_EQ(loaded, QStringLiteral("Tut"));
        EXPECT_TRUE(manager->savePath().isEmpty()) << "the tutorial opens untitled";
        // Opening the tutorial leaves the remembered project alone, whether that was a path or
        // nothing at all.
        EXPECT_EQ(loadPresetPath(), c.loadPresetPath);
        EXPECT_EQ(manager->setNameFieldText(), QStringLiteral("Tutorial Project"));
        break;
      case Loads::Last:
        EXPECT_EQ(loaded, QStringLiteral("Last"));
        EXPECT_EQ(manager->savePath(), last);
        break;
      case Loads::Nothing:
        EXPECT_TRUE(manager->presetArray().isEmpty());
        EXPECT_EQ(manager->savePath().isEmpty(), c.savePathCleared);
        break;
    }
    // The version is stored in every row, even when nothing could be loaded.
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("lastVsnUsedToOpenString")),
              QStringLiteral("5.0.1"));
  }
}

// A missing file and its snapshot enter both lists together and leave them
// together, whether deleted or relinked.
TEST_F(ProjectLoadingTest, TheMissingFileListsStayParallel) {
  // The notifications carry plain pointers, so this vector keeps the four files alive, including
  // those that the manager drops from its list.
  std::vector<std::shared_ptr<QKFile>> files;
  for (int i = 0; i < 4; ++i) {
    files.push_back(std::make_shared<QKFile>(QStringLiteral("clip %1").arg(i), nullptr));
    // Each snapshot carries its file's number, which lets the end of the test tell whether a file
    // and its snapshot are still at the same position.
    NotificationCenter::defaultCenter().post(
        MediaNotifications::kMissingFile, files.back().get(),
        {{MediaNotifications::kMissingFileSnapKey, QVariantMap{{QStringLiteral("n"), i}}}});
  }
  ASSERT_EQ(manager->missingFileArray().size(), 4u);
  NotificationCenter::defaultCenter().post(MediaNotifications::kFileFolderDeleted, files[1].get());
  EXPECT_TRUE(host.calls.contains(QStringLiteral("updateMissingFiles")));
  manager->removeRelinkedMissingFiles({files[3]});
  // File 1 has already left the lists, so deleting it a second time must not take out a neighbour
  // or shorten one list alone.
  NotificationCenter::defaultCenter().post(MediaNotifications::kFileFolderDeleted, files[1].get());
  ASSERT_EQ(manager->missingFileArray().size(), 2u);
  ASSERT_EQ(manager->missingFileSnapArray().size(), 2);
  // Files 1 and 3 are gone, so position 0 holds file 0 and position 1 holds file 2, in both lists.
  for (int i : {0, 1}) {
    const int n = i == 0 ? 0 : 2;
    EXPECT_EQ(manager->missingFileArray()[i], files[n]);
    EXPECT_EQ(manager->missingFileSnapArray()[i].toMap().value(QStringLiteral("n")), n);
  }
  manager->loadPresetsFromVerifiedPath(write(QStringLiteral("M.zaph"), fullProject({})));
  EXPECT_TRUE(manager->missingFileArray().empty()) << "every load starts with empty lists";
  EXPECT_TRUE(manager->missingFileSnapArray().isEmpty());
}

// Files that cannot be read: the alert with the reason, and nothing changes
// (presets, save path, "loadPresetPath", name field, loading flag).
TEST_F(ProjectLoadingTest, AProjectThatCannotBeReadChangesNothing) {
  // 5000 arrays opened and none closed: the reader has to give up with an alert rather than
  // exhaust the stack by following the nesting.
  QByteArray deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (int i = 0; i < 5000; ++i) deep += "<array>";
  struct Case {
    const char* name;
    QString path;
  };
  // The rows go from bytes that are no property list, through valid lists of the wrong shape, to
  // paths that are not readable files. All must end in the same single alert.
  const Case cases[] = {
      {"empty", writeBytes(QStringLiteral("empty.zaph"), QByteArray())},
      {"truncated XML",
       writeBytes(QStringLiteral("trunc.zaph"),
                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>presets</key><arr")},
      {"binary garbage",
       writeBytes(QStringLiteral("garbage.zaph"), QByteArray("bplist00\xff\x13\x07garbage"))},
      {"a root array", write(QStringLiteral("array.zaph"), QVariantList{1, 2})},
      {"presets a string", write(QStringLiteral("string.zaph"),
                                 QVariantMap{{QStringLiteral("presets"), QStringLiteral("x")}})},
      {"no presets",
       write(QStringLiteral("none.zaph"), QVariantMap{{QStringLiteral("projectVersion"), 1}})},
      {"deep nesting", writeBytes(QStringLiteral("deep.zaph"), deep)},
      {"a folder", dir},
      {"missing", dir + QStringLiteral("/nothing.zaph")},
  };
  const QString good = write(QStringLiteral("Good.zaph"), fullProject({layersPreset("Good", 0)}));
  // A good project goes in first so that there is something to lose. It is not loaded again
  // between the rows, so damage done by one row would also show in those after it.
  manager->loadPresetsFromVerifiedPath(good);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Alert::clearRecorded();
    host.calls.clear();
    manager->loadPresetsFromVerifiedPath(c.path);
    ASSERT_EQ(Alert::recorded().size(), 1u);
    EXPECT_EQ(Alert::recorded()[0].title, QStringLiteral("The project could not be read"));
    // The restore must not even have been announced: a file is refused before anything of the
    // current project is touched.
    EXPECT_FALSE(host.calls.contains(QString::fromLatin1(AppNotifications::PMRestoreStart)));
    EXPECT_EQ(nameOf(manager->presetArray().value(0)), QStringLiteral("Good"));
    EXPECT_EQ(manager->savePath(), good);
    EXPECT_EQ(loadPresetPath(), good);
    EXPECT_EQ(manager->setNameFieldText(), QStringLiteral("Good"));
    EXPECT_FALSE(manager->loadingProject());
  }
}

// An older project: the "Warning!" alert, then it loads.
TEST_F(ProjectLoadingTest, AnOlderProjectWarnsAndLoads) {
  // There is no projectVersion here, and the preset has a name but no type. It loads all the same
  // and counts as kEverything.
  QVariantMap older{
      {QStringLiteral("presets"),
       QVariantList{QVariantMap{{QStringLiteral("presetName"), QStringLiteral("Old")}}}}};
  manager->loadPresetsFromVerifiedPath(write(QStringLiteral("Old.zaph"), older));
  ASSERT_EQ(Alert::recorded().size(), 1u);
  EXPECT_EQ(Alert::recorded()[0].title, QStringLiteral("Warning!"));
  EXPECT_EQ(nameOf(manager->presetArray().value(0)), QStringLiteral("Old"));
  EXPECT_EQ(kindOf(manager->presetArray().value(0)), kEverything);
}

// Mutations of a saved project (bytes flipped, cut, repeated) never crash
// the reader or the loader; each either loads or alerts.
TEST_F(ProjectLoadingTest, MutatedProjectsNeverCrashTheLoader) {
  QVariantMap project = fullProject({layersPreset("A", 0), layersPreset("B", 1)});
  // Replaces the plain presets from the line above with a list that also holds a named array with
  // a preset inside, so that the mutations reach nested records too.
  project.insert(QStringLiteral("presets"),
                 QVariantList{layersPreset("A", 0),
                              QVariantMap{{QStringLiteral("type"), QStringLiteral("namedArray")},
                                          {QStringLiteral("array"),
                                           QVariantList{QVariantMap{{QStringLiteral("presetName"),
                                                                     QStringLiteral("g")}}}}}});
  const QByteArray original = PropertyList::toXml(project);
  // The fixed seed gives the same 300 mutants on every run, so a round that fails can be repeated.
  QRandomGenerator random(35);
  LogCapture quiet;
  for (int round = 0; round < 300; ++round) {
    QByteArray bytes = original;
    const int edits = 1 + random.bounded(4);
    for (int e = 0; e < edits; ++e) {
      // The bound must be above zero. An edit can cut the bytes at position 0 and leave nothing,
      // and the check at the end of the loop body then stops the edits.
      const int at = random.bounded(bytes.size());
      switch (random.bounded(3)) {
        case 0:
          bytes[at] = char(random.bounded(256));
          break;
        case 1:
          bytes.truncate(at);
          break;
        default:
          // Repeats up to 39 bytes in place, or fewer when the end of the data is near. This can
          // double tags or parts of them.
          bytes.insert(at, bytes.mid(at, random.bounded(40)));
      }
      if (bytes.isEmpty()) break;
    }
    Alert::clearRecorded();
    manager->loadPresetsFromVerifiedPath(writeBytes(QStringLiteral("mutant.zaph"), bytes));
    // Whether the mutant loaded or was refused, the manager must be ready for the next one. A
    // mutant that did load stays in as the state the next round starts from.
    EXPECT_FALSE(manager->busy());
  }
}

}  // namespace
