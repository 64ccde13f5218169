#pragma once

#include "app/prefs/DedicatedSourcesEditor.h"
#include "framework/toolkit/ColumnListModel.h"

// The dedicated table of an input preference pane: column 0 the raw input's
// name, column 1 its published name, both editable. Edits go through the
// editor; what it refuses is announced with its reason (`problem`).
// Main thread only.
class DedicatedSourcesModel : public ColumnListModel {
  Q_OBJECT
 public:
  enum Column { kRawColumn, kPublishedColumn };
  DedicatedSourcesModel(DedicatedSourcesEditor& editor, const QString& rawTitle,
                        QObject* parent = nullptr);
  // Rebuilds the rows from the manager's mapping.
  void reload();
 Q_SIGNALS:
  void problem(const QString& reason);

 private:
  using Rename = DedicatedSourcesEditor::Result (DedicatedSourcesEditor::*)(int, const QString&);
  ListColumn column(const QString& title, QString DedicatedSourcesEditor::Row::*name,
                    Rename rename);

  DedicatedSourcesEditor& editor_;
};
