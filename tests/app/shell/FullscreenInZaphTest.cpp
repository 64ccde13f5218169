// The output going fullscreen over the only screen and back, in ZAPH under a
// window manager (openbox) as a performer rehearsing on a laptop meets it:
// the first picture shown fullscreen covers the screen as the presentation
// mode says (never the old window's picture in a corner), and Ctrl+F, pressed
// on the keyboard while the output covers every other window, leaves
// fullscreen from whichever of ZAPH's windows has the keys; Quit is still
// refused meanwhile. A click on the output, windowed or fullscreen, leaves
// the keys with another program's window that holds them.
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
#include "tests/app/shell/StillInTheBin.h"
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

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>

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
    const std::shared_ptr<QKFile> file =
        stillInTheBin(*controller_, kPicture, QStringLiteral("still"));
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

namespace {

// Another program's window on the display (a client of the X server of its
// own, as xev is): it takes the keyboard when clicked, and hears the keys
// pressed while it holds it.
class OtherProgram {
 public:
  OtherProgram() : x_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(x_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x_)).data;
    window_ = xcb_generate_id(x_);
    const std::uint32_t values[] = {screen->white_pixel,
                                    XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE};
    xcb_create_window(x_, XCB_COPY_FROM_PARENT, window_, screen->root, 1500, 800, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    const char title[] = "Event Tester";
    xcb_change_property(x_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);
    xcb_map_window(x_, window_);
    xcb_flush(x_);
  }
  ~OtherProgram() { xcb_disconnect(x_); }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  bool connected() const { return window_ != XCB_NONE; }
  // Where the window lies on the screen, once the window manager shows it.
  std::optional<QRect> frame() {
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(x_, xcb_get_window_attributes(x_, window_), nullptr),
        &std::free);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> at(
        xcb_translate_coordinates_reply(x_, xcb_translate_coordinates(x_, window_, root, 0, 0),
                                        nullptr),
        &std::free);
    if (!at) return std::nullopt;
    return QRect(at->dst_x, at->dst_y, 300, 200);
  }
  bool holdsTheKeys() {
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
        xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr), &std::free);
    return focus && focus->focus == window_;
  }
  // Whether a key pressed reached the window since the last look.
  bool heardAKey() {
    bool heard = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(x_)) {
      heard |= (event->response_type & 0x7F) == XCB_KEY_PRESS;
      std::free(event);
    }
    return heard;
  }

 private:
  xcb_connection_t* x_;
  xcb_window_t window_ = XCB_NONE;
};

// The output as a window among others or covering the screen, clicked while
// another program's window holds the keyboard.
struct KeysElsewhereCase {
  const char* name;
  bool fullscreen;
};

void PrintTo(const KeysElsewhereCase& c, std::ostream* out) { *out << c.name; }

class ClickOnTheOutputUnderOpenbox : public FullscreenUnderOpenbox,
                                     public testing::WithParamInterface<KeysElsewhereCase> {};

TEST_P(ClickOnTheOutputUnderOpenbox, LeavesTheKeysWithAnotherProgram) {
  // ZAPH's start-up windows are shown, and the last one shown has the keys.
  ASSERT_TRUE(
      MainThread::processUntil([] { return QApplication::activeWindow() != nullptr; }, 10.0));
  MainThread::processUntil([] { return false; }, 1.0);
  OtherProgram other;
  ASSERT_TRUE(other.connected());
  std::optional<QRect> frame;
  ASSERT_TRUE(MainThread::processUntil([&] { return (frame = other.frame()).has_value(); }, 10.0));
  ASSERT_FALSE(frame->intersects(view_->window()->frameGeometry())) << "the output hides it";
  ASSERT_TRUE(wm_->click(frame->center())) << wm_->error().toStdString();
  ASSERT_TRUE(MainThread::processUntil([&] { return other.holdsTheKeys(); }, 10.0));
  ASSERT_TRUE(
      MainThread::processUntil([] { return QApplication::activeWindow() == nullptr; }, 10.0));

  QPoint onTheOutput = view_->window()->geometry().center();
  if (GetParam().fullscreen) {
    controller_->menuItem(QStringLiteral("windowMenuFullscreenToggle"))->trigger();
    ASSERT_TRUE(view_->fullscreen());
    ASSERT_TRUE(MainThread::processUntil(
        [&] { return view_->window()->geometry().contains(frame->center()); }, 10.0));
    MainThread::processUntil([] { return false; }, 1.0);  // the output covers the screen
    onTheOutput = frame->center();
    ASSERT_TRUE(other.holdsTheKeys()) << "going fullscreen took the keys";
  }
  ASSERT_TRUE(wm_->click(onTheOutput)) << wm_->error().toStdString();
  // A window of ZAPH's handed the keys would have them within moments.
  QString taker;
  const bool taken = MainThread::processUntil(
      [&] {
        const QWidget* window = QApplication::activeWindow();
        if (window) taker = window->windowTitle();
        return window != nullptr;
      },
      1.5);
  EXPECT_FALSE(taken) << taker.toStdString() << " took the keys";
  EXPECT_TRUE(other.holdsTheKeys());
  other.heardAKey();
  ASSERT_TRUE(wm_->pressKeys(QStringLiteral("x"))) << wm_->error().toStdString();
  EXPECT_TRUE(MainThread::processUntil([&] { return other.heardAKey(); }, 10.0))
      << "the key went elsewhere";
}

INSTANTIATE_TEST_SUITE_P(Output, ClickOnTheOutputUnderOpenbox,
                         testing::Values(KeysElsewhereCase{"Windowed", false},
                                         KeysElsewhereCase{"Fullscreen", true}),
                         [](const testing::TestParamInfo<KeysElsewhereCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
