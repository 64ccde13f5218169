#include "framework/behaviors/ChainNamesApart.h"

#include "platform/foundation/StorableText.h"

#include <QSet>
#include <QVariantList>

namespace {

const QString kBehaviorChainsKey = QStringLiteral("behaviorChainManagerSnapshot");
const QString kLayerChainsKey = QStringLiteral("layerChainManagerSnapshot");
const QString kNameKey = QStringLiteral("QKPMNameKey");
const QString kSliderChainKey = QStringLiteral("behaviorName");
const QString kShortcutsKey = QStringLiteral("layerFXShortcutSnapshot");

}  // namespace

QVariantMap ChainNamesApart::apply(const QVariantMap& root, QStringList* notes) {
  const Renames behaviours = namesApart(root.value(kBehaviorChainsKey).toList());
  const Renames presets = namesApart(root.value(kLayerChainsKey).toList());
  if (behaviours.isEmpty() && presets.isEmpty()) return root;
  QVariantMap result = root;
  if (!behaviours.isEmpty()) {
    result = withSliderChains(result, behaviours).toMap();
    renameListed(result, kBehaviorChainsKey, behaviours);
  }
  if (!presets.isEmpty()) {
    result = withShortcutPresets(result, presets).toMap();
    renameListed(result, kLayerChainsKey, presets);
  }
  if (notes) {
    const auto note = [&](const QString& what, const Renames& renamed) {
      for (auto it = renamed.constBegin(); it != renamed.constEnd(); ++it)
        *notes << QStringLiteral(
                      "the %1 \"%2\" has the name of another in a file and is taken as "
                      "\"%3\"")
                      .arg(what, StorableText::cleaned(it.key()), it.value());
    };
    note(QStringLiteral("behaviour chain"), behaviours);
    note(QStringLiteral("layer chain preset"), presets);
  }
  return result;
}

// The first chain of a name as a file holds it keeps its name (saved, it
// is that name); each other spelling gets the first free "<name> n".
ChainNamesApart::Renames ChainNamesApart::namesApart(const QVariantList& chains) {
  QMap<QString, QString> firstSpelling;  // stored name → the set's first name
  QSet<QString> taken;
  for (const QVariant& chain : chains) {
    const QString name = chain.toMap().value(kNameKey).toString();
    taken.insert(name);
    taken.insert(StorableText::cleaned(name));
  }
  Renames apart;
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

void ChainNamesApart::renameListed(QVariantMap& root, const QString& listKey,
                                   const Renames& renamed) {
  QVariantList chains = root.value(listKey).toList();
  for (QVariant& chain : chains) {
    QVariantMap entry = chain.toMap();
    const auto to = renamed.constFind(entry.value(kNameKey).toString());
    if (to == renamed.constEnd()) continue;
    entry.insert(kNameKey, *to);
    chain = entry;
  }
  root.insert(listKey, chains);
}

QVariant ChainNamesApart::withSliderChains(const QVariant& value, const Renames& renamed) {
  if (value.typeId() == QMetaType::QVariantList) {
    QVariantList list = value.toList();
    for (QVariant& item : list) item = withSliderChains(item, renamed);
    return list;
  }
  if (value.typeId() != QMetaType::QVariantMap) return value;
  QVariantMap map = value.toMap();
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (it.key() == kSliderChainKey && it->typeId() == QMetaType::QString &&
        renamed.contains(it->toString()))
      *it = renamed.value(it->toString());
    else
      *it = withSliderChains(*it, renamed);
  }
  return map;
}

QVariant ChainNamesApart::withShortcutPresets(const QVariant& value, const Renames& renamed) {
  if (value.typeId() == QMetaType::QVariantList) {
    QVariantList list = value.toList();
    for (QVariant& item : list) item = withShortcutPresets(item, renamed);
    return list;
  }
  if (value.typeId() != QMetaType::QVariantMap) return value;
  QVariantMap map = value.toMap();
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (it.key() != kShortcutsKey || it->typeId() != QMetaType::QVariantMap) {
      *it = withShortcutPresets(*it, renamed);
      continue;
    }
    QVariantMap layers = it->toMap();  // layer name → its shortcuts
    for (auto layer = layers.begin(); layer != layers.end(); ++layer)
      if (layer->typeId() == QMetaType::QVariantMap)
        *layer = shortcutsRenamed(layer->toMap(), renamed);
    *it = layers;
  }
  return map;
}

// A layer's shortcuts, keyed by the preset each calls up and naming it.
QVariantMap ChainNamesApart::shortcutsRenamed(const QVariantMap& shortcuts,
                                              const Renames& renamed) {
  QVariantMap result;
  for (auto it = shortcuts.constBegin(); it != shortcuts.constEnd(); ++it) {
    QVariant entry = it.value();
    if (entry.typeId() == QMetaType::QVariantMap) {
      QVariantMap dict = entry.toMap();
      const QString named = dict.value(kNameKey).toString();
      if (renamed.contains(named)) dict.insert(kNameKey, renamed.value(named));
      entry = dict;
    }
    result.insert(renamed.value(it.key(), it.key()), entry);
  }
  return result;
}
