/*
 * Adds notifications to the base OSC output port, for a changed label and for the port's end. The
 * end is announced through prepareToBeDeleted, called by an owner or else by the destructor.
 */
#include "framework/datasource/QKOSCOutPort.h"

#include "framework/datasource/InputNotifications.h"
#include "platform/foundation/NotificationCenter.h"

QKOSCOutPort::~QKOSCOutPort() {
  // A port its owner forgot to delete still announces its end.
  if (!deleted()) QKOSCOutPort::prepareToBeDeleted();
}

void QKOSCOutPort::setPortLabel(const QString& label) {
  OSCOutPort::setPortLabel(label);
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(InputNotifications::OSCOutPortsChanged));
}

void QKOSCOutPort::prepareToBeDeleted() {
  // Makes repeated calls harmless: the destructor and an owner cannot both announce the end.
  if (deleted()) return;
  OSCOutPort::prepareToBeDeleted();
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(InputNotifications::OSCOutPortDeletion), this);
}

QString QKOSCOutPort::description() const {
  return QStringLiteral("<QKOSCOutPort %1, %2:%3>")
      .arg(portLabel(), addressString(), QString::number(port()));
}
