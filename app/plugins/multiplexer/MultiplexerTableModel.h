#pragma once

#include "framework/toolkit/ColumnListModel.h"

class QKMultiplexerPlugin;

// The inputs of a multiplexer: the value source (edited through the source
// menu), the shortcut (its header identifier is "shortcut") and whether the
// row is the current input (a check box that makes it current when
// clicked, checked or not). Main thread only.
class MultiplexerTableModel : public ColumnListModel {
  Q_OBJECT
 public:
  explicit MultiplexerTableModel(QKMultiplexerPlugin* plugin, QObject* parent = nullptr);

 private:
  QKMultiplexerPlugin* plugin_;
};
