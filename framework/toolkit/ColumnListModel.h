#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

// One column of a ColumnListModel: its header and how its cells are read
// and edited.
struct ListColumn {
  explicit ListColumn(QString title = {}, Qt::ItemFlags flags = Qt::NoItemFlags)
      : title(std::move(title)), flags(flags) {}

  QString title;
  // Header roles besides the title's (for example a column identifier).
  QHash<int, QVariant> headerRoles;
  // What the cell of `row` answers for `role`; an invalid QVariant for
  // nothing.
  std::function<QVariant(int row, int role)> data;
  // Takes a value edited or ticked in the cell of `row`; answers whether it
  // was taken. None: the column is read-only.
  std::function<bool(int row, const QVariant& value, int role)> set;
  // Besides selectable and enabled (editable, checkable).
  Qt::ItemFlags flags = Qt::NoItemFlags;

  // Cell data answered for the display and edit roles alike.
  static std::function<QVariant(int row, int role)> shown(std::function<QVariant(int row)> value);
};

// A table of rows whose columns are described one by one (ListColumn): the
// lists and tables of plug-ins and preference panes. The rows are counted by
// the owner's function; a cell's data, edits and flags are its column's. An
// edit a column takes is announced for its cell. Main thread only.
class ColumnListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ColumnListModel(QObject* parent = nullptr);
  ColumnListModel(std::function<int()> rowCount, std::vector<ListColumn> columns,
                  QObject* parent = nullptr);

  // The rows again; `refresh` (when given) runs while the views wait.
  void reload(const std::function<void()>& refresh = {});

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

 protected:
  // For a subclass whose columns call back into it: once it is made.
  void describe(std::function<int()> rowCount, std::vector<ListColumn> columns);

 private:
  const ListColumn* columnOf(const QModelIndex& index) const;

  std::function<int()> rowCount_;
  std::vector<ListColumn> columns_;
};
