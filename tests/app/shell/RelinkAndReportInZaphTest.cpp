// In the running program: a project file whose still moved is found again
// through the missing-files window, which the loader's alert and the File
// menu open; the alert never shows behind a fullscreen output; the Help
// menu opens the bug reporter.
#include "app/compositor/CompositorGLView.h"
#include "app/compositor/CompositorWindow.h"
#include "app/shell/AppController.h"
#include "app/shell/PMMissingFilesController.h"
#include "app/shell/PMMissingFilesOutlineModel.h"
#include "app/shell/PresetManager.h"
#include "app/shell/QKBugReporter.h"
#include "framework/controls/QKButton.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnvironment.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace {

// Looks an item up by its object name rather than its visible text, within the menu whose title
// matches. It searches that menu's direct items and does not go into submenus. The result is null
// when nothing matches, so callers assert on it before triggering.
QAction* menuAction(QMenuBar* bar, const QString& menuTitle, const QString& name) {
  for (QAction* menu : bar->actions())
    if (menu->text() == menuTitle && menu->menu())
      for (QAction* item : menu->menu()->actions())
        if (item->objectName() == name) return item;
  return nullptr;
}

// Follows one missing still from the loader's queue through the scripted alert to the window, then
// relinks it by calling the window directly, with no file panel. The same controller then serves
// the File and Help menu checks, which therefore start with nothing missing.
TEST(RelinkAndReportInZaph, MovedStillIsRelinkedFromTheMissingFilesWindow) {
  // The skip returns from the test before the controller below is built.
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
  AppController controller;
  QKFileLoader* loader = controller.fileLoaderObject();
  PresetManager* presets = controller.presetManager();
  const QString folder = TestEnvironment::makeTempDir("moved");
  QImage still(32, 24, QImage::Format_RGB32);
  still.fill(Qt::red);
  ASSERT_TRUE(QDir().mkpath(folder + "/found"));
  ASSERT_TRUE(still.save(folder + "/found/still.png"));

  Alert::clearRecorded();
  // The answer has to be in place before the snapshot is queued, because the alert is answered
  // from this script while the main loop runs. This choice leads to the missing-files window.
  Alert::scriptAnswers({QStringLiteral("Relink Manually")});
  auto page = controller.pageController()->firstPage();
  // The snapshot names a path under "old", a folder that is never created, while the image was
  // saved under "found". The loader therefore cannot open it where the project says it is.
  loader->addTheseSnapshotsToQueue({QVariantMap{{"qkFileType", 6},
                                                {"uniqueFileId", 901},
                                                {"name", "still"},
                                                {"fullPath", folder + "/old/still.png"}}},
                                   page.get(), 0, false);
  PMMissingFilesController* window = controller.missingFilesController();
  ASSERT_TRUE(MainThread::processUntil([&] { return window->panel()->isVisible(); }, 10));
  ASSERT_EQ(presets->missingFileArray().size(), 1u);
  // Held by value, because the relink empties the array it comes from and the same file is checked
  // again afterwards.
  const auto file = presets->missingFileArray()[0];
  EXPECT_FALSE(file->validFile());

  // The snapshot at index 0 belongs to the file at index 0, so both are taken with the same index.
  window->relinkFile(file, presets->missingFileSnapArray()[0].toMap(), folder + "/found/still.png");
  ASSERT_TRUE(MainThread::processUntil([&] { return !window->panel()->isVisible(); }, 10));
  EXPECT_TRUE(file->validFile());
  EXPECT_EQ(file->fullPath(), folder + "/found/still.png");
  EXPECT_TRUE(presets->missingFileArray().empty());
  EXPECT_TRUE(presets->missingFileSnapArray().isEmpty());

  QAction* relink = menuAction(controller.menuBar(), "File", "fileMenuRelinkMedia");
  ASSERT_NE(relink, nullptr);
  relink->trigger();
  EXPECT_TRUE(window->panel()->isVisible()) << "the File menu shows the media all the same";
  window->doneButtonClicked();

  // The Help item probes the report site first.
  LoopbackHttpServer site;
  // The address must be set before the Help item is triggered, so that the probe reaches the
  // loopback server. That server is a local of the test and outlives the wait for the window.
  UserDefaults::standard().setValue(QKBugReporter::kAddressKey, site.url(QString()));
  QAction* report = menuAction(controller.menuBar(), "Help", "reportBugChosen");
  ASSERT_NE(report, nullptr);
  report->trigger();
  ASSERT_NE(controller.bugReporter(), nullptr);
  EXPECT_TRUE(MainThread::processUntil(
      [&] { return controller.bugReporter()->bugReporterWindow()->isVisible(); }, 10));
  controller.bugReporter()->cancelBugReportClicked();
  // Scripted answers are shared static state, so they are cleared to keep them from answering
  // alerts in a later test.
  Alert::clearScriptedAnswers();
  controller.applicationWillTerminate();
}

// The output covering the main screen leaves fullscreen before the
// missing-files alert shows there; a windowed output stays as it is.
TEST(RelinkAndReportInZaph, TheMissingFilesAlertIsNeverBehindAFullscreenOutput) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
  AppController controller;
  CompositorGLView* view = controller.outputView();
  ASSERT_NE(view, nullptr);
  QKFileLoader* loader = controller.fileLoaderObject();
  const QString folder = TestEnvironment::makeTempDir("fullscreen");
  // Numbers each request: the first pass uses id 951 and gone1.png, the second 952 and gone2.png,
  // so the second still is a new missing file.
  int missing = 0;
  const auto loadAMissingStill = [&] {
    // Without this, the alert recorded in the first pass would satisfy the second pass's wait at
    // once.
    Alert::clearRecorded();
    Alert::scriptAnswers({QStringLiteral("Skip File Relinking")});
    ++missing;
    loader->addTheseSnapshotsToQueue(
        {QVariantMap{{"qkFileType", 6},
                     {"uniqueFileId", 950 + missing},
                     {"name", "still"},
                     {"fullPath", folder + QStringLiteral("/gone%1.png").arg(missing)}}},
        controller.pageController()->firstPage().get(), 0, false);
    // Gives false if no alert with this title is recorded within ten seconds.
    return MainThread::processUntil(
        [] {
          for (const Alert::Record& alert : Alert::recorded())
            if (alert.title == QStringLiteral("Missing Files Error")) return true;
          return false;
        },
        10);
  };
  for (const bool fullscreen : {true, false}) {
    SCOPED_TRACE(fullscreen ? "fullscreen" : "windowed");
    view->setFullscreenFlagArray({true});
    // Setting the value and calling the handler stand in for a click on the toggle; the assertion
    // after them confirms that the view followed.
    controller.compositorWindow()->fullscreenToggle()->setIntValue(fullscreen ? 1 : 0, false);
    controller.compositorWindow()->fullscreenToggleUsed();
    ASSERT_EQ(view->fullscreen(), fullscreen);
    EXPECT_EQ(controller.willFullscreenHideAModal(), fullscreen);
    ASSERT_TRUE(loadAMissingStill());
    // In the first pass this shows that the output left fullscreen for the alert; in the second it
    // shows that a windowed output stayed windowed.
    EXPECT_FALSE(view->fullscreen());
    EXPECT_FALSE(controller.willFullscreenHideAModal());
  }
  Alert::clearScriptedAnswers();
  controller.applicationWillTerminate();
}

// Three stills of a project moved together to another folder, the old one
// gone: locating one with "Relink other missing files from the same folder"
// ticked relinks the other two as well.
TEST(RelinkAndReportInZaph, LocatingOneFileRelinksItsNeighboursFromTheSameFolder) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
  AppController controller;
  QKFileLoader* loader = controller.fileLoaderObject();
  PresetManager* presets = controller.presetManager();
  const QString folder = TestEnvironment::makeTempDir("moved-together");
  QImage still(32, 24, QImage::Format_RGB32);
  still.fill(Qt::blue);
  ASSERT_TRUE(QDir().mkpath(folder + "/found"));
  QVariantList snapshots;
  // The loop gives out ids 911, 912 and 913. They are cast to qint64 because QVariant has no
  // constructor for a long.
  long id = 911;
  for (const char* name : {"one", "two", "three"}) {
    ASSERT_TRUE(still.save(folder + "/found/" + name + ".png"));
    snapshots << QVariantMap{{"qkFileType", 6},
                             {"uniqueFileId", qint64(id++)},
                             {"name", name},
                             {"fullPath", folder + "/old/" + name + ".png"}};
  }
  ASSERT_FALSE(QFileInfo::exists(folder + "/old"));

  Alert::clearRecorded();
  Alert::scriptAnswers({QStringLiteral("Relink Manually")});
  auto page = controller.pageController()->firstPage();
  loader->addTheseSnapshotsToQueue(snapshots, page.get(), 0, false);
  PMMissingFilesController* window = controller.missingFilesController();
  ASSERT_TRUE(MainThread::processUntil([&] { return window->panel()->isVisible(); }, 10));
  ASSERT_EQ(presets->missingFileArray().size(), 3u);
  // A copy of the whole list, since relinking empties the original and the final loop still needs
  // all three files.
  const auto files = presets->missingFileArray();
  // The box is already ticked without the test touching it. Neighbours are relinked only under
  // this option.
  ASSERT_TRUE(window->autoRelinkButton()->isChecked());

  // Finds the Locate cell in the first file's row. Setting its data to 1 acts as a press of that
  // button and opens the file panel.
  const QModelIndex locate = window->outlineModel()->indexOfFile(
      files[0].get(), PMMissingFilesOutlineModel::kLocateButtonColumn);
  ASSERT_TRUE(locate.isValid());
  window->outlineModel()->setData(locate, 1);
  QFileDialog* panel = window->openPanel();
  ASSERT_NE(panel, nullptr);
  panel->selectFile(folder + "/found/one.png");
  // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
  // virtual, so the file dialog's own version still runs.
  static_cast<QDialog*>(panel)->accept();

  ASSERT_TRUE(MainThread::processUntil([&] { return !window->panel()->isVisible(); }, 10))
      << "files still missing: " << presets->missingFileArray().size();
  for (const auto& file : files) {
    EXPECT_TRUE(file->validFile()) << file->name().toStdString();
    // Only one.png was chosen in the panel, so "two" ending at found/two.png shows that each
    // neighbour was matched by its own name.
    EXPECT_EQ(file->fullPath(), folder + "/found/" + file->name() + ".png");
  }
  EXPECT_TRUE(presets->missingFileArray().empty());
  Alert::clearScriptedAnswers();
  controller.applicationWillTerminate();
}

}  // namespace
