/*
 * Turns typed text into a port number, or into a refusal text if the caller asked for one.
 */
#include "app/prefs/OSCPortNumber.h"

#include "platform/osc/OSCInPort.h"

namespace OSCPortNumber {

std::optional<int> parse(const QVariant& value, QString* reason) {
  const QString text = value.toString().trimmed();
  bool whole = false;
  // “ 8000 ” gives 8000; “80.5” and empty text do not convert, and “70000” converts but fails the
  // range check.
  const qlonglong number = text.toLongLong(&whole);
  if (whole && OSCInPort::isValidPortNumber(number)) return static_cast<int>(number);
  if (reason)
    *reason = QStringLiteral("“%1” is not a port number: ports run from 1 to 65535.").arg(text);
  return std::nullopt;
}

}  // namespace OSCPortNumber
