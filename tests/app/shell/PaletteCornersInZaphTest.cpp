// The fixed palettes in ZAPH whose lists, outlines or tab views fill their
// body leave the resize corner free: a drag on the corner, as the window
// system delivers it, grows the palette, and the widgets that fill it grow
// with it.
#include "app/capture/QKSGController.h"
#include "app/compositor/CIFilterListController.h"
#include "app/compositor/Compositor.h"
#include "app/compositor/FilterTableView.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "app/shell/AppController.h"
#include "app/shell/PMTableView.h"
#include "app/shell/PresetManager.h"
#include "framework/controls/QKBMSMCoordinator.h"
#include "framework/controls/QKNSTabView.h"
#include "framework/toolkit/ActiveDeleteTableView.h"
#include "framework/toolkit/QKNSOutlineView.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/MainThread.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WindowDrag.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

TEST(PaletteCornersInZaph, FixedPalettesGrowFromTheirResizeCorner) {
  AppController controller;
  Compositor* compositor = controller.compositorObject();
  ASSERT_TRUE(compositor && compositor->makeFilterListController());
  const struct {
    const char* name;
    QKPaletteWindow* window;
    QWidget* filling;  // what fills the palette and so covered its corner
  } palettes[] = {
      {"preset-manager", controller.presetManager()->window(),
       controller.presetManager()->tableView()},
      {"plugin-manager", controller.pluginManager()->window(),
       controller.pluginManager()->existingPluginsView()},
      {"video-fx-palette", CIFilterListController::of(*compositor)->window(),
       CIFilterListController::of(*compositor)->filterTable()},
      {"live-input-manager", controller.SGController()->window(),
       controller.SGController()->outlineView()},
      {"slider-button-inspector", controller.inspectorCoordinator()->window(),
       controller.inspectorCoordinator()->tabView()},
  };
  // One at a time, so that no other palette lies over the corner.
  for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
  for (const auto& palette : palettes) {
    SCOPED_TRACE(palette.name);
    QKPaletteWindow* window = palette.window;
    ASSERT_NE(window, nullptr);
    window->show();
    window->contentView()->expand();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    MainThread::processUntil([] { return false; }, 0.05);
    const QRect first = window->geometry();
    const QSize filling = palette.filling->size();

    dragResizeCorner(window, QPoint(40, 30));
    EXPECT_EQ(window->size(), first.size() + QSize(40, 30));
    EXPECT_EQ(window->geometry().topLeft(), first.topLeft()) << "the top edge stays";
    EXPECT_EQ(palette.filling->height(), filling.height() + 30);
    EXPECT_GT(palette.filling->width(), filling.width());
    saveScreenshot(window->screen()->grabWindow(window->winId()).toImage(),
                   QString::fromLatin1(palette.name) + QStringLiteral("-grown"));
    window->hide();
  }
}

}  // namespace
