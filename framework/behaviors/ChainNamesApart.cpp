#include "framework/behaviors/ChainNamesApart.h"

#include "platform/foundation/StorableText.h"

#include <QSet>
#include <QVariantList>

namespace {

const QString kChainsKey = QStringLiteral("behaviorChainManagerSnapshot");
const QString kNameKey = QStringLiteral("QKPMNameKey");
const QString kSliderChainKey = QStringLiteral("behaviorName");

}  // namespace

QVariantMap ChainNamesApart::apply(const QVariantMap& root, QMap<QString, QString>* renamed) {
  const QMap<QString, QString> apart = namesApart(root.value(kChainsKey).toList());
  if (renamed) *renamed = apart;
  if (apart.isEmpty()) return root;
  QVariantMap result = withNames(root, apart).toMap();
  QVariantList chains = result.value(kChainsKey).toList();
  for (QVariant& chain : chains) {
    QVariantMap entry = chain.toMap();
    const auto to = apart.constFind(entry.value(kNameKey).toString());
    if (to == apart.constEnd()) continue;
    entry.insert(kNameKey, *to);
    chain = entry;
  }
  result.insert(kChainsKey, chains);
  return result;
}

// The first chain of a name as a file holds it keeps its name (saved, it
// is that name); each other spelling gets the first free "<name> n".
QMap<QString, QString> ChainNamesApart::namesApart(const QVariantList& chains) {
  QMap<QString, QString> firstSpelling;  // stored name → the set's first name
  QSet<QString> taken;
  for (const QVariant& chain : chains) {
    const QString name = chain.toMap().value(kNameKey).toString();
    taken.insert(name);
    taken.insert(StorableText::cleaned(name));
  }
  QMap<QString, QString> apart;
  for (const QVariant& chain : chains) {
    const QString name = chain.toMap().value(kNameKey).toString();
    if (name.isEmpty() || apart.contains(name)) continue;
    const QString stored = StorableText::cleaned(name);
    const auto first = firstSpelling.constFind(stored);
    if (first == firstSpelling.constEnd()) {
      firstSpelling.insert(stored, name);
      continue;
    }
    if (*first == name) continue;  // the same chain named twice stays one
    QString free;
    for (int n = 2; free.isEmpty() || taken.contains(free); ++n)
      free = QStringLiteral("%1 %2").arg(stored).arg(n);
    taken.insert(free);
    apart.insert(name, free);
  }
  return apart;
}

QVariant ChainNamesApart::withNames(const QVariant& value, const QMap<QString, QString>& renamed) {
  if (value.typeId() == QMetaType::QVariantList) {
    QVariantList list = value.toList();
    for (QVariant& item : list) item = withNames(item, renamed);
    return list;
  }
  if (value.typeId() != QMetaType::QVariantMap) return value;
  QVariantMap map = value.toMap();
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (it.key() == kSliderChainKey && it->typeId() == QMetaType::QString &&
        renamed.contains(it->toString()))
      *it = renamed.value(it->toString());
    else
      *it = withNames(*it, renamed);
  }
  return map;
}
