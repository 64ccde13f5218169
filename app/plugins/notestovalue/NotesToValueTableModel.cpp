/*
 * Hands the base list model a row count and three columns whose functions read and write the
 * plug-in directly, so no cell data is kept here and each read shows the plug-in's present state.
 */
#include "app/plugins/notestovalue/NotesToValueTableModel.h"

#include "app/plugins/notestovalue/NotesToValue.h"

NotesToValueTableModel::NotesToValueTableModel(NotesToValue* plugin, QObject* parent)
    : ColumnListModel(parent), plugin_(plugin) {
  const auto column = [this](const QString& title, int number) {
    ListColumn column(title);
    column.data =
        ListColumn::shown([this, number](int row) { return plugin_->objectValue(row, number); });
    // Any role but EditRole returns false before the plug-in is called, so nothing is written.
    column.set = [this, number](int row, const QVariant& value, int role) {
      return role == Qt::EditRole && plugin_->setObjectValue(row, number, value);
    };
    return column;
  };
  // The columns must stand in the order of the Column enum, since flags() compares a column index
  // with Value.
  describe([this] { return plugin_->shortcutCount(); },
           {column(QStringLiteral("#"), CellNumber), column(QStringLiteral("Shortcut"), Shortcut),
            column(QStringLiteral("Value"), Value)});
}

// Values are typed only while the plug-in does not space them itself.
Qt::ItemFlags NotesToValueTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = ColumnListModel::flags(index);
  if (index.column() == Value && !plugin_->autoSpace()) flags |= Qt::ItemIsEditable;
  return flags;
}
