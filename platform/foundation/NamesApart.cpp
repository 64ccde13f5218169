/*
 * Finds names that become equal once cleaned for storage and gives the later ones numbered names,
 * leaving out of the result those that keep their own. A separate recursive walk rebuilds a nested
 * value through a callback, which can apply such a renaming.
 */
#include "platform/foundation/NamesApart.h"

#include "platform/foundation/StorableText.h"

#include <QSet>
#include <QVariantList>
#include <QVariantMap>

QMap<QString, QString> NamesApart::of(const QStringList& names) {
  QSet<QString> taken;
  for (const QString& name : names) {
    // Both spellings are reserved up front, so a generated name cannot match a given name or its
    // stored form.
    taken.insert(name);
    taken.insert(StorableText::cleaned(name));
  }
  // A name a file holds as it is keeps it; of the others, the first.
  QStringList order;
  for (const QString& name : names)
    if (StorableText::isStorable(name)) order << name;
  for (const QString& name : names)
    if (!StorableText::isStorable(name)) order << name;
  QMap<QString, QString> firstSpelling;  // stored name → the name that keeps it
  QMap<QString, QString> apart;
  for (const QString& name : order) {
    if (name.isEmpty() || apart.contains(name)) continue;
    const QString stored = StorableText::cleaned(name);
    const auto first = firstSpelling.constFind(stored);
    if (first == firstSpelling.constEnd()) {
      firstSpelling.insert(stored, name);
      continue;
    }
    if (*first == name) continue;
    QString free;
    // Counting starts at 2: if "A" is kept and "A 2" is already taken, the next name that cleans
    // to "A" becomes "A 3".
    for (int n = 2; free.isEmpty() || taken.contains(free); ++n)
      free = QStringLiteral("%1 %2").arg(stored, QString::number(n));
    taken.insert(free);
    apart.insert(name, free);
  }
  return apart;
}

QVariant NamesApart::renamedIn(const QVariant& value, const Rename& rename, const QString& key) {
  if (value.typeId() == QMetaType::QVariantList) {
    QVariantList list = value.toList();
    for (QVariant& item : list) item = renamedIn(item, rename, key);
    // The callback gets the list with its items already replaced, and its answer stands for the
    // whole list.
    return rename(key, list);
  }
  if (value.typeId() == QMetaType::QVariantMap) {
    QVariantMap map = value.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) *it = renamedIn(*it, rename, it.key());
    return rename(key, map);
  }
  return rename(key, value);
}
