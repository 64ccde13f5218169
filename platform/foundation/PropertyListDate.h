#pragma once

#include <QDateTime>
#include <QString>

#include <vector>

// The dates a property list holds: UTC, from 0001-01-01T00:00:00Z up to the
// end of 9999. The readers, the writer and `PropertyList::normalized` take
// this one range, so that whatever a file opens with can be saved again: a
// date a file names beyond it (an XML date whose offset carries it into
// year 0 or 10000 once in UTC, a binary date far from 2001) is read as the
// nearest date in range, and one log line names where it sits.
class PropertyListDate {
 public:
  static constexpr qint64 kFirstMSecs = -62135596800000;  // 0001-01-01T00:00:00Z
  static constexpr qint64 kEndMSecs = 253402300800000;    // 10000-01-01T00:00:00Z

  static bool inRange(qint64 msecsSinceEpoch) {
    return msecsSinceEpoch >= kFirstMSecs && msecsSinceEpoch < kEndMSecs;
  }
  static bool inRange(const QDateTime& date) {
    return date.isValid() && inRange(date.toMSecsSinceEpoch());
  }

  // One step down into a value: a dictionary key, or an array index.
  struct Step {
    QString key;
    qsizetype index = -1;
  };
  // Where a part of a value sits, for messages: "layers" > 2 > "name".
  static QString describe(const std::vector<Step>& where);

  // `date` as a reader keeps it: in UTC, and within the range. One named
  // beyond the range is moved to its nearest end, and a log line names
  // where it sits and what the file wrote (`written`).
  static QDateTime read(const QDateTime& date, const QString& written,
                        const std::vector<Step>& where);
  // The nearest end of the range to a date beyond it, before the first
  // date or after the last, logged as `read` logs it.
  static QDateTime readBeyond(bool before, const QString& written, const std::vector<Step>& where);
};
