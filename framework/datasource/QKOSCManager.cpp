/*
 * Connects the OSC ports to the data-source tree and to the user defaults. Arriving messages pass
 * through controller() to its input naming, while admitsNewAddress holds each port to the limit on
 * new addresses. Overrides of the port operations add a change notification to the base behaviour.
 * Loading replaces the current ports with the stored ones, inputs and outputs independently of
 * each other.
 */
#include "framework/datasource/QKOSCManager.h"

#include "framework/datasource/AppControllerInterface.h"
#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/datasource/QKOSCOutPort.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/VariantNumbers.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
void postPortsChanged() {
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(InputNotifications::OSCOutPortsChanged));
}

QString key(const char* name) { return QString::fromLatin1(name); }

}  // namespace

QKOSCManager::QKOSCManager(AppControllerInterface* appController)
    : appController_(appController),
      dedicated_(key(kDedicatedDefaultsKey), key(kRawRoot), key(kDedicatedRoot)) {
  // The application controller may not have a data-source controller yet; controller() then asks
  // again on later use.
  if (appController_) dataSourceController_.store(appController_->dataSourceController());
  loadNewAddressLimit();
}

QKOSCManager::~QKOSCManager() {
  // Done here rather than left to the base destructor, by which time the overrides and members of
  // this class would be gone.
  deleteAllInputs();  // no message reaches this object once it is going
  deleteAllOutputs();
}

void QKOSCManager::closeAll() {
  for (const auto& input : inPorts()) input->close();
}

// Input threads call this too, hence the atomic. Threads that find it null together may each look
// the controller up and store the result. Null is a possible answer, so callers check it, and a
// message arriving then is dropped.
DataSourceController* QKOSCManager::controller() {
  DataSourceController* dsc = dataSourceController_.load();
  if (!dsc && appController_) {
    dsc = appController_->dataSourceController();
    dataSourceController_.store(dsc);
  }
  return dsc;
}

void QKOSCManager::receivedOSCMessage(const OSCMessage& message) {
  if (DataSourceController* dsc = controller()) dsc->inputNaming().receivedOSCMessage(&message);
}

void QKOSCManager::receivedOSCMessageOnPort(const OSCMessage& message, OSCInPort& port) {
  if (DataSourceController* dsc = controller())
    dsc->inputNaming().receivedOSCMessage(&message, &port);
}

// Reads nothing of the port under its lock: the port may be closing, holding
// it while it waits for this thread.
bool QKOSCManager::admitsNewAddress(const OSCMessage& message, OSCInPort& port) const {
  const int limit = newAddressLimit();
  if (port.countNewAddress(limit)) return true;
  // The key contains the port number, so each port has a log key of its own.
  Log::limited(
      QStringLiteral("osc-new-address-limit-%1").arg(port.port()),
      QStringLiteral("\t\terr: OSC input port %1 has brought in %2 new addresses, as many as "
                     "one port may (OSC preferences): dropped a message to the new address %3")
          .arg(port.port())
          .arg(port.newAddressCount())
          .arg(message.address()),
      10.0);
  return false;
}

void QKOSCManager::setNewAddressLimit(int limit) {
  // The clamped value is what gets stored: -5 becomes 0 and 2000000 becomes 1000000.
  limit = std::clamp(limit, 0, kMaxNewAddressLimit);
  newAddressLimit_.store(limit, std::memory_order_relaxed);
  UserDefaults::standard().setValue(key(kNewAddressLimitDefaultsKey), limit);
}

void QKOSCManager::loadNewAddressLimit() {
  const QVariant stored = UserDefaults::standard().value(key(kNewAddressLimitDefaultsKey));
  // A missing, non-numeric or NaN value leaves the limit as it was. The clamp below works on the
  // double, since casting one outside the range of int is undefined; 1e12 thus becomes 1000000.
  if (!VariantNumbers::isNumber(stored) || std::isnan(stored.toDouble())) return;
  newAddressLimit_.store(
      static_cast<int>(std::clamp<double>(stored.toDouble(), 0, kMaxNewAddressLimit)),
      std::memory_order_relaxed);
}

std::shared_ptr<OSCOutPort> QKOSCManager::createNewOutputToAddress(const QString& address, int port,
                                                                   const QString& label) {
  auto output = OSCManager::createNewOutputToAddress(address, port, label);
  // Posted after the base call has returned, whatever it returned.
  postPortsChanged();
  return output;
}

void QKOSCManager::removeInput(const std::shared_ptr<OSCInPort>& port) {
  OSCManager::removeInput(port);
  postPortsChanged();
}

void QKOSCManager::removeOutput(const std::shared_ptr<OSCOutPort>& port) {
  OSCManager::removeOutput(port);
  postPortsChanged();
}

std::shared_ptr<OSCOutPort> QKOSCManager::makeOutPort(const QString& address, int port,
                                                      const QString& label) {
  return std::make_shared<QKOSCOutPort>(address, port, label);
}

QString QKOSCManager::inPortLabelBase() const { return QStringLiteral("ZAPH"); }

void QKOSCManager::savePortsToDefaults() {
  QVariantList snapshots, numbers, outputs;
  for (const auto& input : inPorts()) {
    snapshots << input->createSnapshot();
    // Keeps the low 16 bits, so the number fits a port. This plain list is the form that loading
    // falls back on when there are no snapshots.
    numbers << (input->port() & 0xFFFF);
  }
  for (const auto& output : outPorts()) outputs << output->createSnapshot();
  UserDefaults& defaults = UserDefaults::standard();
  defaults.registerDefaults(
      {{key(kInPortSnapshotsDefaultsKey), snapshots}, {key(kOutPortsDefaultsKey), outputs}});
  defaults.setValue(key(kInPortSnapshotsDefaultsKey), snapshots);
  defaults.setValue(key(kInPortNumbersDefaultsKey), numbers);
  defaults.setValue(key(kOutPortsDefaultsKey), outputs);
  defaults.synchronize();
}

void QKOSCManager::loadPortsFromDefaults() {
  loadNewAddressLimit();
  UserDefaults& defaults = UserDefaults::standard();
  QVariant inputs = defaults.value(key(kInPortSnapshotsDefaultsKey));
  // An empty snapshot list is still a valid value: it removes all inputs, and the number list is
  // not consulted.
  if (!inputs.isValid()) inputs = defaults.value(key(kInPortNumbersDefaultsKey));  // older form
  if (inputs.isValid()) {
    // The current inputs go first, so that loading twice does not list them twice.
    deleteAllInputs();
    for (const QVariant& entry : inputs.toList()) {
      // The type of each entry decides how it is read, and entries of other types are skipped. For
      // numbers the clamp makes the cast to int fit yet keeps bad ports bad: 70000 becomes 65536
      // and -20 becomes -1, neither of which is a port number.
      if (entry.typeId() == QMetaType::QVariantMap)
        createNewInputFromSnapshot(entry.toMap());
      else if (VariantNumbers::isNumber(entry))
        createNewInputForPort(static_cast<int>(std::clamp<double>(entry.toDouble(), -1, 65536)));
    }
  }
  const QVariant outputs = defaults.value(key(kOutPortsDefaultsKey));
  if (outputs.isValid()) {
    deleteAllOutputs();
    for (const QVariant& entry : outputs.toList())
      if (entry.typeId() == QMetaType::QVariantMap) createNewOutputFromSnapshot(entry.toMap());
  }
  // Posted once for the whole load, even when nothing was stored.
  postPortsChanged();
}

void QKOSCManager::saveDedicatedToDefaults() { dedicated_.saveToDefaults(); }

void QKOSCManager::loadDedicatedFromDefaults() { dedicated_.loadFromDefaults(controller()); }

// With "Ded. OSC 2" and "Ded. OSC 4" in the tree the result is "Ded. OSC 3"; without a controller
// it is "Ded. OSC 2". The name is not reserved, so a second call returns the same one until a
// source stands there.
QString QKOSCManager::getUniqueDedicatedName() {
  DataSourceController* dsc = controller();
  for (long n = 2;; ++n) {
    const QString name = QStringLiteral("Ded. OSC %1").arg(n);
    if (!dsc || !dsc->dataSourceForKeyArray({key(kDedicatedRoot), name})) return name;
  }
}
