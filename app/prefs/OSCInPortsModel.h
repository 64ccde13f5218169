#pragma once

#include "framework/toolkit/ColumnListModel.h"

#include <memory>
#include <vector>

class OSCInPort;
class QKOSCManager;

// The OSC pane's input ports: one row a port, showing its number (and, as
// the tool tip of a port that could not open, why). A typed number outside
// 1–65535, or one another input port has, is refused (`problem`, with the
// reason) and the port keeps its number; an accepted number moves the port
// and the ports are stored. Main thread only.
class OSCInPortsModel : public ColumnListModel {
  Q_OBJECT
 public:
  explicit OSCInPortsModel(QKOSCManager& manager, QObject* parent = nullptr);
  // Takes the manager's list again.
  void reload();
  std::shared_ptr<OSCInPort> portAt(int row) const;
 Q_SIGNALS:
  void problem(const QString& reason);

 private:
  bool setPortNumber(int row, const QVariant& value);

  QKOSCManager& manager_;
  std::vector<std::shared_ptr<OSCInPort>> ports_;
};
