/*
 * Keeps an optional source path beside the shortcut that the base button cell handles, and saves
 * and restores both as one map. The snapshot methods reach the path through the locking getter and
 * setter, so one thread can change it while another saves. Loading hands the nested base map on
 * first, then sets the path and calls refresh().
 */
#include "app/plugins/multiplexer/QKMultiplexerPluginItem.h"

#include "app/plugins/notestovalue/QKNTVShortcut.h"
#include "platform/foundation/Log.h"

const QString QKMultiplexerPluginItem::kSuperSnapKey = QStringLiteral("superSnap");
const QString QKMultiplexerPluginItem::kSliderSyncArrayKey = QStringLiteral("sliderSyncArray");

QKMultiplexerPluginItem::Ptr QKMultiplexerPluginItem::createWithSliderSyncArray(
    const std::optional<KeyPath>& path, std::weak_ptr<const void> target,
    std::function<void(QKMultiplexerPluginItem&)> action, Refresh refresh) {
  Ptr item(new QKMultiplexerPluginItem());
  // Written without the lock, since no other code holds the new item yet.
  item->sliderSyncArray_ = path;
  setUp(*item, std::move(target), std::move(action), std::move(refresh));
  item->didCreate();
  return item;
}

std::optional<KeyPath> QKMultiplexerPluginItem::sliderSyncArray() const {
  std::lock_guard lock(pathMutex_);
  return sliderSyncArray_;
}

void QKMultiplexerPluginItem::setSliderSyncArray(const std::optional<KeyPath>& path) {
  if (deleted()) return;
  std::lock_guard lock(pathMutex_);
  sliderSyncArray_ = path;
}

QString QKMultiplexerPluginItem::humanReadableName() const {
  return QKNTVShortcut::humanReadableName(syncArray());
}

QVariantMap QKMultiplexerPluginItem::createSnapshot() const {
  if (deleted()) return {};
  QVariantMap snapshot{{kSuperSnapKey, QKButtonCell::createSnapshot()}};
  if (const std::optional<KeyPath> path = sliderSyncArray())
    snapshot.insert(kSliderSyncArrayKey, QVariant(*path));
  return snapshot;
}

void QKMultiplexerPluginItem::loadSnapshot(const QVariantMap& snapshot, bool andOutput) {
  if (deleted()) return;
  const QVariant superSnap = snapshot.value(kSuperSnapKey);
  if (superSnap.typeId() == QMetaType::QVariantMap)
    QKButtonCell::loadSnapshot(superSnap.toMap(), andOutput);
  // A map without the key keeps the present path; a key whose value can't be read logs an error
  // and clears the path.
  if (!snapshot.contains(kSliderSyncArrayKey)) return;
  const std::optional<KeyPath> path =
      KeyPathAdditions::fromStored(snapshot.value(kSliderSyncArrayKey));
  if (!path) Log::line(QStringLiteral("\t\terr: multiplexer input without a usable source path"));
  setSliderSyncArray(path);
  refresh();
}
