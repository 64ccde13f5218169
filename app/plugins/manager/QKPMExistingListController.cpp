/*
 * Shows the manager's live plug-ins as an editable list and passes renames and deletions back to
 * it. No rows are stored: each query asks the manager for its current array, and a row is simply a
 * position in it. The manager therefore has to call `reload` whenever that array changes.
 * `awakeFromNib` ties the model to its view and has to run before a press on a row can have an
 * effect.
 */
#include "app/plugins/manager/QKPMExistingListController.h"

#include "app/plugins/manager/PluginDeleteImage.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "framework/toolkit/ActiveDeleteTableView.h"
#include "framework/toolkit/QKPlugin.h"
#include "framework/toolkit/QKTextImageCell.h"
#include "platform/foundation/StorableText.h"

#include <QItemSelectionModel>

QKPMExistingListController::QKPMExistingListController(QKPluginManager* manager)
    : manager_(manager) {}

void QKPMExistingListController::awakeFromNib(ActiveDeleteTableView* view) {
  view_ = view;
  view->setModel(this);
  view->setDeleteDelegate(this);
  // A view does not own its item delegate; the view is given as parent so that the cell is freed
  // with it.
  cell_ = new QKTextImageCell(view);
  cell_->setImage(PluginDeleteImage::image());
  cell_->setImageAction(
      [this](const QModelIndex& index, const QMouseEvent&) { deleteRowPressed(index.row()); });
  view->setItemDelegate(cell_);
  view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
}

void QKPMExistingListController::reload() {
  // A reset makes the view drop its selection and any open editor, so callers select rows after
  // it, not before.
  beginResetModel();
  endResetModel();
}

void QKPMExistingListController::deleteRowPressed(int row) {
  if (!view_ || row < 0 || row >= rowCount()) return;
  QItemSelectionModel* selection = view_->selectionModel();
  // A selection that includes the row is left alone: with rows 1 and 3 selected, pressing the
  // image of 3 deletes both, while pressing that of 2 deletes 2 alone.
  if (selection && !selection->isRowSelected(row, {}))
    selection->select(index(row), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  manager_->deleteSelectedPlugin();
}

void QKPMExistingListController::deleteKeyPressed() { manager_->deleteSelectedPlugin(); }

int QKPMExistingListController::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(manager_->pluginArray().size());
}

QVariant QKPMExistingListController::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  const QList<QKPlugin*> plugins = manager_->pluginArray();
  if (index.row() < 0 || index.row() >= plugins.size()) return {};
  return plugins.at(index.row())->windowTitle();
}

Qt::ItemFlags QKPMExistingListController::flags(const QModelIndex& index) const {
  return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
}

bool QKPMExistingListController::setData(const QModelIndex& index, const QVariant& value,
                                         int role) {
  if (role != Qt::EditRole) return false;
  const QList<QKPlugin*> plugins = manager_->pluginArray();
  if (index.row() < 0 || index.row() >= plugins.size()) return false;
  // The list is sorted again once the editor has let go of the row.
  // A typed or pasted name may hold what the project cannot store.
  if (!manager_->renamePlugin(plugins.at(index.row()), StorableText::cleaned(value.toString()),
                              false))
    return false;
  // renamePlugin has already sorted the array; only the reset of the views waits for the event
  // loop. With `this` as context the call is dropped if the controller is destroyed first.
  QMetaObject::invokeMethod(
      this, [this] { manager_->reloadLists(); }, Qt::QueuedConnection);
  return true;
}
