// The dialogs of the running program among its dark palettes: the starting
// point, an alert (its buttons whole), the media bin's options sheet, the
// preferences, the loading panel and a file dialog are drawn in the
// interface theme's palette colours, as the screen shows them; the
// preferences close with Escape or Ctrl+W as a dialog does.
#include "app/mediabin/MBViewsController.h"
#include "app/mediabin/MediaBin.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "app/prefs/PrefsController.h"
#include "app/shell/AppController.h"
#include "app/shell/PMMissingFilesController.h"
#include "app/shell/PMMissingFilesLocateTableColumn.h"
#include "app/shell/PMMissingFilesOutlineModel.h"
#include "app/shell/PresetManager.h"
#include "app/shell/ProjectLoadingPanel.h"
#include "app/shell/StartingPointWindow.h"
#include "framework/media/MediaNotifications.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "framework/toolkit/DialogTheme.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/WidgetTheme.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/Screenshot.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

namespace {

QImage onScreen(QWidget* window) { return window->screen()->grabWindow(window->winId()).toImage(); }

// The dialog's own background, inside its margin at the lower left.
QColor background(QWidget* window) {
  const QImage picture = onScreen(window);
  return picture.pixelColor(3, picture.height() - 3);
}

bool near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
         std::abs(a.blue() - b.blue()) <= 12;
}

QWidget* visibleTopLevel(const std::function<bool(QWidget*)>& wanted) {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && wanted(top)) return top;
  return nullptr;
}

class DialogsInZaphTheme : public testing::Test {
 protected:
  DialogsInZaphTheme() { UserDefaults::standard().resetForTesting(); }
  ~DialogsInZaphTheme() override { controller.applicationWillTerminate(); }

  // The palettes' fill, which every dialog takes.
  QColor fill() const { return DialogTheme::palette(QApplication::palette()).window().color(); }

  void expectThemed(QWidget* window, const QString& name) {
    ASSERT_NE(window, nullptr) << name.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << name.toStdString();
    MainThread::processUntil([&] { return near(background(window), fill()); }, 2.0);
    saveScreenshot(onScreen(window), QStringLiteral("themed-") + name);
    EXPECT_TRUE(near(background(window), fill()))
        << name.toStdString() << ": " << background(window).name().toStdString() << " over "
        << fill().name().toStdString();
  }

  AppController controller;
};

TEST_F(DialogsInZaphTheme, EveryDialogTakesThePalettesColours) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
  ASSERT_LT(qGray(fill().rgb()), 100) << "the shipped theme is dark";

  // The alert and the starting point run modal: they are looked at from
  // inside their own event loops.
  QTimer look;
  QString looking = QStringLiteral("alert");
  QObject::connect(&look, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    look.stop();
    expectThemed(modal, looking);
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      for (QAbstractButton* button : box->buttons())
        EXPECT_TRUE(box->rect().contains(QRect(button->mapTo(box, QPoint(0, 0)), button->size())))
            << button->text().toStdString() << " is cut off at the alert's edge";
      box->buttons().front()->click();
    } else
      static_cast<QDialog*>(modal)->reject();
  });
  look.start(50);
  {
    ScopedEnvironmentVariable shownBoxes{"ZAPH_HEADLESS_ALERTS"};  // a real box, as on stage
    Alert::show(QStringLiteral("Missing Files Error"),
                QStringLiteral("One or more media file could not be found on project load."),
                {QStringLiteral("Relink by Search"), QStringLiteral("Skip File Relinking"),
                 QStringLiteral("Relink Manually")});
  }
  looking = QStringLiteral("starting-point");
  look.start(50);
  controller.openStartingPointWindow();
  look.stop();

  auto* bin = dynamic_cast<MediaBin*>(
      controller.pluginManager()->instantiatePluginType(MediaBin::kTypeName));
  ASSERT_NE(bin, nullptr);
  bin->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(bin->window()));
  bin->viewsController()->openOptionsPanelButtonUsed();
  expectThemed(visibleTopLevel([](QWidget* w) {
                 return w->windowTitle() == QStringLiteral("Trigger Listeners");
               }),
               QStringLiteral("trigger-listeners-options"));
  bin->viewsController()->closeOptionsPanelButtonUsed();

  controller.showPreferences();
  expectThemed(controller.prefsController(), QStringLiteral("preferences"));
  controller.prefsController()->close();

  NotificationCenter::defaultCenter().post(MediaNotifications::kFileLoaderStartedLoad);
  expectThemed(controller.presetManager()->loadingPanel(), QStringLiteral("loading-panel"));
  controller.presetManager()->loadingPanel()->stop();

  controller.fileMenuImportMedia();
  QWidget* panel = nullptr;
  MainThread::processUntil(
      [&] {
        panel = visibleTopLevel(
            [](QWidget* w) { return w->objectName() == QStringLiteral("importMediaPanel"); });
        return panel != nullptr;
      },
      5.0);
  expectThemed(panel, QStringLiteral("import-media"));
  if (panel) static_cast<QDialog*>(panel)->reject();
  controller.pluginManager()->deleteAllPlugins();
}

TEST_F(DialogsInZaphTheme, PreferencesCloseWithEscapeOrControlW) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
  PrefsController* prefs = controller.prefsController();
  ASSERT_NE(prefs, nullptr);
  for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence("Ctrl+W")}) {
    SCOPED_TRACE(key.toString().toStdString());
    controller.showPreferences();
    ASSERT_TRUE(QTest::qWaitForWindowActive(prefs));
    QTest::keySequence(prefs->focusWidget() ? prefs->focusWidget() : prefs, key);
    EXPECT_TRUE(MainThread::processUntil([&] { return !prefs->isVisible(); }, 2.0));
  }
}

}  // namespace

namespace {

// The colour a button shows at its left, midway down: its face, clear of
// its title and its outline.
QColor faceOf(const QImage& picture, const QRect& button) {
  return picture.pixelColor(button.left() + 4, button.center().y());
}

// A missing file's "Locate" button is drawn as the window's own buttons
// are, in the theme's colours, not in the light desktop style.
TEST_F(DialogsInZaphTheme, LocateButtonsLookLikeTheMissingFilesWindowsOwn) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
  Alert::clearRecorded();
  Alert::scriptAnswers({QStringLiteral("Relink Manually")});
  auto page = controller.pageController()->firstPage();
  controller.fileLoaderObject()->addTheseSnapshotsToQueue(
      {QVariantMap{{"qkFileType", 6},
                   {"uniqueFileId", 902},
                   {"name", "still"},
                   {"fullPath", TestEnvironment::rootDir() + "/gone/still.png"}}},
      page.get(), 0, false);
  PMMissingFilesController* missing = controller.missingFilesController();
  ASSERT_TRUE(MainThread::processUntil([&] { return missing->panel()->isVisible(); }, 10));
  Alert::clearScriptedAnswers();
  QWidget* window = missing->panel();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QTreeView* outline = missing->outlineView();
  outline->expandAll();
  const QModelIndex locate = missing->outlineModel()->indexOfFile(
      controller.presetManager()->missingFileArray().at(0).get(),
      PMMissingFilesOutlineModel::kLocateButtonColumn);
  ASSERT_TRUE(locate.isValid());
  MainThread::processUntil([] { return false; }, 0.3);

  const QImage picture = onScreen(window);
  saveScreenshot(picture, QStringLiteral("themed-locate-button"));
  const QRect cell = outline->visualRect(locate);
  const QRect button(outline->viewport()->mapTo(
                         window, PMMissingFilesLocateTableColumn::buttonRect(cell).topLeft()),
                     PMMissingFilesLocateTableColumn::buttonRect(cell).size());
  QPushButton* done = missing->doneButton();
  const QRect doneRect(done->mapTo(window, QPoint(0, 0)), done->size());
  const QColor locateFace = faceOf(picture, button), doneFace = faceOf(picture, doneRect);
  EXPECT_LT(qGray(locateFace.rgb()), 128) << locateFace.name().toStdString();
  EXPECT_TRUE(near(locateFace, doneFace))
      << locateFace.name().toStdString() << " beside Done's " << doneFace.name().toStdString();
  missing->doneButtonClicked();
}

}  // namespace

namespace {

// The darkest and brightest ends of what the screen shows in `area`: the
// dialog's ground and its text.
std::pair<QColor, QColor> groundAndInk(const QImage& picture, const QRect& area) {
  QColor ground = picture.pixelColor(area.topLeft()), ink = ground;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor pixel = picture.pixelColor(x, y);
      if (WidgetTheme::contrast(pixel, ground) > WidgetTheme::contrast(ink, ground)) ink = pixel;
    }
  return {ground, ink};
}

// Saving a set without presets asks whether to make one: the question and
// its explanation read on the dark dialog (a contrast of 4.5 to 1 at least),
// as do its buttons' titles.
TEST_F(DialogsInZaphTheme, TheNoPresetsQuestionReadsOnItsDialog) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
  ScopedEnvironmentVariable shownBoxes{"ZAPH_HEADLESS_ALERTS"};  // a real box, as on stage
  bool asked = false;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || !QTest::qWaitForWindowExposed(box)) return;
    look.stop();
    asked = true;
    MainThread::processUntil([] { return false; }, 0.2);
    const QImage picture = onScreen(box).convertToFormat(QImage::Format_RGB32);
    saveScreenshot(picture, QStringLiteral("no-presets-question"));
    QList<QWidget*> texts;
    for (QLabel* label : box->findChildren<QLabel*>())
      if (label->isVisible() && !label->text().isEmpty()) texts << label;
    for (QAbstractButton* button : box->buttons()) texts << button;
    EXPECT_GE(texts.size(), 5) << "the question, its explanation and three buttons";
    for (QWidget* text : texts) {
      const QRect area = QRect(text->mapTo(box, QPoint(0, 0)), text->size())
                             .adjusted(2, 2, -2, -2)
                             .intersected(picture.rect());
      const auto [ground, ink] = groundAndInk(picture, area);
      EXPECT_GE(WidgetTheme::contrast(ground, ink), 4.5)
          << text->property("text").toString().toStdString() << ": " << ink.name().toStdString()
          << " on " << ground.name().toStdString();
    }
    for (QAbstractButton* button : box->buttons())
      if (button->text() == QStringLiteral("Cancel")) button->click();
  });
  look.start(50);
  controller.menuItem(QStringLiteral("fileMenuSave"))->trigger();
  look.stop();
  EXPECT_TRUE(asked) << "the question was asked";
}

}  // namespace

namespace {

// On a first run (no set saved or opened, nothing imported yet) File ▸ Save
// As and Open start in the user's projects folder and Import Media in the
// user's media folder, each made for the purpose: never in the program's own
// folder, which a performer cannot write and holds no media.
TEST_F(DialogsInZaphTheme, FilePanelsStartInTheUsersProjectsAndMediaFolders) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
  PresetManager* presets = controller.presetManager();
  presets->takeSnapshot(QStringLiteral("Everything"));  // Save As asks nothing first
  const QString programFolder = QFileInfo(QCoreApplication::applicationDirPath()).absolutePath();
  const struct {
    const char* item;
    const char* folder;
    std::function<QFileDialog*()> panel;
  } panels[] = {
      {"fileMenuSaveAs", "projects", [&] { return presets->saveAsPanel(); }},
      {"fileMenuOpen", "projects", [&] { return presets->openPanel(); }},
      {"fileMenuImportMedia", "media",
       [] {
         return qobject_cast<QFileDialog*>(visibleTopLevel(
             [](QWidget* w) { return w->objectName() == QStringLiteral("importMediaPanel"); }));
       }},
  };
  for (const auto& [item, folder, panel] : panels) {
    SCOPED_TRACE(item);
    controller.menuItem(QString::fromLatin1(item))->trigger();
    QFileDialog* shown = nullptr;
    ASSERT_TRUE(MainThread::processUntil(
        [&] { return (shown = panel()) != nullptr && shown->isVisible(); }, 5.0));
    const QString started = QFileInfo(shown->directory().absolutePath()).canonicalFilePath();
    const QString users =
        QFileInfo(Paths::userDataDir() + QLatin1Char('/') + QString::fromLatin1(folder))
            .canonicalFilePath();
    EXPECT_EQ(started.toStdString(), users.toStdString());
    EXPECT_FALSE(started.startsWith(programFolder)) << started.toStdString();
    shown->reject();
  }
}

}  // namespace
