#pragma once

#include "framework/datasource/DedicatedSources.h"
#include "platform/osc/OSCManager.h"

#include <QString>
#include <QVariantMap>

#include <atomic>

class AppControllerInterface;
class DataSourceController;

// The program's OSC manager. Every message arriving on an input port goes,
// on that port's thread, to the data-source controller, which names it into
// the tree. The input and output ports and the user's dedicated OSC sources
// live in the user defaults; every change of the port lists is announced
// ("QKOSCOutPortsChangedNotification"). Output ports are QKOSCOutPorts;
// input ports are labelled from "ZAPH".
//
// Each address new to the tree makes a source, so a peer sending ever new
// addresses would make sources without end: one input port may bring in
// `newAddressLimit()` of them (a preference, "OSCInPortNewAddressLimit").
// Past it, a message to a new address is dropped, with a rate-limited log
// line naming the port and the count; messages to known addresses go on.
class QKOSCManager : public OSCManager {
 public:
  static constexpr char kInPortSnapshotsDefaultsKey[] = "OSCInPortSnapshotArray";
  static constexpr char kInPortNumbersDefaultsKey[] = "OSCInPortArray";
  static constexpr char kOutPortsDefaultsKey[] = "OSCOutPortArray";
  static constexpr char kDedicatedDefaultsKey[] = "OSCDedicatedDict";
  static constexpr char kRawRoot[] = "OSC";
  static constexpr char kDedicatedRoot[] = "Dedicated OSC";
  static constexpr char kNewAddressLimitDefaultsKey[] = "OSCInPortNewAddressLimit";
  static constexpr int kDefaultNewAddressLimit = 10000;
  static constexpr int kMaxNewAddressLimit = 1000000;

  explicit QKOSCManager(AppControllerInterface* appController);
  ~QKOSCManager() override;

  void receivedOSCMessage(const OSCMessage& message) override;
  void receivedOSCMessageOnPort(const OSCMessage& message, OSCInPort& port) override;

  // How many addresses new to the tree one input port may bring in, read
  // from the user defaults when the manager is made and at
  // `loadPortsFromDefaults`.
  int newAddressLimit() const { return newAddressLimit_.load(std::memory_order_relaxed); }
  // Sets it (0 to kMaxNewAddressLimit) and stores it in the user defaults.
  void setNewAddressLimit(int limit);
  // Asked on the input thread before a source is made for the address of a
  // message that came in on `port`, which the tree lacks: whether the port
  // may still bring in an address (then counted). A refusal is logged,
  // rate-limited.
  bool admitsNewAddress(const OSCMessage& message, OSCInPort& port) const;

  std::shared_ptr<OSCOutPort> createNewOutputToAddress(const QString& address, int port,
                                                       const QString& label) override;
  void removeInput(const std::shared_ptr<OSCInPort>& port) override;
  void removeOutput(const std::shared_ptr<OSCOutPort>& port) override;
  std::shared_ptr<OSCOutPort> makeOutPort(const QString& address, int port,
                                          const QString& label) override;
  QString inPortLabelBase() const override;

  void savePortsToDefaults();
  // Input and output lists without a stored value are left alone.
  void loadPortsFromDefaults();
  // Closes every input port (at quit): nothing arrives afterwards. The
  // ports stay listed, so saving the ports afterwards loses none.
  void closeAll();

  void saveDedicatedToDefaults();
  void loadDedicatedFromDefaults();
  QVariantMap dedicatedSourcesDict() const { return dedicated_.dictionary(); }
  void setDedicatedSourcesDict(const QVariantMap& dictionary) {
    dedicated_.setDictionary(dictionary);
  }
  // Empty when the address has no dedicated name. Asked on input threads.
  QString dedicatedNameFor(const QString& address) const {
    return dedicated_.dedicatedNameFor(address);
  }
  // "Ded. OSC %ld" with the first number from 2 up that names no source
  // under "Dedicated OSC" yet.
  QString getUniqueDedicatedName();

 private:
  DataSourceController* controller();
  void loadNewAddressLimit();

  AppControllerInterface* const appController_;
  std::atomic<DataSourceController*> dataSourceController_{nullptr};
  DedicatedSources dedicated_;
  std::atomic<int> newAddressLimit_{kDefaultNewAddressLimit};
};
