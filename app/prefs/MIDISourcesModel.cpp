#include "app/prefs/MIDISourcesModel.h"

#include "framework/datasource/MIDIManager.h"

MIDISourcesModel::MIDISourcesModel(MIDIManager& manager, QObject* parent)
    : ColumnListModel(parent), manager_(manager) {
  nodes_ = manager_.sources();
  ListColumn name(QStringLiteral("MIDI Source"));
  name.data = [this](int row, int role) {
    return role == Qt::DisplayRole ? QVariant(nodeAt(row)->name()) : QVariant();
  };
  ListColumn enabled(QStringLiteral("On"), Qt::ItemIsUserCheckable);
  enabled.data = [this](int row, int role) {
    if (role != Qt::CheckStateRole) return QVariant();
    return QVariant(nodeAt(row)->enabled() ? Qt::Checked : Qt::Unchecked);
  };
  enabled.set = [this](int row, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole) return false;
    setEnabled(row, value.toInt() == Qt::Checked);
    return true;
  };
  describe([this] { return static_cast<int>(nodes_.size()); }, {name, enabled});
}

void MIDISourcesModel::reload() {
  ColumnListModel::reload([this] { nodes_ = manager_.sources(); });
}

std::shared_ptr<QKMIDINode> MIDISourcesModel::nodeAt(int row) const {
  if (row < 0 || row >= static_cast<int>(nodes_.size())) return nullptr;
  return nodes_[static_cast<std::size_t>(row)];
}

void MIDISourcesModel::setEnabled(int row, bool enabled) {
  if (const auto node = nodeAt(row)) {
    // By name: the manager keeps the state for the source (also while it is
    // unplugged) and opens or closes its port.
    manager_.setSourceEnabled(node->name(), enabled);
    manager_.saveSourceEnableStatesToDefaults();
  }
  // Every row again: a source may share its state with another of its name.
  Q_EMIT dataChanged(index(0, kEnabledColumn), index(rowCount() - 1, kEnabledColumn));
}
