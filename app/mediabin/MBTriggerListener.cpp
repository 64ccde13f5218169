/*
 * Builds a trigger listener as a configured button cell and stores its binding. Saving writes the
 * path and the flag; loading binds the path to a source and sets the flag by whether that worked.
 */
#include "app/mediabin/MBTriggerListener.h"

#include "app/mediabin/MBShortcutName.h"
#include "framework/datasource/KeyPath.h"

const QString MBTriggerListener::kSyncArrayKey = QStringLiteral("syncArray");
const QString MBTriggerListener::kSyncFlagKey = QStringLiteral("syncFlag");
const QString MBTriggerListener::kLegacySyncGenKey = QStringLiteral("QKMBTriggerCell-syncGen");
const QString MBTriggerListener::kLegacySyncSpecKey = QStringLiteral("QKMBTriggerCell-syncSpec");

MBTriggerListener::Ptr MBTriggerListener::createWithTarget(std::weak_ptr<const void> target,
                                                           Action action) {
  Ptr listener(new MBTriggerListener);
  listener->setTriggerMode(0);
  listener->setTriggerOnRise(true);
  listener->setTriggerOnFall(true);
  listener->setButtonType(1);
  listener->setTarget(std::move(target));
  listener->setAction(std::move(action));
  // Called last, when the settings are in place and a shared pointer already owns the listener.
  listener->didCreate();
  return listener;
}

QString MBTriggerListener::humanReadableName() const {
  return MBShortcutName::forListener(syncArray());
}

QVariantMap MBTriggerListener::createSnapshot() const {
  QVariantMap snapshot{{kSyncFlagKey, syncFlag()}};
  const KeyPath path = syncArray();
  // An unbound listener stores no path, but its entry still keeps its place in the list.
  if (!path.isEmpty()) snapshot.insert(kSyncArrayKey, QVariant(QStringList(path)));
  return snapshot;
}

void MBTriggerListener::loadSnapshot(const QVariantMap& snapshot, bool /*andOutput*/) {
  std::optional<KeyPath> path;
  // A stored syncArray rules out the older pair even if it cannot be read. The pair "MIDI" and
  // "note [60] ch. 1" becomes a path of two components.
  if (snapshot.contains(kSyncArrayKey)) {
    path = KeyPathAdditions::fromStored(snapshot.value(kSyncArrayKey));
  } else {
    const QVariant gen = snapshot.value(kLegacySyncGenKey);
    const QVariant spec = snapshot.value(kLegacySyncSpecKey);
    if (gen.typeId() == QMetaType::QString && spec.typeId() == QMetaType::QString)
      path = KeyPath{gen.toString(), spec.toString()};
  }
  if (path && useThisSource(*path)) {
    setSyncFlag(true);
    return;
  }
  setSyncFlag(false);
}
