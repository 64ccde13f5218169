/*
 * Gives clashing chains in a set names of their own and carries the change through the set. The
 * two chain lists are read first, each yielding a map from old name to new one; with both maps
 * empty the set goes back untouched. Otherwise the references throughout the tree are rewritten,
 * then the names in the list itself, first for behaviour chains and then for layer presets, all on
 * a copy.
 */
#include "framework/behaviors/ChainNamesApart.h"

#include "framework/fx/FXChainManager.h"
#include "platform/foundation/NamesApart.h"
#include "platform/foundation/StorableText.h"

#include <QVariantList>

namespace {

// The behaviour chain manager's own key; its header belongs to the interface side.
const QString kBehaviorChainsKey = QStringLiteral("behaviorChainManagerSnapshot");
const QString kLayerChainsKey = QStringLiteral("layerChainManagerSnapshot");
const QString& kNameKey = FXChainManager::kPresetNameKey;
const QString kSliderChainKey = QStringLiteral("behaviorName");
const QString kShortcutsKey = QStringLiteral("layerFXShortcutSnapshot");

}  // namespace

QVariantMap ChainNamesApart::apply(const QVariantMap& root, QStringList* notes) {
  // A missing list reads as an empty one.
  const Renames behaviours = namesApart(root.value(kBehaviorChainsKey).toList());
  const Renames presets = namesApart(root.value(kLayerChainsKey).toList());
  if (behaviours.isEmpty() && presets.isEmpty()) return root;
  QVariantMap result = root;
  if (!behaviours.isEmpty()) {
    result = withSliderChains(result, behaviours).toMap();
    renameListed(result, kBehaviorChainsKey, behaviours);
  }
  if (!presets.isEmpty()) {
    // Starts from result, not root, so the behaviour chains' renames are kept.
    result = withShortcutPresets(result, presets).toMap();
    renameListed(result, kLayerChainsKey, presets);
  }
  if (notes) {
    const auto note = [&](const QString& what, const Renames& renamed) {
      // The old name is cleaned for the message because it may hold characters that a set file
      // cannot; the new one goes in as it is.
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

ChainNamesApart::Renames ChainNamesApart::namesApart(const QVariantList& chains) {
  QStringList names;
  // An entry without a name, or one that is not a map, still counts, as the empty name.
  for (const QVariant& chain : chains) names << chain.toMap().value(kNameKey).toString();
  return NamesApart::of(names);
}

void ChainNamesApart::renameListed(QVariantMap& root, const QString& listKey,
                                   const Renames& renamed) {
  QVariantList chains = root.value(listKey).toList();
  for (QVariant& chain : chains) {
    // toMap gives a copy, so the changed entry has to be assigned back to the list, and the list
    // to root.
    QVariantMap entry = chain.toMap();
    const auto to = renamed.constFind(entry.value(kNameKey).toString());
    if (to == renamed.constEnd()) continue;
    entry.insert(kNameKey, *to);
    chain = entry;
  }
  root.insert(listKey, chains);
}

QVariant ChainNamesApart::withSliderChains(const QVariant& value, const Renames& renamed) {
  return NamesApart::renamedIn(value, [&](const QString& key, const QVariant& found) -> QVariant {
    if (key != kSliderChainKey || found.typeId() != QMetaType::QString) return found;
    // The name is looked up once and the result is not looked up again, so renames do not chain; a
    // name missing from the map stays.
    return renamed.value(found.toString(), found.toString());
  });
}

QVariant ChainNamesApart::withShortcutPresets(const QVariant& value, const Renames& renamed) {
  return NamesApart::renamedIn(value, [&](const QString& key, const QVariant& found) -> QVariant {
    if (key != kShortcutsKey || found.typeId() != QMetaType::QVariantMap) return found;
    QVariantMap layers = found.toMap();  // layer name → its shortcuts
    for (auto layer = layers.begin(); layer != layers.end(); ++layer)
      if (layer->typeId() == QMetaType::QVariantMap)
        *layer = shortcutsRenamed(layer->toMap(), renamed);
    return layers;
  });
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
    // The key is renamed on its own, so it follows even when the entry is not a map or names
    // another preset.
    result.insert(renamed.value(it.key(), it.key()), entry);
  }
  return result;
}
