/*
 * Turns a nested variant map into a short byte string that can be compared with an earlier one.
 * The map is walked recursively, and its values go into a buffer as a tag byte followed by their
 * bytes; a full buffer is folded into two running hash lanes. Large maps are hashed by a nested
 * instance that shares the memo, and just their lanes reach the outer one. The lanes are read
 * after the last write, and the memo is then turned over for the next run.
 */
#include "app/shell/SetDigest.h"

#include "app/shell/PresetRecords.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKSliderCell.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QStringList>

#include <cstring>
#include <utility>

SetDigest::SetDigest(Memo* memo) : memo_(memo), block_(new char[kBlock]) {}

QByteArray SetDigest::of(const QVariantMap& set, Memo* memo) {
  SetDigest digest(memo);
  digest.addMap(set);
  const Lanes lanes = digest.lanes();
  // Maps met in this run become the ones the next run looks up; entries not met again are dropped
  // here, with their hold on the map's data.
  if (memo) memo->taken_ = std::exchange(memo->takenNow_, {});
  return QByteArray(reinterpret_cast<const char*>(lanes.data()), sizeof lanes);
}

void SetDigest::addMap(const QVariantMap& map) {
  if (map.size() < kEntriesOfAMapOnItsOwn) {
    addEntries(map);
    return;
  }
  const Lanes own = lanesOf(map);
  write('m', own.data(), sizeof own);
}

// A map's data is shared, never changed, while two maps hold it: the same
// data is the same digest.
SetDigest::Lanes SetDigest::lanesOf(const QVariantMap& map) {
  static_assert(sizeof(QVariantMap) == sizeof(void*), "a map is its shared data's pointer");
  const void* data = nullptr;
  // Reads the pointer without detaching the map. It is not null, since addMap sends just maps of
  // sixteen entries or more here.
  std::memcpy(&data, &map, sizeof data);
  if (memo_) {
    const auto taken = memo_->taken_.find(data);
    if (taken != memo_->taken_.end() && taken->second.map.isSharedWith(map)) {
      const Lanes lanes = taken->second.lanes;
      // Moved over so that the entry outlives the swap at the end of of().
      memo_->takenNow_.insert_or_assign(data, std::move(taken->second));
      memo_->taken_.erase(taken);
      return lanes;
    }
    const auto takenNow = memo_->takenNow_.find(data);
    if (takenNow != memo_->takenNow_.end() && takenNow->second.map.isSharedWith(map))
      return takenNow->second.lanes;
  }
  // A fresh instance starts from the same seeds, so the result depends on this map alone and not
  // on what the caller wrote before.
  SetDigest own(memo_);
  own.addEntries(map);
  const Lanes lanes = own.lanes();
  if (memo_) memo_->takenNow_.insert_or_assign(data, Memo::Entry{map, lanes});
  return lanes;
}

void SetDigest::addEntries(const QVariantMap& map) {
  const qint64 size = map.size();
  write('{', &size, sizeof size);
  // QMap runs in key order, so the order of insertion does not matter.
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    if (it.key() == QKButtonCell::snapshotValueKey() ||
        it.key() == PresetRecords::kWindowPositionSnapshotKey ||
        (it.key() == QKSliderCell::snapshotValueKey() &&
         map.contains(QKSliderCell::snapshotNameKey())))
      continue;
    writeText('k', it.key());
    add(it.value());
  }
  write('}', &size, 0);
}

void SetDigest::add(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::QVariantMap:
      addMap(*static_cast<const QVariantMap*>(value.constData()));
      return;
    case QMetaType::QVariantList: {
      const auto& list = *static_cast<const QVariantList*>(value.constData());
      const qint64 size = list.size();
      write('[', &size, sizeof size);
      for (const QVariant& item : list) add(item);
      return;
    }
    case QMetaType::QStringList: {
      const auto& list = *static_cast<const QStringList*>(value.constData());
      const qint64 size = list.size();
      // The same bytes as a variant list of strings, so the two compare equal.
      write('[', &size, sizeof size);
      for (const QString& item : list) writeText('s', item);
      return;
    }
    case QMetaType::Bool: {
      const bool flag = value.toBool();
      write('b', &flag, sizeof flag);
      return;
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: {
      // An int 5 and a 64-bit 5 both write 'i' and the same eight bytes; a double 5.0 is tagged
      // 'd' and differs.
      const qint64 number = value.toLongLong();
      write('i', &number, sizeof number);
      return;
    }
    case QMetaType::Float:
    case QMetaType::Double: {
      const double number = value.toDouble();
      write('d', &number, sizeof number);
      return;
    }
    case QMetaType::QByteArray: {
      const auto& bytes = *static_cast<const QByteArray*>(value.constData());
      const qint64 size = bytes.size();
      write('a', &size, sizeof size);
      write('a', bytes.constData(), bytes.size());
      return;
    }
    case QMetaType::QDateTime: {
      const qint64 seconds = value.toDateTime().toSecsSinceEpoch();
      write('t', &seconds, sizeof seconds);
      return;
    }
    case QMetaType::QString:
      writeText('s', *static_cast<const QString*>(value.constData()));
      return;
    default:
      writeText('s', value.toString());
  }
}

void SetDigest::write(char tag, const void* data, qsizetype size) {
  if (used_ + 1 + size > kBlock) flush();
  block_[size_t(used_++)] = tag;
  // Data larger than an emptied block bypasses it: for 70,000 bytes the block is flushed, the tag
  // goes in alone and is flushed too, and the data is then hashed where it lies.
  if (size > kBlock - used_) {
    flush();
    hashIn(data, size);
    return;
  }
  std::memcpy(block_.get() + used_, data, size_t(size));
  used_ += size;
}

void SetDigest::writeText(char tag, const QString& text) {
  // The length goes first so that neighbouring texts cannot run together: "ab", "c" and "a", "bc"
  // differ.
  const qint64 size = text.size();
  write(tag, &size, sizeof size);
  write(tag, text.constData(), text.size() * qsizetype(sizeof(QChar)));
}

void SetDigest::hashIn(const void* data, qsizetype size) {
  // The lane's last value seeds its next, so the order of the data counts.
  for (size_t& lane : lanes_) lane = qHashBits(data, size_t(size), lane);
}

void SetDigest::flush() {
  hashIn(block_.get(), used_);
  used_ = 0;
}

SetDigest::Lanes SetDigest::lanes() {
  flush();
  return lanes_;
}
