/*
 * Feeds one window's table from rows_, a copy of the window's chain list, and turns the table's
 * edits, deletions and drags into calls on the window and the manager. The methods here don't
 * patch rows_ after a change: the manager posts the chains-changed notification, and reloadData()
 * copies the list afresh and puts the selection back on the visible chain. A selection made in the
 * table runs the other way, through tableViewSelectionDidChange() to the window's displayFX().
 */
#include "framework/behaviors/BehaviorChainListController.h"

#include "framework/behaviors/BehaviorChainDragData.h"
#include "framework/behaviors/BehaviorChainManager.h"
#include "framework/behaviors/BehaviorChainTableView.h"
#include "framework/behaviors/BehaviorChainWindow.h"
#include "framework/behaviors/BehaviorFXChain.h"
#include "framework/controls/BehaviorChainManagerInterface.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/StorableText.h"

#include <QItemSelectionModel>

BehaviorChainListController::BehaviorChainListController(BehaviorChainWindow* window,
                                                         QObject* parent)
    : QAbstractTableModel(parent), window_(window) {
  rows_ = window_->chains();
  observers_.observe(QString::fromLatin1(BehaviorChainManagerInterface::kChainsChangedNotification),
                     nullptr, [this](const Notification&) {
                       // A notification handled off the main thread is ignored, not queued, so the
                       // rows then wait for the next one on the main thread.
                       if (MainThread::isMainThread()) reloadData();
                     });
}

BehaviorChainListController::~BehaviorChainListController() { observers_.clear(); }

BehaviorChainManager* BehaviorChainListController::manager() const {
  return window_->behaviorChainManager();
}

QString BehaviorChainListController::dragType() const {
  return FXChainManager::mimeTypeFor(manager()->chainPboardType());
}

// --- The list ----------------------------------------------------------------------

BehaviorChainListController::ChainPtr BehaviorChainListController::createNewChain() {
  auto chain = std::make_shared<BehaviorFXChain>(manager());
  chain->setChainName(manager()->newChainName());
  window_->addChainToMyList(chain);
  manager()->updateChainBasedLists();
  return chain;
}

int BehaviorChainListController::selectedRow() const {
  const BehaviorChainTableView* table = window_->chainArrayTableView();
  if (!table || !table->selectionModel()) return -1;
  const QModelIndexList rows = table->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void BehaviorChainListController::deleteSelectedChain() {
  const ChainPtr chain = window_->chainAtRow(selectedRow());
  if (!chain) return;
  manager()->deleteChain(chain);
  tableViewSelectionDidChange();
}

void BehaviorChainListController::tableViewSelectionDidChange() {
  const int row = selectedRow();
  if (row >= 0) window_->displayFX(window_->chainAtRow(row));
}

void BehaviorChainListController::reloadData() {
  // A reset drops the table's selection, which is why the visible chain's row is looked up and
  // selected again below.
  beginResetModel();
  rows_ = window_->chains();
  endResetModel();
  BehaviorChainTableView* table = window_->chainArrayTableView();
  const ChainPtr shown = window_->visibleChain();
  if (!table || !shown) return;
  for (std::size_t row = 0; row < rows_.size(); ++row)
    if (rows_[row] == shown) {
      // The chain is already on show, so selecting it must not announce a change and display it
      // again. The table misses the signal as well, hence the explicit repaint.
      const QSignalBlocker quiet(table->selectionModel());
      table->selectRow(static_cast<int>(row));
      table->viewport()->update();
    }
}

// --- Drags ----------------------------------------------------------------------

QMimeData* BehaviorChainListController::writeRow(int row) {
  const ChainPtr chain = window_->chainAtRow(row);
  if (!chain) return nullptr;
  draggingRow_ = row;
  return new BehaviorChainDragData(dragType(), chain);
}

// Judges only the format and the mask; whether the chain still exists and which manager it belongs
// to is settled in acceptDrop(), so a drop approved here can still be refused there.
Qt::DropAction BehaviorChainListController::validateDrop(const QMimeData* data,
                                                         Qt::DropActions sourceActions) const {
  if (!data || !data->hasFormat(dragType())) {
    Log::line("\t\terror: no relevant data in the draggingPasteboard");
    return Qt::IgnoreAction;
  }
  if (!(sourceActions & Qt::CopyAction)) {
    Log::line("\t\terror: unknown type of move");
    return Qt::IgnoreAction;
  }
  return Qt::MoveAction;
}

bool BehaviorChainListController::acceptDrop(const QMimeData* data, QObject* source, int row,
                                             Qt::DropActions sourceActions) {
  if (!(sourceActions & Qt::CopyAction)) return false;
  const auto* dragged = qobject_cast<const BehaviorChainDragData*>(data);
  const auto* sourceTable = qobject_cast<const BehaviorChainTableView*>(source);
  BehaviorChainListController* sourceList = sourceTable ? sourceTable->controller() : nullptr;
  if (!dragged || !sourceList || sourceList->manager() != manager()) return false;
  const ChainPtr chain = dragged->chain();
  BehaviorChainWindow* from = sourceList->behaviorChainWindow();
  // A chain deleted during the drag gives null, and one that has left its window a negative row;
  // both stop here, before anything has changed.
  const int oldRow = chain ? from->rowOfChain(chain.get()) : -1;
  if (oldRow < 0) return false;

  if (from != window_) {
    from->removeChainFromMyList(chain);
    window_->addChainToMyList(chain);
  } else {
    // The row counts gaps with the chain still in place, so taking it out shifts later gaps down
    // by one. With A B C D, dropping A (row 0) at gap 3 gives target 2 and B C A D, while dropping
    // D (row 3) at gap 1 gives target 1 and A D B C.
    row = std::clamp(row, 0, static_cast<int>(rows_.size()));
    const int target = oldRow >= row ? row : row - 1;
    window_->moveChainInMyList(chain, static_cast<std::size_t>(target));
    tableViewSelectionDidChange();
  }
  manager()->updateChainBasedLists();
  return true;
}

// --- The table's model ----------------------------------------------------------------

int BehaviorChainListController::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int BehaviorChainListController::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 1;
}

QVariant BehaviorChainListController::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  return rows_[static_cast<std::size_t>(index.row())]->chainName();
}

// No dataChanged() is emitted here: a successful rename ends in the manager's notification, and
// reloadData() then resets the model. A refused one returns false and the chain keeps its name.
bool BehaviorChainListController::setData(const QModelIndex& index, const QVariant& value,
                                          int role) {
  if (role != Qt::EditRole || !index.isValid() || index.row() >= static_cast<int>(rows_.size()))
    return false;
  // A copy, not a reference into rows_: the rename's notification replaces rows_ while the call
  // still uses the chain.
  const ChainPtr chain = rows_[static_cast<std::size_t>(index.row())];
  // A typed or pasted name may hold what the chain's file cannot store.
  return manager()->renameChain(chain, StorableText::cleaned(value.toString()));
}

Qt::ItemFlags BehaviorChainListController::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
         Qt::ItemIsDropEnabled;
}

Qt::DropActions BehaviorChainListController::supportedDropActions() const {
  return Qt::CopyAction | Qt::MoveAction;
}
