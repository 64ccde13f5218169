/*
 * Shows the compositor's layer tree to Qt's views without keeping a copy of it: rows, parents and
 * texts are read from the layers on each request. An index carries a bare pointer to its layer, so
 * after the layer set changes the model must be reset before old indexes are used again. Edits go
 * straight to the layer, or through the comp-mode choice for the second column. A drag remembers
 * its layers in the model itself, and the drop turns Qt's position into a destination group and
 * index for the compositor.
 */
#include "app/compositor/LayerListModel.h"

#include "app/effects/CompModeLists.h"
#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/compositor/LayerCompModeChoice.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StorableText.h"
#include "app/effects/EffectsNotifications.h"

#include <QMimeData>

#include <algorithm>

const QString LayerListModel::kDragType = QStringLiteral("application/x-zaph-QKLayerDragType");

LayerListModel::LayerListModel(Compositor* compositor, QObject* parent)
    : QAbstractItemModel(parent), compositor_(compositor) {}

void LayerListModel::reload() {
  // Nothing is cached, so an empty reset is enough: it makes the views drop their indexes and ask
  // again.
  beginResetModel();
  endResetModel();
}

// The rows of a parent: a group's members or, for the root, the top level
// (copied into `top`).
const std::vector<std::shared_ptr<Layer>>* LayerListModel::childrenOf(
    const Layer* parent, std::vector<std::shared_ptr<Layer>>& top) const {
  // The result points either into the group or into the caller's vector, so it is valid only while
  // that vector lives and the group's members stay unchanged.
  if (parent) return &parent->layerArray();
  top = compositor_->topLevelLayers();
  return &top;
}

Layer* LayerListModel::layerAt(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Layer*>(index.internalPointer()) : nullptr;
}

QModelIndex LayerListModel::indexOf(const Layer* layer, int column) const {
  if (!layer) return {};
  std::vector<std::shared_ptr<Layer>> top;
  // A top-level layer has a null parent, which selects the top-level list. The row is found by a
  // search among the siblings, and a layer not among them gives an invalid index.
  const auto* siblings = childrenOf(layer->parentLayer(), top);
  for (std::size_t row = 0; row < siblings->size(); ++row)
    if ((*siblings)[row].get() == layer)
      return createIndex(int(row), column, const_cast<Layer*>(layer));
  return {};
}

QModelIndex LayerListModel::index(int row, int column, const QModelIndex& parent) const {
  // Only cells of the first column have children, as Qt expects of tree models; rowCount keeps to
  // the same rule.
  if (column < 0 || column > 1 || row < 0 || (parent.isValid() && parent.column() != 0)) return {};
  std::vector<std::shared_ptr<Layer>> top;
  const auto* rows = childrenOf(layerAt(parent), top);
  if (row >= int(rows->size())) return {};
  return createIndex(row, column, (*rows)[row].get());
}

QModelIndex LayerListModel::parent(const QModelIndex& child) const {
  Layer* layer = layerAt(child);
  // The parent of a top-level layer is null, for which indexOf gives the invalid index that stands
  // for the root.
  return layer ? indexOf(layer->parentLayer()) : QModelIndex();
}

int LayerListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  std::vector<std::shared_ptr<Layer>> top;
  return int(childrenOf(layerAt(parent), top)->size());
}

int LayerListModel::columnCount(const QModelIndex&) const { return 2; }

QVariant LayerListModel::data(const QModelIndex& index, int role) const {
  Layer* layer = layerAt(index);
  if (!layer) return {};
  if (index.column() == NameColumn && (role == Qt::DisplayRole || role == Qt::EditRole))
    return layer->layerName();
  if (index.column() == CompColumn) {
    // The name is looked up among the human names, and an unknown or absent one gives -1. The edit
    // role hands out this index, which is also what setData takes back.
    const int comp =
        int(compositor_->compFilterHumanNameArray().indexOf(layer->compName().value_or(QString())));
    if (role == Qt::EditRole) return comp;
    if (role == Qt::DisplayRole) return layer->compName().value_or(QString());
  }
  return {};
}

QVariant LayerListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == NameColumn ? QStringLiteral("Layer") : QStringLiteral("Comp. Mode");
}

Qt::ItemFlags LayerListModel::flags(const QModelIndex& index) const {
  // The invalid index is the root. It accepts drops so that layers can be moved to the top level.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
         Qt::ItemIsDropEnabled;
}

bool LayerListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  Layer* layer = layerAt(index);
  if (!layer || role != Qt::EditRole) return false;
  if (index.column() == NameColumn) {
    // A typed or pasted name may hold what the project cannot store.
    const QString name = StorableText::cleaned(value.toString());
    // Tested after cleaning, so a name made up solely of characters that cannot be stored is
    // refused as well.
    if (name.isEmpty()) return false;
    return layer->setLayerName(name);
  }
  bool ok = false;
  const int choice = value.toInt(&ok);
  if (!ok || !applyCompMode(*compositor_, *layer, choice)) return false;
  // A comp-mode choice can also touch the parent or the compositor, so all rows are read again and
  // not just this cell.
  reload();
  return true;
}

bool LayerListModel::applyCompMode(Compositor& compositor, Layer& layer, int index) {
  const CompModeLists& lists = compositor.compModeLists();
  // The upper bound is taken from the names, and the tag is then read at the same index, which
  // relies on both lists being equally long. An index of -1, for no known mode, is refused here.
  if (index < 0 || index >= lists.names.size()) return false;
  return LayerCompModeChoice::apply(compositor, layer, lists.names[index], lists.tags[index]);
}

// --- Drag and drop -----------------------------------------------------------------------------

QStringList LayerListModel::mimeTypes() const { return {kDragType}; }

QMimeData* LayerListModel::mimeData(const QModelIndexList& indexes) const {
  dragged_.clear();
  for (const QModelIndex& index : indexes) {
    Layer* layer = layerAt(index);
    // Views pass one index for each selected cell, so a fully selected row arrives twice. Only its
    // name cell counts, and a layer is taken once.
    if (index.column() == NameColumn && layer &&
        std::find(dragged_.begin(), dragged_.end(), layer) == dragged_.end())
      dragged_.push_back(layer);
  }
  auto* data = new QMimeData;
  // The data is empty and serves just as a marker of the type. The layers stay in this model, so a
  // drop on another one finds none and is refused.
  data->setData(kDragType, QByteArray());
  return data;
}

Qt::DropActions LayerListModel::supportedDropActions() const { return Qt::MoveAction; }
Qt::DropActions LayerListModel::supportedDragActions() const { return Qt::MoveAction; }

// Works out where a drop would go; a null destination means the top level. The check while
// hovering and the drop itself both use it, so they agree on the place.
bool LayerListModel::retarget(const QModelIndex& parent, int row, Layer** destination,
                              int* index) const {
  Layer* proposed = layerAt(parent);
  *destination = proposed;
  *index = row;
  // Qt gives row -1 for a drop onto an item and a real row for one between items. On a plain layer
  // in top-level row 2 the result is a null destination and index 2; on a group it is that group
  // and index 0; between rows 0 and 1 of a group it stays that group and index 1.
  if (!proposed) {
    if (row == -1) *index = 0;  // on the root itself
  } else if (row == -1 && proposed->groupFlag()) {
    *index = 0;  // first in the group
  } else if (row == -1) {
    // On a plain layer: before it, in its parent.
    *destination = proposed->parentLayer();
    *index = indexOf(proposed).row();
  }
  for (Layer* layer : dragged_)
    if (*destination && layer->containsThisLayer(*destination)) return false;
  return true;
}

bool LayerListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                     const QModelIndex& parent) const {
  if (!data || !data->hasFormat(kDragType)) return false;
  Layer* destination = nullptr;
  int index = 0;
  return retarget(parent, row, &destination, &index);
}

bool LayerListModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                  const QModelIndex& parent) {
  if (!data || !data->hasFormat(kDragType) || dragged_.empty()) return false;
  Layer* destination = nullptr;
  int index = 0;
  if (!retarget(parent, row, &destination, &index)) return false;
  // Copied and emptied before the move, so that no pointers from this drag are left for a later
  // drop.
  const std::vector<Layer*> moved = dragged_;
  dragged_.clear();
  compositor_->moveTheseLayers(moved, index, destination);
  // Posted after the move, so that observers reading the layers find the new order.
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(EffectsNotifications::LayersChanged));
  return true;
}
