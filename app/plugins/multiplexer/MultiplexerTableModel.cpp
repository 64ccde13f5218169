/*
 * Describes a table of three columns, a source, a shortcut and a check box, to its list-model
 * base. It keeps no row data: the callbacks read through the plug-in's objectValue and write
 * through its setObjectValue, so the plug-in must be alive whenever a view uses the model.
 */
#include "app/plugins/multiplexer/MultiplexerTableModel.h"

#include "app/plugins/multiplexer/QKMultiplexerPlugin.h"
#include "app/plugins/multiplexer/QKNSHardwareLearnTableView.h"

#include <algorithm>

MultiplexerTableModel::MultiplexerTableModel(QKMultiplexerPlugin* plugin, QObject* parent)
    : ColumnListModel(parent), plugin_(plugin) {
  using Plugin = QKMultiplexerPlugin;
  // Each column hands what it takes to the plug-in.
  const auto taken = [this](int column, std::initializer_list<int> roles) {
    // The roles are copied into a vector because an initializer_list does not own its elements,
    // which would be gone when the setter runs later. An empty list accepts every role; otherwise
    // an unlisted role is refused with false.
    return
        [this, column, roles = std::vector<int>(roles)](int row, const QVariant& value, int role) {
          if (!roles.empty() && std::ranges::find(roles, role) == roles.end()) return false;
          plugin_->setObjectValue(row, column, value);
          return true;
        };
  };
  ListColumn source(QStringLiteral("Source"), Qt::ItemIsEditable);
  source.data = [this](int row, int role) -> QVariant {
    const QVariant value = plugin_->objectValue(row, Plugin::SourceColumn);
    if (role == Qt::EditRole) return value;
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    // An invalid value becomes -1, since toInt alone would give 0 and show the first menu item for
    // a row that has no source.
    const int listed = value.isValid() ? value.toInt() : -1;
    const auto& items = plugin_->sourceMenuItems();
    if (listed < 0 || listed >= int(items.size())) return QString();
    // The whole path: a title alone ("X") does not tell the mouse from a remote.
    return items[size_t(listed)].toolTip;
  };
  source.set = taken(Plugin::SourceColumn, {Qt::EditRole});
  ListColumn shortcut(QStringLiteral("Shortcut"));
  shortcut.headerRoles.insert(QKNSHardwareLearnTableView::kIdentifierRole,
                              QKNSHardwareLearnTableView::kShortcutIdentifier);
  shortcut.data = [this](int row, int role) {
    return role == Qt::DisplayRole ? plugin_->objectValue(row, Plugin::ShortcutColumn) : QVariant();
  };
  shortcut.set = taken(Plugin::ShortcutColumn, {});
  ListColumn current({}, Qt::ItemIsUserCheckable);
  current.data = [this](int row, int role) -> QVariant {
    const QVariant value = plugin_->objectValue(row, Plugin::CurrentColumn);
    // Only the number 1 shows as checked; an invalid value converts to 0 and shows as unchecked.
    if (role == Qt::CheckStateRole) return value.toInt() == 1 ? Qt::Checked : Qt::Unchecked;
    return role == Qt::EditRole ? value : QVariant();
  };
  current.set = taken(Plugin::CurrentColumn, {Qt::CheckStateRole, Qt::EditRole});
  describe([this] { return plugin_->numberOfRows(); }, {source, shortcut, current});
}
