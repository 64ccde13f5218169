/*
 * Presents the manager's output ports as an editable three-column table. The constructor copies
 * the port list and gives each column a function that reads a port and one that applies a typed
 * value. `column` wraps the pair so that an accepted edit passes through `stored`, which saves and
 * then announces it. Because `ports_` is a copy of the list, a port added to or removed from the
 * manager shows only after `reload`.
 */
#include "app/prefs/OSCOutPortsModel.h"

#include "app/prefs/OSCPortNumber.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/datasource/QKOSCManager.h"
#include "platform/foundation/NotificationCenter.h"

OSCOutPortsModel::OSCOutPortsModel(QKOSCManager& manager, QObject* parent)
    : ColumnListModel(parent), manager_(manager) {
  ports_ = manager_.outPorts();
  // Only blank text is refused here; anything else goes to the port with its outer spaces removed.
  const auto address = [this](OSCOutPort& port, const QVariant& value) {
    const QString typed = value.toString().trimmed();
    if (typed.isEmpty()) {
      Q_EMIT problem(QStringLiteral("An output port needs an address."));
      return false;
    }
    port.setAddressString(typed);
    return true;
  };
  const auto number = [this](OSCOutPort& port, const QVariant& value) {
    QString reason;
    const std::optional<int> typed = OSCPortNumber::parse(value, &reason);
    if (!typed) {
      Q_EMIT problem(reason);
      return false;
    }
    port.setPort(*typed);
    return true;
  };
  // Takes any text as typed, so a label may be empty.
  const auto label = [](OSCOutPort& port, const QVariant& value) {
    port.setPortLabel(value.toString());
    return true;
  };
  // The columns stand in the order of the `Column` enum; change both together.
  describe([this] { return static_cast<int>(ports_.size()); },
           {column(
                QStringLiteral("Address"),
                [](const OSCOutPort& port) { return QVariant(port.addressString()); }, address),
            column(
                QStringLiteral("Port"),
                [](const OSCOutPort& port) { return QVariant(port.port()); }, number),
            column(
                QStringLiteral("Name"),
                [](const OSCOutPort& port) { return QVariant(port.portLabel()); }, label)});
}

ListColumn OSCOutPortsModel::column(const QString& title,
                                    std::function<QVariant(const OSCOutPort&)> value,
                                    std::function<bool(OSCOutPort&, const QVariant&)> edit) {
  ListColumn column(title, Qt::ItemIsEditable);
  column.data =
      ListColumn::shown([this, value = std::move(value)](int row) { return value(*portAt(row)); });
  // A refused value returns false before `stored`, so nothing is saved or announced for it.
  column.set = [this, edit = std::move(edit)](int row, const QVariant& value, int role) {
    if (role != Qt::EditRole || !edit(*portAt(row), value)) return false;
    stored();
    return true;
  };
  return column;
}

// Saves first, so the stored ports are up to date before observers hear of the change.
void OSCOutPortsModel::stored() {
  manager_.savePortsToDefaults();
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(InputNotifications::OSCOutPortsChanged));
}

void OSCOutPortsModel::reload() {
  ColumnListModel::reload([this] { ports_ = manager_.outPorts(); });
}

std::shared_ptr<OSCOutPort> OSCOutPortsModel::portAt(int row) const {
  // Row -1, the pane's answer for no selection, gives null like any other row outside the list.
  if (row < 0 || row >= static_cast<int>(ports_.size())) return nullptr;
  return ports_[static_cast<std::size_t>(row)];
}
