#include "app/prefs/DedicatedSourcesModel.h"

#include <functional>

DedicatedSourcesModel::DedicatedSourcesModel(DedicatedSourcesEditor& editor,
                                             const QString& rawTitle, QObject* parent)
    : ColumnListModel(parent), editor_(editor) {
  describe(
      [this] { return static_cast<int>(editor_.rows().size()); },
      {column(rawTitle, &DedicatedSourcesEditor::Row::rawName, &DedicatedSourcesEditor::setRawName),
       column(QStringLiteral("Published Name"), &DedicatedSourcesEditor::Row::publishedName,
              &DedicatedSourcesEditor::setPublishedName)});
}

ListColumn DedicatedSourcesModel::column(const QString& title,
                                         QString DedicatedSourcesEditor::Row::*name,
                                         Rename rename) {
  ListColumn column(title, Qt::ItemIsEditable);
  column.data = ListColumn::shown([this, name](int row) {
    const DedicatedSourcesEditor::Row* shown = editor_.rowAt(row);
    return shown ? QVariant(shown->*name) : QVariant();
  });
  column.set = [this, rename](int row, const QVariant& value, int role) {
    if (role != Qt::EditRole) return false;
    // A rename can move the row: the rows are sorted by published name.
    Q_EMIT layoutAboutToBeChanged();
    // Called through std::invoke: GCC 12's UndefinedBehaviorSanitizer checks `this`
    // in a `(member.*function)(temporary)` call from a register it set only for
    // virtual functions, and stops the program on a garbage address.
    const DedicatedSourcesEditor::Result result =
        std::invoke(rename, editor_, row, value.toString());
    Q_EMIT layoutChanged();
    if (result.kind == DedicatedSourcesEditor::Result::Refused) Q_EMIT problem(result.reason);
    return result.kind == DedicatedSourcesEditor::Result::Changed;
  };
  return column;
}

void DedicatedSourcesModel::reload() {
  ColumnListModel::reload([this] { editor_.prepTableData(); });
}
