#pragma once

#include "framework/toolkit/ColumnListModel.h"

class NotesToValue;

// The shortcut list of a notes-to-value plug-in: row number, shortcut name
// and value. Values are editable only while automatic spacing is off.
class NotesToValueTableModel : public ColumnListModel {
  Q_OBJECT
 public:
  enum Column { CellNumber = 0, Shortcut = 1, Value = 2, ColumnCount = 3 };
  explicit NotesToValueTableModel(NotesToValue* plugin, QObject* parent = nullptr);
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  NotesToValue* plugin_;
};
