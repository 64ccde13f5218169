/*
 * Brings the dates that readers find into the range a property list can hold, and logs each one it
 * has to move, together with its path in the file.
 */
#include "platform/foundation/PropertyListDate.h"

#include "platform/foundation/Log.h"

#include <QStringList>

QString PropertyListDate::describe(const std::vector<Step>& where) {
  if (where.empty()) return QStringLiteral("the value");
  QStringList parts;
  // A step whose index is −1 is a key and is shown in quotes.
  for (const Step& step : where)
    parts << (step.index >= 0 ? QString::number(step.index)
                              : QLatin1Char('"') + step.key + QLatin1Char('"'));
  return parts.join(QStringLiteral(" > "));
}

QDateTime PropertyListDate::read(const QDateTime& date, const QString& written,
                                 const std::vector<Step>& where) {
  const QDateTime utc = date.toUTC();
  if (inRange(utc)) return utc;
  return readBeyond(utc.toMSecsSinceEpoch() < kFirstMSecs, written, where);
}

QDateTime PropertyListDate::readBeyond(bool before, const QString& written,
                                       const std::vector<Step>& where) {
  // The end of the range is exclusive, so a late date becomes 253402300800000 − 1000, which is
  // 9999-12-31T23:59:59Z, the last whole second inside it.
  const QDateTime kept =
      QDateTime::fromMSecsSinceEpoch(before ? kFirstMSecs : kEndMSecs - 1000, Qt::UTC);
  Log::line(QStringLiteral("\t\terr: %1: the date %2 lies outside the years 1 to 9999 in UTC; "
                           "it is read as %3")
                .arg(describe(where), written, kept.toString(Qt::ISODate)));
  return kept;
}
