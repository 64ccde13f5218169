/*
 * Turns property-list files into Qt values and back. Reading picks the binary or the XML reader by
 * the first bytes. Writing hands the value to the XML writer as it is, and only when that gives
 * nothing runs it through the normalizer and writes the result. The normalizer walks a value
 * recursively, rebuilds it in the types that reading gives, and tracks its place so that failures
 * and repairs can be named. A failed step shows as an invalid QVariant or empty bytes, with the
 * reason in a separate text.
 */
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NamesApart.h"
#include "platform/foundation/PropertyListBinaryReader.h"
#include "platform/foundation/PropertyListDate.h"
#include "platform/foundation/PropertyListXmlReader.h"
#include "platform/foundation/PropertyListXmlWriter.h"
#include "platform/foundation/StorableText.h"
#include "platform/foundation/UserFile.h"

#include <QDateTime>
#include <QStringList>

#include <limits>
#include <vector>

namespace {

using PathStep = PropertyListDate::Step;

QString describe(const std::vector<PathStep>& where) { return PropertyListDate::describe(where); }

// One instance serves one value: the error, the path and the repair count are never reset.
class Normalizer {
 public:
  QVariant normalize(const QVariant& value);
  // Where text was stored with U+FFFD in place of what a file cannot hold.
  QString repairs() const;
  QString error;

 private:
  // Keeps the first reason only, with the path as it stands at that moment. The invalid answer
  // makes each enclosing container give up in turn.
  QVariant fail(const QString& reason) {
    if (error.isEmpty()) error = QStringLiteral("%1: %2").arg(describe(where_), reason);
    return {};
  }
  QVariant text(const QString& string);
  // A key stored under another name, kept apart from one it would be
  // cleaned into.
  QString storedAs(const QString& key);
  QVariant date(const QDateTime& date);
  template <typename Map>
  QVariant dictionary(const Map& map);
  template <typename List>
  QVariant array(const List& list);

  // Keys and indexes from the top down to the value at hand. A container pushes a step before each
  // item and pops it after success; after a failure the steps stay, as the walk ends there.
  std::vector<PathStep> where_;
  QStringList repaired_;  // the first few places
  // Counts every repair, also those that repaired_ no longer names.
  qsizetype repairCount_ = 0;
};

constexpr qsizetype kRepairsNamed = 3;

QVariant Normalizer::normalize(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
      return QVariant::fromValue<qint64>(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
      const quint64 number = value.toULongLong();
      // Stays unsigned only where qint64 cannot hold it: 5u becomes the qint64 5, while
      // 9223372036854775808 remains a quint64.
      if (number > static_cast<quint64>(std::numeric_limits<qint64>::max()))
        return QVariant::fromValue<quint64>(number);
      return QVariant::fromValue<qint64>(static_cast<qint64>(number));
    }
    case QMetaType::Float:
    case QMetaType::Double:
      return value.toDouble();
    case QMetaType::QString:
      return text(value.toString());
    case QMetaType::QByteArray:
      return value.toByteArray();
    case QMetaType::QDateTime:
      return date(value.toDateTime());
    case QMetaType::QVariantMap:
      return dictionary(value.toMap());
    case QMetaType::QVariantHash:
      return dictionary(value.toHash());
    case QMetaType::QVariantList:
      return array(value.toList());
    case QMetaType::QStringList:
      return array(value.toStringList());
    case QMetaType::UnknownType:
      return fail(QStringLiteral("an empty value has no property-list form"));
    default:
      return fail(
          QStringLiteral("a %1 has no property-list form").arg(QLatin1String(value.typeName())));
  }
}

QVariant Normalizer::text(const QString& string) {
  if (StorableText::isStorable(string)) return string;
  if (repairCount_++ < kRepairsNamed) repaired_ << describe(where_);
  return StorableText::cleaned(string);
}

QString Normalizer::storedAs(const QString& key) {
  // where_ already ends with the original key, so the note gives both the old name and the new
  // one.
  if (repairCount_++ < kRepairsNamed)
    repaired_ << QStringLiteral("%1 (stored as \"%2\")").arg(describe(where_), key);
  return key;
}

QString Normalizer::repairs() const {
  if (repairCount_ == 0) return {};
  QString places = repaired_.join(QStringLiteral(", "));
  // With five repairs, three are named and this adds " and 2 more".
  if (repairCount_ > repaired_.size())
    places += QStringLiteral(" and %1 more").arg(repairCount_ - repaired_.size());
  return places;
}

QVariant Normalizer::date(const QDateTime& date) {
  if (!date.isValid()) return fail(QStringLiteral("an invalid date has no property-list form"));
  const qint64 ms = date.toMSecsSinceEpoch();
  if (!PropertyListDate::inRange(ms))
    return fail(QStringLiteral("the date is outside the years 1 to 9999"));
  // Division truncates toward zero, so times before 1970 are shifted first: -1 ms gives -1000 /
  // 1000 = -1, the second it lies in, where -1 / 1000 would give 0.
  const qint64 wholeSeconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;  // floor
  return QDateTime::fromSecsSinceEpoch(wholeSeconds, Qt::UTC);
}

// Keys that differ only in what a file cannot hold would be one key once
// cleaned, and one value would be lost: each but one is stored under a name
// of its own ("<key> 2"), said with the places cleaned.
template <typename Map>
QVariant Normalizer::dictionary(const Map& map) {
  // Stays empty, without listing the keys, when each of them can be stored as it is. One that
  // cannot is enough to have names worked out against the whole set.
  QMap<QString, QString> apart;
  for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
    if (StorableText::isStorable(it.key())) continue;
    apart = NamesApart::of(map.keys());
    break;
  }
  QVariantMap result;
  for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
    // Pushed before the key is handled, so that a cleaned or renamed key is reported at its own
    // place.
    where_.push_back({it.key()});
    const auto renamed = apart.constFind(it.key());
    const QString key =
        renamed == apart.constEnd() ? text(it.key()).toString() : storedAs(*renamed);
    const QVariant item = normalize(it.value());
    if (!item.isValid()) return {};
    where_.pop_back();
    result.insert(key, item);
  }
  return result;
}

template <typename List>
QVariant Normalizer::array(const List& list) {
  QVariantList result;
  result.reserve(list.size());
  for (qsizetype i = 0; i < list.size(); ++i) {
    where_.push_back({{}, i});
    const QVariant item = normalize(list.at(i));
    if (!item.isValid()) return {};
    where_.pop_back();
    result.append(item);
  }
  return result;
}

PropertyList::Result failure(const QString& name, const QString& reason) {
  return {QVariant(), QStringLiteral("%1: %2").arg(name, reason)};
}

}  // namespace

PropertyList::Result PropertyList::read(const QString& path) {
  const UserFile::Read file = UserFile::readAll(path);
  if (!file.ok()) return {QVariant(), file.error};
  const Log::FileScope naming(path);  // what the readers log names the file
  return parse(file.bytes, path);
}

PropertyList::Result PropertyList::parse(const QByteArray& bytes, const QString& nameForErrors) {
  // White space alone counts as empty too. The trimmed copy serves this test only; the readers get
  // the bytes unchanged.
  if (bytes.trimmed().isEmpty()) return failure(nameForErrors, QStringLiteral("empty file"));
  QString error;
  QVariant value;
  if (bytes.startsWith("bplist")) {
    // Another version, such as "bplist01", is refused here rather than handed to the XML reader,
    // which would give a misleading error.
    if (!bytes.startsWith("bplist00"))
      return failure(nameForErrors, QStringLiteral("unsupported binary property-list version"));
    value = PropertyListBinaryReader::parse(bytes, &error);
  } else {
    PropertyListXmlReader reader(bytes);
    value = reader.read();
    error = reader.error();
  }
  // The value decides, not the error text.
  if (!value.isValid()) return failure(nameForErrors, error);
  return {value, {}};
}

QVariant PropertyList::normalized(const QVariant& value, QString* error, QString* repairs) {
  Normalizer normalizer;
  QVariant result = normalizer.normalize(value);
  // Written on success too, which clears a text left from an earlier call. The repairs are emptied
  // on failure, since a walk that stopped partway knows only some of them.
  if (error) *error = normalizer.error;
  if (repairs) *repairs = result.isValid() ? normalizer.repairs() : QString();
  return result;
}

bool PropertyList::isNormalized(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QByteArray:
      return true;
    case QMetaType::QString:
      // Looks at the string inside the variant through constData, as the containers below do,
      // where toString or toMap would make a new object for each level.
      return StorableText::isStorable(*static_cast<const QString*>(value.constData()));
    case QMetaType::QVariantMap: {
      const auto& map = *static_cast<const QVariantMap*>(value.constData());
      for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        if (!StorableText::isStorable(it.key()) || !isNormalized(it.value())) return false;
      return true;
    }
    case QMetaType::QVariantList: {
      const auto& list = *static_cast<const QVariantList*>(value.constData());
      for (const QVariant& item : list)
        if (!isNormalized(item)) return false;
      return true;
    }
    default:
      return false;
  }
}

QByteArray PropertyList::toXml(const QVariant& value, QString* error) {
  return xml(value, error, QString());
}

// The writer checks as it goes; the normalizer says why a value failed, and
// gives text a file cannot hold with U+FFFD in place of each such character,
// reported in one line.
QByteArray PropertyList::xml(const QVariant& value, QString* error, const QString& path) {
  // The usual case: a value the writer accepts is never rebuilt. Empty bytes mean it was refused,
  // and the normalizer then finds out whether a conversion helps.
  QByteArray xml = PropertyListXmlWriter::write(value);
  if (!xml.isEmpty()) {
    if (error) error->clear();
    return xml;
  }
  QString repairs;
  const QVariant plain = normalized(value, error, &repairs);
  if (!plain.isValid()) return {};
  if (!repairs.isEmpty())
    Log::line(QStringLiteral("\t\terr: %1text with control characters or broken Unicode is written "
                             "with U+FFFD in their place at %2")
                  .arg(path.isEmpty() ? QString() : path + QStringLiteral(": "), repairs));
  return PropertyListXmlWriter::write(plain);
}

QString PropertyList::write(const QVariant& value, const QString& path) {
  QString error;
  const QByteArray bytes = xml(value, &error, path);
  // A value that cannot be converted ends here, before the file at the path is touched.
  if (bytes.isEmpty()) return QStringLiteral("%1: %2").arg(path, error);
  return AtomicFile::write(path, bytes);
}
