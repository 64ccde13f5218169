// The menus' action table as the performer meets it: every item once, in
// its menu; Gather Outputs and the Fullscreen item over a real output; the
// tutorial; a Help item opening its page.
#include "app/compositor/CompositorGLView.h"
#include "app/compositor/CompositorWindow.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "framework/controls/QKButton.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ManualDelayedCalls.h"
#include "tests/support/TestEnvironment.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Has to be a macro used in the test body itself: GTEST_SKIP returns from the function it stands
// in, so inside a helper it would end only the helper and the test would go on to build a
// controller. The platform name is compared first, so offscreen runs skip without asking for a
// display.
#define NEEDS_GL()                                                     \
  if (QGuiApplication::platformName() == QLatin1String("offscreen") || \
      !TestEnvironment::hasDisplay())                                  \
  GTEST_SKIP() << "the controller's render thread needs GL"

// Gives each test empty defaults and an empty alert record. Both are shared by the whole process,
// so values left by one test would otherwise reach the controller of the next.
class AppControllerMenuActions : public testing::Test {
 protected:
  void SetUp() override {
    UserDefaults::standard().resetForTesting();
    // The file lies in a temporary directory of its own, so what a test stores goes there. SetUp
    // runs before the test body, hence before the controller exists.
    UserDefaults::standard().setFilePath(TestEnvironment::makeTempDir() +
                                         QStringLiteral("/defaults.plist"));
    Alert::clearRecorded();
  }
  // Finds a top-level menu by its title. Null means either that no entry has the title or that the
  // entry carries no menu.
  static QMenu* menu(AppController& controller, const QString& title) {
    for (QAction* entry : controller.menuBar()->actions())
      if (entry->text() == title) return entry->menu();
    return nullptr;
  }
};

TEST_F(AppControllerMenuActions, EveryItemOfTheTableSitsOnceInItsMenu) {
  NEEDS_GL();
  AppController controller;
  for (const AppController::MenuAction& entry : AppController::menuActions()) {
    QMenu* owner = menu(controller, QString::fromLatin1(entry.menu));
    ASSERT_TRUE(owner) << entry.menu;
    // Counts through the whole menu instead of stopping at the first match, so an item added twice
    // gives 2 and fails just as a missing one gives 0.
    int found = 0;
    for (QAction* item : owner->actions())
      if (item->text() == QString::fromUtf8(entry.title)) ++found;
    EXPECT_EQ(found, 1) << entry.title;
    // The lookup by name is a second way to an item, apart from the title search above, and its
    // enabled state has to match the table's.
    QAction* item = controller.menuItem(QString::fromLatin1(entry.name));
    ASSERT_TRUE(item) << entry.name;
    EXPECT_EQ(item->isEnabled(), entry.enabled) << entry.name;
  }
  EXPECT_FALSE(controller.menuItem(QStringLiteral("fileMenuClose"))->isEnabled());
  controller.applicationWillTerminate();
}

// Window ▸ Fullscreen has Ctrl+F, and no two items of the menus (the
// palettes' Ctrl+1 … Ctrl+9 among them) answer one key.
TEST_F(AppControllerMenuActions, NoTwoItemsShareAKey) {
  NEEDS_GL();
  AppController controller;
  EXPECT_EQ(controller.menuItem(QStringLiteral("windowMenuFullscreenToggle"))->shortcut(),
            QKeySequence(Qt::CTRL | Qt::Key_F));
  // Maps each key to the text of the item that last claimed it, so a clash can name both items.
  QMap<QKeySequence, QString> owners;
  int keys = 0;
  for (QAction* top : controller.menuBar()->actions()) {
    if (!top->menu()) continue;
    for (QAction* item : top->menu()->actions()) {
      // Items without a shortcut all share the empty key and would be reported as clashing from
      // the second one on.
      if (item->shortcut().isEmpty()) continue;
      ++keys;
      EXPECT_FALSE(owners.contains(item->shortcut()))
          << item->shortcut().toString().toStdString() << ": " << item->text().toStdString()
          << " and " << owners.value(item->shortcut()).toStdString();
      owners.insert(item->shortcut(), item->text());
    }
  }
  // Guards against passing on nothing, as menus without shortcuts would have no clash either. The
  // nine palette keys and Ctrl+F already make ten.
  EXPECT_GE(keys, 10) << "the palettes' entries are in the Window menu";
  controller.applicationWillTerminate();
}

// Goes fullscreen, gathers, then goes in and out once more. Entering is waited for, but the
// effects of Gather are checked straight after its trigger, so it must leave fullscreen, reset the
// toggle and place the window within that one call.
TEST_F(AppControllerMenuActions, GatherLeavesFullscreenThenPlacesTheOutputInFront) {
  NEEDS_GL();
  AppController controller;
  CompositorGLView* view = controller.outputView();
  QKButton* toggle = controller.compositorWindow()->fullscreenToggle();
  // Chooses the first screen, and does so before the toggle is used so that fullscreen has a
  // screen to cover.
  view->setFullscreenFlagArray({true});
  controller.menuItem(QStringLiteral("windowMenuFullscreenToggle"))->trigger();
  ASSERT_TRUE(MainThread::processUntil([&] { return view->fullscreen(); }, 5.0));
  EXPECT_TRUE(controller.menuItem(QStringLiteral("windowMenuFullscreenToggle"))->isChecked());

  controller.menuItem(QStringLiteral("windowMenuGatherOutputs"))->trigger();
  EXPECT_FALSE(view->fullscreen());
  EXPECT_EQ(toggle->intValue(), 0);
  const QPoint origin = QGuiApplication::primaryScreen()->geometry().topLeft();
  // The position is relative to the primary screen: with its corner at (0, 0) the window sits at
  // (100, 100), with the corner at (1920, 0) at (2020, 100).
  EXPECT_EQ(view->window()->geometry(), QRect(origin + QPoint(100, 100), QSize(320, 240)))
      << "placed after leaving fullscreen, which restores the old frame";
  EXPECT_TRUE(view->window()->isVisible());

  // Entering and leaving again shows that Gather left the toggle in step with the view: one
  // trigger still goes in and the next still comes out.
  controller.menuItem(QStringLiteral("windowMenuFullscreenToggle"))->trigger();
  EXPECT_TRUE(MainThread::processUntil([&] { return view->fullscreen(); }, 5.0));
  controller.menuItem(QStringLiteral("windowMenuFullscreenToggle"))->trigger();
  EXPECT_TRUE(MainThread::processUntil([&] { return !view->fullscreen(); }, 5.0));
  EXPECT_FALSE(controller.menuItem(QStringLiteral("windowMenuFullscreenToggle"))->isChecked());
  controller.applicationWillTerminate();
}

// Chooses the tutorial twice, first with its file absent and then with one written by the test.
// The first choice may only raise an alert; the second empties the set after reading and fills it
// when the delayed call comes due.
TEST_F(AppControllerMenuActions, TutorialClearsTheSetAndLoadsTwoSecondsLater) {
  NEEDS_GL();
  ManualDelayedCalls delays;  // outlives the controller, which cancels its calls on it
  AppController controller;
  controller.setDelayedCalls(&delays);
  PresetManager* presets = controller.presetManager();
  const QString tutorial = PresetManager::tutorialProjectPath();
  const QString shipped = tutorial + QStringLiteral(".shipped");
  // QFile::rename does not overwrite, so a leftover under the spare name has to go before the real
  // tutorial can be moved there.
  QFile::remove(shipped);
  QFile::rename(tutorial, shipped);
  // A recognisable value, so that the checks can tell whether choosing the tutorial touched the
  // stored path.
  UserDefaults::standard().setValue(QStringLiteral("loadPresetPath"), QStringLiteral("/set.zaph"));

  // This single preset does two jobs: it is the set that must survive the missing file, and later
  // the content of the tutorial written below. The sizes therefore run 1, then 0 once cleared,
  // then 1 once loaded.
  presets->takeSnapshot(QStringLiteral("Everything"));
  controller.menuItem(QStringLiteral("tutorialMenuChosen"))->trigger();
  ASSERT_EQ(Alert::recorded().size(), 1u);
  EXPECT_EQ(Alert::recorded()[0].title, QStringLiteral("Missing Tutorial Project"));
  EXPECT_EQ(Alert::recorded()[0].message,
            QStringLiteral("Sorry, the tutorial project file is missing"));
  EXPECT_EQ(presets->arrangedPresets().size(), 1) << "the set is untouched";
  EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("loadPresetPath")),
            QStringLiteral("/set.zaph"));

  QDir().mkpath(QFileInfo(tutorial).path());
  ASSERT_EQ(presets->writePresetsToVerifiedPath(tutorial), QString());
  controller.menuItem(QStringLiteral("tutorialMenuChosen"))->trigger();
  ASSERT_TRUE(MainThread::processUntil([&] { return !presets->readingProject(); }, 30));
  EXPECT_EQ(presets->arrangedPresets().size(), 0) << "cleared once the file is read";
  EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("loadPresetPath")), tutorial);
  // Time moves only by these calls, with no real waiting: at 1.9 s nothing may have loaded, and
  // the further 0.1 s reaches the 2 s mark.
  delays.advance(1.9);
  EXPECT_EQ(presets->arrangedPresets().size(), 0);
  delays.advance(0.1);
  EXPECT_EQ(presets->arrangedPresets().size(), 1) << "loaded 2 s later";
  // The test's own file is removed first, because the rename back would fail while it is there.
  QFile::remove(tutorial);
  QFile::rename(shipped, tutorial);
  controller.applicationWillTerminate();
}

TEST_F(AppControllerMenuActions, HelpOpensTheConfiguredPage) {
  NEEDS_GL();
  LoopbackHttpServer wiki;
  UserDefaults::standard().setValue(QStringLiteral("helpWikiURL"), wiki.url());
  AppController controller;
  QList<QUrl> opened;
  // Takes the place of the real opener: it notes the address and reports success, so no browser
  // starts during the test.
  controller.setUrlOpener([&opened](const QUrl& url) {
    opened << url;
    return true;
  });
  controller.menuItem(QStringLiteral("helpMenuChosen"))->trigger();
  // The page is not opened within the trigger call as far as the test assumes, so the main loop
  // runs for up to 10 s until an address arrives.
  ASSERT_TRUE(MainThread::processUntil([&] { return !opened.isEmpty(); }, 10.0));
  EXPECT_EQ(opened[0].toString(), wiki.url(QStringLiteral("/index.php/ZAPH")));
  controller.applicationWillTerminate();
}

}  // namespace
