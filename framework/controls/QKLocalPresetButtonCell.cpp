/*
 * Extends a button cell's snapshot with one optional stored state, nesting the base cell's
 * snapshot beside it so that their keys cannot clash. A mutex guards the stored state, and getters
 * hand out copies.
 */
#include "framework/controls/QKLocalPresetButtonCell.h"

const QString QKLocalPresetButtonCell::kSuperSnapKey = QStringLiteral("superSnap");
const QString QKLocalPresetButtonCell::kStoredSnapshotKey = QStringLiteral("storedSnapshot");

std::shared_ptr<QKLocalPresetButtonCell> QKLocalPresetButtonCell::create() {
  std::shared_ptr<QKLocalPresetButtonCell> cell(new QKLocalPresetButtonCell());
  // Runs once a shared_ptr owns the cell, which a constructor cannot offer.
  cell->didCreate();
  return cell;
}

std::optional<QVariantMap> QKLocalPresetButtonCell::storedSnapshot() const {
  if (deleted()) return std::nullopt;
  std::lock_guard<std::mutex> lock(storedMutex_);
  return storedSnapshot_;
}

void QKLocalPresetButtonCell::setStoredSnapshot(std::optional<QVariantMap> snapshot) {
  if (deleted()) return;
  std::lock_guard<std::mutex> lock(storedMutex_);
  storedSnapshot_ = std::move(snapshot);
}

QVariantMap QKLocalPresetButtonCell::createSnapshot() const {
  if (deleted()) return {};
  QVariantMap snapshot{{kSuperSnapKey, QKButtonCell::createSnapshot()}};
  // The getter takes storedMutex_ itself; holding that non-recursive lock here would deadlock.
  if (const auto stored = storedSnapshot()) snapshot.insert(kStoredSnapshotKey, *stored);
  return snapshot;
}

void QKLocalPresetButtonCell::loadSnapshot(const QVariantMap& snapshot, bool andOutput) {
  if (deleted()) return;
  const QVariant super = snapshot.value(kSuperSnapKey);
  if (super.typeId() == QMetaType::QVariantMap)
    QKButtonCell::loadSnapshot(super.toMap(), andOutput);
  const QVariant stored = snapshot.value(kStoredSnapshotKey);
  // An entry that is missing or not a map clears the stored state instead of keeping the old one.
  setStoredSnapshot(stored.typeId() == QMetaType::QVariantMap
                        ? std::optional<QVariantMap>(stored.toMap())
                        : std::nullopt);
}
