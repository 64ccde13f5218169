#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

// Same type and same value, recursively (QVariant's own == compares numbers
// across types and never finds NaN equal).
inline ::testing::AssertionResult sameVariant(const QVariant& a, const QVariant& b,
                                              const QString& at = {}) {
  if (a.typeId() != b.typeId())
    return ::testing::AssertionFailure() << "type differs at '" << at.toStdString()
                                         << "': " << a.typeName() << " vs " << b.typeName();
  switch (a.typeId()) {
    case QMetaType::QVariantMap: {
      const QVariantMap x = a.toMap(), y = b.toMap();
      if (x.keys() != y.keys())
        return ::testing::AssertionFailure() << "keys differ at '" << at.toStdString() << "'";
      for (auto it = x.constBegin(); it != x.constEnd(); ++it) {
        auto r = sameVariant(it.value(), y.value(it.key()), at + QLatin1Char('/') + it.key());
        if (!r) return r;
      }
      return ::testing::AssertionSuccess();
    }
    case QMetaType::QVariantList: {
      const QVariantList x = a.toList(), y = b.toList();
      if (x.size() != y.size())
        return ::testing::AssertionFailure() << "sizes differ at '" << at.toStdString() << "'";
      for (qsizetype i = 0; i < x.size(); ++i) {
        auto r = sameVariant(x.at(i), y.at(i), at + QLatin1Char('/') + QString::number(i));
        if (!r) return r;
      }
      return ::testing::AssertionSuccess();
    }
    case QMetaType::Double: {
      const double x = a.toDouble(), y = b.toDouble();
      if ((std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0)
        return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure()
             << "real differs at '" << at.toStdString() << "': " << x << " vs " << y;
    }
    case QMetaType::QDateTime:
      if (a.toDateTime() == b.toDateTime() &&
          a.toDateTime().timeSpec() == b.toDateTime().timeSpec())
        return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure()
             << "date differs at '" << at.toStdString()
             << "': " << a.toDateTime().toString(Qt::ISODateWithMs).toStdString() << " vs "
             << b.toDateTime().toString(Qt::ISODateWithMs).toStdString();
    default:
      if (a == b) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure()
             << "value differs at '" << at.toStdString() << "': " << a.toString().toStdString()
             << " vs " << b.toString().toStdString();
  }
}

// The values in `value`, itself and everything its dictionaries and lists
// hold, however deep (a QStringList and a QVariantHash count as the list and
// the dictionary they are written as).
inline qsizetype valuesIn(const QVariant& value) {
  qsizetype count = 1;
  if (value.typeId() == QMetaType::QVariantMap)
    for (const QVariant& item : value.toMap()) count += valuesIn(item);
  else if (value.typeId() == QMetaType::QVariantHash)
    for (const QVariant& item : value.toHash()) count += valuesIn(item);
  else if (value.typeId() == QMetaType::QVariantList)
    for (const QVariant& item : value.toList()) count += valuesIn(item);
  else if (value.typeId() == QMetaType::QStringList)
    count += value.toStringList().size();
  return count;
}

// Whether `stored` (a value as written and read back) holds as many values
// as `value`: a write that made two keys one would lose a value without a
// word.
inline ::testing::AssertionResult keepsEveryValue(const QVariant& value, const QVariant& stored) {
  const qsizetype before = valuesIn(value), after = valuesIn(stored);
  if (before == after) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << before << " values stored as " << after;
}
