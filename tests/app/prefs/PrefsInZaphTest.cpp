#include "app/compositor/Compositor.h"
#include "app/compositor/CompositorGLView.h"
#include "app/prefs/CustomPathsPrefsController.h"
#include "app/prefs/PrefsController.h"
#include "app/prefs/EasterEggTableView.h"
#include "app/prefs/PrefsListController.h"
#include "app/shell/AppController.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WindowManagerSession.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A first start writes the preferences' defaults and makes the folders
// before the window was ever opened; the menu item shows the window.
TEST(PrefsInZaph, AFirstStartWritesTheDefaultsMakesTheFoldersAndTheMenuShowsTheWindow) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
  UserDefaults::standard().resetForTesting();
  UserDefaults::standard().setValue("renderWidth", 800);
  AppController controller;
  UserDefaults& defaults = UserDefaults::standard();
  for (const char* key :
       {"useMovieTimeDefault", "ramloadRangeDefault", "maxImageCacheSizeDefault",
        "urlStringDefault", "timeSliderDefault", "speedSliderDefault", "volumeSliderDefault",
        "renderHeight", "cpSwapInterval", "canvasPresentationMode", "constrainOutputWindow",
        "QCUserDirectoryPath", "UserVideoCaptureDirectoryPath", "fullscreenDisplaysArray"})
    EXPECT_TRUE(defaults.contains(QLatin1String(key))) << key;
  EXPECT_EQ(defaults.integerValue("renderWidth"), 800) << "a stored key is kept";
  EXPECT_EQ(controller.outputView()->canvasSize(), QSizeF(800, 480));
  EXPECT_EQ(controller.outputView()->cpSwapInterval(), 1);
  const QString user = QDir::homePath() + "/.local/share/ZAPH";
  for (const QString& name : CustomPathsPrefsController::subfolderNames())
    EXPECT_TRUE(QFileInfo(user + "/" + name).isDir()) << name.toStdString();
  EXPECT_TRUE(QFileInfo(QDir::homePath() + "/Videos/Recordings").isDir());

  PrefsController* prefs = controller.prefsController();
  ASSERT_TRUE(prefs);
  EXPECT_FALSE(prefs->isVisible());
  QAction* item = controller.menuItem("preferencesMenuItem");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->text(), "Preferences…");
  item->trigger();
  EXPECT_TRUE(prefs->isVisible());
  EXPECT_EQ(prefs->shownPane(), prefs->paneView(PrefsController::kFileLoadingRow));

  // A new composition folder reaches the compositor's scans at once.
  CustomPathsPrefsController* paths = prefs->customPathsPrefs();
  paths->qcUserDirectoryPathField()->setText("~/Shows/Tonight");
  paths->textFieldUsed(paths->qcUserDirectoryPathField());
  EXPECT_EQ(controller.compositorObject()->userFolder(), QDir::homePath() + "/Shows/Tonight");
  controller.applicationWillTerminate();
}

// Under a window manager on one 1920 x 1080 screen, the Preferences window
// opened from the menu lies whole on the screen (its frame inside the
// screen's free area) whichever pane is clicked, and so it does again when it
// was closed hanging over the screen's bottom (as left on a taller screen).
TEST(PrefsUnderOpenbox, TheWindowOpensWholeOnTheScreen) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
  WindowManagerSession wm;
  ASSERT_TRUE(wm.running()) << wm.error().toStdString();
  UserDefaults::standard().resetForTesting();
  AppController controller;
  PrefsController* prefs = controller.prefsController();
  ASSERT_TRUE(prefs);
  QAction* item = controller.menuItem("preferencesMenuItem");
  const QRect screen = prefs->screen()->availableGeometry();
  const auto onScreen = [&] { return screen.contains(prefs->frameGeometry()); };
  const auto where = [&] {
    const QRect frame = prefs->frameGeometry();
    return QStringLiteral("frame %1,%2 %3x%4 on %5x%6")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(screen.width())
        .arg(screen.height())
        .toStdString();
  };
  // The window manager frames the window after it maps: wait for the frame.
  const auto openFromTheMenu = [&] {
    item->trigger();
    return QTest::qWaitForWindowExposed(prefs) &&
           MainThread::processUntil([&] { return prefs->frameGeometry() != prefs->geometry(); },
                                    5.0);
  };
  ASSERT_TRUE(openFromTheMenu());
  for (int row = 0; row < PrefsController::kRowCount; ++row) {
    EasterEggTableView* table = prefs->tableView();
    const QRect cell = table->visualRect(prefs->listController()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    MainThread::processUntil(onScreen, 0.5);
    EXPECT_TRUE(onScreen()) << PrefsListController::titleForRow(row).toStdString() << ": "
                            << where();
  }
  saveScreenshot(prefs->screen()->grabWindow(0).toImage(), QStringLiteral("preferences-on-screen"));

  prefs->close();
  prefs->move(600, screen.bottom() + 12 - prefs->frameGeometry().height());
  ASSERT_TRUE(openFromTheMenu());
  MainThread::processUntil(onScreen, 2.0);
  EXPECT_TRUE(onScreen()) << "reopened: " << where();
  saveScreenshot(prefs->screen()->grabWindow(0).toImage(),
                 QStringLiteral("preferences-reopened-on-screen"));
  controller.applicationWillTerminate();
}

}  // namespace
