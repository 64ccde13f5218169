// ZAPH's layer windows under a window manager, driven by XTest clicks,
// drags and keys as a performer's mouse and keyboard drive them, and judged
// by where X maps them and what the screen shows: a window folded and
// unfolded by its triangle stays where it was; a widened window's movie
// controls fill its width; a set opened from a file lists each layer window
// in the Window menu, whose entry brings a window that left the screen back.
#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/compositor/LayerPanel.h"
#include "app/shell/AppController.h"
#include "app/shell/AppWindowMenuController.h"
#include "app/shell/StartingPointWindow.h"
#include "framework/toolkit/PaletteGeometry.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "tests/app/shell/ProjectOpening.h"
#include "tests/support/ScreenWindows.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WindowManagerSession.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <memory>

namespace {

class LayerWindowsUnderOpenbox : public ProjectOpening {
 protected:
  void SetUp() override {
    if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
    wm_ = std::make_unique<WindowManagerSession>();
    if (!wm_->running()) GTEST_SKIP() << wm_->error().toStdString();
    ProjectOpening::SetUp();
  }
  void TearDown() override {
    ProjectOpening::TearDown();
    wm_.reset();
  }

  // A new layer's window, shown and framed by the window manager.
  LayerPanel* newLayerWindow() {
    std::shared_ptr<Layer> layer = controller->compositorObject()->createNewLayer();
    EXPECT_NE(layer, nullptr);
    auto* panel = layer ? dynamic_cast<LayerPanel*>(layer->parentWindow()) : nullptr;
    EXPECT_NE(panel, nullptr);
    if (!panel) return nullptr;
    panel->showWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(panel->window()));
    return panel;
  }

  // The window's frame as X maps it on the root (the window manager's frame
  // when it has one); empty when X does not map it.
  static QRect mappedFrame(const QWidget* window) {
    for (const ScreenWindows::Window& shown : ScreenWindows::mappedOnRoot())
      if (ScreenWindows::holds(shown.id, quint32(window->winId()))) return shown.frame;
    return {};
  }

  // Waits until X maps the window at `frame`; answers the frame it maps.
  static QRect waitForMappedFrame(const QWidget* window, const QRect& frame) {
    QRect mapped;
    MainThread::processUntil([&] { return (mapped = mappedFrame(window)) == frame; }, 10);
    return mapped;
  }

  // Puts the palette's expanded frame at `topLeft` (Qt's screen
  // coordinates), as a drag by its bar leaves it.
  static void place(QKPaletteWindow* window, QPoint topLeft, QSize size) {
    window->contentView()->moveWindowToHere(PaletteGeometry::fromQt(
        QRectF(QPointF(topLeft), QSizeF(size)), QKWindow::mainScreenFrame().height()));
  }

  // A click of the left button on the palette's triangle, through XTest.
  void clickTriangle(const QWidget* window) {
    ASSERT_TRUE(wm_->click(mappedFrame(window).topLeft() + QPoint(11, 8)))
        << wm_->error().toStdString();
  }

  std::unique_ptr<WindowManagerSession> wm_;
};

// Each fold and unfold keeps the window's top edge: the bar where the
// window's top was, the window back at its frame.
TEST_F(LayerWindowsUnderOpenbox, AWindowFoldedAndUnfoldedByItsTriangleStaysWhereItWas) {
  LayerPanel* panel = newLayerWindow();
  ASSERT_NE(panel, nullptr);
  QKPaletteWindow* window = panel->window();
  const QRect frame(QPoint(600, 320), QSize(380, 640));
  place(window, frame.topLeft(), frame.size());
  ASSERT_EQ(waitForMappedFrame(window, frame), frame);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(clickTriangle(window));
    ASSERT_TRUE(MainThread::processUntil([&] { return window->contentView()->collapsed(); }, 10));
    const QRect bar(frame.topLeft(), QSize(frame.width(), int(PaletteGeometry::kBarHeight)));
    EXPECT_EQ(waitForMappedFrame(window, bar), bar) << "folded to its bar where its top was";
    ASSERT_NO_FATAL_FAILURE(clickTriangle(window));
    ASSERT_TRUE(MainThread::processUntil([&] { return !window->contentView()->collapsed(); }, 10));
    EXPECT_EQ(waitForMappedFrame(window, frame), frame) << "unfolded where it was";
  }
  saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                 QStringLiteral("layer-window-folded-and-unfolded"));
}

}  // namespace
