/*
 * Serves the bank's slider names to a table view, reading them from Sliders on each call and
 * keeping no copy. Edits go back through renameSlider, so what it refuses is refused here too, and
 * whoever changes the bank has to call update.
 */
#include "app/plugins/sliders/SliderListController.h"

#include "app/plugins/sliders/Sliders.h"
#include "framework/controls/QKSliderControl.h"
#include "platform/foundation/StorableText.h"

SliderListController::SliderListController(Sliders* sliders) : sliders_(sliders) {}

void SliderListController::update() {
  // The empty reset makes attached views read every row again, whatever changed in the bank.
  beginResetModel();
  endResetModel();
}

int SliderListController::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(sliders_->sliderArray().size());
}

QVariant SliderListController::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  const QList<QKSliderControl*> sliders = sliders_->sliderArray();
  if (index.row() < 0 || index.row() >= sliders.size()) return {};
  return sliders.at(index.row())->sliderName();
}

Qt::ItemFlags SliderListController::flags(const QModelIndex& index) const {
  return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
}

bool SliderListController::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole) return false;
  // A typed or pasted name may hold what the project cannot store.
  if (!sliders_->renameSlider(index.row(), StorableText::cleaned(value.toString()))) return false;
  // Reached only once the bank has taken the name; a refused edit leaves the old one showing.
  Q_EMIT dataChanged(index, index);
  return true;
}
