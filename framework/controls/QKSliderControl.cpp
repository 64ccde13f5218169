/*
 * Puts a slider cell on screen as a Qt widget: geometry changes, mouse and key events, painting
 * and the public slider messages are passed to the cell, which holds the slider's state. Commands
 * go through tell and queries through ask; both check that the control is not retired and has a
 * cell. A mouse press opens a tracking session that a release closes, or endTrackingWithoutRelease
 * when no release will come. Geometry, show, hide and window events lead to updateAbsVisibleRect,
 * which stores the on-screen rectangle under a mutex for other threads. Retirement ends tracking
 * first, then blocks forwarding, then retires the cell.
 */
#include "framework/controls/QKSliderControl.h"

#include "framework/controls/ContextualMenuProvider.h"
#include "framework/controls/DSMenuReloading.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSliderManager.h"
#include "framework/controls/SliderPainter.h"
#include "framework/toolkit/ModifierKeys.h"
#include "framework/toolkit/PaletteGeometry.h"
#include "framework/toolkit/QKWindow.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

// Creation and retirement -----------------------------------------------------------

QKSliderControl::QKSliderControl(QWidget* parent)
    : QKSliderControl(QKSliderCell::create(), parent) {}

// Both public ways of creating a control end here. The cell pointer may be null, so each later use
// of it is guarded.
QKSliderControl::QKSliderControl(QKSliderCell::Ptr cell, QWidget* parent)
    : QWidget(parent), cell_(std::move(cell)) {
  // Qt then skips clearing the background before a paint, so the cell's drawing has to cover the
  // entire widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
  // The cell gets its view before the first layout, because laying it out in frameChanged can call
  // back to place the toggle buttons.
  if (cell_) cell_->setControlView(this);
  frameChanged();
}

// With a parent, Qt's ownership rules delete the control; without one the caller owns it.
QKSliderControl* QKSliderControl::createWithFrame(const QRectF& frame, QWidget* parent) {
  auto* control = new QKSliderControl(QKSliderCell::create(), parent);
  control->setFrame(frame);
  return control;
}

QKSliderControl::~QKSliderControl() {
  // A control destroyed without an explicit retirement still retires its cell, and the flag keeps
  // this from happening twice.
  if (!deleted_) prepareToBeDeleted();
  // The cell is shared and may outlive the control, so its pointer back to this view must be
  // cleared or it would dangle.
  if (cell_) cell_->setControlView(nullptr);
}

void QKSliderControl::prepareToBeDeleted() {
  if (deleted_) return;
  // Must run before deleted_ is set: afterwards live() is false and the cell would not get the
  // stopTracking that closes an open press.
  endTrackingWithoutRelease();
  // Set before the cell is retired, so that messages reaching the control during the cell's
  // retirement are already dropped.
  deleted_ = true;
  if (cell_) {
    // The cell is addressed directly, since tell does nothing once deleted_ is set. The delegate
    // goes first, so it is no longer attached while the cell retires.
    cell_->setDelegate(nullptr);
    cell_->prepareToBeDeleted();
  }
}

QString QKSliderControl::description() const {
  if (deleted_) return QStringLiteral("<QKSliderControl -deleted!->");
  if (!cell_)
    return QStringLiteral("<QKSliderControl -no cell!- %1>")
        .arg(reinterpret_cast<quintptr>(this), 0, 16);
  // Both values go into one arg call, which substitutes in a single pass. With two chained calls,
  // a slider name containing "%2" would itself be filled in.
  return QStringLiteral("<QKSliderControl %1, %2>")
      .arg(cell_->sliderName(), QString::number(static_cast<double>(cell_->value()), 'f', 6));
}

void QKSliderControl::setDelegate(const std::shared_ptr<QKSliderCellDelegate>& delegate) {
  // tell runs the lambda before it returns, so here and in the commands below arguments can be
  // captured by reference.
  tell([&delegate](QKSliderCell& c) { c.setDelegate(delegate); });
}

std::shared_ptr<QKSliderCellDelegate> QKSliderControl::delegate() const {
  // ask takes its return type from the fallback, so the fallback must have the full result type;
  // here that is an empty shared_ptr and not a plain nullptr.
  return ask(std::shared_ptr<QKSliderCellDelegate>(), [](QKSliderCell& c) { return c.delegate(); });
}

// Geometry ----------------------------------------------------------------------------------

void QKSliderControl::setFrame(const QRectF& frame) {
  if (deleted_) return;
  // Rounds outwards to whole pixels: x 10.4 with width 20 covers 10.4 to 30.4 and becomes 10 to
  // 31, so the width is 21. The cell is then given this rounded geometry, not the requested frame.
  setGeometry(frame.toAlignedRect());
  frameChanged();  // a hidden widget hears of its new size only when shown
}

QRectF QKSliderControl::bounds() const {
  // In slider coordinates the long side is the width, so a vertical control swaps its sides: a
  // widget 20 wide and 100 high answers 100 by 20. A square one counts as horizontal.
  return vertical() ? QRectF(0, 0, height(), width()) : QRectF(0, 0, width(), height());
}

QRectF QKSliderControl::frame() const { return QRectF(geometry()); }

QRectF QKSliderControl::frameInWindow() const {
  // Measured from the window's top-left corner, y downwards, unlike absVisibleRect. The size is
  // the widget's own and is not swapped for a vertical slider.
  return QRectF(QPointF(mapTo(window(), QPoint(0, 0))), QSizeF(size()));
}

QPointF QKSliderControl::sliderPoint(const QPointF& widgetPoint) const {
  // The inverse of the transform that placeToggle uses to put slider rectangles into the widget.
  // Mouse points have to pass through here before they reach the cell, or a vertical slider would
  // be tracked along the wrong axis.
  return SliderPainter::toWidget(QSizeF(size()), vertical()).inverted().map(widgetPoint);
}

// The common end of creation, setFrame, resize and move. After retirement the cell is left alone,
// but the visible rectangle is still kept up to date.
void QKSliderControl::frameChanged() {
  if (live()) cell_->setFrame(frame());  // places the toggles too
  updateAbsVisibleRect();
  update();
}

void QKSliderControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  frameChanged();
}

void QKSliderControl::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // The cell's frame is in the parent's coordinates, so a move without a change of size must be
  // passed on too.
  frameChanged();
}

void QKSliderControl::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt sends ParentChange to the reparented widget itself, not to its descendants. If an ancestor
  // was moved into another window, showing is where the control finds its new top-level window.
  watchWindow();
  updateAbsVisibleRect();
}

void QKSliderControl::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A hidden widget gets no more mouse events, so an open press is closed here at its last known
  // point.
  endTrackingWithoutRelease();
  updateAbsVisibleRect();
}

bool QKSliderControl::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ParentChange:
      watchWindow();
      updateAbsVisibleRect();
      break;
    // Another window (an alert, a palette) took the mouse: no release will
    // come. Qt hands a window's deactivation on to its visible children.
    case QEvent::WindowDeactivate:
    case QEvent::UngrabMouse:
      endTrackingWithoutRelease();
      break;
    default:
      break;
  }
  // The base class still gets the event, since it dispatches to the mouse, paint and geometry
  // handlers of this class.
  return QWidget::event(event);
}

// The window's moves, resizes, shows and hides move the slider on screen.
void QKSliderControl::watchWindow() {
  QWidget* top = window();
  if (top == watchedWindow_) return;
  // The pointer is a QPointer and turns null when the window is destroyed, so no filter is removed
  // from a dead object. Removing the old filter stops events of a window the control has left.
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  // A control that is itself the window watches nothing: its own move, resize, show and hide
  // handlers already update the rectangle.
  watchedWindow_ = top != this ? top : nullptr;
  if (watchedWindow_) watchedWindow_->installEventFilter(this);
}

bool QKSliderControl::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
        updateAbsVisibleRect();
        break;
      default:
        break;
    }
  }
  // The window's events are observed and not consumed; the base implementation lets them continue
  // to the window.
  return QWidget::eventFilter(watched, event);
}

// The window's place on screen plus the visible part's place in it, in
// bottom-left coordinates against the primary screen.
void QKSliderControl::updateAbsVisibleRect() {
  QRectF onScreen;
  // The region leaves out what parents clip away. Its bounding rectangle is one box, so it can
  // include covered pieces between visible ones.
  const QRect visible =
      isVisible() && window()->isVisible() ? visibleRegion().boundingRect() : QRect();
  // A hidden or fully clipped slider has width 0 and stores the null rectangle, so readers do not
  // see an outdated position.
  if (visible.width() > 0) {
    const QRectF topLeft(QPointF(mapToGlobal(visible.topLeft())), QSizeF(visible.size()));
    // The screen height is needed to turn the vertical axis round. On a screen 1080 high, a part
    // 50 high that starts 100 below the top has its lower edge at 1080 - 100 - 50 = 930.
    onScreen = PaletteGeometry::fromQt(topLeft, QKWindow::mainScreenFrame().height());
  }
  // The lock covers just the assignment. The Qt geometry calls above run without it, so readers on
  // other threads do not wait for them.
  std::lock_guard<std::mutex> lock(absVisibleRectLock_);
  absVisibleRect_ = onScreen;
}

QRectF QKSliderControl::absVisibleRect() const {
  std::lock_guard<std::mutex> lock(absVisibleRectLock_);
  return absVisibleRect_;
}

void QKSliderControl::toggleButtonsChanged() {
  if (MainThread::isMainThread()) {
    placeToggleButtons();
    return;
  }
  // Widgets may be created and moved on the main thread only, so the work is queued there. With
  // this as the context object, Qt drops the call if the control is destroyed first.
  QMetaObject::invokeMethod(
      this, [this] { placeToggleButtons(); }, Qt::QueuedConnection);
}

void QKSliderControl::placeToggleButtons() {
  // The layout and the toggles are read when the placing runs, not when it was queued, so several
  // queued notices all end in the current state.
  const SliderLayout layout = cell_ ? cell_->layout() : SliderLayout();
  // A retired control passes null cells, which makes placeToggle remove the buttons.
  placeToggle(syncToggleButton_, live() ? cell_->syncToggle() : nullptr, layout.syncToggleFrame);
  placeToggle(behavToggleButton_, live() ? cell_->behavToggle() : nullptr, layout.behavToggleFrame);
  update();
}

// A vertical slider's column lies at its bottom: the rectangle is turned
// into the widget, the button stays upright.
void QKSliderControl::placeToggle(QPointer<QKButton>& button,
                                  const std::shared_ptr<QKButtonCell>& cell, const QRectF& frame) {
  // A button stays bound to the cell it was made for, so another cell means a new button. The same
  // cell keeps its button, which is then just moved.
  if (button && (!cell || button->cell() != cell)) {
    button->hide();
    // Deletion waits for the event loop, because this may run inside a handler of that very
    // button. Hiding it first takes it off the screen at once.
    button->deleteLater();
    button = nullptr;
  }
  if (!cell || frame.isNull()) return;
  if (!button) button = new QKButton(cell, this);
  const QRectF inWidget = SliderPainter::toWidget(QSizeF(size()), vertical()).mapRect(frame);
  button->setGeometry(inWidget.toAlignedRect());
  button->show();
}

// Drawing and events ----------------------------------------------------------------------

void QKSliderControl::paintEvent(QPaintEvent* /*event*/) {
  if (!live()) return;
  QPainter painter(this);
  // The cell gets the widget's real size together with the vertical flag, not the swapped size
  // that bounds() answers.
  cell_->drawWithFrame(painter, vertical(), isEnabled(), QSizeF(size()));
}

void QKSliderControl::press(QMouseEvent* event, int clickCount) {
  // Keeps starts and stops paired: the cell's earlier press is closed before the tracker sees a
  // new one.
  endTrackingWithoutRelease();  // a press whose release never came
  if (!live()) return;
  const int flags = ModifierKeys::fromEvent(event).flags();
  const QPointF point = sliderPoint(event->position());
  switch (cell_->tracker().trackMouse(point, flags, clickCount)) {
    case SliderTracker::Press::OpenMenu:
      // tracking_ stays false on this path, so the moves and the release that follow the menu
      // press are ignored.
      rightMouseDown(event->globalPosition().toPoint());
      break;
    case SliderTracker::Press::Tracking:
      tracking_ = true;
      // If the press is cut off before any move, endTrackingWithoutRelease reports this point as
      // the last one.
      lastTrackedPoint_ = point;
      break;
    case SliderTracker::Press::Ignored:
      break;
  }
}

void QKSliderControl::mousePressEvent(QMouseEvent* event) { press(event, 1); }

// Qt sends this in place of the second press, after the first click's release, so it has to open a
// tracking session of its own.
void QKSliderControl::mouseDoubleClickEvent(QMouseEvent* event) { press(event, 2); }

void QKSliderControl::mouseMoveEvent(QMouseEvent* event) {
  if (!tracking_ || !live()) return;
  // Stored before the cell reacts, so that an end without release reports the newest point and not
  // the one before it.
  lastTrackedPoint_ = sliderPoint(event->position());
  cell_->continueTracking(lastTrackedPoint_);
}

void QKSliderControl::mouseReleaseEvent(QMouseEvent* event) {
  if (!tracking_) return;
  // Cleared before the cell is told: if stopTracking leads to a hide or a window change,
  // endTrackingWithoutRelease finds nothing open and the cell gets one stop per press.
  tracking_ = false;
  if (live()) cell_->stopTracking(sliderPoint(event->position()));
}

void QKSliderControl::endTrackingWithoutRelease() {
  if (!tracking_) return;
  tracking_ = false;
  // Uses the stored point, since the callers have no mouse position. Calling this with no press
  // open does nothing, so they need not check.
  if (live()) cell_->stopTracking(lastTrackedPoint_);
}

void QKSliderControl::keyPressEvent(QKeyEvent* event) {
  // The event is not passed to QWidget, whose handler would ignore it. Unless the cell ignores it,
  // the key therefore does not travel on to the parent widget.
  tell([event](QKSliderCell& c) { c.keyDown(event); });
}

void QKSliderControl::keyReleaseEvent(QKeyEvent* event) {
  tell([event](QKSliderCell& c) { c.keyUp(event); });
}

void QKSliderControl::rightMouseDown(const QPoint& globalPos) {
  if (!live()) return;
  // The selection changes before the menu is fetched, so the provider is asked when this slider is
  // already the one selected.
  cell_->selectJustMe();
  // Each cast yields null for a missing or unsuitable object. A slider without such a manager or
  // provider is still selected, but no menu opens.
  auto* manager = dynamic_cast<QKSliderManager*>(cell_->sliderManager());
  auto* provider = manager
                       ? dynamic_cast<ContextualMenuProvider*>(manager->contextualMenuController())
                       : nullptr;
  // popup returns at once, so the menu stays open after this call. The control does not delete it.
  if (QMenu* menu = provider ? provider->contextualMenu() : nullptr) menu->popup(globalPos);
}

// Conveniences -------------------------------------------------------------------------------

void QKSliderControl::setMaxEnvNumber(std::optional<float> maxEnv) {
  // Goes through the one-argument overload, so a given 0.3 becomes setMaxEnv(0.3, true) and is
  // also output.
  if (maxEnv) setMaxEnv(*maxEnv);
}

void QKSliderControl::setMinEnvNumber(std::optional<float> minEnv) {
  // Unlike the upper envelope, a missing number is not skipped: it becomes 0 and is output as
  // well.
  setMinEnv(minEnv.value_or(0.0f));
}

// Commands -----------------------------------------------------------------------------------

void QKSliderControl::setTarget(const std::weak_ptr<const void>& target) {
  // Reports a control built without a cell. A retired one is left out, because dropping commands
  // is its normal state.
  if (!deleted_ && !cell_) Log::line(QStringLiteral("\t\terr: myCell was nil"));
  tell([&target](QKSliderCell& c) { c.setTarget(target); });
}
void QKSliderControl::setAction(QKSliderCell::Action action) {
  // The action is moved into the cell when there is a live one. Otherwise it is destroyed with the
  // parameter on return.
  tell([&action](QKSliderCell& c) { c.setAction(std::move(action)); });
}

void QKSliderControl::loadSnapshot(const QVariantMap& snapshot) {
  tell([&snapshot](QKSliderCell& c) { c.loadSnapshot(snapshot); });
}

void QKSliderControl::selectJustMe() {
  tell([](QKSliderCell& c) { c.selectJustMe(); });
}

void QKSliderControl::selectMeToo() {
  tell([](QKSliderCell& c) { c.selectMeToo(); });
}

void QKSliderControl::deselectJustMe() {
  tell([](QKSliderCell& c) { c.deselectJustMe(); });
}

void QKSliderControl::setSelected(bool flag) {
  tell([flag](QKSliderCell& c) { c.setSelected(flag); });
}

void QKSliderControl::setLockedFlag(bool flag) {
  tell([flag](QKSliderCell& c) { c.setLockedFlag(flag); });
}

void QKSliderControl::startAllDetect() {
  tell([](QKSliderCell& c) { c.startAllDetect(); });
}

void QKSliderControl::startMIDIDetect() {
  tell([](QKSliderCell& c) { c.startMIDIDetect(); });
}

void QKSliderControl::startOSCDetect() {
  tell([](QKSliderCell& c) { c.startOSCDetect(); });
}

void QKSliderControl::stopAllDetect() {
  tell([](QKSliderCell& c) { c.stopAllDetect(); });
}

void QKSliderControl::stopMIDIDetect() {
  tell([](QKSliderCell& c) { c.stopMIDIDetect(); });
}

void QKSliderControl::stopOSCDetect() {
  tell([](QKSliderCell& c) { c.stopOSCDetect(); });
}

void QKSliderControl::setSyncToggleDict(const QVariantMap& snapshot) {
  tell([&snapshot](QKSliderCell& c) { c.setSyncToggleDict(snapshot); });
}

void QKSliderControl::setSyncToggleState(bool shown) {
  tell([shown](QKSliderCell& c) { c.setSyncToggleState(shown); });
}

void QKSliderControl::setBehavToggleDict(const QVariantMap& snapshot) {
  tell([&snapshot](QKSliderCell& c) { c.setBehavToggleDict(snapshot); });
}

void QKSliderControl::setBehavToggleState(bool shown) {
  tell([shown](QKSliderCell& c) { c.setBehavToggleState(shown); });
}

void QKSliderControl::justSetValue(float value) {
  tell([value](QKSliderCell& c) { c.justSetValue(value); });
}

void QKSliderControl::justSetMinenv(float minEnv) {
  tell([minEnv](QKSliderCell& c) { c.justSetMinenv(minEnv); });
}

void QKSliderControl::justSetMaxenv(float maxEnv) {
  tell([maxEnv](QKSliderCell& c) { c.justSetMaxenv(maxEnv); });
}

void QKSliderControl::setDataSourceWithVal(DataSource* source) {
  tell([source](QKSliderCell& c) { c.setDataSourceWithVal(source); });
}

void QKSliderControl::evaluateBehaviors() {
  tell([](QKSliderCell& c) { c.evaluateBehaviors(); });
}

void QKSliderControl::addInterestingPoint(float point) {
  tell([point](QKSliderCell& c) { c.addInterestingPoint(point); });
}

void QKSliderControl::addInterestingPointWithRangedValue(float point) {
  tell([point](QKSliderCell& c) { c.addInterestingPointWithRangedValue(point); });
}

void QKSliderControl::removeInterestingPoint(float point) {
  tell([point](QKSliderCell& c) { c.removeInterestingPoint(point); });
}

void QKSliderControl::setValueForInterestingPointAtIndex(std::optional<float> point, int index) {
  tell([point, index](QKSliderCell& c) { c.setValueForInterestingPointAtIndex(point, index); });
}

void QKSliderControl::removeAllInterestingPoints() {
  tell([](QKSliderCell& c) { c.removeAllInterestingPoints(); });
}

void QKSliderControl::bang() {
  tell([](QKSliderCell& c) { c.bang(); });
}

void QKSliderControl::setValue(float value, bool andOutput) {
  tell([value, andOutput](QKSliderCell& c) { c.setValue(value, andOutput); });
}

void QKSliderControl::setValueAndOutputIfDifferent(float value) {
  tell([value](QKSliderCell& c) { c.setValueAndOutputIfDifferent(value); });
}

void QKSliderControl::setMaxEnv(float maxEnv, bool andOutput) {
  tell([maxEnv, andOutput](QKSliderCell& c) { c.setMaxEnv(maxEnv, andOutput); });
}

void QKSliderControl::setMinEnv(float minEnv, bool andOutput) {
  tell([minEnv, andOutput](QKSliderCell& c) { c.setMinEnv(minEnv, andOutput); });
}

void QKSliderControl::setMaxRange(float maxRange) {
  tell([maxRange](QKSliderCell& c) { c.setMaxRange(maxRange); });
}

void QKSliderControl::setMinRange(float minRange) {
  tell([minRange](QKSliderCell& c) { c.setMinRange(minRange); });
}

void QKSliderControl::setValueWithRangedValue(float rangedValue, bool andOutput) {
  tell([rangedValue, andOutput](QKSliderCell& c) {
    c.setValueWithRangedValue(rangedValue, andOutput);
  });
}

void QKSliderControl::setFillValue(float fillValue) {
  tell([fillValue](QKSliderCell& c) { c.setFillValue(fillValue); });
}

void QKSliderControl::setFillValueWithRangedValue(float rangedValue) {
  tell([rangedValue](QKSliderCell& c) { c.setFillValueWithRangedValue(rangedValue); });
}

void QKSliderControl::jumpSliderBy(float step, bool andOutput) {
  tell([step, andOutput](QKSliderCell& c) { c.jumpSliderBy(step, andOutput); });
}

void QKSliderControl::jumpSliderByRangedValue(float step, bool andOutput) {
  tell([step, andOutput](QKSliderCell& c) { c.jumpSliderByRangedValue(step, andOutput); });
}

void QKSliderControl::setSliderName(const QString& name) {
  tell([&name](QKSliderCell& c) { c.setSliderName(name); });
}

void QKSliderControl::setSliderManager(SliderManagerInterface* manager) {
  tell([manager](QKSliderCell& c) { c.setSliderManager(manager); });
}

void QKSliderControl::setUniqueID(long uniqueID) {
  tell([uniqueID](QKSliderCell& c) { c.setUniqueID(uniqueID); });
}

void QKSliderControl::setSoftTakeoverMode(int mode) {
  tell([mode](QKSliderCell& c) { c.setSoftTakeoverMode(mode); });
}

void QKSliderControl::setSoftTakeoverTolerance(float tolerance) {
  tell([tolerance](QKSliderCell& c) { c.setSoftTakeoverTolerance(tolerance); });
}

void QKSliderControl::setSoftTakeoverSpeed(float speed) {
  tell([speed](QKSliderCell& c) { c.setSoftTakeoverSpeed(speed); });
}

void QKSliderControl::setKey(const QString& key) {
  tell([&key](QKSliderCell& c) { c.setKey(key); });
}

// Queries ------------------------------------------------------------------------------------

QVariantMap QKSliderControl::createSnapshot() const {
  return ask(QVariantMap(), [](QKSliderCell& c) { return c.createSnapshot(); });
}

std::shared_ptr<QKButtonCell> QKSliderControl::syncToggle() const {
  return ask(std::shared_ptr<QKButtonCell>(), [](QKSliderCell& c) { return c.syncToggle(); });
}

QVariantMap QKSliderControl::syncToggleDict() const {
  return ask(QVariantMap(), [](QKSliderCell& c) { return c.syncToggleDict(); });
}

std::shared_ptr<QKButtonCell> QKSliderControl::behavToggle() const {
  return ask(std::shared_ptr<QKButtonCell>(), [](QKSliderCell& c) { return c.behavToggle(); });
}

QVariantMap QKSliderControl::behavToggleDict() const {
  return ask(QVariantMap(), [](QKSliderCell& c) { return c.behavToggleDict(); });
}

std::optional<float> QKSliderControl::findRelevantInterestingPointForValue(float value) const {
  return ask(std::optional<float>(),
             [value](QKSliderCell& c) { return c.findRelevantInterestingPointForValue(value); });
}

std::optional<float> QKSliderControl::findInterestingPointClosestToValue(float value) const {
  return ask(std::optional<float>(),
             [value](QKSliderCell& c) { return c.findInterestingPointClosestToValue(value); });
}

std::optional<float> QKSliderControl::findInterestingPointAtIndex(int index) const {
  return ask(std::optional<float>(),
             [index](QKSliderCell& c) { return c.findInterestingPointAtIndex(index); });
}

QString QKSliderControl::sliderName() const {
  return ask(QString(), [](QKSliderCell& c) { return c.sliderName(); });
}

SliderManagerInterface* QKSliderControl::sliderManager() const {
  // The cast gives ask the pointer type; a bare nullptr would make the return type std::nullptr_t
  // and the call would not compile.
  return ask(static_cast<SliderManagerInterface*>(nullptr),
             [](QKSliderCell& c) { return c.sliderManager(); });
}

QList<float> QKSliderControl::interestingPoints() const {
  return ask(QList<float>(), [](QKSliderCell& c) { return c.interestingPoints(); });
}

std::shared_ptr<BehaviorChainInterface> QKSliderControl::behaviorChain() const {
  return ask(std::shared_ptr<BehaviorChainInterface>(),
             [](QKSliderCell& c) { return c.behaviorChain(); });
}

QString QKSliderControl::behaviorName() const {
  return ask(QString(), [](QKSliderCell& c) { return c.behaviorName(); });
}

KeyPath QKSliderControl::syncArray() const {
  return ask(KeyPath(), [](QKSliderCell& c) { return c.syncArray(); });
}

QString QKSliderControl::key() const {
  return ask(QString(), [](QKSliderCell& c) { return c.key(); });
}

float QKSliderControl::firstInterestingPointsValue() const {
  return ask(0.0f, [](QKSliderCell& c) { return c.firstInterestingPointsValue(); });
}

float QKSliderControl::lastInterestingPointsValue() const {
  return ask(0.0f, [](QKSliderCell& c) { return c.lastInterestingPointsValue(); });
}

float QKSliderControl::rangedMinEnv() const {
  return ask(0.0f, [](QKSliderCell& c) { return c.rangedMinEnv(); });
}

float QKSliderControl::rangedMaxEnv() const {
  // Differs from maxEnv(), which falls back to 0. On a retired control the two no longer describe
  // the same envelope, so check deleted() before combining them.
  return ask(1.0f, [](QKSliderCell& c) { return c.rangedMaxEnv(); });
}

float QKSliderControl::rangedValue() const {
  return ask(0.5f, [](QKSliderCell& c) { return c.rangedValue(); });
}

float QKSliderControl::fillValue() const {
  return ask(0.0f, [](QKSliderCell& c) { return c.fillValue(); });
}

float QKSliderControl::lastInputValue() const {
  return ask(0.0f, [](QKSliderCell& c) { return c.lastInputValue(); });
}

float QKSliderControl::value() const {
  return ask(0.0f, [](QKSliderCell& c) { return c.value(); });
}

float QKSliderControl::maxEnv() const {
  return ask(0.0f, [](QKSliderCell& c) { return c.maxEnv(); });
}

float QKSliderControl::minEnv() const {
  return ask(0.0f, [](QKSliderCell& c) { return c.minEnv(); });
}

float QKSliderControl::maxRange() const {
  return ask(0.0f, [](QKSliderCell& c) { return c.maxRange(); });
}

float QKSliderControl::minRange() const {
  return ask(0.0f, [](QKSliderCell& c) { return c.minRange(); });
}

float QKSliderControl::clickValue() const {
  // This and the click and mask queries below read the tracker, which press() drives through
  // trackMouse, and not the cell's own values.
  return ask(0.0f, [](QKSliderCell& c) { return c.tracker().clickValue(); });
}

float QKSliderControl::clickMaxEnv() const {
  return ask(0.0f, [](QKSliderCell& c) { return c.tracker().clickMaxEnv(); });
}

float QKSliderControl::clickMinEnv() const {
  return ask(0.0f, [](QKSliderCell& c) { return c.tracker().clickMinEnv(); });
}

int QKSliderControl::clickedIPIndex() const {
  return ask(0, [](QKSliderCell& c) { return c.tracker().clickedIPIndex(); });
}

int QKSliderControl::clickModifiers() const {
  return ask(0, [](QKSliderCell& c) { return c.tracker().clickModifiers(); });
}

int QKSliderControl::changeMask() const {
  return ask(0, [](QKSliderCell& c) { return c.tracker().changeMask(); });
}

int QKSliderControl::jumpMask() const {
  return ask(0, [](QKSliderCell& c) { return c.tracker().jumpMask(); });
}

QPointF QKSliderControl::localClickLoc() const {
  return ask(QPointF(), [](QKSliderCell& c) { return c.tracker().localClickLoc(); });
}

long QKSliderControl::uniqueID() const {
  // The L suffix makes the deduced type long, matching the id; a plain -1 would pass the result
  // through int.
  return ask(-1L, [](QKSliderCell& c) { return c.uniqueID(); });
}

int QKSliderControl::dataSourceType() const {
  return ask(-2, [](QKSliderCell& c) { return c.dataSourceType(); });
}

bool QKSliderControl::selected() const {
  return ask(false, [](QKSliderCell& c) { return c.selected(); });
}

bool QKSliderControl::syncFlag() const {
  return ask(false, [](QKSliderCell& c) { return c.syncFlag(); });
}

bool QKSliderControl::behaviorFlag() const {
  return ask(false, [](QKSliderCell& c) { return c.behaviorFlag(); });
}

bool QKSliderControl::vertFlag() const {
  return ask(false, [](QKSliderCell& c) { return c.vertFlag(); });
}

bool QKSliderControl::validDataSourceValAvailable() const {
  // Answers true without a live cell, unlike the other flags read through ask.
  return ask(true, [](QKSliderCell& c) { return c.validDataSourceValAvailable(); });
}

QRectF QKSliderControl::controlFrame() const {
  return ask(QRectF(), [](QKSliderCell& c) { return c.controlFrame(); });
}

QRectF QKSliderControl::absControlFrame() const {
  return ask(QRectF(), [](QKSliderCell& c) { return c.absControlFrame(); });
}

QRectF QKSliderControl::leftEnvHandle() const {
  return ask(QRectF(), [](QKSliderCell& c) { return c.leftEnvHandle(); });
}

QRectF QKSliderControl::rightEnvHandle() const {
  return ask(QRectF(), [](QKSliderCell& c) { return c.rightEnvHandle(); });
}

QRectF QKSliderControl::leftEnv() const {
  return ask(QRectF(), [](QKSliderCell& c) { return c.leftEnv(); });
}

QRectF QKSliderControl::rightEnv() const {
  return ask(QRectF(), [](QKSliderCell& c) { return c.rightEnv(); });
}

QRectF QKSliderControl::sliderHead() const {
  return ask(QRectF(), [](QKSliderCell& c) { return c.sliderHead(); });
}

QRectF QKSliderControl::sliderBG() const {
  return ask(QRectF(), [](QKSliderCell& c) { return c.sliderBG(); });
}

// Cell only ---------------------------------------------------------------------------------

void QKSliderControl::lockThisSliderToMe(const QKSliderControl* other) {
  // A control without a cell hands over an empty pointer, which the overload below ignores.
  if (other) lockThisSliderToMe(other->cellPtr());
}

void QKSliderControl::lockThisSliderToMe(const QKSliderCell::Ptr& other) {
  // Tests the cell and not live(), as do the members below, so locks can still be changed after
  // retirement.
  if (cell_ && other) cell_->lockThisSliderToMe(other);
}

void QKSliderControl::setLockedSliderSrc(const QKSliderControl* master) {
  if (master) setLockedSliderSrc(master->cellPtr());
}

void QKSliderControl::setLockedSliderSrc(const QKSliderCell::Ptr& master) {
  if (cell_ && master) cell_->setLockedSliderSrc(master);
}

void QKSliderControl::unlockMe() {
  if (cell_) cell_->unlockMe();
}

void QKSliderControl::setLockUIFlag(bool flag) {
  if (cell_) cell_->setLockUIFlag(flag);
}

void QKSliderControl::setSyncFlag(bool flag) {
  // Still reaches the cell after retirement, while syncFlag() then answers false because it goes
  // through ask.
  if (cell_) cell_->setSyncFlag(flag);
}

bool QKSliderControl::lockUIFlag() const { return cell_ ? cell_->lockUIFlag() : true; }

bool QKSliderControl::useThisSource(const std::optional<KeyPath>& path) {
  // Tested before the cell, so a missing path answers false even on a control without a cell; a
  // given path there answers true.
  if (!path) return false;
  return cell_ ? cell_->useThisSource(path) : true;
}

void QKSliderControl::dataSourceNameChanged(DataSource* source) {
  // A null source is dropped here, so the cell is not called with one.
  if (cell_ && source) cell_->dataSourceNameChanged(source);
}
