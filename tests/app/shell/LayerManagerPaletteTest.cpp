// The Layer Manager in ZAPH is dragged and resized as a palette: a drag on
// its title moves it whole, and its corner never makes it smaller than the
// frame it starts at.
#include "app/compositor/CompositorCustomWindow.h"
#include "app/compositor/CompositorGLView.h"
#include "app/compositor/CompositorWindow.h"
#include "app/shell/AppController.h"
#include "framework/controls/QKButton.h"
#include "framework/render/TheApplication.h"
#include "framework/toolkit/PaletteGeometry.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "framework/toolkit/ThemeDict.h"
#include "framework/datasource/MIDIManager.h"
#include "platform/display/ScreenList.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/framework/toolkit/SavedTheme.h"
#include "platform/midi/SafeMidiOut.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/JackServer.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WindowDrag.h"
#include "app/compositor/CompositorNotifications.h"

#include <QMenu>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

void clickCentre(QWidget* widget) {
  QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// The Layer Manager shown, the output's first picture presented.
class ShownLayerManager {
 public:
  ShownLayerManager() {
    NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(CompositorNotifications::CompositorDoneSettingUp), nullptr,
        [this](const Notification&) { settingUpDone = true; });
    CompositorWindow* palette = controller.compositorWindow();
    palette->window()->show();
    // The output's delayed set-up restarts its drawing: clicks come after it.
    exposed = QTest::qWaitForWindowExposed(palette->window()) &&
              MainThread::processUntil([&] { return settingUpDone; }, 30.0) &&
              MainThread::processUntil(
                  [&] { return controller.outputView()->window()->presentedCount() > 0; }, 30.0);
  }
  ~ShownLayerManager() {
    NotificationCenter::defaultCenter().removeObserver(this);
    controller.applicationWillTerminate();
  }
  CompositorGLView* view() const { return controller.outputView(); }
  QKButton* fullscreenToggle() const { return controller.compositorWindow()->fullscreenToggle(); }
  QKButton* displayToggle() const { return controller.compositorWindow()->toggleDisplayButton(); }

  AppController controller;
  bool settingUpDone = false;
  bool exposed = false;
};

// A click on Fullscreen with no display chosen warns and turns the toggle
// back off; with the screen chosen the output covers it, and a second click
// brings it back to its window.
TEST(LayerManagerPalette, AClickOnFullscreenTakesTheOutputToTheChosenScreenAndBack) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen") ||
      !TestEnvironment::hasDisplay())
    GTEST_SKIP() << "the output needs GL";
  ShownLayerManager shown;
  ASSERT_TRUE(shown.exposed);
  CompositorGLView* view = shown.view();
  const QRect windowed = view->window()->geometry();
  Alert::clearRecorded();
  view->setFullscreenFlagArray({});
  clickCentre(shown.fullscreenToggle());
  MainThread::processUntil([] { return !Alert::recorded().empty(); }, 5.0);
  ASSERT_EQ(Alert::recorded().size(), 1u) << "no warning";
  EXPECT_EQ(Alert::recorded()[0].title, QStringLiteral("No fullscreen displays selected!"));
  EXPECT_EQ(shown.fullscreenToggle()->intValue(), 0) << "the toggle stays on";
  EXPECT_FALSE(view->fullscreen());
  EXPECT_EQ(view->window()->geometry(), windowed);

  view->setFullscreenFlagArray({true});
  clickCentre(shown.fullscreenToggle());
  EXPECT_TRUE(MainThread::processUntil([&] { return view->fullscreen(); }, 5.0));
  EXPECT_EQ(shown.fullscreenToggle()->intValue(), 1);
  EXPECT_EQ(view->window()->geometry(), ScreenList::frames().first());
  EXPECT_TRUE(view->window()->fullscreenStyle());
  saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                 "layer-manager-fullscreen-output");

  clickCentre(shown.fullscreenToggle());
  EXPECT_TRUE(MainThread::processUntil([&] { return !view->fullscreen(); }, 5.0));
  EXPECT_FALSE(view->window()->fullscreenStyle());
  EXPECT_EQ(view->window()->geometry(), windowed);
}

// Display off: the output window draws nothing more, though it is resized;
// Display on again: it draws at once.
TEST(LayerManagerPalette, AClickOnDisplayStopsAndRestartsTheOutputsDrawing) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen") ||
      !TestEnvironment::hasDisplay())
    GTEST_SKIP() << "the output needs GL";
  ShownLayerManager shown;
  ASSERT_TRUE(shown.exposed);
  CompositorCustomWindow* output = shown.view()->window();
  ASSERT_EQ(shown.displayToggle()->intValue(), 1);
  const auto presentsAfterResize = [&](QSize size, double seconds) {
    const std::uint64_t before = output->presentedCount();
    output->resize(size);
    return MainThread::processUntil([&] { return output->presentedCount() > before; }, seconds);
  };
  ASSERT_TRUE(presentsAfterResize(QSize(400, 300), 10.0)) << "a drawing output presents";

  clickCentre(shown.displayToggle());
  MainThread::processUntil([] { return false; }, 0.3);  // the action runs on the main loop
  EXPECT_EQ(shown.displayToggle()->intValue(), 0);
  EXPECT_FALSE(shown.view()->displayLinkRunning());
  EXPECT_FALSE(presentsAfterResize(QSize(480, 360), 1.5)) << "the output goes on drawing";

  clickCentre(shown.displayToggle());
  EXPECT_TRUE(MainThread::processUntil([&] { return shown.view()->displayLinkRunning(); }, 5.0));
  EXPECT_TRUE(presentsAfterResize(QSize(640, 480), 10.0));
}

// A note learnt onto the Fullscreen toggle over JACK, played again, takes
// the output to the chosen screen.
TEST(LayerManagerJack, ANoteLearntOntoFullscreenTakesTheOutputFullscreen) {
  if (QGuiApplication::platformName() == QLatin1String("offscreen") ||
      !TestEnvironment::hasDisplay())
    GTEST_SKIP() << "the output needs GL";
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  ScopedEnvironmentVariable midiApi("ZAPH_MIDI_API", "jack");
  UserDefaults::standard().resetForTesting();
  ShownLayerManager shown;
  ASSERT_TRUE(shown.exposed);
  MIDIManager* midi = shown.controller.midiManagerObject();
  ASSERT_TRUE(MainThread::processUntil([&] { return midi->endpointsOpen(); }, 10.0));
  SafeMidiOut peer(RtMidi::UNIX_JACK, "keys");
  peer.openVirtualPort("out");
  midi->pollPortsNow();
  jack_status_t status;
  jack_client_t* patchbay = jack_client_open("patchbay", JackNoStartServer, &status);
  ASSERT_TRUE(patchbay);
  ASSERT_TRUE(JackServer::awaitConnected(patchbay, "keys:out", 10.0)) << "not listened to";
  ASSERT_EQ(jack_connect(patchbay, "keys:out", "ZAPH in:To ZAPH"), 0);
  const auto play = [&](unsigned char velocity) {
    std::vector<unsigned char> message = {0x90, 60, velocity};
    peer.sendMessage(&message);
  };

  QKButton* toggle = shown.fullscreenToggle();
  CompositorGLView* view = shown.view();
  view->setFullscreenFlagArray({true});
  toggle->startMIDIDetect();
  for (int attempt = 0; attempt < 20 && !toggle->syncFlag(); ++attempt) {
    play(100);
    play(0);
    MainThread::processUntil([&] { return toggle->syncFlag(); }, 0.5);
  }
  ASSERT_TRUE(toggle->syncFlag()) << "nothing learnt";
  MainThread::processUntil([] { return false; }, 0.5);
  if (view->fullscreen()) {  // the learning note may have played it
    clickCentre(toggle);
    ASSERT_TRUE(MainThread::processUntil([&] { return !view->fullscreen(); }, 5.0));
  }
  play(100);
  EXPECT_TRUE(MainThread::processUntil([&] { return view->fullscreen(); }, 5.0))
      << "the learnt note does nothing";
  EXPECT_EQ(view->window()->geometry(), ScreenList::frames().first());
  play(0);
  MainThread::processUntil([] { return false; }, 0.3);
  jack_client_close(patchbay);
}

TEST(LayerManagerPalette, MovesWholeByItsTitleAndKeepsItsSmallestSize) {
  AppController controller;
  ASSERT_TRUE(controller.compositorWindow());
  QKPaletteWindow* window = controller.compositorWindow()->window();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  MainThread::processUntil([] { return false; }, 0.1);
  const QRect first = window->geometry();

  dragInWindow(window, QPoint(first.width() / 2, 6), QPoint(30, 20));
  EXPECT_EQ(window->size(), first.size());
  // Where exactly it lands depends on the palettes it snaps to.
  EXPECT_GT(window->x(), first.x());
  EXPECT_GT(window->y(), first.y());
  dragResizeCorner(window, QPoint(-40, -40));
  EXPECT_EQ(window->size(), first.size());
  dragResizeCorner(window, QPoint(40, 30));
  EXPECT_EQ(window->size(), first.size() + QSize(40, 30));
  saveScreenshot(window->screen()->grabWindow(window->winId()).toImage(), "layer-manager-grown");
}

// The program's menu bar lies below the Layer Manager's title strip and
// draws in the palette's own background, also after a theme change, instead
// of the style's light colours.
TEST(LayerManagerPalette, TheMenuBarLiesBelowTheTitleInThePalettesColours) {
  SavedTheme savedTheme;
  AppController controller;
  QKPaletteWindow* window = controller.compositorWindow()->window();
  QMenuBar* bar = controller.compositorWindow()->menuBar();
  ASSERT_NE(bar, nullptr);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  MainThread::processUntil([] { return false; }, 0.1);
  const QRect barInWindow(bar->mapTo(window, QPoint(0, 0)), bar->size());
  EXPECT_GE(barInWindow.top(), int(PaletteGeometry::kTitleHeight));
  // Past the last menu's title: the bar's own background.
  const auto barColor = [&] {
    const QImage picture = window->screen()->grabWindow(window->winId()).toImage();
    return picture.pixel(barInWindow.right() - 4, barInWindow.center().y());
  };
  const QRgb fill = window->contentView()->backgroundColor().rgb();
  MainThread::processUntil([&] { return barColor() == fill; }, 3.0);
  EXPECT_EQ(barColor(), fill);

  const QColor newFill(60, 30, 30);
  TheApplication::instance()->setWinColorDict(
      {{QStringLiteral("unlocked"), QVariantMap{{QStringLiteral("fill"), newFill}}},
       {QStringLiteral("locked"), QVariantMap{{QStringLiteral("fill"), newFill}}}});
  NotificationCenter::defaultCenter().post(QString::fromLatin1(PaletteNotifications::RedrawWindows),
                                           nullptr);
  // The repaint reaches the screen when the window system gets to it.
  MainThread::processUntil([&] { return barColor() == newFill.rgb(); }, 3.0);
  EXPECT_EQ(barColor(), newFill.rgb());
  saveScreenshot(window->screen()->grabWindow(window->winId()).toImage(), "layer-manager-menu-bar");
}

// The menus that drop from the bar are windows of their own: they take the
// theme's pop-up colours from ZAPH, not the palette's.
TEST(LayerManagerPalette, ItsMenusOpenInThePopUpColours) {
  AppController controller;
  QMenuBar* bar = controller.compositorWindow()->menuBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_FALSE(bar->actions().isEmpty());
  QMenu* menu = bar->actions().front()->menu();
  ASSERT_NE(menu, nullptr);
  menu->popup(QPoint(300, 300));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  const QColor fill = ThemeDict::color(ThemeDict::popUpColors(), QStringLiteral("fillColor"));
  ASSERT_TRUE(fill.isValid());
  // Near the bottom right, below the last row's text: the menu's own background.
  const auto menuColor = [&] {
    const QImage picture = menu->screen()->grabWindow(menu->winId()).toImage();
    return QColor(picture.pixel(menu->width() - 6, menu->height() - 6));
  };
  // The style draws a menu's background a shade lighter than its colour.
  const auto nearFill = [&] {
    const QColor drawn = menuColor();
    return std::abs(drawn.red() - fill.red()) <= 16 &&
           std::abs(drawn.green() - fill.green()) <= 16 &&
           std::abs(drawn.blue() - fill.blue()) <= 16;
  };
  // A loaded machine (the suite runs in parallel) may take seconds to paint.
  MainThread::processUntil(nearFill, 15.0);
  EXPECT_TRUE(nearFill()) << menuColor().name().toStdString();
  saveScreenshot(menu->screen()->grabWindow(menu->winId()).toImage(), "layer-manager-menu");
  menu->close();
}

}  // namespace
