// ZAPH's start-up, files opened with it, the starting point, the fullscreen
// gate, the idle timer and quitting.
#include "app/compositor/CompositorGLView.h"
#include "app/compositor/CompositorWindow.h"
#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKButtonCell.h"
#include "platform/foundation/PropertyList.h"
#include "app/shell/StartingPointWindow.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/shell/FreshDefaultsTest.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NotificationCounter.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestClip.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/UnderSanitizer.h"
#include "platform/foundation/AppNotifications.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {

#define NEEDS_DISPLAY() \
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL"

class AppControllerStartup : public FreshDefaultsTest {
 protected:
  QString touch(const QString& name) {
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write("x");
    return path;
  }
  // A project with no presets, which opens.
  QString project(const QString& name) {
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
      file.write(
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
          "<key>presets</key><array/></dict></plist>\n");
    return path;
  }
};

// The managers in their one order, each once.
TEST_F(AppControllerStartup, ManagersAreMadeInTheirOrder) {
  NEEDS_DISPLAY();
  QStringList made;
  AppController::setCreationObserver([&](const QString& name) { made << name; });
  {
    AppController controller;
    controller.applicationWillTerminate();
  }
  AppController::setCreationObserver(nullptr);
  const QStringList expected = {QStringLiteral("PrefsController"),
                                QStringLiteral("Compositor"),
                                QStringLiteral("QKPluginManager"),
                                QStringLiteral("MediaInspector"),
                                QStringLiteral("PresetManager"),
                                QStringLiteral("QKSGController"),
                                QStringLiteral("QKStatChecker"),
                                QStringLiteral("QKFolder"),
                                QStringLiteral("MIDIManager"),
                                QStringLiteral("QKOSCManager"),
                                QStringLiteral("QKAudioDeviceThreadController"),
                                QStringLiteral("QKFileLoader"),
                                QStringLiteral("QKPageController"),
                                QStringLiteral("QKFlashThumbnailGenerator")};
  EXPECT_EQ(made, expected);
}

// Before launch a project is kept for later and media are dropped; after,
// a project that can be read empties the set (and loads 1.5 s later), one
// that cannot changes nothing, and media are imported.
// Only the first ".zaph" counts; ".ZAPH" is media; missing paths and
// folders are dropped.
TEST_F(AppControllerStartup, OpenedFilesAreRouted) {
  NEEDS_DISPLAY();
  const QString show = project(QStringLiteral("Show.zaph"));
  const QString other = project(QStringLiteral("Other.zaph"));
  const QString unreadable = touch(QStringLiteral("Unreadable.zaph"));
  const QString upper = touch(QStringLiteral("Loud.ZAPH"));
  const QString image = touch(QStringLiteral("still.png"));
  const QString missing = dir + QStringLiteral("/gone.zaph");
  const QString folder = dir + QStringLiteral("/folder.zaph");
  QDir().mkpath(folder);
  struct Case {
    const char* name;
    bool launched;
    QStringList paths;
    QString kept;        // before launch
    bool emptiesTheSet;  // after launch
    bool imports;        // after launch
  };
  const std::vector<Case> cases = {
      // Before launch the kept path carries over from case to case.
      {"media before", false, {image}, {}, false, false},
      {"upper case is media, before", false, {upper}, {}, false, false},
      {"missing and folder, before", false, {missing, folder}, {}, false, false},
      {"project before", false, {show}, show, false, false},
      {"a later project replaces it", false, {image, other, show}, other, false, false},
      {"media leave it", false, {image}, other, false, false},
      {"project after", true, {show}, {}, true, false},
      {"media after", true, {image, upper}, {}, false, true},
      {"several with a project, after", true, {image, show}, {}, true, false},
      {"missing and folder, after", true, {missing, folder}, {}, false, false},
      {"a project that cannot be read, after", true, {unreadable}, {}, false, false},
  };
  for (bool launched : {false, true}) {
    AppController controller;
    if (launched) {
      // The starting point shows 1.5 s after launch, modal: answered first,
      // so that it never opens inside a case's wait, and its new set is in
      // place before the cases count what empties the set.
      NotificationCounter emptied(QString::fromLatin1(AppNotifications::PMRestoreStart));
      controller.applicationDidFinishLaunching();
      QTimer performer;
      QObject::connect(&performer, &QTimer::timeout, [&] {
        StartingPointWindow* window = controller.startingPointWindow();
        if (window && window->isVisible()) window->newSetButton()->click();
      });
      performer.start(20);
      ASSERT_TRUE(MainThread::processUntil(
          [&] {
            return controller.startingPointCheckDone() && emptied.count() == 1 &&
                   !controller.presetManager()->busy();
          },
          30));
    }
    for (const Case& c : cases) {
      if (c.launched != launched) continue;
      SCOPED_TRACE(c.name);
      NotificationCounter emptied(QString::fromLatin1(AppNotifications::PMRestoreStart));
      QKFileLoader* loader = controller.fileLoaderObject();
      if (c.paths.size() == 1)
        EXPECT_TRUE(controller.applicationOpenFile(c.paths.front()));
      else
        controller.applicationOpenFiles(c.paths);
      if (!launched) {
        EXPECT_EQ(controller.loadFileOnLaunch(), c.kept);
      }
      PresetManager* presets = controller.presetManager();
      ASSERT_TRUE(MainThread::processUntil([&] { return !presets->readingProject(); }, 30));
      EXPECT_EQ(emptied.count(), c.emptiesTheSet ? 1 : 0);
      EXPECT_EQ(loader->loading(), c.imports);
      if (loader->loading()) loader->cancelFileLoading();
      MainThread::processUntil([&] { return !loader->loading(); }, 3.0);
    }
    controller.applicationWillTerminate();
  }
}

// The check box, the default it stores, and what each button leaves (a
// first start's last set is the shipped tutorial, which restores).
TEST_F(AppControllerStartup, TheStartingPoint) {
  NEEDS_DISPLAY();
  struct Case {
    const char* name;
    QPushButton* (StartingPointWindow::*button)() const;
    bool restores;
    bool gateOpen;
    bool versionRecorded;
  };
  const Case cases[] = {
      {"new set", &StartingPointWindow::newSetButton, true, true, true},
      {"open set", &StartingPointWindow::openSetButton, false, false, true},
      {"open last set", &StartingPointWindow::openLastSetButton, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserDefaults::standard().resetForTesting();
    UserDefaults::standard().setFilePath(dir + QStringLiteral("/defaults-%1.plist").arg(c.name));
    AppController controller;
    NotificationCounter emptied(QString::fromLatin1(AppNotifications::PMRestoreStart));
    bool ticked = false;
    bool modal = false;
    QTimer::singleShot(100, [&] {
      StartingPointWindow* window = controller.startingPointWindow();
      if (!window) return;
      ticked = window->triggerPresetButton()->isChecked();
      modal = window->isModal() && window->windowModality() == Qt::ApplicationModal;
      if (c.button == &StartingPointWindow::newSetButton)
        saveScreenshot(window->grab().toImage(), QStringLiteral("starting-point-window"));
      (window->*c.button)()->click();
    });
    controller.openStartingPointWindow();  // runs modally until a button
    EXPECT_TRUE(ticked);
    EXPECT_TRUE(modal);
    EXPECT_FALSE(controller.startingPointWindow()->isVisible());
    EXPECT_EQ(UserDefaults::standard().integerValue(QStringLiteral("startingPointTriggerPreset")),
              1);
    EXPECT_EQ(emptied.count(), c.restores ? 1 : 0);
    EXPECT_EQ(controller.startingPointCheckDone(), c.gateOpen);
    EXPECT_EQ(UserDefaults::standard().contains(QStringLiteral("lastVsnUsedToOpenString")),
              c.versionRecorded);
    controller.applicationWillTerminate();
  }
}

// Both halves, in either order, one from another thread: the restore runs
// once, on the main thread, and only while "fullscreenFlag" is set.
TEST_F(AppControllerStartup, TheFullscreenGate) {
  NEEDS_DISPLAY();
  AppController controller;
  int restores = 0;
  bool onMain = true;
  controller.setFullscreenRestoreHook([&] {
    ++restores;
    onMain = onMain && MainThread::isMainThread();
  });
  EXPECT_TRUE(MainThread::processUntil([&] { return controller.bugReporterCheckDone(); }, 10.0))
      << "released when the internet thread has no server to ask";
  UserDefaults::standard().setValue(QStringLiteral("fullscreenFlag"), true);
  std::thread other([&] { controller.setStartingPointCheckDone(); });
  other.join();
  EXPECT_TRUE(MainThread::processUntil([&] { return restores == 1; }, 3.0));
  EXPECT_TRUE(onMain);
  UserDefaults::standard().setValue(QStringLiteral("fullscreenFlag"), false);
  controller.checkAndPerformFullscreenResto();
  EXPECT_EQ(restores, 1) << "the flag is read again";
  controller.applicationWillTerminate();
}

TEST_F(AppControllerStartup, TheGateWaitsForBothHalves) {
  NEEDS_DISPLAY();
  UserDefaults::standard().setValue(QStringLiteral("fullscreenFlag"), true);
  AppController controller;
  int restores = 0;
  controller.setFullscreenRestoreHook([&] { ++restores; });
  ASSERT_TRUE(MainThread::processUntil([&] { return controller.bugReporterCheckDone(); }, 10.0));
  controller.checkAndPerformFullscreenResto();
  EXPECT_EQ(restores, 0) << "the starting point has not been passed";
  controller.setStartingPointCheckDone();
  controller.crashReporterCheckDone();
  EXPECT_EQ(restores, 2) << "each half set calls the check";
  controller.applicationWillTerminate();
}

// How many of the idle timer's calls fit in 400 ms: under a sanitizer on a
// loaded machine as few as one (the main loop waits to run), so there the
// timer only has to fire.
constexpr bool kCountsIdleCalls = !kUnderSanitizer;

// The idle timer goes on in a modal dialog and in an open menu.
TEST_F(AppControllerStartup, TheIdleTimerFiresInModalDialogsAndMenus) {
  NEEDS_DISPLAY();
  AppController controller;
  qint64 before = 0;
  qint64 during = 0;
  // Each count is taken by a timer that goes with its dialog or menu: one
  // closed before it fired must not fire into the tests after this one,
  // where the controller and the menu it names are gone.
  bool counted = false;
  QMessageBox box(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("m"));
  QTimer::singleShot(0, &box, [&] { before = controller.idleCount(); });
  QTimer::singleShot(400, &box, [&] {
    during = controller.idleCount() - before;
    counted = true;
    box.done(0);
  });
  box.exec();
  // No layer has a movie file: the timer runs at its quiet pace.
  const int calls = kCountsIdleCalls ? 400 / AppController::kQuietIdleMilliseconds - 1 : 1;
  EXPECT_TRUE(counted) << "the dialog stayed open until the count";
  EXPECT_GE(during, calls) << "in a modal dialog";
  counted = false;
  during = 0;
  QMenu menu;
  menu.addAction(QStringLiteral("item"));
  QTimer::singleShot(0, &menu, [&] { before = controller.idleCount(); });
  QTimer::singleShot(400, &menu, [&] {
    during = controller.idleCount() - before;
    counted = true;
    menu.close();
  });
  menu.exec(QPoint(100, 100));
  EXPECT_TRUE(counted) << "the menu stayed open until the count";
  EXPECT_GE(during, calls) << "in an open menu";
  controller.applicationWillTerminate();
}

// The idle step looks after the layers' movie files: the timer hurries only
// while a layer has one, and slows down again once none has.
TEST_F(AppControllerStartup, TheIdleTimerHurriesOnlyWhileALayerHasAMovieFile) {
  NEEDS_DISPLAY();
  AppController controller;
  const auto pacedAt = [&](int milliseconds) {
    return MainThread::processUntil([&] { return controller.idleInterval() == milliseconds; }, 5);
  };
  std::shared_ptr<Layer> layer = controller.compositorObject()->createNewLayer();
  ASSERT_NE(layer, nullptr);
  EXPECT_TRUE(pacedAt(AppController::kQuietIdleMilliseconds)) << "a layer without a file";

  const QString clip = dir + QStringLiteral("/clip.mov");
  ASSERT_EQ(TestClip::write(clip, TestClipSpec{}), QString());
  QKFileLoader* loader = controller.fileLoaderObject();
  loader->addTheseFilesToQueue({clip}, nullptr, 0, false);
  ASSERT_TRUE(MainThread::processUntil([&] { return !loader->loading(); }, 30));
  const std::shared_ptr<QKFile> file =
      controller.pageController()->pages().front()->contents().front();
  ASSERT_NE(file, nullptr);
  layer->unlockedTriggerFile(file);
  EXPECT_TRUE(pacedAt(AppController::kIdleMilliseconds)) << "a layer playing a file";

  layer.reset();
  controller.compositorObject()->deleteAllLayers();
  EXPECT_TRUE(pacedAt(AppController::kQuietIdleMilliseconds)) << "the file's layer is gone";
  controller.applicationWillTerminate();
}

// Quit asks; "Nope" keeps the program; "Yep" posts the notification before
// answering.
TEST_F(AppControllerStartup, QuitAsks) {
  NEEDS_DISPLAY();
  AppController controller;
  ASSERT_NE(controller.outputView(), nullptr);
  NotificationCounter quitting(QString::fromLatin1(AppNotifications::AppAboutToQuit));
  Alert::scriptAnswers({QStringLiteral("Nope")});
  EXPECT_EQ(controller.applicationShouldTerminate(), AppController::TerminateReply::Cancel);
  EXPECT_EQ(quitting.count(), 0);
  ASSERT_EQ(Alert::recorded().size(), 1u);
  EXPECT_EQ(Alert::recorded()[0].title, QStringLiteral("Hang on a second...."));
  EXPECT_EQ(Alert::recorded()[0].message, QStringLiteral("Are you sure you want to quit?"));
  EXPECT_EQ(Alert::recorded()[0].buttons,
            (QStringList{QStringLiteral("Nope"), QStringLiteral("Yep")}));
  Alert::scriptAnswers({QStringLiteral("Yep")});
  EXPECT_EQ(controller.applicationShouldTerminate(), AppController::TerminateReply::Now);
  EXPECT_EQ(quitting.count(), 1);
  controller.applicationWillTerminate();
  EXPECT_EQ(quitting.count(), 1) << "posted once";
}

// The menu's Quit with "Yep" ends the event loop with status 0.
TEST_F(AppControllerStartup, TheQuitItemEndsTheProgram) {
  NEEDS_DISPLAY();
  AppController controller;
  Alert::scriptAnswers({QStringLiteral("Yep")});
  QTimer::singleShot(0, &controller, [&] { controller.quitMenuUsed(); });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(3); });
  watchdog.start(5000);
  EXPECT_EQ(QApplication::exec(), 0);
  controller.applicationWillTerminate();
}

// Without an output view (the composition runtime failed) quit asks
// nothing, and still posts the notification so that threads wind down.
TEST_F(AppControllerStartup, QuitWithoutAnOutputViewStillPostsTheNotification) {
  NEEDS_DISPLAY();
  const QString resources = TestEnvironment::makeTempDir();
  QFile broken(resources + QStringLiteral("/black.qtz"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a composition");
  broken.close();
  Paths::setResourcesDirOverride(resources);
  {
    AppController controller;
    Paths::setResourcesDirOverride({});
    ASSERT_TRUE(controller.compositionRuntimeFailed());
    ASSERT_EQ(controller.outputView(), nullptr);
    NotificationCounter quitting(QString::fromLatin1(AppNotifications::AppAboutToQuit));
    Alert::clearRecorded();
    EXPECT_EQ(controller.applicationShouldTerminate(), AppController::TerminateReply::Now);
    EXPECT_EQ(quitting.count(), 1);
    EXPECT_TRUE(Alert::recorded().empty());
    controller.applicationWillTerminate();
  }
  Paths::setResourcesDirOverride({});
}

}  // namespace

namespace {

// A palette button bound to a MIDI note keeps its binding through a saved
// project and its palette shortcuts read back.
TEST_F(AppControllerStartup, APaletteButtonKeepsItsMIDIBindingThroughSaveAndLoad) {
  NEEDS_DISPLAY();
  AppController controller;
  PresetManager* presets = controller.presetManager();
  ASSERT_NE(presets, nullptr);
  QKButton* trigger = presets->paletteButton(QStringLiteral("triggerButton"));
  ASSERT_NE(trigger, nullptr);
  const KeyPath note = {QStringLiteral("MIDI"), QStringLiteral("To ZAPH"), QStringLiteral("Ch 1"),
                        QStringLiteral("Note 60")};
  trigger->cell()->useThisSource(note);
  trigger->cell()->setSyncFlag(true);
  presets->presetArray() << QVariantMap{
      {QStringLiteral("QKPMNameKey"), QStringLiteral("A")},
      {QStringLiteral("QKPMTypeKey"), QStringLiteral("Everything")},
      {QStringLiteral("QKPMIndexKey"), qint64(0)}};
  const QString path = dir + QStringLiteral("/Bound.zaph");
  presets->setSavePath(path);
  presets->saveButtonUsed();
  const PropertyList::Result read = PropertyList::read(path);
  ASSERT_TRUE(read.ok()) << read.error.toStdString();
  const QVariantMap shortcuts =
      read.value.toMap().value(QStringLiteral("paletteShortcutSnapshot")).toMap();
  EXPECT_TRUE(shortcuts.value(QStringLiteral("masterClock"))
                  .toMap()
                  .contains(QStringLiteral("listenForMIDIClock")));
  EXPECT_TRUE(shortcuts.value(QStringLiteral("compositor"))
                  .toMap()
                  .contains(QStringLiteral("toggleDisplayButton")));

  trigger->cell()->setSyncFlag(false);
  trigger->cell()->useThisSource({QStringLiteral("Mouse"), QStringLiteral("X")});
  presets->matchThisPaletteShortcutSnapshot(shortcuts);
  EXPECT_EQ(trigger->cell()->syncArray(), note);
  trigger->cell()->setSyncFlag(false);
  controller.applicationWillTerminate();
}

// What a performer sees: the compositor palette, the output, the Plugin
// Manager, the Preset Manager and the Clock, then the starting point; a new
// set, and a layer made with the palette's own button.
TEST_F(AppControllerStartup, TheProgramAPerformerOpens) {
  NEEDS_DISPLAY();
  AppController controller;
  controller.applicationDidFinishLaunching();
  QStringList shown;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible()) shown << window->windowTitle();
  for (const char* title :
       {"Layer Manager", "Plugin Manager", "Preset Manager", "Clock", "Media Inspector"})
    EXPECT_TRUE(shown.contains(QString::fromLatin1(title)))
        << title << " among " << shown.join(", ").toStdString();
  ASSERT_NE(controller.outputView(), nullptr);
  EXPECT_TRUE(controller.outputView()->window()->isVisible());
  EXPECT_TRUE(
      MainThread::processUntil([&] { return controller.outputView()->displayLinkRunning(); }, 5.0));
  EXPECT_EQ(controller.startingPointWindow(), nullptr) << "not before 1.5 s";
  bool appeared = false;
  QTimer::singleShot(2500, [&] {
    StartingPointWindow* window = controller.startingPointWindow();
    if (!window || !window->isVisible()) return;
    appeared = true;
    window->newSetButton()->click();
  });
  const bool stopped = MainThread::processUntil([&] { return appeared; }, 6.0);
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(controller.startingPointCheckDone());
  EXPECT_EQ(controller.presetManager()->setNameFieldText(), QStringLiteral("<new project>"));
  controller.compositorWindow()->newLayerButton()->click();
  EXPECT_EQ(controller.compositorObject()->topLevelLayers().size(), 1u);
  QWidget* palette = controller.compositorWindow()->window();
  palette->raise();
  const QImage picture = palette->grab().toImage();
  saveScreenshot(picture, QStringLiteral("zaph-compositor-palette"));
  EXPECT_GT(picture.width(), 200);
  controller.applicationWillTerminate();
}

// Records, in order, each time a top-level window of a title is shown or
// hidden: for a top-level window Qt asks X to map or unmap it then.
class ShowsAndHides : public QObject {
 public:
  explicit ShowsAndHides(QString title) : title_(std::move(title)) {
    qApp->installEventFilter(this);
  }
  ~ShowsAndHides() override { qApp->removeEventFilter(this); }
  QStringList seen;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && widget->isWindow() && widget->windowTitle() == title_) {
      if (event->type() == QEvent::Show) seen << QStringLiteral("shown");
      if (event->type() == QEvent::Hide) seen << QStringLiteral("hidden");
    }
    return false;
  }

 private:
  QString title_;
};

// The Layer Manager carries the menu bar. At start-up it is mapped once,
// where it was built: mapped in the palette column, unmapped and mapped
// again within a moment, a window manager could lose it (left unmapped with
// Qt taking it for shown, until Ctrl+4 hid and showed it again).
TEST_F(AppControllerStartup, TheLayerManagerIsShownOnceWhereItWasBuilt) {
  NEEDS_DISPLAY();
  ShowsAndHides shownOrHidden(QStringLiteral("Layer Manager"));
  AppController controller;
  controller.applicationDidFinishLaunching();
  MainThread::processUntil([] { return false; }, 0.5);
  EXPECT_EQ(shownOrHidden.seen.join(QStringLiteral(", ")).toStdString(), "shown");
  CompositorWindow* layerManager = controller.compositorWindow();
  QKPaletteWindow* palette = layerManager->window();
  EXPECT_TRUE(palette->isVisible());
  EXPECT_FALSE(palette->contentView()->collapsed());
  const int screenHeight = static_cast<int>(QKWindow::mainScreenFrame().height());
  EXPECT_EQ(palette->geometry().topLeft(), QPoint(20, screenHeight - 200 - palette->height()))
      << "where it was built";
  // Its controls and the menu bar show with it.
  for (QWidget* control :
       std::initializer_list<QWidget*>{layerManager->toggleDisplayButton(),
                                       layerManager->newLayerButton(), layerManager->menuBar()})
    EXPECT_TRUE(control->isVisible()) << control->metaObject()->className();
  controller.applicationWillTerminate();
}

}  // namespace
