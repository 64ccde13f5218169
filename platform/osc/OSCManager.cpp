/*
 * Keeps the lists of OSC input and output ports, creating them from user requests or stored
 * snapshots and shutting them when they are removed. One mutex guards both lists, and it is held
 * only to copy or change a list, while opening, closing and searching happen outside it. Each
 * input calls back into the manager from its own server thread, where a message passes from
 * receivedOSCMessageOnPort to receivedOSCMessage.
 */
#include "platform/osc/OSCManager.h"

#include "platform/foundation/Alert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/VariantNumbers.h"

#include <cmath>
#include <utility>

namespace {
// A stored number: an integer, or a real with no fraction (and within range:
// a stored 1e300 is no port number, and its conversion would be undefined).
bool storedInteger(const QVariant& value, long long* out) {
  // The out value is written only when the answer is true.
  if (!VariantNumbers::isNumber(value)) return false;
  if (value.typeId() != QMetaType::Double && value.typeId() != QMetaType::Float) {
    *out = value.toLongLong();
    return true;
  }
  const double d = value.toDouble();
  constexpr double kBeyondLongLong = 9223372036854775808.0;                   // 2^63
  // 8000.0 is accepted as 8000, while 8000.5 is refused. The comparison is negated so that NaN,
  // which fails every comparison, is refused as well.
  if (!(std::fabs(d) < kBeyondLongLong) || d != std::trunc(d)) return false;  // NaN too
  *out = static_cast<long long>(d);
  return true;
}
}  // namespace

OSCManager::~OSCManager() {
  deleteAllInputs();
  deleteAllOutputs();
}

std::shared_ptr<OSCInPort> OSCManager::createNewInputForPort(int port) {
  return addInput(port, uniqueInPortLabel());
}

std::shared_ptr<OSCInPort> OSCManager::createNewInputFromSnapshot(const QVariantMap& snapshot) {
  long long port = 0;
  if (!storedInteger(snapshot.value(QStringLiteral("port")), &port)) {
    Log::line(QStringLiteral("\t\terr: skipped an OSC input port without a port number"));
    return nullptr;
  }
  // Checked while still a long long: 4294975296 narrowed to int first would commonly turn into
  // 8000 and pass.
  if (!OSCInPort::isValidPortNumber(port)) {
    Log::line(
        QStringLiteral("\t\terr: OSC input port %1 is not a port number (1 to 65535)").arg(port));
    return nullptr;
  }
  const QVariant label = snapshot.value(QStringLiteral("portLabel"));
  // A label that is missing, empty or not a string is replaced by a generated one, so the port
  // itself is not lost.
  const bool hasLabel = label.typeId() == QMetaType::QString && !label.toString().isEmpty();
  return addInput(static_cast<int>(port), hasLabel ? label.toString() : uniqueInPortLabel());
}

// Steps up from the default past ports already in this manager's list; it does not test whether
// another program holds one. The search stops at 65535, and if that is listed too, addInput
// refuses it and the answer is null.
std::shared_ptr<OSCInPort> OSCManager::createNewInput() {
  int port = kDefaultInPort;
  while (findInputWithPort(port) && port < 65535) ++port;
  return createNewInputForPort(port);
}

std::shared_ptr<OSCInPort> OSCManager::addInput(int port, const QString& label) {
  if (!OSCInPort::isValidPortNumber(port)) {
    Log::line(
        QStringLiteral("\t\terr: OSC input port %1 is not a port number (1 to 65535)").arg(port));
    return nullptr;
  }
  if (findInputWithPort(port)) {
    Log::line(QStringLiteral("\t\terr: there is already an OSC input on port %1").arg(port));
    return nullptr;
  }
  // The receiver holds a plain pointer to the manager, so the port must be shut before the manager
  // goes. The port is opened before it is listed, so a first message can arrive while inPorts()
  // does not yet show it.
  auto input = std::make_shared<OSCInPort>(
      port, label,
      [this](const OSCMessage& message, OSCInPort& on) { receivedOSCMessageOnPort(message, on); });
  // A failed open warns the user but still lists and returns the port, so a non-null answer does
  // not mean it is open; ask isOpen(). Null is answered only for an invalid or already listed
  // number.
  if (!input->open()) {
    const QString error = input->lastError();
    Log::line(QStringLiteral("\t\terr: couldn't open OSC input port %1: %2").arg(port).arg(error));
    Alert::postWarning(QStringLiteral("OSC input port %1 could not be opened (%2). Another "
                                      "program may be using it; choose another port in the "
                                      "preferences.")
                           .arg(port)
                           .arg(error));
  }
  add(inPorts_, input);
  return input;
}

QString OSCManager::uniqueInPortLabel() {
  const QString base = inPortLabelBase();
  QStringList taken;
  for (const auto& port : inPorts()) taken << port->portLabel();
  if (!taken.contains(base)) return base;
  // Numbering starts at 2, as the bare base counts as the first, and gaps are filled: with "QKOSC"
  // and "QKOSC 3" taken, the answer is "QKOSC 2".
  for (int n = 2;; ++n) {
    const QString label = QStringLiteral("%1 %2").arg(base, QString::number(n));
    if (!taken.contains(label)) return label;
  }
}

void OSCManager::removeInput(const std::shared_ptr<OSCInPort>& port) {
  // Null has to stop here, because takeOut reads a null pointer as "every port".
  if (!port) return;
  takeOut(inPorts_, port.get());
  // Done after takeOut has released the list's mutex: closing joins the server thread, and a
  // receiver on that thread that asks for inPorts() would otherwise wait for the mutex forever.
  port->prepareToBeDeleted();
}

void OSCManager::deleteAllInputs() {
  for (const auto& port : takeOut(inPorts_)) port->prepareToBeDeleted();
}

std::shared_ptr<OSCInPort> OSCManager::findInputWithPort(int port) {
  for (const auto& input : inPorts())
    if (input->port() == port) return input;
  return nullptr;
}

std::shared_ptr<OSCOutPort> OSCManager::createNewOutputToAddress(const QString& address, int port,
                                                                 const QString& label) {
  auto output = makeOutPort(address, port, label);
  if (output) add(outPorts_, output);
  return output;
}

std::shared_ptr<OSCOutPort> OSCManager::createNewOutputFromSnapshot(const QVariantMap& snapshot) {
  // The address and port are starting values for loadSnapshot to work on. The port is listed only
  // afterwards, so other threads do not find it half loaded.
  auto output = makeOutPort(QStringLiteral("127.0.0.1"), kDefaultOutPort, QString());
  if (!output) return nullptr;
  output->loadSnapshot(snapshot);
  add(outPorts_, output);
  return output;
}

std::shared_ptr<OSCOutPort> OSCManager::createNewOutput() {
  // Takes the lowest free number. Only the label is made unique; new outputs all start with the
  // same address and port.
  for (int n = 1;; ++n) {
    const QString label = QStringLiteral("Output %1").arg(n);
    if (!findOutputWithLabel(label))
      return createNewOutputToAddress(QStringLiteral("127.0.0.1"), kDefaultOutPort, label);
  }
}

void OSCManager::removeOutput(const std::shared_ptr<OSCOutPort>& port) {
  // As in removeInput, a null passed on would empty the whole list.
  if (!port) return;
  takeOut(outPorts_, port.get());
  // An output may already have been shut by someone else, and then it is only taken off the list.
  if (!port->deleted()) port->prepareToBeDeleted();
}

void OSCManager::deleteAllOutputs() {
  for (const auto& port : takeOut(outPorts_))
    if (!port->deleted()) port->prepareToBeDeleted();
}

std::shared_ptr<OSCOutPort> OSCManager::findOutputWithLabel(const QString& label) {
  for (const auto& output : outPorts())
    if (output->portLabel() == label) return output;
  return nullptr;
}

// Answers a copy, so callers can loop without the lock while ports come and go. The shared
// pointers keep a removed port alive until the copy is gone, so a caller may still meet one that
// is already shut.
OSCManager::InPorts OSCManager::inPorts() const {
  const std::lock_guard<std::mutex> lock(portsMutex_);
  return inPorts_;
}

OSCManager::OutPorts OSCManager::outPorts() const {
  const std::lock_guard<std::mutex> lock(portsMutex_);
  return outPorts_;
}

template <class Port>
void OSCManager::add(std::vector<std::shared_ptr<Port>>& list, const std::shared_ptr<Port>& port) {
  const std::lock_guard<std::mutex> lock(portsMutex_);
  list.push_back(port);
}

// Takes out the port `only`, or every port when null; answers what was taken.
template <class Port>
std::vector<std::shared_ptr<Port>> OSCManager::takeOut(std::vector<std::shared_ptr<Port>>& list,
                                                       const Port* only) {
  std::vector<std::shared_ptr<Port>> taken;
  const std::lock_guard<std::mutex> lock(portsMutex_);
  // Empties the list in one step under the lock and hands its former content to the caller.
  if (!only) return std::exchange(list, {});
  for (auto it = list.begin(); it != list.end();) {
    if (it->get() == only) {
      taken.push_back(std::move(*it));
      // erase answers the position after the removed entry, so the loop must not advance again in
      // this branch.
      it = list.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

void OSCManager::receivedOSCMessage(const OSCMessage&) {}

// Runs on the port's server thread, so whatever handles the message must be ready for calls from
// several ports at once. The port is dropped here; a handler that needs it has to act at this
// level.
void OSCManager::receivedOSCMessageOnPort(const OSCMessage& message, OSCInPort&) {
  receivedOSCMessage(message);
}

std::shared_ptr<OSCOutPort> OSCManager::makeOutPort(const QString& address, int port,
                                                    const QString& label) {
  return std::make_shared<OSCOutPort>(address, port, label);
}

QString OSCManager::inPortLabelBase() const { return QStringLiteral("QKOSC"); }
