/*
 * Runs the preferences window: a list of rows on the left and a container that holds at most one
 * pane. Panes not on show are children of the hidden `shelf_`; `displayPrefsForIndex` moves the
 * old view back there and the chosen one into the container, so panes are kept and not rebuilt.
 * `shownRow_` records which row is in the container, and -1 means it is empty. Building the panes
 * only creates them; their start-up work waits for `awakePanes`, and their closing work runs from
 * `closeEvent`.
 */
#include "app/prefs/PrefsController.h"

#include "app/prefs/CompositorPrefsController.h"
#include "app/prefs/CustomPathsPrefsController.h"
#include "app/prefs/EasterEggTableView.h"
#include "app/prefs/FXPrefsController.h"
#include "app/prefs/FileLoadingPrefsController.h"
#include "app/prefs/MovieSourcePrefsController.h"
#include "app/prefs/SliderPrefsController.h"
#include "app/prefs/PrefsHost.h"
#include "app/prefs/PrefsListController.h"
#include "app/prefs/ColorInterfaceManager.h"
#include "app/prefs/MIDIPrefsController.h"
#include "app/prefs/OSCPrefsController.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Counted from the moment the "Colors" row is woken, not from its construction.
constexpr int kColorsTimerMs = 2000;
// Room for the window manager's frame before the window was ever framed: a
// title bar and thin borders.
constexpr QMargins kFrameGuess(8, 40, 8, 8);

}  // namespace

PrefsController::PrefsController(PrefsHost* host, QWidget* parent)
    : QWidget(parent, Qt::Window), host_(host) {
  setWindowTitle(QStringLiteral("Preferences"));
  // This window does not count when Qt decides whether the last window was closed and the program
  // should quit.
  setAttribute(Qt::WA_QuitOnClose, false);
  auto* layout = new QHBoxLayout(this);
  tableView_ = new EasterEggTableView(this);
  listController_ = new PrefsListController(tableView_, this);
  tableView_->setModel(listController_);
  tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
  tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tableView_->horizontalHeader()->hide();
  tableView_->horizontalHeader()->setStretchLastSection(true);
  tableView_->verticalHeader()->hide();
  tableView_->setShowGrid(false);
  tableView_->setFixedWidth(130);
  // Connected after `setModel`, because a view gets a new selection model with each model it is
  // given.
  connect(tableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { listController_->tableViewSelectionDidChange(); });
  containerView_ = new QWidget(this);
  containerView_->setObjectName(QStringLiteral("containerView"));
  containerView_->setMinimumSize(322, 320);
  containerLayout_ = new QVBoxLayout(containerView_);
  containerLayout_->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tableView_);
  layout->addWidget(containerView_, 1);
  // The shelf must exist before `buildPanes`, since `setPane` parks each view on it.
  shelf_ = new QWidget(this);
  shelf_->hide();
  buildPanes();
  // Selected only now, when the signal is connected and the row has a view to show.
  tableView_->selectRow(kFileLoadingRow);
  resize(620, 440);
  // Closes as a dialog does.
  for (const QKeySequence& key :
       {QKeySequence(Qt::Key_Escape), QKeySequence(QStringLiteral("Ctrl+W"))})
    connect(new QShortcut(key, this), &QShortcut::activated, this, &QWidget::close);
}

PrefsController::~PrefsController() = default;

// The panes ZAPH has.
void PrefsController::buildPanes() {
  fileLoading_ = new FileLoadingPrefsController(this);
  setPane(kFileLoadingRow, fileLoading_, {[pane = fileLoading_] { pane->awakeFromNib(); }, {}});
  fx_ = new FXPrefsController(this);
  setPane(kFXSettingsRow, fx_, {[pane = fx_] { pane->awakeFromNib(); }, {}});
  // MIDI and OSC restore their dedications and the OSC ports when they wake.
  midi_ = new MIDIPrefsController(this);
  // The managers are asked of the host when the row is woken, not while the window is being built.
  // The hooks hold guarded pointers, which turn null if the pane is deleted, and then do nothing.
  setPane(kMIDIRow, midi_,
          {[this, pane = midi_] {
             if (pane) pane->awakeFromNib(host_->midiManager(), host_->dataSourceController());
           },
           [pane = midi_] {
             if (pane) pane->stopDetecting();
           }});
  osc_ = new OSCPrefsController(this);
  setPane(kOSCRow, osc_,
          {[this, pane = osc_] {
             if (pane) pane->awakeFromNib(host_->oscManager(), host_->dataSourceController());
           },
           [pane = osc_] {
             if (pane) pane->stopDetecting();
           }});
  compositor_ = new CompositorPrefsController(this);
  setPane(kOutputRow, compositor_, {[pane = compositor_] { pane->awakeFromNib(); }, {}});
  sliders_ = new SliderPrefsController(this);
  setPane(kSlidersRow, sliders_, {[pane = sliders_] { pane->awakeFromNib(); }, {}});
  customPaths_ = new CustomPathsPrefsController(this);
  setPane(kUserPathsRow, customPaths_, {[pane = customPaths_] { pane->awakeFromNib(); }, {}});
  // Made without a parent, like the movie pane below; `setAlternatePaneView` and `setPane` put
  // them on the shelf, which then owns them.
  colors_ = new ColorInterfaceManager;
  // The row's normal view comes from the editor, and the editor widget itself becomes the
  // alternate view below.
  setPane(kColorsRow, colors_->userView(),
          {[editor = colors_] {
             // The managers answer the finder notifications once the
             // palettes are up; then the themes are listed.
             QTimer::singleShot(kColorsTimerMs, editor, [editor] { editor->pushAllColorsToUI(); });
             // The editor is the context object of both timers, so neither call is made if it is
             // deleted during the wait.
             QTimer::singleShot(kColorsTimerMs, editor,
                                [editor] { editor->populateThemePopUpButton(); });
           },
           {}});
  setAlternatePaneView(kColorsRow, colors_);
  movieSource_ = new MovieSourcePrefsController;
  setPane(kMoviePlaybackRow, movieSource_, {[pane = movieSource_] { pane->awakeFromNib(); }, {}});
}

FileLoadingPrefsController* PrefsController::fileLoadingPrefs() const { return fileLoading_; }
FXPrefsController* PrefsController::fxPrefs() const { return fx_; }
MIDIPrefsController* PrefsController::midiPrefs() const { return midi_; }
OSCPrefsController* PrefsController::oscPrefs() const { return osc_; }
CompositorPrefsController* PrefsController::compositorPrefs() const { return compositor_; }
SliderPrefsController* PrefsController::sliderPrefs() const { return sliders_; }
CustomPathsPrefsController* PrefsController::customPathsPrefs() const { return customPaths_; }
MovieSourcePrefsController* PrefsController::movieSourcePrefs() const { return movieSource_; }

// Takes the view over: as a child of the shelf it is hidden and is deleted with the window.
void PrefsController::adopt(QWidget* view) {
  view->hide();
  view->setParent(shelf_);
}

// Puts a view and its hooks in a row in place of the earlier ones. A null view empties the row.
void PrefsController::setPane(int row, QWidget* view, PaneHooks hooks) {
  if (row < 0 || row >= kRowCount) return;
  Pane& pane = panes_[row];
  // Read before `emptyContainer`, which resets `shownRow_` to -1. If the row is on show, its old
  // view leaves the container before it may be deleted, and the new one is displayed at the end.
  const bool shown = row == shownRow_;
  if (shown) emptyContainer();
  // The old view is kept when it is the same one set again, or when the row still uses it as its
  // alternate.
  if (pane.view && pane.view != view && pane.view != pane.alternateView) delete pane.view.data();
  pane.view = view;
  pane.hooks = std::move(hooks);
  if (view) adopt(view);
  if (shown) displayPrefsForIndex(row);
}

// Does not display the row again, unlike `setPane`; a new alternate appears the next time the row
// is displayed.
void PrefsController::setAlternatePaneView(int row, QWidget* view) {
  if (row < 0 || row >= kRowCount) return;
  Pane& pane = panes_[row];
  if (pane.alternateView && pane.alternateView != view && pane.alternateView != pane.view)
    delete pane.alternateView.data();
  pane.alternateView = view;
  if (view) adopt(view);
}

QWidget* PrefsController::paneView(int row) const {
  return row >= 0 && row < kRowCount ? panes_[row].view.data() : nullptr;
}

QWidget* PrefsController::alternatePaneView(int row) const {
  return row >= 0 && row < kRowCount ? panes_[row].alternateView.data() : nullptr;
}

void PrefsController::awakePanes() {
  for (const Pane& pane : panes_)
    if (pane.hooks.awake) pane.hooks.awake();
}

// With a row out of range the selection stays as it was, but the window still comes to the front.
void PrefsController::showPane(int row) {
  if (row >= 0 && row < kRowCount) tableView_->selectRow(row);
  show();
  raise();
  activateWindow();
}

// Only "Colors" looks at the Alt key; in the other rows an alternate view, if set, is never chosen
// here.
QWidget* PrefsController::viewForRow(int row) const {
  if (row < 0 || row >= kRowCount) return nullptr;
  const Pane& pane = panes_[row];
  if (row == kColorsRow && tableView_->modifiersOnClick().testFlag(Qt::AltModifier))
    return pane.alternateView;
  return pane.view;
}

void PrefsController::emptyContainer() {
  // `takeAt` hands over the layout item but not the widget in it, so the item is deleted here
  // while the view goes back to the shelf.
  while (QLayoutItem* item = containerLayout_->takeAt(0)) {
    if (QWidget* view = item->widget()) adopt(view);
    delete item;
  }
  shownRow_ = -1;
}

void PrefsController::displayPrefsForIndex(int row) {
  emptyContainer();
  QWidget* view = viewForRow(row);
  if (!view) return;
  view->setParent(containerView_);
  containerLayout_->addWidget(view);
  // `adopt` hid the view explicitly, so it would stay invisible in the container without this
  // call.
  view->show();
  // Set only when a view was really placed, which lets `setPane` rely on it.
  shownRow_ = row;
}

QWidget* PrefsController::shownPane() const {
  QLayoutItem* item = containerLayout_->itemAt(0);
  return item ? item->widget() : nullptr;
}

void PrefsController::showEvent(QShowEvent* event) {
  // Spontaneous show events come from the window system, such as restoring a minimised window;
  // those leave the position alone.
  if (!event->spontaneous()) placeOnScreen();
  QWidget::showEvent(event);
}

// The window opens whole on the screen it opens on: the first time in its
// middle, later where it was left, moved in as far as it hangs over an edge
// of the screen's free area (left so on a taller screen, or one since gone)
// and made no larger than that area.
void PrefsController::placeOnScreen() {
  const QScreen* on = screen();
  if (!on) return;
  const QRect area = on->availableGeometry();
  const QRect inner = geometry();
  const QRect outer = frameGeometry();
  // The frame's thickness on each side is the gap between the outer and inner rectangles. All four
  // are zero while no frame is known, and the guess is used instead.
  QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                 outer.right() - inner.right(), outer.bottom() - inner.bottom());
  if (frame.isNull()) frame = kFrameGuess;
  // The largest inner size whose frame still fits: an area of 1920×1040 with the guessed frame
  // leaves 1904×992.
  const QSize room = area.size().shrunkBy(frame);
  if (room.isEmpty()) return;
  if (width() > room.width() || height() > room.height()) resize(size().boundedTo(room));
  // For a window, `pos()` is the corner of the frame but `size()` leaves the frame out, so it is
  // added: 620×440 becomes 636×488.
  QRect placed(pos(), size().grownBy(frame));
  if (!placed_) placed.moveCenter(area.center());
  // A window held larger than the area by its panes keeps its top left corner on it.
  placed.moveLeft(
      std::max(area.left(), std::min(placed.left(), area.right() + 1 - placed.width())));
  // `bottom()` is the last line inside the area, hence the + 1. On an area from 0 to 1039, a frame
  // 488 high left at 800 moves up to 552, and one taller than the area starts at 0.
  placed.moveTop(std::max(area.top(), std::min(placed.top(), area.bottom() + 1 - placed.height())));
  // The early returns above leave this false, so a window that could not be placed is still
  // centred the next time.
  placed_ = true;
  if (placed.topLeft() != pos()) move(placed.topLeft());
}

// Has an effect beyond its answer: asking already runs the closing hooks.
bool PrefsController::windowShouldClose() {
  for (const Pane& pane : panes_)
    if (pane.hooks.windowClosing) pane.hooks.windowClosing();
  return true;
}

// Escape, Ctrl+W and the title bar's button all arrive here, so the closing hooks run whichever is
// used; a plain `hide()` does not pass through.
void PrefsController::closeEvent(QCloseEvent* event) {
  if (windowShouldClose())
    event->accept();
  else
    event->ignore();
}
