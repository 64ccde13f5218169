// The output going fullscreen over the only screen and back, in ZAPH under a
// window manager (openbox) as a performer rehearsing on a laptop meets it:
// the first picture shown fullscreen covers the screen as the presentation
// mode says (never the old window's picture in a corner), and Ctrl+F, pressed
// on the keyboard while the output covers every other window, leaves
// fullscreen from whichever of ZAPH's windows has the keys; Quit is still
// refused meanwhile.
#include "app/compositor/CompositorGLView.h"
#include "app/compositor/CompositorWindow.h"
#include "app/compositor/Layer.h"
#include "app/shell/AppController.h"
#include "framework/controls/QKButton.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/ScreenWindows.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WindowManagerSession.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QColor kPicture(255, 0, 0);

QImage grabScreen() {
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
      QImage::Format_RGB32);
}

bool isPicture(const QImage& screen, int x, int y) {
  const QColor c = screen.pixelColor(x, y);
  return std::abs(c.red() - kPicture.red()) + std::abs(c.green() - kPicture.green()) +
             std::abs(c.blue() - kPicture.blue()) <=
         24;
}

class FullscreenUnderOpenbox : public testing::Test {
 protected:
  void SetUp() override {
    if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
    wm_ = std::make_unique<WindowManagerSession>();
    ASSERT_TRUE(wm_->running()) << wm_->error().toStdString();
    ASSERT_EQ(QGuiApplication::screens().size(), 1) << "one screen, as a laptop has";
    UserDefaults::standard().resetForTesting();
    UserDefaults::standard().setFilePath(TestEnvironment::makeTempDir(QStringLiteral("fs")) +
                                         QStringLiteral("/defaults.plist"));
    Alert::clearRecorded();
    controller_ = std::make_unique<AppController>();
    view_ = controller_->outputView();
    ASSERT_TRUE(view_);
    ASSERT_TRUE(MainThread::processUntil(
        [&] { return view_->displayLinkRunning() && view_->window()->presentedCount() > 0; },
        30.0));
    showPicture();
    view_->setFullscreenFlagArray({true});  // Screen 0 chosen
  }

  void TearDown() override {
    if (controller_) {
      if (view_ && view_->fullscreen()) view_->setFullscreen(false);
      controller_->compositorObject()->deleteAllLayers();
      controller_->applicationWillTerminate();
      controller_.reset();
    }
    wm_.reset();
  }

  // A still image of one colour on a layer, shown in the output window.
  void showPicture() {
    const QString path =
        TestEnvironment::makeTempDir(QStringLiteral("still")) + QStringLiteral("/still.png");
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(kPicture);
    ASSERT_TRUE(image.save(path));
    QKFileLoader* loader = controller_->fileLoaderObject();
    loader->addTheseFilesToQueue({path}, nullptr, 0, false);
    ASSERT_TRUE(MainThread::processUntil([&] { return !loader->loading(); }, 30));
    const std::shared_ptr<QKFile> file =
        controller_->pageController()->pages().front()->contents().front();
    ASSERT_TRUE(file);
    controller_->compositorObject()->createNewLayer()->unlockedTriggerFile(file);
    ASSERT_TRUE(MainThread::processUntil(
        [&] {
          const QImage output =
              QGuiApplication::primaryScreen()->grabWindow(view_->window()->winId()).toImage();
          return output.pixelColor(output.width() / 2, output.height() / 2) == kPicture;
        },
        10.0));
  }

  QKPaletteWindow* palette(const QString& title) const {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* window = qobject_cast<QKPaletteWindow*>(widget);
          window && window->title() == title && window->isVisible())
        return window;
    return nullptr;
  }

  // The window manager gives the window the keyboard, as a click on it does.
  bool giveKeysTo(QWidget* window) {
    window->raise();
    window->activateWindow();
    return MainThread::processUntil([&] { return QApplication::activeWindow() == window; }, 10.0);
  }

  std::unique_ptr<WindowManagerSession> wm_;
  std::unique_ptr<AppController> controller_;
  CompositorGLView* view_ = nullptr;
};

// Points of the screen outside the output's window and the palettes' column
// before the switch. The canvas (640 x 480) fitted to the screen, the
// presentation mode at start, covers each of them, the top-left 640 x 480
// among them, and leaves bars 240 wide at the sides.
const QPoint kSamples[] = {{330, 60},   {600, 40},    {1200, 60},  {1600, 60},  {330, 700},
                           {1200, 700}, {1600, 1000}, {330, 1000}, {1000, 1050}};
const QPoint kBars[] = {{100, 40}, {1800, 540}, {1850, 1050}};

TEST_F(FullscreenUnderOpenbox, TheFirstPictureShownFullscreenCoversTheScreen) {
  const QRect windowed = view_->window()->frameGeometry();
  for (const QPoint& p : kSamples)
    ASSERT_FALSE(windowed.contains(p)) << "sample " << p.x() << "," << p.y() << " in the window";
  const QImage before = grabScreen();
  for (const QPoint& p : kSamples)
    ASSERT_FALSE(isPicture(before, p.x(), p.y()))
        << "the picture already at " << p.x() << "," << p.y();
  ASSERT_EQ(view_->canvasPresentationMode(), 0) << "fitted to the screen";

  controller_->menuItem(QStringLiteral("windowMenuFullscreenToggle"))->trigger();
  ASSERT_TRUE(view_->fullscreen());
  // Each grab shows the picture at none of the points (the switch not yet
  // shown) or at all of them. The first grabs come while the main thread is
  // busy, as on a loaded machine; then the events flow.
  int grabs = 0;
  bool covered = false;
  const auto look = [&] {
    const QImage screen = grabScreen();
    ++grabs;
    int showing = 0;
    for (const QPoint& p : kSamples) showing += isPicture(screen, p.x(), p.y()) ? 1 : 0;
    if (showing > 0 && showing < int(std::size(kSamples))) {
      saveScreenshot(screen, QStringLiteral("fullscreen-partly-drawn"));
      ADD_FAILURE() << "grab " << grabs << " shows the picture at " << showing << " of "
                    << std::size(kSamples) << " points";
      return true;
    }
    covered = showing == int(std::size(kSamples));
    if (!covered) return false;
    saveScreenshot(screen, QStringLiteral("fullscreen-covered"));
    for (const QPoint& p : kBars)
      EXPECT_FALSE(isPicture(screen, p.x(), p.y())) << "bar at " << p.x() << "," << p.y();
    return true;
  };
  for (int i = 0; i < 20 && !look(); ++i) QThread::msleep(25);
  MainThread::processUntil(look, 20.0);
  EXPECT_TRUE(covered) << "after " << grabs << " grabs";
}

TEST_F(FullscreenUnderOpenbox, CtrlFLeavesFullscreenFromAnyOfZAPHsWindows) {
  const QSize windowed = view_->window()->size();
  for (const char* title : {"Layer Manager", "Preset Manager", "Plugin Manager"}) {
    SCOPED_TRACE(title);
    QKPaletteWindow* window = palette(QString::fromLatin1(title));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(giveKeysTo(window));
    ASSERT_TRUE(wm_->pressKeys(QStringLiteral("ctrl+f"))) << wm_->error().toStdString();
    ASSERT_TRUE(MainThread::processUntil([&] { return view_->fullscreen(); }, 10.0))
        << "Ctrl+F goes fullscreen too";
    MainThread::processUntil([] { return false; }, 0.5);  // the output is above everything
    // Quit is refused while the output covers the screen a question would show on.
    ASSERT_TRUE(wm_->pressKeys(QStringLiteral("ctrl+q"))) << wm_->error().toStdString();
    MainThread::processUntil([] { return false; }, 0.5);
    EXPECT_TRUE(view_->fullscreen());
    EXPECT_TRUE(Alert::recorded().empty()) << "nothing is asked";
    ASSERT_TRUE(wm_->pressKeys(QStringLiteral("ctrl+f"))) << wm_->error().toStdString();
    EXPECT_TRUE(MainThread::processUntil([&] { return !view_->fullscreen(); }, 10.0))
        << "the keyboard leaves fullscreen";
    EXPECT_EQ(controller_->compositorWindow()->fullscreenToggle()->intValue(), 0);
    // The output goes back to its window, and the window system's late
    // word of the fullscreen size does not grow it again.
    MainThread::processUntil([] { return false; }, 1.0);
    EXPECT_EQ(view_->window()->size(), windowed) << "the output's window after fullscreen";
  }
}

}  // namespace

namespace {

// Where the performer's click lands before Ctrl+F, the keyboard being
// elsewhere (on the desktop) when the click comes.
enum class ClickOn {
  CollapsedLayerManagerBar,  // windowed: the Layer Manager collapsed to its bar
  FullscreenOutput,          // the output covering the screen, gone fullscreen by a
                             // learnt control while the keys were elsewhere
};

struct CtrlFCase {
  const char* name;
  ClickOn clickOn;
};

class CtrlFAfterAClick : public FullscreenUnderOpenbox,
                         public testing::WithParamInterface<CtrlFCase> {
 protected:
  // The window's frame as X maps it on the screen, where a click reaches it
  // (Qt's own idea of a framed window's place can lag behind); empty when
  // it is not mapped.
  static QRect mappedFrame(QWidget* window) {
    for (const ScreenWindows::Window& shown : ScreenWindows::mappedOnRoot())
      if (ScreenWindows::holds(shown.id, quint32(window->winId()))) return shown.frame;
    return {};
  }

  // A click on the bare desktop: no window of ZAPH has the keys.
  bool keysToTheDesktop() {
    const QPoint desktop(1900, 1060);
    for (const ScreenWindows::Window& shown : ScreenWindows::mappedOnRoot())
      if (shown.frame.contains(desktop)) return false;
    if (!wm_->click(desktop)) return false;
    return MainThread::processUntil([] { return QApplication::activeWindow() == nullptr; }, 10.0);
  }

  // A click on a window of ZAPH, which the window manager then gives the
  // keys (on a loaded machine, some time later).
  bool clickForTheKeys(const QPoint& where) {
    if (!wm_->click(where)) return false;
    return MainThread::processUntil([] { return QApplication::activeWindow() != nullptr; }, 10.0);
  }

  // Ctrl+F pressed on the keyboard switches fullscreen over.
  void expectCtrlFSwitchesTo(bool fullscreen) {
    ASSERT_TRUE(wm_->pressKeys(QStringLiteral("ctrl+f"))) << wm_->error().toStdString();
    EXPECT_TRUE(MainThread::processUntil([&] { return view_->fullscreen() == fullscreen; }, 10.0))
        << (fullscreen ? "Ctrl+F goes fullscreen" : "Ctrl+F leaves fullscreen");
  }
};

TEST_P(CtrlFAfterAClick, SwitchesFullscreen) {
  QKPaletteWindow* layerManager = palette(QStringLiteral("Layer Manager"));
  ASSERT_NE(layerManager, nullptr);
  // The window manager has mapped, placed and focused the new windows (on
  // two loaded cores that took it over the 5 s waited by default).
  ASSERT_TRUE(QTest::qWaitForWindowExposed(layerManager, 20000));
  MainThread::processUntil([] { return false; }, 1.0);
  const QRect frame = mappedFrame(layerManager);
  ASSERT_FALSE(frame.isEmpty());
  // Collapsed from its triangle, as a performer does.
  ASSERT_TRUE(wm_->click(frame.topLeft() + QPoint(11, 8)));
  ASSERT_TRUE(
      MainThread::processUntil([&] { return layerManager->contentView()->collapsed(); }, 10.0));
  MainThread::processUntil([] { return false; }, 0.5);
  const QPoint bar = frame.topLeft() + QPoint(150, 9);
  ASSERT_TRUE(keysToTheDesktop()) << "the keys leave ZAPH";

  if (GetParam().clickOn == ClickOn::CollapsedLayerManagerBar) {
    ASSERT_TRUE(clickForTheKeys(bar)) << "the click on the bar gives ZAPH the keys";
    ASSERT_NO_FATAL_FAILURE(expectCtrlFSwitchesTo(true));
  } else {
    controller_->menuItem(QStringLiteral("windowMenuFullscreenToggle"))->trigger();
    ASSERT_TRUE(view_->fullscreen());
    MainThread::processUntil([] { return false; }, 1.0);  // the output covers the screen
  }
  // The output covers the bar now: the click lands on the output.
  ASSERT_TRUE(clickForTheKeys(bar)) << "the click on the output gives ZAPH the keys";
  ASSERT_NO_FATAL_FAILURE(expectCtrlFSwitchesTo(false));
  EXPECT_EQ(controller_->compositorWindow()->fullscreenToggle()->intValue(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    UnderOpenbox, CtrlFAfterAClick,
    testing::Values(CtrlFCase{"CollapsedLayerManagerBar", ClickOn::CollapsedLayerManagerBar},
                    CtrlFCase{"FullscreenOutput", ClickOn::FullscreenOutput}),
    [](const testing::TestParamInfo<CtrlFCase>& info) { return std::string(info.param.name); });

}  // namespace
