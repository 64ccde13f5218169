#pragma once

#include "framework/toolkit/ColumnListModel.h"

#include <memory>
#include <vector>

class OSCOutPort;
class QKOSCManager;

// The OSC pane's output ports: destination address, destination port and
// the port's label. A typed port outside 1–65535 is refused (`problem`, with
// the reason) and the port keeps its number. Every accepted edit stores the
// ports and announces them ("QKOSCOutPortsChangedNotification"), on which
// the pane and the OSC output plug-ins reload. Main thread only.
class OSCOutPortsModel : public ColumnListModel {
  Q_OBJECT
 public:
  enum Column { kAddressColumn, kPortColumn, kLabelColumn };
  explicit OSCOutPortsModel(QKOSCManager& manager, QObject* parent = nullptr);
  void reload();
  std::shared_ptr<OSCOutPort> portAt(int row) const;
 Q_SIGNALS:
  void problem(const QString& reason);

 private:
  // An edit of the port's column: `edit` answers whether it took the value.
  ListColumn column(const QString& title, std::function<QVariant(const OSCOutPort&)> value,
                    std::function<bool(OSCOutPort&, const QVariant&)> edit);
  void stored();

  QKOSCManager& manager_;
  std::vector<std::shared_ptr<OSCOutPort>> ports_;
};
