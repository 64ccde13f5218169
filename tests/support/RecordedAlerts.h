#pragma once

#include "platform/foundation/Alert.h"

#include <QStringList>

#include <string>

// The alerts recorded so far, a line each ("title: message"), for a
// failure's message.
inline std::string recordedAlerts() {
  QStringList alerts;
  for (const auto& alert : Alert::recorded())
    alerts << alert.title + QStringLiteral(": ") + alert.message;
  return alerts.join(QLatin1Char('\n')).toStdString();
}
