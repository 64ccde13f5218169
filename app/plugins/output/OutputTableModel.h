#pragma once

#include "framework/toolkit/ColumnListModel.h"

class OutputPlugin;

// The rows of an output plug-in: the data-source column (edited with a list
// of the data sources, taking the list index), then the plug-in's own
// columns (taking what the plug-in accepts). Main thread only.
class OutputTableModel : public ColumnListModel {
  Q_OBJECT
 public:
  explicit OutputTableModel(OutputPlugin* plugin);
  // Once the plug-in is made: its columns.
  void describeColumns();

 private:
  QVariant sourceCell(int row, int role) const;

  OutputPlugin* plugin_;
};
