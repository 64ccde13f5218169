/*
 * Presents the OSC manager's input ports as a one-column editable list. The model works on its own
 * copy of the port list, renewed by reload, while edits go to the shared port objects and are then
 * saved through the manager.
 */
#include "app/prefs/OSCInPortsModel.h"

#include "app/prefs/OSCPortNumber.h"
#include "framework/datasource/QKOSCManager.h"

OSCInPortsModel::OSCInPortsModel(QKOSCManager& manager, QObject* parent)
    : ColumnListModel(parent), manager_(manager) {
  ports_ = manager_.inPorts();
  ListColumn port(QStringLiteral("Port"));
  port.data = [this](int row, int role) -> QVariant {
    const auto port = portAt(row);
    if (role == Qt::DisplayRole || role == Qt::EditRole) return port->port();
    // Only a closed port has a tooltip, giving its last error.
    if (role == Qt::ToolTipRole && !port->isOpen()) return port->lastError();
    return {};
  };
  port.set = [this](int row, const QVariant& value, int role) {
    return role == Qt::EditRole && setPortNumber(row, value);
  };
  port.flags = Qt::ItemIsEditable;
  describe([this] { return static_cast<int>(ports_.size()); }, {port});
}

void OSCInPortsModel::reload() {
  ColumnListModel::reload([this] { ports_ = manager_.inPorts(); });
}

std::shared_ptr<OSCInPort> OSCInPortsModel::portAt(int row) const {
  if (row < 0 || row >= static_cast<int>(ports_.size())) return nullptr;
  return ports_[static_cast<std::size_t>(row)];
}

// With ports 8000 and 9000, entering 9000 in the row of 8000 is refused with a message, while
// entering 8000 again returns false silently. A failed opening still returns true, since the row's
// number has changed.
bool OSCInPortsModel::setPortNumber(int row, const QVariant& value) {
  const auto port = portAt(row);
  QString reason;
  const std::optional<int> number = OSCPortNumber::parse(value, &reason);
  if (!number) {
    Q_EMIT problem(reason);
    return false;
  }
  if (*number == port->port()) return false;
  if (const auto other = manager_.findInputWithPort(*number); other && other != port) {
    Q_EMIT problem(QStringLiteral("Another input port already listens on %1.").arg(*number));
    return false;
  }
  // A number that cannot be opened (taken by another program) is kept, with
  // the port closed, as the OSC layer does for stored ports.
  if (!port->setPort(*number))
    Q_EMIT problem(
        QStringLiteral("Port %1 could not be opened: %2").arg(*number).arg(port->lastError()));
  // Reached after a failed opening too, so the new number is saved either way.
  manager_.savePortsToDefaults();
  return true;
}
