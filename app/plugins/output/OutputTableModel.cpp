/*
 * Presents an output plug-in's rows as columns of closures that read and write through the
 * plug-in, so the model keeps no cell values itself. The source column is edited by its index in
 * the data-source list; the others hand their values to the plug-in's virtual methods.
 */
#include "app/plugins/output/OutputTableModel.h"

#include "app/plugins/output/OutputPlugin.h"
#include "framework/datasource/KeyPath.h"

OutputTableModel::OutputTableModel(OutputPlugin* plugin) : plugin_(plugin) {}

void OutputTableModel::describeColumns() {
  ListColumn source(QStringLiteral("Source"), Qt::ItemIsEditable);
  source.data = [this](int row, int role) { return sourceCell(row, role); };
  source.set = [this](int row, const QVariant& value, int role) {
    bool number = false;
    const int listIndex = value.toInt(&number);
    if (role != Qt::EditRole || !number) return false;
    plugin_->outputItemToldToUseDSAtIndex(row, listIndex);
    return true;
  };
  std::vector<ListColumn> columns{source};
  // columnTitles() is pure virtual in the base, so the derived plug-in must be fully constructed
  // by now.
  const QStringList titles = plugin_->columnTitles();
  for (int column = 0; column < titles.size(); ++column) {
    ListColumn own(titles.at(column), Qt::ItemIsEditable);
    // The captured column counts from 0 after the source column: the table's second column asks
    // for cellValue(row, 0).
    own.data =
        ListColumn::shown([this, column](int row) { return plugin_->cellValue(row, column); });
    own.set = [this, column](int row, const QVariant& value, int role) {
      return role == Qt::EditRole && plugin_->setCellValue(row, column, value);
    };
    columns.push_back(own);
  }
  describe([this] { return static_cast<int>(plugin_->items().size()); }, std::move(columns));
}

QVariant OutputTableModel::sourceCell(int row, int role) const {
  const int listed = plugin_->dataSourceIndexOfRow(row);
  // An unlisted source gives the editor -1, which outputItemToldToUseDSAtIndex ignores if it comes
  // back.
  if (role == Qt::EditRole) return listed;
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const KeyPath path = plugin_->items()[row]->syncArray();
  if (role == Qt::ToolTipRole) return KeyPathAdditions::joined(path);
  if (listed >= 0) return plugin_->dataSourceItems()[listed].title.trimmed();
  return path.isEmpty() ? QVariant() : QVariant(path.last());
}
