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
#include "tests/support/TestClip.h"
#include "tests/support/WindowManagerSession.h"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <functional>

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

  // A clip played on the window's layer: its window shows the movie controls.
  void playAClip(LayerPanel* panel) {
    QString error;
    const QString clip = TestClip::create(TestClipSpec{}, QStringLiteral("clip.mov"), &error);
    ASSERT_FALSE(clip.isEmpty()) << error.toStdString();
    QKFileLoader* loader = controller->fileLoaderObject();
    loader->addTheseFilesToQueue({clip}, nullptr, 0, false);
    ASSERT_TRUE(MainThread::processUntil([&] { return !loader->loading(); }, 30));
    const std::shared_ptr<QKFile> file =
        controller->pageController()->pages().front()->contents().front();
    ASSERT_NE(file, nullptr);
    Layer* layer = panel->currentlyDisplayedLayer();
    ASSERT_NE(layer, nullptr);
    layer->unlockedTriggerFile(file);
    ASSERT_TRUE(MainThread::processUntil(
        [&] { return layer->currentSource() && panel->sourceView(); }, 10));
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

  // The share of the screen's pixels in `area` that are white.
  static double whiteShare(const QRect& area) {
    const QImage shown = QGuiApplication::primaryScreen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    if (shown.isNull()) return 1;
    qint64 white = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x)
        if (qGray(shown.pixel(x, y)) > 240) ++white;
    return double(white) / (double(shown.width()) * shown.height());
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

// Widened by a drag on its resize handle, the window's movie controls take
// the new width, and the screen shows the window drawn there, not the
// X server's white, as soon as the window has its new size.
TEST_F(LayerWindowsUnderOpenbox, AWidenedWindowsMovieControlsFillItsWidthAndItsNewAreaIsPainted) {
  LayerPanel* panel = newLayerWindow();
  ASSERT_NE(panel, nullptr);
  QKPaletteWindow* window = panel->window();
  const QRect frame(QPoint(300, 200), QSize(380, 640));
  place(window, frame.topLeft(), frame.size());
  ASSERT_EQ(waitForMappedFrame(window, frame), frame);
  ASSERT_NO_FATAL_FAILURE(playAClip(panel));
  QWidget* controls = panel->sourceView();
  ASSERT_NE(controls, nullptr) << "a new layer shows its movie controls";
  const QPoint corner = frame.bottomRight() - QPoint(8, 8);
  ASSERT_TRUE(wm_->drag(corner, corner + QPoint(300, 0))) << wm_->error().toStdString();
  const QRect widened(frame.topLeft(), frame.size() + QSize(300, 0));
  ASSERT_EQ(waitForMappedFrame(window, widened), widened);
  // The strip the window gained, below its title bar and tab strip: drawn
  // within a few frames (a deadline a loaded machine meets), never left
  // white for seconds.
  const QRect gained(frame.right() + 1, frame.top() + 60, 300, frame.height() - 80);
  double white = 1;
  MainThread::processUntil([&] { return (white = whiteShare(gained)) < 0.01; }, 1.0);
  EXPECT_LT(white, 0.01) << "the window's new area is drawn";
  // The panel spans the scroll view, and its controls the panel.
  const QWidget* viewport = static_cast<QAbstractScrollArea*>(panel->fxScrollView())->viewport();
  EXPECT_GE(controls->width(), viewport->width() - 2);
  for (const char* name : {"timeSlider", "speedSlider", "relJumpUnitsPopUpButton"}) {
    const QWidget* control = controls->findChild<QWidget*>(QString::fromLatin1(name));
    ASSERT_NE(control, nullptr) << name;
    EXPECT_GE(control->geometry().right(), controls->width() - 8)
        << name << " reaches the panel's right edge";
  }
  saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                 QStringLiteral("layer-window-widened"));
}

// A set with a layer window, saved, then opened after File ▸ New by Ctrl+O
// (its panel's Open button on the file) and by the starting point's Open
// Last Set: the Window menu's Layers section lists the window by its
// title, and its entry brings the window back from below the screen.
TEST_F(LayerWindowsUnderOpenbox, EachLayerWindowOfAnOpenedSetIsListedAndBroughtBackFromItsEntry) {
  UserDefaults::standard().setValue(QStringLiteral("startingPointTriggerPreset"), 1);
  // The performer began with the starting point's New Set: this version's
  // last set is then the one saved last, not the tutorial.
  controller->startingPointNewSetButtonUsed();
  ASSERT_NO_FATAL_FAILURE(settleLoads(1));
  ASSERT_NE(newLayerWindow(), nullptr);
  presets->takeSnapshot(QStringLiteral("Everything"));
  const QString project = root + QStringLiteral("/Listed.zaph");
  presets->setSavePath(project);
  menu("fileMenuSaveWithoutPresetUpdate");
  ASSERT_TRUE(QFileInfo(project).isFile());
  ASSERT_EQ(presets->defaultProjectPath(), project);
  AppWindowMenuController* windowMenu = controller->appWindowMenuController();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();

  const struct {
    const char* how;
    std::function<void()> open;
  } opens[] = {
      {"Ctrl+O",
       [&] {
         // The performer clicks the Preset Manager's title first: a window
         // manager may turn a program's own activation down.
         QKPaletteWindow* keys = presets->window();
         const QRect frame = mappedFrame(keys);
         ASSERT_TRUE(wm_->click(QPoint(frame.center().x(), frame.top() + 8)))
             << wm_->error().toStdString();
         ASSERT_TRUE(
             MainThread::processUntil([&] { return QApplication::activeWindow() == keys; }, 10));
         ASSERT_TRUE(wm_->pressKeys(QStringLiteral("ctrl+o"))) << wm_->error().toStdString();
         ASSERT_TRUE(MainThread::processUntil(
             [&] { return presets->openPanel() && presets->openPanel()->isVisible(); }, 10));
         presets->openPanel()->selectFile(project);
         presets->openPanel()
             ->findChild<QDialogButtonBox*>()
             ->button(QDialogButtonBox::Open)
             ->click();
         // The file is read on a worker: its set follows from there.
         ASSERT_TRUE(readIn());
       }},
      {"Open Last Set",
       [&] {
         // The window waits for a choice; the performer clicks once it shows.
         QTimer performer;
         QObject::connect(&performer, &QTimer::timeout, [&] {
           StartingPointWindow* window = controller->startingPointWindow();
           if (window && window->isVisible()) window->openLastSetButton()->click();
         });
         performer.start(20);
         controller->openStartingPointWindow();
       }},
  };
  for (const auto& [how, open] : opens) {
    SCOPED_TRACE(how);
    menu("fileMenuNew");
    ASSERT_NO_FATAL_FAILURE(settleLoads(1));
    ASSERT_TRUE(MainThread::processUntil([&] { return windowMenu->layerEntries().isEmpty(); }, 10))
        << "File New leaves no layer window";
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    const auto& windows = controller->compositorObject()->layerWindowArray();
    ASSERT_EQ(windows.size(), 1u) << "the set's layer window";
    auto* panel = dynamic_cast<LayerPanel*>(windows.front().get());
    ASSERT_NE(panel, nullptr);
    QKPaletteWindow* window = panel->window();
    ASSERT_TRUE(MainThread::processUntil([&] { return window->isVisible(); }, 10));
    QStringList listed;
    for (const QAction* entry : windowMenu->layerEntries()) listed << entry->text();
    ASSERT_EQ(listed.join(QStringLiteral(", ")).toStdString(), window->title().toStdString());

    // Dragged off the screen's bottom, then chosen in the Window menu.
    place(window, QPoint(400, screen.height() + 200), window->size());
    MainThread::processUntil([] { return false; }, 0.2);
    windowMenu->layerEntries().front()->trigger();
    QRect mapped;
    EXPECT_TRUE(MainThread::processUntil(
        [&] {
          mapped = mappedFrame(window);
          return window->isVisible() && screen.contains(mapped);
        },
        10))
        << "mapped at " << mapped.x() << "," << mapped.y() << " " << mapped.width() << "x"
        << mapped.height();
  }
}

}  // namespace
