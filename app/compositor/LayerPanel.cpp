/*
 * Runs a layer window: a row of tabs for its layers, and below it the controls of the one layer in
 * `shown_`. Those controls belong to the layer and are only borrowed: `displayLayer` moves them
 * into the window, and `handBack` must return them before another layer is shown or the shown one
 * goes. Folding boxes frame the effects area, and a box manager shares the height between them. A
 * sheet saves, deletes and assigns shortcuts to chain presets, and its table is rebuilt from the
 * chain manager's preset names. Teardown goes through `prepareToBeDeleted`, after which many
 * methods return early.
 */
#include "app/compositor/LayerPanel.h"

#include "app/compositor/Compositor.h"
#include "app/compositor/FXChainPresetPopUpButton.h"
#include "app/compositor/FXChainShortcutTableView.h"
#include "app/compositor/Layer.h"
#include "app/compositor/LayerChainInterface.h"
#include "app/compositor/LayerFXShortcuts.h"
#include "app/compositor/LayerSizeController.h"
#include "app/compositor/LayerSourceCompUIController.h"
#include "app/compositor/LayerWindowTabView.h"
#include "app/compositor/QKCollapsibleBox.h"
#include "app/compositor/QKCollapsibleBoxManager.h"
#include "app/effects/LayerChainManager.h"
#include "app/compositor/VidSourceObject.h"
#include "framework/controls/QKLocalPresetView.h"
#include "framework/fx/FXChainScrollView.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StorableText.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "platform/foundation/AppNotifications.h"
#include "app/effects/EffectsNotifications.h"
#include "app/compositor/CompositorNotifications.h"

#include <QDialog>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <atomic>

namespace {

// One counter serves all panels, so the panel with the highest number is the one activated last.
// The first number given out is 1.
long long nextActivation() {
  static std::atomic<long long> counter{0};
  return ++counter;
}

constexpr double kTopBoxHeight = 128;
constexpr double kBottomBoxHeight = 175;
constexpr int kTabStripHeight = 28;
const QString kTopBox = QStringLiteral("topBox");
const QString kBottomBox = QStringLiteral("bottomBox");
const QString kWindowSnap = QStringLiteral("actualWindowSnap");
enum Column { NameColumn, DetectColumn, ShortcutColumn };

// Used with a stable sort, so layers with equal indexes keep their present order.
bool byOrder(const Layer* a, const Layer* b) {
  return a->orderedLayerIndex() < b->orderedLayerIndex();
}

}  // namespace

LayerPanel::LayerPanel(Compositor* compositor) : compositor_(compositor) {
  // The cast comes first because, with several base classes, the client part may lie at another
  // address than the panel itself.
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(EffectsNotifications::LayerChainManagerFinder),
      static_cast<LayerChainManagerClient*>(this));
  buildWindow();
  buildSheet();
  // Until this is set, `eventFilter` ignores resizes of the body, which could otherwise reach
  // boxes and controllers not built yet.
  awake_ = true;
  sizePosBox_->toggleExpand();  // starts folded
  // Resizes during construction were ignored, so the first layout is asked for here.
  layOut();
  auto cancelSheet = [this](const Notification&) {
    if (sheet_ && sheet_->isVisible()) cancelFXChainPresetClicked();
  };
  observers_.observe(QString::fromLatin1(AppNotifications::PMRestoreStart), nullptr, cancelSheet);
  observers_.observe(QString::fromLatin1(CompositorNotifications::LayerDelete), nullptr,
                     cancelSheet);
  // Presets may be saved on any thread; the sheet's widgets are rebuilt on
  // the main thread only.
  observers_.observe(QString::fromLatin1(EffectsNotifications::LayerFXPresetUpdate), nullptr,
                     [this](const Notification&) {
                       MainThread::run(lifetime_, [this] { reloadShortcutTable(); });
                     });
  // A new panel counts as the latest activated, even before it is shown.
  activation_ = nextActivation();
}

LayerPanel::~LayerPanel() {
  // Returns at once if the panel was let go earlier; otherwise the borrowed controls go back while
  // all members still exist.
  prepareToBeDeleted();
  // The window outlives lifetime_ (members go in reverse order), and its own
  // teardown sends events to the objects this panel filters.
  window_->removeEventFilter(this);
  window_->contentView()->body()->removeEventFilter(this);
  NotificationCenter::defaultCenter().post(QString::fromLatin1(PaletteNotifications::RemoveWindow),
                                           window_.get());
  // The borrowed views are not ours: out of the window before it goes.
  for (QWidget* widget :
       {effects_.data(), sourceView_.data(), localPresets_.data(), sizeView_.data()})
    if (widget) widget->setParent(nullptr);
}

void LayerPanel::buildWindow() {
  window_ = std::make_unique<QKPaletteWindow>(QRectF(260, 120, 380, 640));
  window_->setContentView(new QKWindowContentView);
  window_->setTitle(QStringLiteral("Layer"));
  window_->setDelegate(this);
  // Set up once the window has its frame, so the frame it records (and every
  // snapshot takes) is the window's own from the start.
  window_->contentView()->setMinSize(QSizeF(kMinWidth, kMinHeight));
  window_->awakeFromNib();
  window_->setMinimumSize(int(kMinWidth), int(kMinHeight));
  window_->installEventFilter(this);
  QWidget* body = window_->contentView()->body();
  // The body is laid out after the window: its resize lays the window out.
  body->installEventFilter(this);
  // A window of 380 by 640 gets a body of 374 by 620.
  body->setGeometry(3, 17, window_->width() - 6, window_->height() - 20);
  tabView_ = new LayerWindowTabView(this, compositor_, body);
  const double w = body->width();
  const double h = window_->height();
  // Box frames count y upward from the window's bottom. At a height of 640 the top box spans 460
  // to 588 and the lower one 16 to 191, which leaves 191 to 460 for the effects area.
  topBox_ = new QKCollapsibleBox(QStringLiteral("Source and comp mode"),
                                 QRectF(3, h - 52 - kTopBoxHeight, w, kTopBoxHeight), body);
  sizePosBox_ = new QKCollapsibleBox(QStringLiteral("Size and position"),
                                     QRectF(3, 16, w, kBottomBoxHeight), body);
  sourceComp_ =
      std::make_unique<LayerSourceCompUIController>(this, compositor_, topBox_->contentView());

  fxArea_ = new QWidget(body);
  presetButton_ = new FXChainPresetPopUpButton(fxArea_);
  presetButton_->setToolTip(QStringLiteral("Effect-chain presets"));
  presetButton_->awakeFromNib();
  if (!presetButton_->layerChainManager() && compositor_)
    presetButton_->setLayerChainManager(compositor_->chainManager());
  QObject::connect(presetButton_, &QKNSPopUpButton::activated, this,
                   [this](QAction*) { loadPresetMenuUsed(); });
  setupButton_ = new QPushButton(QStringLiteral("Presets…"), fxArea_);
  QObject::connect(setupButton_, &QPushButton::clicked, this,
                   [this] { createFXChainPresetClicked(); });
  // The source's panel heads the column, the layer's chain view under it.
  scroll_ = new FXChainScrollView(fxArea_);
  scroll_->setWidgetResizable(true);
  scrollDocument_ = new QWidget;
  scrollDocument_->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(scrollDocument_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  // The stretch must stay the last item: it takes the spare height and so keeps the views at the
  // top. `displayLayer` inserts the effects view just before it, and `showSourceView` inserts at
  // 0.
  column->addStretch(1);
  scroll_->setWidget(scrollDocument_);
  scrollDocument_->setAutoFillBackground(false);  // setWidget turned it on

  boxManager_ = std::make_unique<QKCollapsibleBoxManager>();
  boxManager_->setTopBox(topBox_);
  boxManager_->setBottomBox(sizePosBox_);
  // The manager gets functions instead of values, so it reads the window's height and fold state
  // as they are at each update.
  boxManager_->setWindowHeight([this] { return double(window_->height()); });
  boxManager_->setWindowCollapsed([this] { return window_->contentView()->collapsed(); });
  boxManager_->setHolder([this] { return holderFrame(); },
                         [this](const QRectF& frame) { setHolderFrame(frame); });
  boxManager_->setResizeChain([this] { resizeChain(); });
  topBox_->setManager(boxManager_.get());
  sizePosBox_->setManager(boxManager_.get());
}

void LayerPanel::buildSheet() {
  // As a child of the window, the sheet is deleted by Qt together with it.
  sheet_ = new QDialog(window_.get(), Qt::Sheet);
  sheet_->setWindowTitle(QStringLiteral("Effect-chain presets"));
  sheet_->setWindowModality(Qt::WindowModal);
  sheet_->resize(360, 300);
  auto* name = new QLabel(QStringLiteral("Name"), sheet_);
  name->setGeometry(8, 10, 44, 20);
  nameField_ = new QLineEdit(sheet_);
  nameField_->setGeometry(52, 8, 180, 22);
  namePicker_ = new QKNSPopUpButton(sheet_);
  namePicker_->setGeometry(238, 9, 114, 20);
  QObject::connect(namePicker_, &QKNSPopUpButton::activated, this,
                   [this](QAction*) { savePresetNamePickerMenuUsed(); });
  shortcutTable_ = new FXChainShortcutTableView(sheet_);
  // The three columns and their labels follow the order of the `Column` enum, which the fill code
  // uses as indexes.
  shortcutModel_ = new QStandardItemModel(0, 3, shortcutTable_);
  shortcutModel_->setHorizontalHeaderLabels(
      {QStringLiteral("Preset"), QStringLiteral("Detect"), QStringLiteral("Shortcut")});
  shortcutTable_->setModel(shortcutModel_);
  shortcutTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  shortcutTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  shortcutTable_->setSelectionMode(QAbstractItemView::SingleSelection);
  shortcutTable_->horizontalHeader()->setStretchLastSection(true);
  shortcutTable_->verticalHeader()->hide();
  shortcutTable_->setColumnWidth(NameColumn, 120);
  shortcutTable_->setColumnWidth(DetectColumn, 76);
  shortcutTable_->setDeleteDelegate(this);
  shortcutTable_->setGeometry(8, 38, 344, 214);
  // Makes one button of the bottom row; `used` is captured by value because the click comes long
  // after this helper has returned.
  auto button = [this](const QString& title, int x, void (LayerPanel::*used)()) {
    auto* made = new QPushButton(title, sheet_);
    made->setGeometry(x, 262, 80, 26);
    QObject::connect(made, &QPushButton::clicked, this, [this, used] { (this->*used)(); });
    return made;
  };
  saveButton_ = button(QStringLiteral("Save"), 8, &LayerPanel::saveFXChainPresetClicked);
  deleteButton_ = button(QStringLiteral("Delete"), 94, &LayerPanel::deleteFXChainPresetClicked);
  deleteAllButton_ =
      button(QStringLiteral("Delete All"), 180, &LayerPanel::deleteAllFXChainPresetsClicked);
  closeButton_ = button(QStringLiteral("Close"), 272, &LayerPanel::cancelFXChainPresetClicked);
  QObject::connect(nameField_, &QLineEdit::returnPressed, this,
                   [this] { saveFXChainPresetClicked(); });
  // Escape and the title bar's close emit `rejected`. The Close button only hides the sheet, which
  // doesn't, so its handler cancels the learning itself.
  QObject::connect(sheet_, &QDialog::rejected, this, [this] { sheetClosed(); });
}

// --- Layout --------------------------------------------------------------------------------------

// The holder's frame in the window, y upward.
QRectF LayerPanel::holderFrame() const {
  // Flips Qt's downward y. In a window 640 high, an area whose top is at 180 and whose height is
  // 269 gets y = 640 - 180 - 269 = 191.
  const QRect g = fxArea_->geometry();
  const QPoint inWindow = fxArea_->parentWidget()->mapTo(window_.get(), g.topLeft());
  return QRectF(inWindow.x(), window_->height() - inWindow.y() - g.height(), g.width(), g.height());
}

void LayerPanel::setHolderFrame(const QRectF& frame) {
  // The inverse of `holderFrame`: y 191 and height 269 in a window 640 high give a top of 180
  // again.
  const QPoint inWindow(qRound(frame.x()), qRound(window_->height() - frame.y() - frame.height()));
  const QPoint inParent = fxArea_->parentWidget()->mapFrom(window_.get(), inWindow);
  // When the boxes leave no room the height can come out negative, so it stops at 0.
  fxArea_->setGeometry(
      QRect(inParent, QSize(qRound(frame.width()), std::max(0, int(qRound(frame.height()))))));
  const int w = fxArea_->width();
  // At a width of 374 the preset button takes 284 and the setup button starts at 288, a gap of 4.
  presetButton_->setGeometry(0, 0, std::max(40, w - 90), 18);
  setupButton_->setGeometry(w - 86, 0, 86, 18);
  if (localPresets_) localPresets_->setGeometry(0, 18, w, 15);
  // The scroll view starts below the 18 of the buttons and the 15 of the preset strip, plus 2. The
  // strip's place stays free when a layer has none.
  scroll_->setGeometry(0, 35, w, std::max(0, fxArea_->height() - 35));
}

void LayerPanel::layOut() {
  if (deleted()) return;
  QWidget* body = window_->contentView()->body();
  const double w = body->width();
  tabView_->setGeometry(0, 3, int(w), kTabStripHeight);
  const QPoint bodyInWindow = body->mapTo(window_.get(), QPoint(0, 0));
  // Only x and width follow the body; y and height are passed through unchanged, as the box
  // manager deals with the vertical split.
  for (QKCollapsibleBox* box : {topBox_, sizePosBox_}) {
    box->setFrame(QRectF(bodyInWindow.x(), box->frame().y(), w, box->frame().height()));
  }
  QRectF holder = holderFrame();
  // `setX` moves the left edge and keeps the right one, which changes the width, so the width has
  // to be set afterwards.
  holder.setX(bodyInWindow.x());
  holder.setWidth(w);
  setHolderFrame(holder);
  sourceComp_->layOut();
  if (sizeView_) {
    const QWidget* content = sizePosBox_->contentView();
    sizeView_->setGeometry(0, 0, content->width(), content->height());
  }
  // Comes last, so the manager works with the new widths.
  boxManager_->update();
}

void LayerPanel::resizeChain() {
  // Reached from box and window changes too, when no layer may be shown.
  if (!shown_ || deleted()) return;
  if (LayerChainInterface* chain = shown_->fxChain()) chain->resizeChain();
  scrollDocument_->updateGeometry();
}

bool LayerPanel::eventFilter(QObject* watched, QEvent* event) {
  // The window's own teardown sends events after the controller let go.
  if (deleted()) return QObject::eventFilter(watched, event);
  if (watched == window_.get() && event->type() == QEvent::WindowActivate)
    activation_ = nextActivation();
  // However it comes on screen (shown for its layers, or by the frame of a
  // set's snapshot), the Window menu lists it; the menu keeps one entry.
  if (watched == window_.get() && event->type() == QEvent::Show)
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(PaletteNotifications::AddLayerWindow), window_.get());
  if (watched == window_->contentView()->body()) {
    if (event->type() == QEvent::Resize && awake_) {
      layOut();
      reloadTabRects();
      resizeChain();
    }
  }
  // The events are only observed; passing them on lets the window and the body handle them as
  // usual.
  return QObject::eventFilter(watched, event);
}

void LayerPanel::QKWindowContentViewCollapsedStateChanged(QKWindowContentView* view) {
  // Nothing is arranged while the window is folded, so unfolding it has to catch up.
  if (view && !view->collapsed()) boxManager_->update();
}

// --- Layers in the window ------------------------------------------------------------------------

void LayerPanel::sortLayers() { std::stable_sort(layers_.begin(), layers_.end(), byOrder); }

void LayerPanel::addLayerToWindow(Layer* layer, bool propagate) {
  if (!layer || deleted()) return;
  // A group without a window is asked to add itself. Other layers, and calls without `propagate`,
  // are entered directly below.
  if (propagate && layer->groupFlag() && !layer->parentWindow()) {
    layer->addToThisWindow(this);
  } else {
    // Adding a layer a second time keeps its single tab and just shows it again.
    if (std::find(layers_.begin(), layers_.end(), layer) == layers_.end()) layers_.push_back(layer);
    layer->setParentWindow(this);
    // A group brings the members that have no window yet.
    for (const auto& member : layer->layerArray())
      if (!member->parentWindow()) member->addToThisWindow(this);
  }
  sortLayers();
  reloadTabRects();
  // Runs after any members have come in, so the layer named in the call is the one left on
  // display.
  displayLayer(layer);
}

void LayerPanel::removeLayerFromWindow(Layer* layer, bool propagate) {
  (void)propagate;  // a layer leaves with its members in this window
  if (!layer || deleted() || layer->parentWindow() != this) return;
  const auto it = std::find(layers_.begin(), layers_.end(), layer);
  // Taken before the removal: when tab 2 leaves, tab 1 is shown, and when tab 0 leaves, -1 is
  // clamped to 0, the new first tab. The upper limit covers a group that took several tabs with
  // it.
  const int index = int(it - layers_.begin());
  // A group that contains the shown layer counts as well, since the shown layer goes with it.
  const bool wasShown = layer == shown_ || layer->containsThisLayer(shown_);
  if (wasShown) handBack();
  layer->removeFromParentWindow();
  // Does no harm if the call above has already taken the layer out of the list.
  layers_.erase(std::remove(layers_.begin(), layers_.end(), layer), layers_.end());
  reloadTabRects();
  if (layers_.empty()) {
    windowLeftEmpty();
    return;
  }
  sortLayers();
  // Only the shown layer's leaving moves the display: to the tab before it.
  if (wasShown)
    displayLayer(layers_[std::size_t(std::clamp(index - 1, 0, int(layers_.size()) - 1))]);
  else
    displayLayer(shown_);
}

void LayerPanel::deleteThisLayer(Layer* layer) {
  if (!layer || deleted()) return;
  // Worked out now because `handBack` clears `shown_` and the layer must not be touched once it is
  // deleted.
  const bool wasShown = layer == shown_ || layer->containsThisLayer(shown_);
  const auto it = std::find(layers_.begin(), layers_.end(), layer);
  // The tab that moves into the gap is shown next: deleting tab 1 of 4 shows the former tab 2, and
  // deleting the last one, tab 3, shows tab 2. A layer that isn't in the list counts as 0.
  const int index = it == layers_.end() ? 0 : int(it - layers_.begin());
  if (wasShown) handBack();
  layer->removeFromParentWindow();
  layers_.erase(std::remove(layers_.begin(), layers_.end(), layer), layers_.end());
  // The layer has returned its controls and left the window by now, and its pointer isn't used
  // after this call.
  compositor_->deleteThisLayer(layer);
  reloadTabRects();
  if (layers_.empty()) {
    windowLeftEmpty();
    return;
  }
  // A hidden tab's deletion keeps the shown layer.
  if (wasShown)
    displayLayer(layers_[std::size_t(std::min(index, int(layers_.size()) - 1))]);
  else
    tabView_->update();
}

// Closed at once; the compositor destroys the window from the event loop
// (the caller may be this window's own code).
void LayerPanel::windowLeftEmpty() {
  window_->hide();
  compositor_->deleteThisWindow(this);
}

void LayerPanel::layerDeleted(Layer* layer) {
  // Gives the controls back while the layer can still take them. The panel then shows nothing
  // until the next `displayLayer`, and the tab list is not changed here.
  if (layer == shown_) handBack();
}

void LayerPanel::prepareToBeDeleted() {
  if (deleted()) return;
  // Comes before the lifetime ends and the layer list is emptied, as the shown layer still has to
  // receive its controls.
  handBack();
  lifetime_.end();
  observers_.clear();
  if (sheet_) sheet_->hide();
  sourceComp_->prepareToBeDeleted();
  presetButton_->prepareToBeDeleted();
  // Loops over a copy, so a change to `layers_` on the way can't upset the loop. A layer that has
  // since moved to another window keeps that window.
  for (Layer* layer : std::vector<Layer*>(layers_))
    if (layer->parentWindow() == this) layer->setParentWindow(nullptr);
  layers_.clear();
  window_->hide();
  window_->prepareToBeDeleted();
}

bool LayerPanel::isVisible() const { return window_->isVisible(); }

// Global coordinates that include the title bar and borders, unlike `geometry()`.
QRectF LayerPanel::screenFrame() const { return QRectF(window_->frameGeometry()); }

QWidget* LayerPanel::fxScrollView() { return scroll_; }

// --- Showing a layer -----------------------------------------------------------------------------

// The borrowed controls go back to their layer.
void LayerPanel::handBack() {
  if (!shown_) return;
  QWidget* holder = shown_->controlHolder();
  // A view that was destroyed in the meantime reads as null and is skipped.
  for (QPointer<QWidget>* borrowed : {&sourceView_, &localPresets_, &sizeView_}) {
    if (!*borrowed) continue;
    (*borrowed)->hide();
    (*borrowed)->setParent(holder);
    *borrowed = nullptr;
  }
  if (effects_) {
    effects_->hide();
    // The effects view goes back without a parent, not into the layer's holder, so the scroll
    // document can't delete it.
    effects_->setParent(nullptr);
    effects_ = nullptr;
  }
  if (LayerChainInterface* chain = shown_->fxChain()) chain->setParentScrollView(nullptr);
  // The source controller has the opacity slider and button, so it returns them itself.
  sourceComp_->handBackOpacityControls();
  // Learning a shortcut ends when its layer leaves the display.
  shown_->cancelDetect();
  // Cleared last, since the steps above still need the layer.
  shown_ = nullptr;
}

void LayerPanel::displayLayer(Layer* layer) {
  if (deleted()) return;
  if (layer && layer->deleted()) return;
  // Calling this again for the shown layer is a refresh: nothing is handed back, and the tests on
  // the borrowed pointers below take only views not yet held, such as a strip made since.
  if (layer != shown_) {
    handBack();
    shown_ = layer;
  }
  setTitle(shown_ ? shown_->layerName() : QStringLiteral("Layer"));
  // Null is allowed: the old layer's controls have gone back, the title is the plain one, and the
  // rest is skipped.
  if (!shown_) {
    tabView_->update();
    return;
  }
  auto* column = static_cast<QVBoxLayout*>(scrollDocument_->layout());
  if (LayerChainInterface* chain = shown_->fxChain(); chain && chain->effectsView() && !effects_) {
    chain->setParentScrollView(scroll_);
    effects_ = chain->effectsView();
    effects_->setParent(scrollDocument_);
    // Goes in just before the closing stretch, which puts it under any source panel.
    column->insertWidget(column->count() - 1, effects_);
    effects_->show();
  }
  showSourceView();
  if (QKLocalPresetView* presets = shown_->localPresetView(); presets && !localPresets_) {
    localPresets_ = presets;
    presets->setParent(fxArea_);
    presets->setGeometry(0, 18, fxArea_->width(), 15);
    presets->show();
  }
  if (LayerSizeController* size = shown_->layerSizeController();
      size && size->view() && !sizeView_) {
    sizeView_ = size->view();
    QWidget* content = sizePosBox_->contentView();
    sizeView_->setParent(content);
    // Uses the expanded height because a folded box has no useful height of its own; an expanded
    // height of 175 gives a view 160 high.
    sizeView_->setGeometry(0, 0, content->width(), int(sizePosBox_->expandedSize().height()) - 15);
    sizeView_->show();
  }
  sourceComp_->update();
  // Shortcuts belong to the layer, so the same presets need new shortcut texts.
  reloadShortcutTable();
  resizeChain();
  tabView_->selectThisLayerInClosestControls(shown_);
  tabView_->update();
}

QWidget* LayerPanel::viewOf(const VidSourceObject* source) {
  // A null source and a panel that is not a widget both give null, which `showSourceView` takes as
  // nothing to show.
  return source ? qobject_cast<QWidget*>(source->panel()) : nullptr;
}

// The current source's panel heads the scroll view, above the effects.
void LayerPanel::showSourceView() {
  VidSourceObject* current = shown_ ? shown_->currentSource() : nullptr;
  QWidget* view = viewOf(current);
  if (view == sourceView_) return;
  if (sourceView_) {
    sourceView_->hide();
    // `handBack` clears `sourceView_`, so an old view found here belongs to the shown layer, whose
    // current source has changed.
    sourceView_->setParent(shown_ ? shown_->controlHolder() : nullptr);
  }
  sourceView_ = view;
  if (!view) return;
  view->setParent(scrollDocument_);
  // Holds the panel at its own height, as the column layout could otherwise squeeze it.
  view->setMinimumHeight(view->height());
  static_cast<QVBoxLayout*>(scrollDocument_->layout())->insertWidget(0, view);
  view->show();
}

void LayerPanel::showLayer(Layer* layer) {
  if (deleted() || !layer || layer->deleted()) return;
  displayLayer(layer);
  showWindow();
}

void LayerPanel::showWindow() {
  if (deleted()) return;
  // A window opened before any layer was displayed starts with its first tab.
  if (!shown_ && !layers_.empty()) displayLayer(layers_.front());
  window_->show();
  window_->raise();
  // Counted here as well, because raising a window doesn't guarantee an activation event.
  activation_ = nextActivation();
}

void LayerPanel::reloadTabRects() {
  if (deleted()) return;
  tabView_->reloadTabRects();
  // The shown layer may have been renamed, so the title follows along with the tabs.
  if (shown_) setTitle(shown_->layerName());
}

// The Window menu names the window by its title.
void LayerPanel::setTitle(const QString& title) {
  if (title == window_->title()) return;
  window_->setTitle(title);
  // A hidden window needs no menu reload; its Show event announces it later.
  if (window_->isVisible())
    NotificationCenter::defaultCenter().post(QString::fromLatin1(PaletteNotifications::ReloadMenu));
}

void LayerPanel::updateSourceCompUI() {
  if (!shown_ || deleted()) return;
  // Lets the panel follow a change of source without going through the whole of `displayLayer`.
  showSourceView();
  sourceComp_->update();
}

// --- Forwarding ----------------------------------------------------------------------------------

bool LayerPanel::useTapNamed(const QString& name) {
  // Only a null name is refused; one that is empty but not null still reaches the layer.
  if (name.isNull() || !shown_) return false;
  return shown_->useTapNamed(name);
}

QKNSPopUpButton* LayerPanel::sourcePopUp() const { return sourceComp_->sourceTypePopButton(); }

LayerWinRTapMenuController* LayerPanel::tapMenuController() const {
  return sourceComp_->rTapMenuController();
}

// --- Snapshots -----------------------------------------------------------------------------------

QVariantMap LayerPanel::createSnapshot() const {
  QStringList names;
  // Layers are recorded by name, in tab order, so a layer without a name is logged and left out.
  for (const Layer* layer : layers_) {
    if (layer->layerName().isEmpty()) {
      Log::line(QStringLiteral("\t\terror while creating snapshot- layerName is nil"));
      continue;
    }
    names << layer->layerName();
  }
  QVariantMap snapshot{{QStringLiteral("layerArray"), names}};
  if (shown_ && !shown_->layerName().isEmpty())
    snapshot.insert(QStringLiteral("currentlyDisplayedName"), shown_->layerName());
  else
    Log::line(QStringLiteral("\t\terror while creating snap- layerName is nil"));
  const QVariantMap window = window_->contentView()->createSnapshot();
  if (!window.isEmpty()) snapshot.insert(kWindowSnap, window);
  snapshot.insert(kTopBox, topBox_->createSnapshot());
  snapshot.insert(kBottomBox, sizePosBox_->createSnapshot());
  return snapshot;
}

void LayerPanel::loadSnapshot(const QVariantMap& snapshot) {
  // Restores only the window and the two boxes. The layer names and the displayed name in the
  // snapshot are not read here.
  if (deleted()) return;
  // An entry that is missing or of another type leaves its part of the window as it is.
  if (snapshot.value(kWindowSnap).typeId() == QMetaType::QVariantMap)
    window_->contentView()->loadSnapshot(snapshot.value(kWindowSnap).toMap());
  if (snapshot.value(kTopBox).typeId() == QMetaType::QVariantMap)
    topBox_->loadSnapshot(snapshot.value(kTopBox).toMap());
  if (snapshot.value(kBottomBox).typeId() == QMetaType::QVariantMap)
    sizePosBox_->loadSnapshot(snapshot.value(kBottomBox).toMap());
  // Runs after both boxes have their states back, so the effects area is fitted to the final
  // layout.
  if (!window_->contentView()->collapsed()) boxManager_->update();
}

// --- Chain presets -------------------------------------------------------------------------------

LayerChainManager* LayerPanel::manager() const {
  // The compositor's manager wins over the panel's own. Both may be null, so callers test the
  // result.
  if (compositor_ && compositor_->chainManager()) return compositor_->chainManager();
  return chainManager_;
}

void LayerPanel::fxChainPresetApplied(Layer* layer, const QString& name) {
  // The button describes the shown layer only, so a preset applied to another tab must not change
  // it.
  if (layer != shown_ || deleted()) return;
  presetButton_->setLastSelectedChainName(name);
  presetButton_->selectItemWithTitle(name);
}

void LayerPanel::reloadPresetShortcuts() { reloadShortcutTable(); }

// The layer recalls the preset inside the restore gate: frames skip while
// the chain takes it.
void LayerPanel::loadPresetMenuUsed() {
  LayerChainManager* chains = manager();
  if (!shown_ || !chains || deleted()) return;
  const QString title = presetButton_->titleOfSelectedItem();
  const QVariantMap preset = chains->findPresetNamed(title);
  // A title without a stored preset changes nothing.
  if (preset.isEmpty()) return;
  const QString name = LayerChainManager::presetName(preset);
  shown_->useFXChainPresetNamed(title);
  if (!name.isEmpty()) {
    presetButton_->setLastSelectedChainName(name);
    // Fills in the sheet's name, so a later Save goes to the preset just loaded unless another
    // name is typed.
    nameField_->setText(name);
  }
}

void LayerPanel::savePresetNamePickerMenuUsed() {
  nameField_->setText(namePicker_->titleOfSelectedItem());
}

void LayerPanel::createFXChainPresetClicked() {
  if (deleted()) return;
  // Rebuilt before opening, so the sheet starts with the current presets and the shown layer's
  // shortcuts.
  reloadShortcutTable();
  // `open` returns at once and blocks only this window, unlike `exec`.
  sheet_->open();
}

// A typed or pasted name may hold what the chain's file cannot store: the
// preset takes the name its file will give back.
QString LayerPanel::typedChainName() const {
  // Blanks alone are trimmed to an empty name, which both saving and deleting ignore.
  return StorableText::cleaned(nameField_->text().trimmed());
}

void LayerPanel::saveFXChainPresetClicked() {
  LayerChainManager* chains = manager();
  const QString name = typedChainName();
  if (name.isEmpty() || !chains || !shown_ || !shown_->fxChain()) return;
  presetButton_->setLastSelectedChainName(name);
  chains->savePreset(name, shown_->fxChain()->createSnapshot());
  // Selected after the save, since a new preset's title can't be in the menu before it exists.
  presetButton_->selectItemWithTitle(name);
  sheet_->hide();
}

void LayerPanel::deleteFXChainPresetClicked() {
  LayerChainManager* chains = manager();
  const QString name = typedChainName();
  if (name.isEmpty() || !chains) return;
  // A failure is only logged; the sheet stays open either way.
  if (!chains->deletePreset(name))
    Log::line(QStringLiteral("\t\terror deleting preset named %1").arg(name));
}

void LayerPanel::deleteAllFXChainPresetsClicked() {
  LayerChainManager* chains = manager();
  if (!chains) return;
  if (!chains->deleteAllPresets())
    Log::line(QStringLiteral("\t\terror deleting all presets"));
  else
    chains->reloadPresetMenu();
}

void LayerPanel::cancelFXChainPresetClicked() {
  // Learning stops before the table is rebuilt, or the row would still read as learning.
  if (shown_) shown_->cancelDetect();
  sheet_->hide();
  reloadShortcutTable();
}

void LayerPanel::sheetClosed() {
  // The dialog has already closed itself, so only the learning is left to stop; the table is
  // rebuilt when the sheet next opens.
  if (shown_) shown_->cancelDetect();
}

int LayerPanel::numberOfRows() const {
  const LayerChainManager* chains = manager();
  return chains ? int(chains->fxChainPresetMenu().size()) : 0;
}

void LayerPanel::detectUsedOnRow(int row) {
  const LayerChainManager* chains = manager();
  if (!shown_ || !chains || deleted()) return;
  // `value` gives an empty string for a row past the end, so a click on an outdated row does
  // nothing.
  const QString name = chains->fxChainPresetMenu().value(row);
  if (name.isEmpty()) return;
  // The button makes this same call whether it reads Learn, Learning or Clear; the rebuild
  // afterwards shows the resulting state.
  shown_->startDetectForFXChainShortcutNamed(name);
  reloadShortcutTable();
}

void LayerPanel::deleteKeyPressed() {
  LayerChainManager* chains = manager();
  if (!shown_ || !chains) return;
  const QModelIndexList rows = shortcutTable_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  const QString name = chains->fxChainPresetMenu().value(rows.front().row());
  if (name.isEmpty()) return;
  // Kept so that the shortcut is cleared on the layer shown when the key was pressed, whatever the
  // calls in between do to `shown_`.
  Layer* layer = shown_;
  chains->deletePreset(name);
  reloadShortcutTable();
  layer->clearShortcutForFXChainNamed(name);
}

void LayerPanel::reloadShortcutTable() {
  if (deleted() || !shortcutModel_) return;
  const LayerChainManager* chains = manager();
  const QStringList names = chains ? chains->fxChainPresetMenu() : QStringList();
  // Going through 0 drops the old items and their buttons, so no row keeps one from an earlier
  // preset.
  shortcutModel_->setRowCount(0);
  shortcutModel_->setRowCount(int(names.size()));
  namePicker_->removeAllItems();
  // Without a usable layer the presets are still listed, but with no shortcuts and with disabled
  // buttons.
  const bool live = shown_ && !shown_->deleted();
  for (int row = 0; row < names.size(); ++row) {
    const QString& name = names[row];
    namePicker_->addItemWithTitle(name);
    const QString shortcut = live ? shown_->shortcutStringForFXChainPresetNamed(name) : QString();
    const bool learning = live && shown_->fxShortcuts().nameBeingDetected() == name;
    shortcutModel_->setItem(row, NameColumn, new QStandardItem(name));
    shortcutModel_->setItem(row, ShortcutColumn,
                            new QStandardItem(learning ? QStringLiteral("…") : shortcut));
    // A preset being learned reads Learning. Otherwise a null shortcut gives Learn, and one that
    // is not null gives Clear.
    auto* learn = new QPushButton(learning            ? QStringLiteral("Learning")
                                  : shortcut.isNull() ? QStringLiteral("Learn")
                                                      : QStringLiteral("Clear"));
    // The visible title changes with the state, so `learnButton` finds the button by this name.
    learn->setObjectName(name);
    learn->setEnabled(live);
    QObject::connect(learn, &QPushButton::clicked, this, [this, row] { detectUsedOnRow(row); });
    // The table takes ownership of the button.
    shortcutTable_->setIndexWidget(shortcutModel_->index(row, DetectColumn), learn);
  }
}

QPushButton* LayerPanel::learnButton(const QString& name) const {
  for (int row = 0; row < shortcutModel_->rowCount(); ++row)
    if (auto* button = qobject_cast<QPushButton*>(
            shortcutTable_->indexWidget(shortcutModel_->index(row, DetectColumn)));
        button && button->objectName() == name)
      return button;
  // Reached when no row carries the name, so callers must expect null.
  return nullptr;
}
