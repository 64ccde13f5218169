/*
 * Builds the palette that drives the output view and the layer list, and hosts the program's menu
 * bar. The display toggle starts and stops the view's rendering, the fullscreen toggle passes
 * requests to the view, which reports a refusal through a hook, and the buttons under the list
 * change the compositor's layers. Theme notifications and a new menu bar lead to the same
 * recolouring step. A renderer of the black composition is also kept here, created on the render
 * thread. Construction wakes the palette before making its controls; destruction cuts the toggles'
 * and the view's callbacks before the widgets go.
 */
#include "app/compositor/CompositorWindow.h"

#include "app/compositor/CompositorCustomWindow.h"
#include "app/compositor/CompositorGLView.h"
#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/compositor/LayerListController.h"
#include "app/compositor/LayerListOutlineView.h"
#include "app/compositor/LayerPanel.h"
#include "app/compositor/LayerWindowController.h"
#include "framework/controls/QKButton.h"
#include "framework/render/InterfaceColorScheme.h"
#include "framework/render/TheApplication.h"
#include "framework/toolkit/FrameSnapshot.h"
#include "framework/toolkit/PaletteGeometry.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "framework/toolkit/QKNSTextLabel.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "framework/toolkit/ThemeDict.h"
#include "platform/composition/CompositionDocument.h"
#include "platform/composition/CompositionFormat.h"
#include "platform/composition/QCRenderer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/gl/RenderThread.h"
#include "framework/toolkit/ThemeNotifications.h"

#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>

namespace {
constexpr int kToggleType = 1;
// Height of the controls alone; the window adds the menu strip, 330 + 22 = 352. The lowest buttons
// start at 280 and are 22 high, so they end at 302, inside it.
constexpr int kControlsHeight = 330;
}  // namespace

CompositorWindow::CompositorWindow(CompositorGLView* view, std::function<void()> openDisplayChooser)
    : view_(view),
      window_(std::make_unique<QKPaletteWindow>(
          QRectF(20, 200, 260, kControlsHeight + kMenuBarHeight))) {
  // Must come before the wake, which loads a snapshot into this view, and before the controls,
  // which live in its body.
  window_->setContentView(new QKWindowContentView);
  window_->setTitle(QStringLiteral("Layer Manager"));
  window_->setDelegate(this);
  wakeWhereBuilt();
  // The program's menu bar, when given, takes the strip above the controls.
  controls_ = new QWidget(window_->contentView()->body());
  // Positions below count from this widget's top, so the list at y 84 lies at 106 in the body,
  // clear of the menu strip.
  controls_->setGeometry(0, kMenuBarHeight, 254, kControlsHeight);
  QWidget* body = controls_;
  displayToggle_ = makeToggle(QStringLiteral("Display"), 8, [this] { displayToggleUsed(); });
  fullscreenToggle_ =
      makeToggle(QStringLiteral("Fullscreen"), 32, [this] { fullscreenToggleUsed(); });
  chooserButton_ = new QPushButton(QStringLiteral("Fullscreen Displays…"), body);
  chooserButton_->setGeometry(8, 56, 150, 22);
  QObject::connect(chooserButton_, &QPushButton::clicked, chooserButton_,
                   [open = std::move(openDisplayChooser)] {
                     // An empty function is accepted and leaves the button without effect; calling
                     // it would throw std::bad_function_call.
                     if (open) open();
                   });
  Compositor* compositor = view_->compositor();
  layerList_ = std::make_unique<LayerListController>(compositor, body,
                                                     [this](Layer* layer) { openLayer(layer); });
  // Ends at 84 + 190 = 274, six pixels above the button row at 280.
  layerList_->outlineView()->setGeometry(8, 84, 244, 190);
  // Each edit waits its turn while a frame is under way, rather than hold
  // the interface.
  newLayerButton_ = makeButton(QStringLiteral("New Layer"), 8, [compositor] {
    // Captures the compositor rather than this palette, so an edit that has to wait does not
    // depend on the palette still existing.
    compositor->runBetweenFrames([compositor] { compositor->createNewLayer(); });
  });
  groupButton_ = makeButton(QStringLiteral("Group"), 92, [compositor] {
    compositor->runBetweenFrames([compositor] { compositor->groupSelectedLayers(); });
  });
  deleteButton_ =
      makeButton(QStringLiteral("Delete"), 176, [this] { layerList_->deleteKeyPressed(); });
  // The palette is shown from its wake: its controls, made since, show now.
  controls_->show();
  // A refused fullscreen request resets the toggle.
  view_->setFullscreenRefusedHook([this] { fullscreenToggle_->setIntValue(0, false); });
  for (const QString& themeChange : {QString::fromLatin1(PaletteNotifications::RedrawWindows),
                                     QString::fromLatin1(PaletteNotifications::LockChanged),
                                     QString::fromLatin1(ThemeNotifications::RedrawLabels)})
    observers_.observe(themeChange, nullptr, [this](const Notification&) { applyMenuBarTheme(); });
}

CompositorWindow::~CompositorWindow() {
  // Comes first so that the toggles' actions cannot run on a palette being torn down.
  lifetime_.end();
  // The menu bar belongs to the program and outlives this window.
  if (menuBar_) {
    menuBar_->hide();
    // As a child of the palette's body the bar would be deleted with it. The QPointer reads null
    // if the program has already deleted the bar.
    menuBar_->setParent(nullptr);
  }
  // The hook captures this object, so the view must not keep it.
  view_->setFullscreenRefusedHook({});
  layerList_.reset();
  NotificationCenter::defaultCenter().post(QString::fromLatin1(PaletteNotifications::RemoveWindow),
                                           window_.get());
  displayToggle_->prepareToBeDeleted();
  fullscreenToggle_->prepareToBeDeleted();
  if (emptyRenderer_) TheApplication::addItemToQCDeleteArray(std::move(emptyRenderer_));
}

// Woken as a palette, so that it is dragged, resized and locked as one, but
// left expanded where it was built: its default place is a collapsed bar,
// which would hide the menu bar it carries. The wake shows it; it stays
// shown as it moves: hidden and shown again a moment later, it was mapped,
// unmapped and mapped again, which a window manager may end with the window
// unmapped while Qt takes it for shown.
void CompositorWindow::wakeWhereBuilt() {
  // Taken before the wake, which may move or collapse the window; the snapshot then brings back
  // this frame.
  const QRectF built = window_->frame();
  window_->awakeFromNib();
  window_->contentView()->loadSnapshot(FrameSnapshot::create(
      built, built.size(), false, QKWindow::mainScreenFrame().height(), std::nullopt));
}

QKButton* CompositorWindow::makeToggle(const QString& title, int y, std::function<void()> used) {
  auto* button = new QKButton(controls_);
  button->setFrame(QRectF(8, y, 100, 18));
  button->setButtonType(kToggleType);
  button->setTitle(title);
  button->setTitle2(title);
  button->setTriggerOnMain(true);
  // A cell fires only while its target lives: the window's lifetime.
  button->setTarget(lifetime_.target());
  button->setAction([used = std::move(used)](QKButtonCell&) { used(); });
  button->awakeFromNib();
  return button;
}

// Buttons are 76 wide with gaps of 8, which gives the x values 8, 92 and 176; the last ends at 252
// of the 254 available. The button is the connection's context, so the handler goes with it.
QPushButton* CompositorWindow::makeButton(const QString& title, int x,
                                          std::function<void()> clicked) {
  auto* button = new QPushButton(title, controls_);
  button->setGeometry(x, 280, 76, 22);
  QObject::connect(button, &QPushButton::clicked, button, std::move(clicked));
  return button;
}

// Prefers the panel that already holds the layer. Failing that, the first layer panel in the
// compositor's window array takes it, and with no panel at all nothing happens.
void CompositorWindow::openLayer(Layer* layer) {
  if (!layer) return;
  auto* panel = dynamic_cast<LayerPanel*>(layer->parentWindow());
  if (!panel) {
    for (const auto& window : view_->compositor()->layerWindowArray())
      if ((panel = dynamic_cast<LayerPanel*>(window.get()))) break;
  }
  if (panel) panel->showLayer(layer);
}

void CompositorWindow::putPaletteSnapInDict(QVariantMap& dict) const {
  const QVariantMap display = displayToggle_->createSnapshot();
  // An empty snapshot adds no key, so restoring from this dictionary leaves that toggle's shortcut
  // as it is.
  if (!display.isEmpty()) dict.insert(QStringLiteral("toggleDisplayButton"), display);
  const QVariantMap fullscreen = fullscreenToggle_->createSnapshot();
  if (!fullscreen.isEmpty()) dict.insert(QStringLiteral("fullscreenToggle"), fullscreen);
}

void CompositorWindow::matchThisPaletteShortcutSnapshot(const QVariantMap& dict) {
  const bool wasFullscreen = view_->fullscreen();
  const QVariant display = dict.value(QStringLiteral("toggleDisplayButton"));
  // A missing key gives an invalid variant, which fails this type check and skips the load.
  if (display.typeId() == QMetaType::QVariantMap) displayToggle_->loadSnapshot(display.toMap());
  const QVariant fullscreen = dict.value(QStringLiteral("fullscreenToggle"));
  if (fullscreen.typeId() == QMetaType::QVariantMap)
    fullscreenToggle_->loadSnapshot(fullscreen.toMap(), false);
  // The snapshot may carry another toggle value, so the view's state on entry wins: one saved in
  // fullscreen but restored while windowed leaves the toggle at 0.
  fullscreenToggle_->setIntValue(wasFullscreen ? 1 : 0, false);
}

void CompositorWindow::setMenuBar(QMenuBar* bar) {
  menuBar_ = bar;
  if (!bar) return;
  QKWindowContentView* content = window_->contentView();
  // The bar goes into the body beside the controls, in the strip they leave free at the top.
  bar->setParent(content->body());
  bar->setGeometry(0, 0, controls_->width(), kMenuBarHeight);
  // Collapsed, the palette hides its body and the bar with it: the same
  // menus stay one click away on the title bar.
  if (!menusButton_) {
    // A child of the content view, not of the body, so it can still show when collapsing hides the
    // body. It is made once and reused for later bars.
    menusButton_ = new QToolButton(content);
    menusButton_->setText(QStringLiteral("Menus"));
    menusButton_->setAutoRaise(true);
    menusButton_->setFocusPolicy(Qt::NoFocus);
    menusButton_->setPopupMode(QToolButton::InstantPopup);
    menusButton_->setMenu(new QMenu(menusButton_));
    QObject::connect(content, &QKWindowContentView::collapsedChanged, menusButton_,
                     [this](bool collapsed) { placeMenusButton(collapsed); });
  }
  QMenu* menus = menusButton_->menu();
  // Clearing deletes only actions the menu owns. The titles added next still belong to the bar's
  // side, so both places open the same submenus.
  menus->clear();
  for (QAction* title : bar->actions()) menus->addAction(title);
  applyMenuBarTheme();
  bar->show();
  // The signal reports only later changes, so the present state is applied by hand.
  placeMenusButton(content->collapsed());
}

void CompositorWindow::placeMenusButton(bool collapsed) {
  if (!menusButton_) return;
  const QKWindowContentView* content = window_->contentView();
  constexpr int kWidth = 56;
  // Right-aligned inside the border; starting at 1 with the bar height less 2 leaves one pixel
  // free above and below.
  menusButton_->setGeometry(content->width() - kWidth - QKWindowContentView::kBorder, 1, kWidth,
                            int(PaletteGeometry::kBarHeight) - 2);
  menusButton_->setVisible(collapsed && menuBar_);
  menusButton_->raise();
}

void CompositorWindow::applyMenuBarTheme() {
  if (!menuBar_) return;
  const QKWindowContentView* content = window_->contentView();
  QPalette palette = menuBar_->palette();
  const QColor text =
      ThemeDict::color(ThemeDict::labelColors(), InterfaceColorScheme::kForegroundColorAttribute,
                       palette.color(QPalette::ButtonText));
  // Each colour group is set, or the bar would fall back to other colours when its window is
  // inactive or an item is disabled.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Window, content->backgroundColor());
    palette.setColor(group, QPalette::Button, content->backgroundColor());
    palette.setColor(group, QPalette::Highlight, content->titleBarColor());
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::ButtonText, QPalette::HighlightedText})
      palette.setColor(group, role, text);
  }
  menuBar_->setPalette(palette);
  menuBar_->update();
  if (menusButton_) {
    QPalette bar = palette;
    // This button lies on the title bar, so its fill follows that colour instead of the body's;
    // the text colour is shared.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      bar.setColor(group, QPalette::Button, content->titleBarColor());
    menusButton_->setPalette(bar);
  }
}

void CompositorWindow::show() {
  window_->show();
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(PaletteNotifications::AddPaletteWindow), window_.get());
}

void CompositorWindow::displayToggleUsed() {
  const int wanted = displayToggle_->intValue();
  if (wanted != 0 && wanted != 1) return;
  // Asks the view instead of relying on the last value, since rendering can be started or stopped
  // elsewhere. A toggle that already agrees with the view changes nothing.
  displaying_ = view_->displayLinkRunning();
  if (displaying_ == bool(wanted)) return;
  displaying_ = wanted;
  if (displaying_) {
    // Shown before the link starts, because a frame gets no window context while the window is not
    // showing.
    view_->window()->show();
    view_->startDisplayLink();
  } else {
    // Only rendering stops: the frame handler stays installed and the output window stays open.
    view_->stopDisplayLink();
  }
}

void CompositorWindow::fullscreenToggleUsed() {
  view_->setFullscreen(fullscreenToggle_->intValue() == 1);
}

void CompositorWindow::prepareEmptyRenderer() {
  // GL objects die on the render thread, between frames.
  if (emptyRenderer_) TheApplication::addItemToQCDeleteArray(std::move(emptyRenderer_));
  // Leaves the pointer null on each early return below, so callers of emptyRenderer() must expect
  // null.
  emptyRenderer_.reset();
  if (!displaying_ || !gl::RenderThread::instance().isRunning()) return;
  const QString path = Paths::resourcePath(QStringLiteral("black"),
                                           QString::fromLatin1(composition::kCompositionExtension));
  QString reason;
  const auto document = composition::CompositionDocument::load(path, &reason);
  if (!document) {
    Log::line(QStringLiteral("\t\terr: the black composition cannot be read: ") + reason);
    return;
  }
  // Waiting keeps the captured locals alive while the render thread uses them, and the renderer is
  // assigned before this method returns.
  gl::RenderThread::instance().invokeAndWait(
      [&] { emptyRenderer_ = composition::QCRenderer::create(document); });
}
