/*
 * Shows a list of preset records, owned elsewhere, as a table that can be sorted, renamed,
 * reordered by dragging and deleted from. The records are not moved for display: `arranged_` maps
 * each visible row to a position in the list, and reads and edits go through it. A drag starts in
 * mimeData(), which notes the row, and ends in dropMimeData(), which moves the entry in
 * `arranged_`, renumbers the records and rebuilds the order from them. Whatever changes the list's
 * length must rebuild `arranged_` before rows are read again.
 */
#include "app/shell/PMTableDelegate.h"

#include "app/shell/PresetRecords.h"
#include "platform/foundation/StorableText.h"

#include <QIcon>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

#include <algorithm>
#include <numeric>

namespace {

QString columnText(const QVariant& record, int column) {
  switch (column) {
    case PMTableDelegate::NameColumn:
      return PresetRecords::nameOf(record);
    case PMTableDelegate::TypeColumn:
      return PresetRecords::kindOf(record);
    default:
      return QString::number(PresetRecords::indexOf(record));
  }
}

// A small "play" triangle.
QIcon triggerImage() {
  // Built on the first call and then shared, which also puts it after the application object that
  // QPixmap needs.
  static const QIcon icon = [] {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 170, 90));
    painter.drawPolygon(QPolygonF({QPointF(2, 1), QPointF(11, 6), QPointF(2, 11)}));
    return QIcon(pixmap);
  }();
  return icon;
}

}  // namespace

// `records` is read at once to build the first order, so it may not be null, and it has to outlive
// this model.
PMTableDelegate::PMTableDelegate(QVariantList* records, QObject* parent)
    : QAbstractTableModel(parent), records_(records) {
  arranged_ = arrange();
}

QVector<int> PMTableDelegate::arrange() const {
  if (sortedByIndex()) return PresetRecords::arrangedOrder(*records_);
  QVector<int> order(records_->size());
  std::iota(order.begin(), order.end(), 0);
  const QVariantList& records = *records_;
  const int column = sortColumn_;
  const bool ascending = ascending_;
  // The sort is stable and compares strictly in both directions, so records with equal keys keep
  // their list order whether ascending or descending.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    if (column == IndexColumn) {
      // Indices are compared as numbers; as text, 10 would come before 2.
      const qint64 left = PresetRecords::indexOf(records[a]);
      const qint64 right = PresetRecords::indexOf(records[b]);
      return ascending ? left < right : right < left;
    }
    const int compared =
        QString::localeAwareCompare(columnText(records[a], column), columnText(records[b], column));
    return ascending ? compared < 0 : compared > 0;
  });
  return order;
}

void PMTableDelegate::rearrange() {
  beginResetModel();
  arranged_ = arrange();
  endResetModel();
}

// --- Reordering ---------------------------------------------------------------------------------

bool PMTableDelegate::startDrag(int row) {
  if (!sortedByIndex() || row < 0 || row >= arranged_.size()) return false;
  draggedRow_ = row;
  return true;
}

bool PMTableDelegate::validateDrop(int dropRow, bool above) const {
  // Dropping above the dragged row itself is refused because didDepositRow() takes one off the
  // target: row 2 dropped at 2 would end up at 1.
  return above && draggedRow_ >= 0 && dropRow != draggedRow_;
}

bool PMTableDelegate::acceptDrop(int dropRow) {
  const bool moved = didDepositRow(draggedRow_, dropRow);
  // The new order has to reach the records before rearrange() computes `arranged_` afresh from
  // them; the other way round the move would be lost.
  updatePresetIndices();
  rearrange();
  return moved;
}

// The record keeps its place when dropped just below itself (the row it
// leaves closes up first).
bool PMTableDelegate::didDepositRow(int from, int to) {
  // A row of -1 means there is nothing to move, which counts as success.
  if (from == -1 || to == -1) return true;
  if (from < 0 || from >= arranged_.size() || to > arranged_.size()) return false;
  // Removing the row shifts those below it up by one, so a target further down is lowered by one.
  // With A B C D E, dragging row 1 to 4 gives destination 3 and A C D B E; dragging row 3 to 1
  // gives A D B C E.
  const int destination = to >= draggedRow_ ? to - 1 : to;
  const int moving = arranged_[from];
  arranged_.remove(from);
  arranged_.insert(std::clamp(destination, 0, int(arranged_.size())), moving);
  return true;
}

void PMTableDelegate::updatePresetIndices() { PresetRecords::renumber(*records_, arranged_); }

// Translates all rows to list positions before removing anything, as `arranged_` no longer fits
// the list afterwards. Repeated rows are dropped and rows out of range ignored.
void PMTableDelegate::deleteRows(QList<int> rows) {
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  QVector<int> positions;
  for (int row : rows)
    if (row >= 0 && row < arranged_.size()) positions << arranged_[row];
  // Removing from the highest position down keeps the remaining ones right. With `arranged_` 2, 0,
  // 1 and rows 0 and 1, positions 2 and then 0 go, leaving the record that was at 1.
  std::sort(positions.begin(), positions.end(), std::greater<int>());
  for (int position : positions) records_->removeAt(position);
  // Renumbering needs positions that exist in the shortened list, so the order is computed first;
  // rearrange() then does it again with the new indices and resets the views.
  arranged_ = arrange();
  updatePresetIndices();
  rearrange();
}

void PMTableDelegate::doubleActionTaken() {
  if (doubleAction_) doubleAction_();
}

// --- The model ----------------------------------------------------------------------------------

int PMTableDelegate::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent is a cell, and cells have no rows beneath them.
  return parent.isValid() ? 0 : arranged_.size();
}

int PMTableDelegate::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 3;
}

QVariant PMTableDelegate::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= arranged_.size()) return {};
  if (role == Qt::DecorationRole && index.column() == NameColumn) return triggerImage();
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  return columnText(records_->value(arranged_[index.row()]), index.column());
}

QVariant PMTableDelegate::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const titles[] = {"Name", "Type", "#"};
  return section >= 0 && section < 3 ? QString::fromLatin1(titles[section]) : QVariant();
}

Qt::ItemFlags PMTableDelegate::flags(const QModelIndex& index) const {
  // The invalid index stands for the space outside the rows. Only it accepts drops, so a view
  // offers places between rows and not the rows themselves.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
  if (index.column() == NameColumn) flags |= Qt::ItemIsEditable;
  return flags;
}

bool PMTableDelegate::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.column() != NameColumn ||
      index.row() >= arranged_.size())
    return false;
  const int position = arranged_[index.row()];
  // toMap() gives a copy, so the changed record has to be written back into the list. Its other
  // keys are kept.
  QVariantMap record = records_->value(position).toMap();
  // A typed or pasted name may hold what the project cannot store.
  record.insert(PresetRecords::kNameKey, StorableText::cleaned(value.toString()));
  (*records_)[position] = record;
  // Sent once the list holds the new name, so that listeners read it. The rows are not sorted
  // again here, even when sorted by name.
  Q_EMIT dataChanged(index, index);
  Q_EMIT nameEdited();
  return true;
}

void PMTableDelegate::sort(int column, Qt::SortOrder order) {
  // Qt passes -1 for "no sorting"; the current order then stays.
  if (column < 0 || column > IndexColumn) return;
  sortColumn_ = column;
  ascending_ = order == Qt::AscendingOrder;
  rearrange();
}

QStringList PMTableDelegate::mimeTypes() const { return {QString::fromLatin1(kDragType)}; }

// No data travels: the drop reads the dragged row.
QMimeData* PMTableDelegate::mimeData(const QModelIndexList& indexes) const {
  // Qt declares this method const, yet the dragged row must be remembered for the drop. Only the
  // first index's row counts, and returning null keeps the drag from starting.
  if (indexes.isEmpty() || !const_cast<PMTableDelegate*>(this)->startDrag(indexes.first().row()))
    return nullptr;
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kDragType), QByteArray());
  return data;
}

// Above a row only: a drop onto a row (or its parent) is refused.
bool PMTableDelegate::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                      const QModelIndex& parent) const {
  if (!data || !data->hasFormat(QString::fromLatin1(kDragType))) return false;
  if (parent.isValid()) return false;
  // A negative row with no parent is a drop on the empty area, taken as the end: with 5 rows the
  // target is 5, and dragged row 1 lands at 4.
  return validateDrop(row < 0 ? int(arranged_.size()) : row, true);
}

bool PMTableDelegate::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                   int column, const QModelIndex& parent) {
  if (!canDropMimeData(data, action, row, column, parent)) return false;
  acceptDrop(row < 0 ? int(arranged_.size()) : row);
  // Forgetting the row makes validateDrop() refuse another drop until a new drag has begun.
  draggedRow_ = -1;
  return true;
}
