/*
 * Covers an undrawn tab bar with toggle buttons and keeps the two in step. A button's action
 * arrives in `buttonUsed`, which changes the tab or relights the button and then posts `bang`, so
 * the owner's action runs later on the main thread. Tab changes from elsewhere come back through
 * `currentChanged` and update the lights. Buttons and tabs are matched by index, while snapshots
 * match them by identifier. Ending `lifetime_` stops what is still queued. Mouse presses, focus
 * and keys go to the data source controller.
 */
#include "framework/controls/QKNSTabView.h"

#include "framework/controls/QKButton.h"
#include "framework/controls/QKNSTabViewDelegate.h"
#include "framework/datasource/ControlSelectionInterface.h"
#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/toolkit/ControllerFinder.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabBar>

namespace {
const QString kKeyEntry = QStringLiteral("key");
}

QKNSTabView::QKNSTabView(QWidget* parent) : QTabWidget(parent) {
  findController();
  // The buttons stand for the headers: the bar draws nothing, and clicks
  // and wheel turns pass through it to the tab view.
  tabBar()->installEventFilter(this);
  tabBar()->setAttribute(Qt::WA_TransparentForMouseEvents);
  tabBar()->setFocusPolicy(Qt::NoFocus);
  // Catches selection changes that did not start at a button, such as a direct setCurrentIndex
  // call.
  connect(this, &QTabWidget::currentChanged, this, [this] { pushSelectedTabStateToButtons(); });
  // No tabs exist during construction, so this makes no buttons; the owner's later call does.
  createButtonsForTabs();
  pushSelectedTabStateToButtons();
}

QKNSTabView::~QKNSTabView() {
  if (!deleted()) prepareToBeDeleted();
}

void QKNSTabView::prepareToBeDeleted() {
  // The lifetime ends first, because the button actions and posted blocks hold a plain `this` and
  // depend on it to stop running.
  lifetime_.end();
  target_ = nullptr;
  for (const auto& button : buttonArray_) {
    // The entries are QPointers, so a button destroyed elsewhere reads as null.
    if (!button) continue;
    button->setDelegate(nullptr);
    button->prepareToBeDeleted();
  }
}

// --- Buttons -----------------------------------------------------------------------

void QKNSTabView::createButtonsForTabs() {
  removeButtons();
  for (int index = 0; index < count(); ++index) buttonArray_.emplace_back(makeButton(index));
  pushSelectedTabStateToButtons();
}

void QKNSTabView::removeButtons() {
  for (const auto& button : buttonArray_) {
    if (!button) continue;
    // The delegate is cleared before the button is retired, so a late change notice from an old
    // button does not reach this tab view.
    button->setDelegate(nullptr);
    button->retire();
  }
  buttonArray_.clear();
}

QKButton* QKNSTabView::makeButton(int index) {
  auto* button = new QKButton(this);
  button->setFrame(buttonFrameForTab(index));
  button->setTitle(tabText(index));
  button->setTitle2(tabText(index));
  button->setButtonType(1);
  button->setTriggerOnMain(true);
  button->setDelegate(this);
  // The target is the lifetime's object rather than the tab view itself, so the actions stop at
  // prepareToBeDeleted, ahead of the widget's destruction.
  button->setTarget(lifetime_.target());
  button->setAction([this](QKButtonCell& sender) { buttonUsed(sender); });
  button->show();
  // The button and the tab bar are siblings, so it has to be raised to lie above the header.
  button->raise();
  return button;
}

QRect QKNSTabView::buttonFrameForTab(int index) const {
  // tabRect is relative to the bar, so the bar's position is added. With the bar at (10, 0), a
  // header at (80, 0) of 80 x 24 moves to (90, 0), and the margins make it (84, -2) of 92 x 28.
  const QRect header = tabBar()->tabRect(index).translated(tabBar()->geometry().topLeft());
  return header.adjusted(-kButtonMarginX, -kButtonMarginY, kButtonMarginX, kButtonMarginY);
}

void QKNSTabView::updateButtonPositions() {
  // Tabs added or removed since the last rebuild make the two counts differ, so the loop stops at
  // the smaller one.
  const int shared = std::min(count(), static_cast<int>(buttonArray_.size()));
  for (int index = 0; index < shared; ++index) {
    QKButton* button = buttonArray_[static_cast<size_t>(index)];
    const QRect wanted = buttonFrameForTab(index);
    if (button && button->geometry() != wanted) button->setFrame(wanted);
  }
}

void QKNSTabView::pushSelectedTabStateToButtons() {
  const int selected = selectedTabViewIndex();
  // With no tab selected the index is -1 and the lights stay as they are.
  if (selected >= 0) QKButton::lightOnly(buttonArray_, selected);
}

// --- Actions ---------------------------------------------------------------------------

void QKNSTabView::buttonUsed(QKButtonCell& sender) {
  if (lifetime_.ended()) return;
  const int index = QKButton::indexOfCell(buttonArray_, sender);
  if (index < 0) return;
  // The button has already toggled itself here: 1 means it was turned on and its tab is selected,
  // 0 means the selected tab's button was turned off and is lit again. The action is posted in
  // both cases.
  if (sender.intValue() == 1)
    selectTabViewItem(index);
  else if (sender.intValue() == 0)
    pushSelectedTabStateToButtons();  // one tab is always selected
  MainThread::post(lifetime_, [this] { bang(); });
}

void QKNSTabView::bang() {
  // Checked again because this may run from the queue, after the target has died or deletion has
  // begun.
  if (lifetime_.ended() || !target_ || !action_) return;
  action_(*this);
}

void QKNSTabView::selectTabViewItem(int index) {
  if (index < 0 || index >= count()) return;
  if (index != currentIndex()) setCurrentIndex(index);
  // Needed even when the index is already current: setCurrentIndex is then skipped and no
  // currentChanged signal would correct the lights.
  pushSelectedTabStateToButtons();
}

int QKNSTabView::selectedTabViewIndex() const { return currentIndex(); }

QString QKNSTabView::tabIdentifier(int index) const {
  const QWidget* page = widget(index);
  // An index out of range has no page and gives an empty identifier, which createSnapshot skips.
  if (!page) return {};
  return page->objectName().isEmpty() ? tabText(index) : page->objectName();
}

int QKNSTabView::indexOfTabWithIdentifier(const QString& identifier) const {
  // When two tabs share an identifier, the lower index wins.
  for (int index = 0; index < count(); ++index)
    if (tabIdentifier(index) == identifier) return index;
  return -1;
}

// --- Snapshot ----------------------------------------------------------------------------

QVariantMap QKNSTabView::createSnapshot() const {
  if (buttonArray_.empty()) return {};
  QVariantMap snapshot;
  const int shared = std::min(count(), static_cast<int>(buttonArray_.size()));
  for (int index = 0; index < shared; ++index) {
    const QKButton* button = buttonArray_[static_cast<size_t>(index)];
    const QString identifier = tabIdentifier(index);
    if (!button || identifier.isEmpty()) continue;
    const QVariantMap entry = button->createSnapshot();
    if (!entry.isEmpty()) snapshot.insert(identifier, entry);
  }
  if (!key_.isEmpty()) snapshot.insert(kKeyEntry, key_);
  return snapshot;
}

void QKNSTabView::loadSnapshot(const QVariantMap& snapshot) {
  QKButton* selected = nullptr;
  // QVariantMap iterates in key order, so if the buttons of "A" and "B" are both on, "B" is the
  // one banged, whatever their tab order.
  for (auto entry = snapshot.cbegin(); entry != snapshot.cend(); ++entry) {
    const int index = indexOfTabWithIdentifier(entry.key());
    if (index < 0 || index >= static_cast<int>(buttonArray_.size())) continue;
    QKButton* button = buttonArray_[static_cast<size_t>(index)];
    // The type check also rejects the "key" entry, which holds a string, should a tab carry that
    // identifier.
    if (!button || entry.value().typeId() != QMetaType::QVariantMap) continue;
    button->loadSnapshot(entry.value().toMap(), false);
    if (button->intValue() == 1) selected = button;
  }
  // The loads were silent, so this single bang drives the tab change. With no loaded button on,
  // the current tab stays.
  if (selected) selected->bang();
}

// --- Change notices ----------------------------------------------------------------------------

void QKNSTabView::QKButtonSyncFlagChanged(QKButtonCell&) { paramSnapUpdated(); }
void QKNSTabView::QKButtonUIStateChanged(QKButtonCell&) { paramSnapUpdated(); }
void QKNSTabView::QKButtonThreshValChanged(QKButtonCell&) { paramSnapUpdated(); }

void QKNSTabView::paramSnapUpdated() {
  // On another thread the call posts itself and returns, so `delegate_` is read on the main
  // thread, after the lifetime has been checked.
  if (!MainThread::isMainThread()) {
    MainThread::post(lifetime_, [this] { paramSnapUpdated(); });
    return;
  }
  if (!lifetime_.ended() && delegate_) delegate_->tabViewElementChanged(*this);
}

// --- Events ----------------------------------------------------------------------------------

bool QKNSTabView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tabBar()) {
    switch (event->type()) {
      case QEvent::Paint:
        // Returning true swallows the paint event, which leaves the headers undrawn.
        return true;
      case QEvent::Move:
      case QEvent::Resize:
        // The header rectangles depend on the bar's geometry, so the buttons follow it; the event
        // still goes on to the bar.
        updateButtonPositions();
        break;
      default:
        break;
    }
  }
  return QTabWidget::eventFilter(watched, event);
}

void QKNSTabView::resizeEvent(QResizeEvent* event) {
  // The base class lays out the tab bar first; the button frames are computed from the result.
  QTabWidget::resizeEvent(event);
  updateButtonPositions();
}

// The pane's frame is not drawn either (the style draws it in its own light
// colours): the pages lie on the palette's background, which follows the
// interface theme.
void QKNSTabView::paintEvent(QPaintEvent*) {}

void QKNSTabView::showEvent(QShowEvent* event) {
  QTabWidget::showEvent(event);
  updateButtonPositions();
}

bool QKNSTabView::findController() {
  // The search's outcome is read from `controller_`, which setDataSourceController fills in.
  if (!controller_) findDataSourceController(this);
  return controller_ != nullptr;
}

void QKNSTabView::deselectEverything() {
  if (!controller_) {
    Log::line("\t\terror: dataSourceController is NIL");
    // Searches again, since the lookup in the constructor can run before the tab view sits in its
    // final parent.
    if (!findController()) return;
  }
  ControlSelectionInterface::deselectEverythingIn(controller_);
}

void QKNSTabView::mousePressEvent(QMouseEvent* event) {
  // Accepting the press keeps it from travelling on to the parent widget.
  event->accept();
  deselectEverything();
}

void QKNSTabView::focusInEvent(QFocusEvent* event) {
  deselectEverything();
  QTabWidget::focusInEvent(event);
}

void QKNSTabView::keyPressEvent(QKeyEvent* event) { forwardKey(event); }

void QKNSTabView::keyReleaseEvent(QKeyEvent* event) { forwardKey(event); }

void QKNSTabView::forwardKey(QKeyEvent* event) {
  // Accepted before the lookup, so the key goes no further even without a controller. The base
  // class is not called, which leaves out QTabWidget's own keys such as Ctrl+Tab.
  event->accept();
  if (!controller_) {
    Log::line("\t\terror: dataSourceController is NIL");
    if (!findController()) return;
  }
  controller_->inputNaming().keyDown(event);
}
