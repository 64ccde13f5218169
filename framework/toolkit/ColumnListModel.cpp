/*
 * Answers the views' questions about a table by calling functions its owner supplied. Cell reads,
 * flags and edits first go through columnOf, which turns an index into its column description or
 * null, and then call that column's function with the row number. No cell values are stored here,
 * so rows that change outside setData have to be announced through reload.
 */
#include "framework/toolkit/ColumnListModel.h"

std::function<QVariant(int, int)> ListColumn::shown(std::function<QVariant(int row)> value) {
  // The reader is moved into the returned closure, which can therefore outlive this call. Other
  // roles get an invalid QVariant, which leaves them to the view's defaults.
  return [value = std::move(value)](int row, int role) {
    return role == Qt::DisplayRole || role == Qt::EditRole ? value(row) : QVariant();
  };
}

ColumnListModel::ColumnListModel(QObject* parent) : QAbstractTableModel(parent) {}

ColumnListModel::ColumnListModel(std::function<int()> rowCount, std::vector<ListColumn> columns,
                                 QObject* parent)
    : QAbstractTableModel(parent), rowCount_(std::move(rowCount)), columns_(std::move(columns)) {}

void ColumnListModel::describe(std::function<int()> rowCount, std::vector<ListColumn> columns) {
  beginResetModel();
  rowCount_ = std::move(rowCount);
  columns_ = std::move(columns);
  endResetModel();
}

void ColumnListModel::reload(const std::function<void()>& refresh) {
  beginResetModel();
  // The refresh has to run between the two reset calls: views drop their indexes and selection at
  // the reset and read the rows again after it.
  if (refresh) refresh();
  endResetModel();
}

int ColumnListModel::rowCount(const QModelIndex& parent) const {
  // Cells have no children, so a valid parent has no rows; a model not yet described has none
  // either.
  return parent.isValid() || !rowCount_ ? 0 : rowCount_();
}

int ColumnListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

const ListColumn* ColumnListModel::columnOf(const QModelIndex& index) const {
  // The owner's count is asked afresh each time, so an index kept from before rows were removed is
  // refused and not passed to the column.
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return nullptr;
  if (index.column() < 0 || index.column() >= columnCount()) return nullptr;
  return &columns_[static_cast<std::size_t>(index.column())];
}

QVariant ColumnListModel::data(const QModelIndex& index, int role) const {
  const ListColumn* column = columnOf(index);
  return column && column->data ? column->data(index.row(), role) : QVariant();
}

QVariant ColumnListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  const ListColumn& column = columns_[static_cast<std::size_t>(section)];
  if (role == Qt::DisplayRole) return column.title;
  return column.headerRoles.value(role);
}

Qt::ItemFlags ColumnListModel::flags(const QModelIndex& index) const {
  const ListColumn* column = columnOf(index);
  if (!column) return QAbstractTableModel::flags(index);
  return QAbstractTableModel::flags(index) | column->flags;
}

bool ColumnListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const ListColumn* column = columnOf(index);
  // The tests run left to right, so the column's function is called only if it exists, and a
  // refused edit announces nothing.
  if (!column || !column->set || !column->set(index.row(), value, role)) return false;
  // The edit may have taken rows away.
  if (index.row() < rowCount()) Q_EMIT dataChanged(index, index);
  return true;
}
