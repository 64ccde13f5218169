/*
 * Keeps a list of chains that works with or without a palette. Before loadWindow, edits change
 * only the list and the remembered visible chain; loadWindow then builds the widgets, attaches the
 * chains already listed and shows the remembered one. Each later edit changes the list under its
 * mutex, releases it, and then updates the chain, the table and the selection in that order. The
 * visible chain is held weakly, so the list decides how long the window keeps a chain alive.
 */
#include "framework/behaviors/BehaviorChainWindow.h"

#include "framework/behaviors/BehaviorChainListController.h"
#include "framework/behaviors/BehaviorChainManager.h"
#include "framework/behaviors/BehaviorChainTableView.h"
#include "framework/behaviors/BehaviorCreationController.h"
#include "framework/behaviors/BehaviorFXChain.h"
#include "framework/controls/QKButton.h"
#include "framework/fx/FXChainScrollView.h"
#include "framework/fx/FXChainView.h"
#include "framework/splitview/QKTQSplitView.h"
#include "framework/splitview/TQSplitSubview.h"
#include "framework/toolkit/PaletteGeometry.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/NotificationCenter.h"

#include <QHBoxLayout>
#include <QImage>
#include <QItemSelectionModel>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

const QString BehaviorChainWindow::kFirstWindowTitle = QStringLiteral("Behavior Chains");

namespace {

// The palette's default frame (bottom-left screen coordinates).
const QRectF kDefaultFrame(0, 247, 260, 193);
constexpr int kListWidth = 92;

}  // namespace

BehaviorChainWindow::BehaviorChainWindow(BehaviorChainManager* manager) : manager_(manager) {}

BehaviorChainWindow::~BehaviorChainWindow() {
  // The buttons were given this lifetime's target, so it ends before the palette and the
  // controller their actions call are taken down.
  lifetime_.end();
  closeWindow();
  std::vector<ChainPtr> gone;  // let go after the lock
  {
    const std::lock_guard<std::mutex> lock(chainsMutex_);
    gone.swap(chainArray_);
  }
  // The local list still holds the chains here and is destroyed at the end of the body, so they
  // outlive the palette that showed them.
  creationListController_.reset();
  window_.reset();
}

FXChainScrollView* BehaviorChainWindow::myScrollView() const { return myScrollView_; }

BehaviorChainTableView* BehaviorChainWindow::chainArrayTableView() const {
  return chainArrayTableView_;
}

// --- The palette -------------------------------------------------------------------

void BehaviorChainWindow::loadWindow() {
  if (window_) return;
  buildPalette();
  creationListController_->populateCreationArray();
  // Chains added before the palette existed had no scroll view to attach to, so they are attached
  // now.
  for (const ChainPtr& chain : chains()) adoptChain(*chain);
  window_->awakeFromNib();
  // The table must have its rows before selectChain can select one.
  chainListChanged();
  if (const ChainPtr shown = visibleChain()) {
    // Forgetting the chain first makes displayFX treat it as new, so it does not clear the
    // tracking rects of a chain that was never on screen.
    visibleChain_.reset();
    selectChain(shown);
  }
  // Posted last, because observers receive the window itself and should find it complete.
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(PaletteNotifications::AddPaletteWindow), window_.get());
}

void BehaviorChainWindow::buildPalette() {
  window_ = std::make_unique<QKPaletteWindow>(kDefaultFrame);
  // A chain window sits among the ordinary windows, not above them.
  window_->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  auto* content = new QKWindowContentView;
  window_->setContentView(content);
  window_->setTitle(windowTitle_.isEmpty() ? kFirstWindowTitle : windowTitle_);
  window_->setDelegate(this);
  QWidget* body = content->body();
  auto* column = new QVBoxLayout(body);
  // The split view's panes take every press (a background drag moves the
  // window), so they leave the resize corner's strip free.
  column->setContentsMargins(0, 0, 0, PaletteGeometry::kResizeCornerRoom);

  QImage divider(4, 4, QImage::Format_ARGB32_Premultiplied);
  divider.fill(QColor(70, 70, 70));
  splitView_ = new QKTQSplitView(QRectF(0, 0, kDefaultFrame.width(), 174), body);
  splitView_->setVertical(true);
  splitView_->setDivider(divider);
  splitView_->setUseCustomDividerColor(true);
  splitView_->setDelegate(this);

  auto* listPane = new QWidget;
  listPane->setGeometry(0, 0, kListWidth, 174);
  auto* listColumn = new QVBoxLayout(listPane);
  listColumn->setContentsMargins(2, 2, 2, 2);
  listColumn->setSpacing(2);
  chainArrayTableView_ = new BehaviorChainTableView(listPane);
  chainListController_ = new BehaviorChainListController(this, chainArrayTableView_);
  chainArrayTableView_->setModel(chainListController_);
  chainArrayTableView_->setDeleteDelegate(chainListController_);
  // Connected after setModel, which gives the table a new selection model; a connection made
  // earlier would listen to the wrong one.
  QObject::connect(chainArrayTableView_->selectionModel(), &QItemSelectionModel::selectionChanged,
                   chainListController_,
                   [this] { chainListController_->tableViewSelectionDidChange(); });
  listColumn->addWidget(chainArrayTableView_, 1);
  auto* buttons = new QHBoxLayout;
  auto makeButton = [this, listPane](const QString& title,
                                     void (BehaviorChainListController::*act)()) {
    auto* button = new QKButton(listPane);
    button->setTitle(title);
    button->setTitle2(title);
    button->setTriggerOnMain(true);
    button->setTarget(lifetime_.target());
    // Through a local: GCC 12's vptr check misreads a member left of ->* in a lambda.
    button->setAction([this, act](QKButtonCell&) {
      BehaviorChainListController* controller = chainListController_;
      (controller->*act)();
    });
    button->setFixedSize(20, 16);
    return button;
  };
  addButton_ = makeButton(QStringLiteral("+"), &BehaviorChainListController::createNewChainAction);
  removeButton_ =
      makeButton(QStringLiteral("\u2212"), &BehaviorChainListController::deleteSelectedChain);
  buttons->addWidget(addButton_);
  buttons->addWidget(removeButton_);
  buttons->addStretch(1);
  listColumn->addLayout(buttons);
  splitView_->addSubview(listPane);

  auto* chainPane = new QWidget;
  // The list takes 92 of the palette's 260, which leaves 168 for this pane.
  chainPane->setGeometry(0, 0, int(kDefaultFrame.width()) - kListWidth, 174);
  auto* chainColumn = new QVBoxLayout(chainPane);
  chainColumn->setContentsMargins(2, 2, 2, 2);
  chainColumn->setSpacing(2);
  popUp_ = new QKNSPopUpButton(chainPane);
  popUp_->setFixedHeight(18);
  chainColumn->addWidget(popUp_);
  myScrollView_ = new FXChainScrollView(chainPane);
  myScrollView_->viewport()->setAutoFillBackground(true);
  chainColumn->addWidget(myScrollView_, 1);
  splitView_->addSubview(chainPane);
  column->addWidget(splitView_, 1);
  splitView_->adjustSubviews();

  // Made last, as it connects to the pop-up in its constructor.
  creationListController_ = std::make_unique<BehaviorCreationController>(this, popUp_);
}

void BehaviorChainWindow::showWindow() {
  if (!window_) return;
  window_->show();
  window_->raise();
}

void BehaviorChainWindow::closeWindow() {
  // The destructor calls this too, so a window that was never loaded or is already marked deleted
  // is left alone.
  if (!window_ || window_->deleted()) return;
  if (const ChainPtr shown = visibleChain(); shown && myScrollView_)
    myScrollView_->showChain(nullptr);
  window_->hide();
  window_->prepareToBeDeleted();
}

// --- The list --------------------------------------------------------------------

void BehaviorChainWindow::adoptChain(BehaviorFXChain& chain) {
  // Does nothing while there is no scroll view; loadWindow repeats it for the whole list.
  if (myScrollView_) FXChainView::of(chain).setParentScrollView(myScrollView_);
}

void BehaviorChainWindow::addChainToMyList(const ChainPtr& chain) {
  // The cast gives the largest possible index, which the insert cuts down to the end of the list.
  insertChainIntoMyList(chain, static_cast<std::size_t>(-1));
}

void BehaviorChainWindow::insertChainIntoMyList(const ChainPtr& chain, std::size_t index) {
  if (!chain) return;
  adoptChain(*chain);
  {
    const std::lock_guard<std::mutex> lock(chainsMutex_);
    // The size is read under the same lock as the insert, so the position is valid: index 7 in a
    // list of three becomes 3, the end.
    index = std::min(index, chainArray_.size());
    chainArray_.insert(chainArray_.begin() + static_cast<std::ptrdiff_t>(index), chain);
  }
  chain->updateEvaluateConsistently();
  // The rows are reloaded before the selection, which looks the chain up by its row.
  chainListChanged();
  selectChain(chain);
}

// The index counts places after the chain has been taken out. Moving A to 2 in A B C D leaves B C
// D, then gives B C A D; an index of 4 is cut to 3 and puts A last. Both steps share one lock, so
// a reader on another thread never finds the chain missing.
bool BehaviorChainWindow::moveChainInMyList(const ChainPtr& chain, std::size_t index) {
  bool listed = false;
  {
    const std::lock_guard<std::mutex> lock(chainsMutex_);
    std::vector<ChainPtr>& list = chainArray_;
    const auto found = std::find(list.begin(), list.end(), chain);
    listed = found != list.end();
    if (listed) {
      list.erase(found);
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), chain);
    }
  }
  if (!listed) return false;
  chain->updateEvaluateConsistently();
  chainListChanged();
  selectChain(chain);
  return true;
}

bool BehaviorChainWindow::removeChainFromMyList(const ChainPtr& chain) {
  // This check may run outside the lock that guards the erase because the list changes on the main
  // thread only.
  if (!chain || rowOfChain(chain.get()) < 0) return false;
  {
    const std::lock_guard<std::mutex> lock(chainsMutex_);
    std::erase(chainArray_, chain);
  }
  if (visibleChain() == chain) displayFX(nullptr);
  // The view is detached only while it still belongs to this scroll view. A chain already inserted
  // into another window has been attached there, and clearing its parent would undo that.
  if (FXChainView* view = FXChainView::find(*chain);
      view && myScrollView_ && view->parentScrollView() == myScrollView_)
    view->setParentScrollView(nullptr);
  chain->updateEvaluateConsistently();
  if (chains().empty() && myScrollView_) myScrollView_->showChain(nullptr);
  chainListChanged();
  return true;
}

std::vector<BehaviorChainWindow::ChainPtr> BehaviorChainWindow::chains() const {
  const std::lock_guard<std::mutex> lock(chainsMutex_);
  return chainArray_;
}

// Compares addresses, not names, and gives -1 for a chain that is not listed, including null.
int BehaviorChainWindow::rowOfChain(const BehaviorFXChain* chain) const {
  const std::vector<ChainPtr> list = chains();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == chain) return static_cast<int>(i);
  return -1;
}

BehaviorChainWindow::ChainPtr BehaviorChainWindow::chainAtRow(int row) const {
  if (row < 0) return nullptr;
  const std::lock_guard<std::mutex> lock(chainsMutex_);
  return static_cast<std::size_t>(row) < chainArray_.size() ? chainArray_[std::size_t(row)]
                                                            : nullptr;
}

// The tick must not wait for an edit of the list. When the lock is busy no flag is touched, and
// the false result tells the caller that they are still as they were.
bool BehaviorChainWindow::resetChainEvalFlags() {
  const std::unique_lock<std::mutex> lock(chainsMutex_, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  for (const ChainPtr& chain : chainArray_)
    if (chain->needsEvaluation()) chain->setNeedsEvaluation(false);
  return true;
}

void BehaviorChainWindow::chainListChanged() {
  if (chainListController_) chainListController_->reloadData();
}

// --- Showing -------------------------------------------------------------------------

void BehaviorChainWindow::displayFX(const ChainPtr& chain) {
  const ChainPtr shown = visibleChain();
  // The same chain goes through again when the scroll view shows something else, for example after
  // closeWindow emptied it while the visible chain stayed remembered.
  if (chain == shown && (!chain || !myScrollView_ || myScrollView_->shownChain() == chain.get()))
    return;
  if (shown) shown->clearTrackingRects();
  visibleChain_ = chain;
  if (myScrollView_) myScrollView_->showChain(chain.get());
  if (!chain) return;
  // The chain is laid out in its new place before its tracking rects are set.
  chain->resizeChain();
  chain->resetTrackingRects();
}

void BehaviorChainWindow::selectChain(const ChainPtr& chain) {
  const int row = rowOfChain(chain.get());
  if (row < 0) return;
  // Without a palette the choice is only remembered, for loadWindow to show.
  if (!chainArrayTableView_) {
    visibleChain_ = chain;
    return;
  }
  chainArrayTableView_->selectRow(row);
  chainArrayTableView_->scrollTo(chainListController_->index(row, 0));
  // Selecting a row that is already selected emits no change, so the chain is shown directly; if
  // the table's handler has shown it by then, displayFX returns early.
  displayFX(chain);
}

void BehaviorChainWindow::createEffectInVisibleChain(const QString& name) {
  if (const ChainPtr chain = visibleChain()) chain->loadEffectNamed(name);
}

void BehaviorChainWindow::setWindowTitle(const QString& title) {
  // A null title is ignored, but an empty one is stored, and buildPalette replaces it with the
  // first window's title.
  if (title.isNull()) return;
  windowTitle_ = title;
  if (window_) window_->setTitle(title);
}

void BehaviorChainWindow::didAdjustSubviews(TQSplitView*) {
  if (const ChainPtr chain = visibleChain()) chain->resizeChain();
}
