/*
 * Turns a row's values into OSC messages for its sink. setAddress prepares the encoded address
 * ahead of time, and valueChanged, called by the base class for a value that differs from the last
 * one, checks it and passes it on with that encoding. Text and encoding share one mutex, as values
 * may arrive on other threads while the address is edited.
 */
#include "app/plugins/oscoutput/OSCOutputItem.h"

#include "app/plugins/oscoutput/OSCOutputSink.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StorableText.h"
#include "platform/osc/OSCFloatBundleWriter.h"

#include <cmath>

const QString OSCOutputItem::kAddress = QStringLiteral("address");

OSCOutputItem::OSCOutputItem(DataSourceController* controller, OSCOutputSink* output)
    : OutputItem(controller, EmptyPath::WaitsForAPath), output_(output) {}

std::shared_ptr<OSCOutputItem> OSCOutputItem::create(DataSourceController* controller,
                                                     OSCOutputSink* output) {
  return DataSourceTarget::makeShared<OSCOutputItem>(controller, output);
}

bool OSCOutputItem::isValidAddress(const QString& address) {
  // An empty address fails here too.
  if (!address.startsWith(QLatin1Char('/'))) return false;
  // A set file could not hold it: the address saved would not be this one.
  if (!StorableText::isStorable(address)) return false;
  static const QString forbidden = QStringLiteral("#*,?[]{}");
  for (const QChar c : address)
    if (c.isSpace() || c.category() == QChar::Other_Control || forbidden.contains(c)) return false;
  return true;
}

QString OSCOutputItem::address() const {
  std::lock_guard<std::mutex> lock(addressMutex_);
  return address_;
}

bool OSCOutputItem::editAddress(const QString& address) {
  if (!isValidAddress(address)) return false;
  setAddress(address);
  return true;
}

void OSCOutputItem::setAddress(const QString& address) {
  // Encoded before the lock is taken, so a thread pushing a value waits only for the two
  // assignments. An invalid address leaves the encoding empty, which valueChanged takes as the
  // sign to send nothing.
  const QByteArray encoded =
      isValidAddress(address) ? OSCFloatBundleWriter::encodeAddress(address) : QByteArray();
  std::lock_guard<std::mutex> lock(addressMutex_);
  address_ = address;
  encoded_ = encoded;
  // A new address may be reported again if it is invalid too.
  reportedInvalid_.store(false);
}

bool OSCOutputItem::valueChanged(float value) {
  // A muted value is not recorded: after solo the row compares with what
  // it last queued.
  if (!output_ || !output_->soloLets(this)) return false;
  if (!std::isfinite(value)) {
    Log::limited(QStringLiteral("osc-output-not-finite"),
                 QStringLiteral("\t\terr: OSC output skipped a value that is not a finite number"));
    return false;
  }
  QByteArray encoded;
  {
    // The lock must end with this block: address() below takes the same mutex, which is not
    // recursive.
    std::lock_guard<std::mutex> lock(addressMutex_);
    encoded = encoded_;
  }
  if (encoded.isEmpty()) {
    // The exchange lets one thread log even if several arrive here together.
    if (!reportedInvalid_.exchange(true))
      Log::line(QStringLiteral("\t\terr: OSC output row sends nothing: \"%1\" is no OSC address")
                    .arg(address()));
    return false;
  }
  output_->sendThisMessage(encoded, value);
  return true;
}

QVariantMap OSCOutputItem::createSnapshot() const {
  QVariantMap snapshot;
  addSourceToSnapshot(snapshot);
  const QString text = address();
  if (!text.isNull()) snapshot.insert(kAddress, text);
  return snapshot;
}

void OSCOutputItem::loadSnapshot(const QVariantMap& snapshot) {
  const QVariant text = snapshot.value(kAddress);
  // The address comes before the source: restoring the source can subscribe the row, and a value
  // arriving then needs the encoded address.
  if (text.typeId() == QMetaType::QString) setAddress(text.toString());
  loadSourceFromSnapshot(snapshot);
}
