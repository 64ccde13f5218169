/*
 * The widget side of a button: it draws a cell, forwards settings to it and turns mouse and key
 * events into cell calls and selection changes. The values live in the cell, which is shared, so
 * it can outlast the widget; the link leads from the cell back to this view and carries the
 * deleted mark. Most setters go through `ifAlive`, while getters ask the cell directly or answer a
 * default once the mark is set. A left press runs through `startTracking`, which selects and
 * triggers, and the release only lifts the pressed look.
 */
#include "framework/controls/QKButton.h"

#include "framework/controls/ButtonViewLink.h"
#include "framework/controls/ContextualMenuProvider.h"
#include "framework/controls/DSMenuReloading.h"
#include "framework/controls/QKButtonCellPainter.h"
#include "framework/controls/QKButtonManager.h"
#include "framework/datasource/ControlSelectionInterface.h"
#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/toolkit/ControllerFinder.h"
#include "framework/toolkit/ModifierKeys.h"
#include "platform/foundation/Log.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

QKButton::QKButton(QWidget* parent) : QKButton(QKButtonCell::create(), parent) {}

// The cell must not be null, as the body uses it at once. Members are initialised in the order of
// their declaration, so `cell_` has to be declared before `link_`, which is built from it.
QKButton::QKButton(std::shared_ptr<QKButtonCell> cell, QWidget* parent)
    : QWidget(parent),
      cell_(std::move(cell)),
      link_(std::make_shared<ButtonViewLink>(this, cell_)) {
  cell_->setControlView(link_);
  // The button takes the keyboard focus on a click, and only with the focus does it receive the
  // key events forwarded at the end.
  setFocusPolicy(Qt::ClickFocus);
  // Each start of the timer gives one timeout, which ends one flash.
  flashTimer_.setSingleShot(true);
  flashTimer_.setInterval(kFlashMilliseconds);
  connect(&flashTimer_, &QTimer::timeout, this, &QKButton::toggleRedrawMethod);
}

// The parent owns the new button; without a parent the caller does.
QKButton* QKButton::createWithFrame(const QRectF& frame, QWidget* parent) {
  auto* button = new QKButton(parent);
  button->setFrame(frame);
  return button;
}

QKButton::~QKButton() {
  // A button that was retired or prepared by hand is already marked, so its cell is not prepared
  // twice.
  if (!deleted()) prepareToBeDeleted();
  // Another widget may have become the cell's view since; its link must stay in place.
  if (cell_->controlView() == link_) cell_->setControlView(nullptr);
}

// Null when the cell has no view, or a view that is not a ButtonViewLink.
QKButton* QKButton::viewOf(const QKButtonCell& cell) {
  const auto link = std::dynamic_pointer_cast<ButtonViewLink>(cell.controlView());
  return link ? link->view() : nullptr;
}

bool QKButton::deleted() const { return link_->deleted(); }

void QKButton::awakeFromNib() {
  update();
  // Takes the cell back in case another view was set on it after construction.
  cell_->setControlView(link_);
  cell_->buttonManagerCheck();
}

void QKButton::prepareToBeDeleted() {
  // The mark comes first, so that code reached from the steps below already sees the button as
  // deleted.
  link_->markDeleted();
  flashTimer_.stop();
  cell_->prepareToBeDeleted();
}

// For a button that may still be handling an event: it goes out of use and out of sight now, and
// `deleteLater` destroys it once control is back in the event loop.
void QKButton::retire() {
  prepareToBeDeleted();
  hide();
  deleteLater();
}

QString QKButton::description() const {
  const QString own = cell_->title();
  // Only a null title counts as missing; an empty one gives "<Button >".
  if (own.isNull()) return QStringLiteral("<Button -no title!->");
  return QStringLiteral("<Button %1>").arg(own);
}

void QKButton::setFrame(const QRectF& frame) {
  setGeometry(frame.toRect());
  // Qt holds back the resize event of a hidden widget until it is shown, so the toggle is placed
  // here without waiting for it.
  layoutSyncToggle();
}

void QKButton::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The first size a widget is shown with is its creation size, not a change.
  if (event->oldSize().isValid() && event->oldSize() != event->size()) layoutSyncToggle();
}

// The toggle covers a strip at the left edge, half as wide as the button is high: a button 20 high
// gets a strip of 10 by 20. Does nothing without both a view and a toggle in the cell.
void QKButton::layoutSyncToggle() {
  if (syncToggleView_ && cell_->syncToggle())
    syncToggleView_->setGeometry(QRectF(0, 0, height() / 2.0, height()).toRect());
}

// --- Forwarding ---------------------------------------------------------------------

void QKButton::setIntValue(int value, bool andOutput) {
  ifAlive([=](QKButtonCell& c) { c.setIntValue(value, andOutput); });
}
void QKButton::setBoolValue(bool value, bool andOutput) {
  ifAlive([=](QKButtonCell& c) { c.setBoolValue(value, andOutput); });
}
void QKButton::setFloatValue(float value, bool andOutput) {
  ifAlive([=](QKButtonCell& c) { c.setFloatValue(value, andOutput); });
}
void QKButton::setState(int value, bool andOutput) { setIntValue(value, andOutput); }
int QKButton::intValue() const { return cell_->intValue(); }
float QKButton::floatValue() const { return cell_->floatValue(); }

void QKButton::setButtonType(int type) {
  ifAlive([type](QKButtonCell& c) { c.setButtonType(type); });
  update();
}
void QKButton::setTitle(const QString& title) {
  // This lambda, like others below, captures its argument by reference, so `ifAlive` must run it
  // before returning and must not queue it.
  ifAlive([&title](QKButtonCell& c) { c.setTitle(title); });
  update();
}
void QKButton::setTitle2(const QString& title) {
  ifAlive([&title](QKButtonCell& c) { c.setTitle2(title); });
  update();
}
int QKButton::buttonType() const { return cell_->buttonType(); }
QString QKButton::title() const { return cell_->title(); }
QString QKButton::title2() const { return cell_->title2(); }
bool QKButton::useThisImageTile(const QImage& image, const QSizeF& tileSize) {
  // Stays false if the cell is not reached, so a caller sees an unused image.
  bool used = false;
  ifAlive([&](QKButtonCell& c) { used = c.useThisImageTile(image, tileSize); });
  update();
  return used;
}

void QKButton::setTarget(std::weak_ptr<const void> target) {
  ifAlive([&target](QKButtonCell& c) { c.setTarget(std::move(target)); });
}
void QKButton::setAction(QKButtonCell::Action action) {
  ifAlive([&action](QKButtonCell& c) { c.setAction(std::move(action)); });
}
void QKButton::setTriggerOnMain(bool onMain) {
  ifAlive([onMain](QKButtonCell& c) { c.setTriggerOnMain(onMain); });
}
bool QKButton::triggerOnMain() const { return cell_->triggerOnMain(); }
void QKButton::setTriggerOnMainNumber(const QVariant& number) {
  ifAlive([&number](QKButtonCell& c) { c.setTriggerOnMainNumber(number); });
}
QVariant QKButton::triggerOnMainNumber() const { return cell_->triggerOnMainNumber(); }
void QKButton::setDelegate(QKButtonCellDelegate* delegate) {
  ifAlive([delegate](QKButtonCell& c) { c.setDelegate(delegate); });
}
QKButtonCellDelegate* QKButton::delegate() const { return cell_->delegate(); }
void QKButton::bang() {
  ifAlive([](QKButtonCell& c) { c.bang(); });
}
void QKButton::toggle() { link_->toggle(); }

void QKButton::select() {
  ifAlive([](QKButtonCell& c) { c.select(); });
}
void QKButton::deselect() {
  ifAlive([](QKButtonCell& c) { c.deselect(); });
}
void QKButton::setPreventClickSelect(bool prevent) {
  ifAlive([prevent](QKButtonCell& c) { c.setPreventClickSelect(prevent); });
}
bool QKButton::preventClickSelect() const { return cell_->preventClickSelect(); }
int QKButton::modifiersOnClick() const { return cell_->modifiersOnClick(); }

void QKButton::setButtonManager(QKButtonManager* manager) {
  ifAlive([manager](QKButtonCell& c) { c.setButtonManager(manager); });
}
QKButtonManager* QKButton::buttonManager() const { return cell_->buttonManager(); }
void QKButton::hardwareLearnModeUpdated(bool mode) { cell_->hardwareLearnModeUpdated(mode); }

// A null button is ignored here, while `setLockedButtonSrc` passes null on to the cell as "no
// master".
void QKButton::lockThisButtonToMe(QKButton* other) {
  if (other) ifAlive([other](QKButtonCell& c) { c.lockThisButtonToMe(other->cell()); });
}
void QKButton::unlockMe() {
  ifAlive([](QKButtonCell& c) { c.unlockMe(); });
}
void QKButton::setLockedButtonSrc(QKButton* master) {
  ifAlive([master](QKButtonCell& c) { c.setLockedButtonSrc(master ? master->cell() : nullptr); });
}
void QKButton::setLockedFlag(bool flag) {
  ifAlive([flag](QKButtonCell& c) { c.setLockedFlag(flag); });
}
std::vector<std::shared_ptr<QKButtonCell>> QKButton::lockedButtonArray() const {
  // After the deleted mark the lock getters answer as for a button without locks and leave the
  // cell alone.
  return deleted() ? std::vector<std::shared_ptr<QKButtonCell>>{} : cell_->lockedButtonArray();
}
bool QKButton::hasLockedButtons() const { return !deleted() && cell_->hasLockedButtons(); }
std::shared_ptr<QKButtonCell> QKButton::lockedButtonSrc() const {
  return deleted() ? nullptr : cell_->lockedButtonSrc();
}
bool QKButton::lockedFlag() const { return !deleted() && cell_->lockedFlag(); }
bool QKButton::okayToTriggerLockedButtons() {
  return !deleted() && cell_->okayToTriggerLockedButtons();
}

void QKButton::setSyncFlag(bool flag) {
  ifAlive([flag](QKButtonCell& c) { c.setSyncFlag(flag); });
}
bool QKButton::syncFlag() const { return cell_->syncFlag(); }
bool QKButton::useThisSource(const KeyPath& path) {
  return !deleted() && cell_->useThisSource(path);
}
KeyPath QKButton::syncArray() const { return cell_->syncArray(); }
void QKButton::setThreshVal(float threshold) {
  ifAlive([threshold](QKButtonCell& c) { c.setThreshVal(threshold); });
}
float QKButton::threshVal() const { return cell_->threshVal(); }
void QKButton::setTriggerOnRise(bool rise) {
  ifAlive([rise](QKButtonCell& c) { c.setTriggerOnRise(rise); });
}
bool QKButton::triggerOnRise() const { return cell_->triggerOnRise(); }
void QKButton::setTriggerOnFall(bool fall) {
  ifAlive([fall](QKButtonCell& c) { c.setTriggerOnFall(fall); });
}
bool QKButton::triggerOnFall() const { return cell_->triggerOnFall(); }
void QKButton::setTriggerMode(int mode) {
  ifAlive([mode](QKButtonCell& c) { c.setTriggerMode(mode); });
}
int QKButton::triggerMode() const { return cell_->triggerMode(); }

void QKButton::setSyncToggleState(bool shown) {
  ifAlive([shown](QKButtonCell& c) { c.setSyncToggleState(shown); });
}
std::shared_ptr<QKButtonCell> QKButton::syncToggle() const {
  return deleted() ? nullptr : cell_->syncToggle();
}
void QKButton::setSyncToggleDict(const QVariantMap& snapshot) {
  ifAlive([&snapshot](QKButtonCell& c) { c.setSyncToggleDict(snapshot); });
}
QVariantMap QKButton::syncToggleDict() const {
  return deleted() ? QVariantMap{} : cell_->syncToggleDict();
}
void QKButton::setPreventSyncToggle(bool prevent) {
  ifAlive([prevent](QKButtonCell& c) { c.setPreventSyncToggle(prevent); });
}
// A deleted button answers true, unlike the other flags, so that it counts as one that takes no
// toggle.
bool QKButton::preventSyncToggle() const { return deleted() || cell_->preventSyncToggle(); }
QKButton* QKButton::syncToggleView() const { return syncToggleView_; }

void QKButton::startMIDIDetect() {
  ifAlive([](QKButtonCell& c) { c.startMIDIDetect(); });
}
void QKButton::startOSCDetect() {
  ifAlive([](QKButtonCell& c) { c.startOSCDetect(); });
}
void QKButton::startKeyDetect() {
  ifAlive([](QKButtonCell& c) { c.startKeyDetect(); });
}
void QKButton::startButtonDetect() {
  ifAlive([](QKButtonCell& c) { c.startButtonDetect(); });
}
void QKButton::stopMIDIDetect() {
  ifAlive([](QKButtonCell& c) { c.stopMIDIDetect(); });
}
void QKButton::stopOSCDetect() {
  ifAlive([](QKButtonCell& c) { c.stopOSCDetect(); });
}
void QKButton::stopKeyDetect() {
  ifAlive([](QKButtonCell& c) { c.stopKeyDetect(); });
}
void QKButton::stopButtonDetect() {
  ifAlive([](QKButtonCell& c) { c.stopButtonDetect(); });
}

void QKButton::setKey(const QString& key) {
  ifAlive([&key](QKButtonCell& c) { c.setKey(key); });
}
QString QKButton::key() const { return deleted() ? QString() : cell_->key(); }
QVariantMap QKButton::createSnapshot() const { return cell_->createSnapshot(); }
void QKButton::loadSnapshot(const QVariantMap& snapshot, bool andOutput) {
  ifAlive([&](QKButtonCell& c) { c.loadSnapshot(snapshot, andOutput); });
}
void QKButton::setDataSourceWithVal() { cell_->setDataSourceWithVal(); }

// --- The "S" toggle -------------------------------------------------------------------

void QKButton::addSubButton(const std::shared_ptr<QKButtonCell>& cell, const QRectF& frame) {
  if (!cell) return;
  // There is one toggle view at most: the earlier one is destroyed before the new one is made. The
  // new view shares the given cell and belongs to this button as its child.
  delete syncToggleView_;
  syncToggleView_ = new QKButton(cell, this);
  syncToggleView_->setGeometry(frame.toRect());
  syncToggleView_->show();
  update();
}

void QKButton::removeSubButton(const std::shared_ptr<QKButtonCell>& cell) {
  // The cells are compared so that a removal meant for an earlier toggle leaves the current one
  // alone.
  if (!syncToggleView_ || syncToggleView_->cell() != cell) return;
  // Retired instead of deleted, since the removal may come from an event the toggle is still
  // handling. The pointer is cleared at once, so nothing here reaches the old view again.
  syncToggleView_->retire();
  syncToggleView_ = nullptr;
  update();
}

// --- Drawing ------------------------------------------------------------------------

void QKButton::paintEvent(QPaintEvent*) {
  // When several widgets share a cell, the one painted last becomes its view.
  if (cell_->controlView() != link_) cell_->setControlView(link_);
  QPainter painter(this);
  drawCell(painter, QRectF(rect()));
}

void QKButton::drawCell(QPainter& painter, const QRectF& frame) {
  QKButtonCellPainter::draw(painter, *cell_, frame);
}

// --- Flash --------------------------------------------------------------------------

void QKButton::mainThreadToggleMethod() {
  // A request during a running flash is dropped; it neither restarts nor lengthens the flash.
  if (deleted() || flashTimer_.isActive()) return;
  cell_->setIsDown(true);
  update();
  flashTimer_.start();
}

bool QKButton::flashPending() const { return link_->flashPending(); }

bool QKButton::repaintPending() const { return link_->repaintPending(); }

void QKButton::toggleRedrawMethod() {
  // The pressed look set by `mainThreadToggleMethod` is lifted only while the button is alive.
  if (deleted()) return;
  cell_->setIsDown(false);
  update();
}

// --- Mouse and keys -------------------------------------------------------------------

bool QKButton::findController() {
  // The search delivers its result through `controller_`, which is why the member is tested
  // afterwards. A controller once found is kept; after a failed search the next call tries again.
  if (!controller_) findDataSourceController(this);
  return controller_ != nullptr;
}

void QKButton::mousePressEvent(QMouseEvent* event) {
  // Accepted even when the button is deleted, so that the press does not travel on to the parent
  // widget.
  event->accept();
  if (deleted()) return;
  const ModifierKeys keys = ModifierKeys::fromEvent(event);
  cell_->buttonManagerCheck();
  // Control is tested before the mouse button, so a control click opens the menu whichever button
  // was used. It returns before `tracking_` is set, and the release that follows is then ignored.
  if (keys.control()) {
    rightMouseDown(event->globalPosition().toPoint());
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  tracking_ = true;
  startTracking(keys);
}

// Handles a left press. With shift it only changes the selection; without shift it selects the
// button if needed and then triggers it.
void QKButton::startTracking(const ModifierKeys& keys) {
  // Stored before anything is triggered, so that an action can read the keys of the click that
  // caused it.
  cell_->setModifiersOnClick(keys.flags());
  cell_->setIsDown(true);
  update();
  // Read before the selection changes: it decides whether a shift click adds the button or takes
  // it out.
  const bool selected = cell_->selected();
  if (keys.shift()) {
    findController();
    ControlSelectionInterface* selection = ControlSelectionInterface::of(controller_);
    if (selection && selected)
      selection->deselectThisButton(cell_.get());
    else if (selection)
      selection->selectThisButton(cell_.get());
    // Leaves before the trigger, so that buttons can be gathered into a selection without setting
    // them off.
    return;
  }
  // The order of the tests matters: the controller is looked for only when the click is really to
  // select the button.
  if (!selected && !cell_->preventClickSelect() && findController())
    if (ControlSelectionInterface* selection = controller_->selection())
      selection->selectThisButton(cell_.get());
  // Type 1 flips its value: 1 becomes 0, and anything else, such as 0 or 3, becomes 1. The other
  // types bang on each press.
  if (cell_->buttonType() != 1)
    cell_->bang();
  else
    cell_->setIntValue(cell_->intValue() == 1 ? 0 : 1);
}

void QKButton::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Only the release of a left press that began tracking counts; the value was already changed on
  // the press.
  if (!tracking_ || event->button() != Qt::LeftButton) return;
  tracking_ = false;
  cell_->setIsDown(false);
  update();
}

void QKButton::rightMouseDown(const QPoint& globalPos) {
  if (deleted()) return;
  if (!findController()) return;
  // Selected before the menu opens, because the menu's commands act on the selected buttons and
  // should include this one.
  if (ControlSelectionInterface* selection = controller_->selection())
    selection->selectThisButton(cell_.get());
  QKButtonManager* manager = cell_->buttonManager();
  // Without a manager, or with a controller that provides no menu, the provider is null and the
  // click only selects.
  auto* provider = manager
                       ? dynamic_cast<ContextualMenuProvider*>(manager->contextualMenuController())
                       : nullptr;
  // `popup` returns at once, so the menu's choice arrives after this method has ended.
  if (QMenu* menu = provider ? provider->contextualMenu() : nullptr) menu->popup(globalPos);
}

void QKButton::keyPressEvent(QKeyEvent* event) { forwardKey(event); }

void QKButton::keyReleaseEvent(QKeyEvent* event) { forwardKey(event); }

// Presses and releases share this path and both end in `keyDown`, so the receiver has to tell them
// apart by the event's type. Accepting the event first keeps it from the parent widget, even when
// no controller is found.
void QKButton::forwardKey(QKeyEvent* event) {
  event->accept();
  if (deleted()) return;
  if (findController()) controller_->inputNaming().keyDown(event);
}
