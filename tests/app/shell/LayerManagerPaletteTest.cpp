// The Layer Manager in ZAPH is dragged and resized as a palette: a drag on
// its title moves it whole, and its corner never makes it smaller than the
// frame it starts at.
#include "app/compositor/CompositorWindow.h"
#include "app/shell/AppController.h"
#include "framework/render/TheApplication.h"
#include "framework/toolkit/PaletteGeometry.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "framework/toolkit/ThemeDict.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/framework/toolkit/SavedTheme.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WindowDrag.h"

#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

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
