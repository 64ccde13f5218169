/*
 * Turns the "presets" array of a project file into flat records and does the index arithmetic for
 * the table that shows them. Reading runs in two passes: the reader gives each record a name, a
 * kind and a provisional index in file order, then the records are sorted by index and renumbered
 * from 0 without gaps. The remaining functions work on the caller's list and keep no state between
 * calls. Two kinds of position must be kept apart: a place in the record array, and a table row,
 * which the arranged order maps to such a place.
 */
#include "app/shell/PresetRecords.h"

#include "platform/foundation/Log.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>

namespace PresetRecords {

namespace {

// Bounds the recursion of readGroup. A top-level group has depth 1, so 32 nested levels are read
// and a 33rd is dropped with all it holds.
constexpr int kMaxGroupDepth = 32;
const QString kPresetNameKey = QStringLiteral("presetName");
const QString kGroupTypeKey = QStringLiteral("type");
const QString kGroupType = QStringLiteral("namedArray");
const QString kGroupArrayKey = QStringLiteral("array");

// Checks the stored type, not whether it converts: QVariant would turn the string "12" or a bool
// into a number, and here both count as no index.
bool isNumber(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
      return true;
    default:
      return false;
  }
}

bool isString(const QVariant& value) { return value.typeId() == QMetaType::QString; }

// The running index of the older layouts: an element without an index
// takes it, one with an index at or above it moves it past. An index is a
// table position: one outside 0 … kMaxIndex is taken as missing.
class Reader {
 public:
  // One below the largest int, so that an index plus one still fits an int.
  static constexpr qint64 kMaxIndex = std::numeric_limits<int>::max() - 1;

  explicit Reader(const QString& fileName) : fileName_(fileName) {}

  QVariantList records;

  void readElements(const QVariantList& elements, int depth) {
    for (const QVariant& element : elements) {
      if (element.typeId() != QMetaType::QVariantMap) {
        logSkipped();
        continue;
      }
      const QVariantMap map = element.toMap();
      if (map.value(kGroupTypeKey).toString() == kGroupType && isString(map.value(kGroupTypeKey))) {
        readGroup(map, depth + 1);
        continue;
      }
      readRecord(map);
    }
  }

 private:
  void readRecord(QVariantMap record) {
    // The name is settled before the index because storedIndex puts it in its log line.
    if (!isString(record.value(kNameKey))) record.insert(kNameKey, nameFromOlderKey(record));
    const std::optional<qint64> index = storedIndex(record);
    if (!index) {
      record.insert(kIndexKey, nextIndex());
    } else {
      // Written back as a qint64, so an index stored as a double, such as 3.0, has the same type
      // as the others afterwards.
      record.insert(kIndexKey, *index);
      // Records with the indices none, 5, none become 1, 5, 6: the 5 moves the count on, so the
      // last cannot collide with it.
      if (*index >= tempLoadCount_) tempLoadCount_ = *index + 1;
    }
    if (!isString(record.value(kTypeKey))) record.insert(kTypeKey, kEverything);
    records.append(record);
  }

  // Inside a group only the older leaves count, and keep only their name.
  void readGroup(const QVariantMap& group, int depth) {
    if (depth > kMaxGroupDepth) {
      Log::line(QStringLiteral("\t\terr: preset groups nested deeper than %1; skipped")
                    .arg(kMaxGroupDepth));
      return;
    }
    const QVariant array = group.value(kGroupArrayKey);
    if (array.typeId() != QMetaType::QVariantList) return;
    for (const QVariant& element : array.toList()) {
      if (element.typeId() != QMetaType::QVariantMap) {
        logSkipped();
        continue;
      }
      const QVariantMap map = element.toMap();
      // A dictionary without a type key is an older leaf. One with any type other than a group's
      // is passed over without a log line.
      if (!map.contains(kGroupTypeKey)) {
        records.append(QVariantMap{
            {kNameKey, nameFromOlderKey(map)}, {kIndexKey, nextIndex()}, {kTypeKey, kEverything}});
      } else if (isString(map.value(kGroupTypeKey)) &&
                 map.value(kGroupTypeKey).toString() == kGroupType) {
        readGroup(map, depth + 1);
      }
    }
  }

  static void logSkipped() { Log::line("\t\terr: a preset that is not a dictionary was skipped"); }

  std::optional<qint64> storedIndex(const QVariantMap& record) const {
    const QVariant stored = record.value(kIndexKey);
    if (!isNumber(stored)) return std::nullopt;
    bool whole = false;
    const qint64 index = stored.toLongLong(&whole);
    const double asDouble = stored.toDouble();
    // Comparing with the double rejects fractions: 2.5 converts to a whole number that no longer
    // equals it. The range test also catches an unsigned value that turned negative in the
    // conversion.
    if (whole && index >= 0 && index <= kMaxIndex && asDouble == double(index)) return index;
    Log::line(QStringLiteral("\t\terr: %1: the preset \"%2\" has the index %3, outside 0 to %4; "
                             "it is placed as one without an index")
                  .arg(fileName_, nameOf(record), stored.toString(), QString::number(kMaxIndex)));
    return std::nullopt;
  }

  // The running count stays inside the range too: past it, indices repeat
  // and the file's order decides.
  qint64 nextIndex() {
    const qint64 index = tempLoadCount_;
    if (tempLoadCount_ < kMaxIndex) ++tempLoadCount_;
    return index;
  }

  static QString nameFromOlderKey(const QVariantMap& map) {
    const QVariant name = map.value(kPresetNameKey);
    return isString(name) ? name.toString() : QString();
  }

  QString fileName_;
  qint64 tempLoadCount_ = 1;
};

}  // namespace

QStringList snapshotKeys(const QString& kind) {
  if (kind == kEverything)
    return {kCompositorSnapshotKey, kPluginManagerSnapshotKey, kWindowPositionSnapshotKey};
  if (kind == kPlugins) return {kPluginManagerSnapshotKey};
  if (kind == kLayers) return {kCompositorSnapshotKey};
  if (kind == kLayerFX) return {kLayerFXSnapshotKey, kLayerFXShortcutSnapshotKey};
  return {};
}

// The -1 for a missing index sorts such a record ahead of every record with a valid one.
qint64 indexOf(const QVariant& record) {
  const QVariant index = record.toMap().value(kIndexKey);
  return isNumber(index) ? index.toLongLong() : -1;
}

QString nameOf(const QVariant& record) {
  const QVariant name = record.toMap().value(kNameKey);
  return isString(name) ? name.toString() : QString();
}

QString kindOf(const QVariant& record) {
  const QVariant kind = record.toMap().value(kTypeKey);
  return isString(kind) ? kind.toString() : QString();
}

QVector<int> arrangedOrder(const QVariantList& records) {
  QVector<int> order(records.size());
  std::iota(order.begin(), order.end(), 0);
  QVector<qint64> indices(records.size());
  // The indices are read out once, so the comparison does not copy a dictionary each time. Indices
  // 2, 0, 2 give the order 1, 0, 2.
  for (int i = 0; i < records.size(); ++i) indices[i] = indexOf(records[i]);
  std::stable_sort(order.begin(), order.end(),
                   [&indices](int a, int b) { return indices[a] < indices[b]; });
  return order;
}

bool nameExists(const QString& name, const QVariantList& records) {
  return std::any_of(records.begin(), records.end(),
                     [&name](const QVariant& record) { return nameOf(record) == name; });
}

// Gaps are filled: with "untitled 1" and "untitled 3" taken, the result is "untitled 2". The loop
// ends because a finite list cannot hold every number.
QString uniqueName(const QVariantList& records) {
  for (qint64 n = 1;; ++n) {
    const QString name = QStringLiteral("untitled %1").arg(n);
    if (!nameExists(name, records)) return name;
  }
}

// Compares indices with a row, so the records must already be numbered 0 … n−1. With indices 0, 1,
// 2, a new 3 and row 0 selected, the result is 0, 2, 3, 1.
void placeBelowSelectedRow(QVariantList& records, int newPosition, int selectedRow) {
  if (selectedRow < 0) return;
  for (int i = 0; i < records.size(); ++i) {
    QVariantMap record = records[i].toMap();
    // Tested first, since the new record's own index is also above the selected row and would
    // otherwise be moved down.
    if (i == newPosition) {
      record.insert(kIndexKey, qint64(selectedRow) + 1);
    } else if (indexOf(record) > selectedRow) {
      record.insert(kIndexKey, indexOf(record) + 1);
    } else {
      continue;
    }
    // toMap gave a copy, so the change counts only once it is stored back.
    records[i] = record;
  }
}

// Only the indices change; the records keep their places in the array, so positions held elsewhere
// stay valid.
void renumber(QVariantList& records, const QVector<int>& order) {
  for (int row = 0; row < order.size(); ++row) {
    QVariantMap record = records[order[row]].toMap();
    record.insert(kIndexKey, qint64(row));
    records[order[row]] = record;
  }
}

int stepToKind(const QVariantList& records, const QVector<int>& order, int selectedRow,
               const QString& kind, bool forward) {
  const int n = order.size();
  if (selectedRow < 0 || selectedRow >= n) return -1;
  // Rows go through `order` to reach a record, while the result stays a row.
  const auto isKind = [&](int row) { return kindOf(records[order[row]]) == kind; };
  if (forward) {
    for (int row = selectedRow + 1; row < n; ++row)
      if (isKind(row)) return row;
    // The wrapped part stops short of the selected row, so a lone record of its kind gives -1.
    for (int row = 0; row < selectedRow; ++row)
      if (isKind(row)) return row;
  } else {
    for (int row = selectedRow - 1; row >= 0; --row)
      if (isKind(row)) return row;
    for (int row = n - 1; row > selectedRow; --row)
      if (isKind(row)) return row;
  }
  return -1;
}

int stepToAny(int rowCount, int selectedRow, bool forward) {
  // With a single row, wrapping would return the selected row itself.
  if (rowCount < 2 || selectedRow < 0 || selectedRow >= rowCount) return -1;
  if (forward) return selectedRow + 1 < rowCount ? selectedRow + 1 : 0;
  return selectedRow > 0 ? selectedRow - 1 : rowCount - 1;
}

QVariantList readPresets(const QVariantList& elements, const QString& fileName) {
  Reader reader(fileName);
  reader.readElements(elements, 0);
  // Stored indices 5, none, 2 are read as 5, 6, 2 and end as 1, 2, 0, still in file order.
  renumber(reader.records, arrangedOrder(reader.records));
  return reader.records;
}

}  // namespace PresetRecords
