/*
 * Builds, saves and restores one row of the layer queue. `createWithLayer` is the way in, since
 * the constructor is private, and it hands the target, action and refresh to the inherited cell
 * setup. `createSnapshot` nests the cell's own snapshot beside the name and the active flag;
 * `loadSnapshot` takes them apart again and also accepts older records that carry a legacy sync
 * pair instead.
 */
#include "app/mediabin/MBLayerItem.h"

#include "app/mediabin/MBShortcutName.h"
#include "platform/foundation/VariantNumbers.h"

const QString MBLayerItem::kLayerNameKey = QStringLiteral("layerName");
const QString MBLayerItem::kActiveKey = QStringLiteral("active");
const QString MBLayerItem::kSuperSnapKey = QStringLiteral("superSnap");
const QString MBLayerItem::kLegacySyncGenKey = QStringLiteral("MBTriggerQueueItem-syncGen");
const QString MBLayerItem::kLegacySyncSpecKey = QStringLiteral("MBTriggerQueueItem-syncSpec");

MBLayerItem::Ptr MBLayerItem::createWithLayer(const QString& layerName,
                                              std::weak_ptr<const void> target,
                                              std::function<void(MBLayerItem&)> action,
                                              Refresh refresh) {
  Ptr item(new MBLayerItem());
  // Written without the name lock: no other thread can hold the item yet.
  item->layerName_ = layerName;
  setUp(*item, std::move(target), std::move(action), std::move(refresh));
  item->setTriggerOnMain(true);  // the queue is the main thread's
  item->didCreate();
  return item;
}

QString MBLayerItem::layerName() const {
  std::lock_guard<std::mutex> lock(nameMutex_);
  return layerName_;
}

void MBLayerItem::setLayerName(const QString& name) {
  std::lock_guard<std::mutex> lock(nameMutex_);
  layerName_ = name;
}

QString MBLayerItem::humanReadableName() const { return MBShortcutName::forQueueItem(syncArray()); }

QVariantMap MBLayerItem::createSnapshot() const {
  const QString name = layerName();
  if (name.isEmpty()) return {};
  return {{kSuperSnapKey, QKButtonCell::createSnapshot()},
          {kLayerNameKey, name},
          {kActiveKey, active()}};
}

void MBLayerItem::loadSnapshot(const QVariantMap& snapshot, bool andOutput) {
  // Entries are checked by type before use, so a missing or mistyped name or active value leaves
  // the item's present one as it is.
  const QVariant superSnap = snapshot.value(kSuperSnapKey);
  const bool hasOwnPath = superSnap.typeId() == QMetaType::QVariantMap;
  if (hasOwnPath) QKButtonCell::loadSnapshot(superSnap.toMap(), andOutput);
  const QVariant name = snapshot.value(kLayerNameKey);
  if (name.typeId() == QMetaType::QString) setLayerName(name.toString());
  const QVariant active = snapshot.value(kActiveKey);
  if (VariantNumbers::isNumber(active, true)) setActive(active.toBool());
  // Set after the cell's restore, so the mode ends as 1 whatever that restore did.
  setTriggerMode(1);
  // A cell always holds a path; one that came without its own snapshot is
  // an old record, bound through the legacy keys when it has both.
  if (!hasOwnPath) {
    const QVariant gen = snapshot.value(kLegacySyncGenKey);
    const QVariant spec = snapshot.value(kLegacySyncSpecKey);
    // Half a pair binds nothing: with only the gen string present, the sync flag is turned off.
    if (gen.typeId() == QMetaType::QString && spec.typeId() == QMetaType::QString) {
      useThisSource({gen.toString(), spec.toString()});
      setSyncFlag(true);
    } else {
      setSyncFlag(false);
    }
  }
}
