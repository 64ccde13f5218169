/*
 * Works in two passes over a set: the first gathers the layer names from all the presets, the
 * second applies one rename map to the whole tree. Using one map keeps the references to a layer
 * in step with its new name. Which strings count as names is decided by the key they stand under,
 * so equal text elsewhere stays as it is.
 */
#include "app/shell/LayerNamesApart.h"

#include "app/shell/PresetRecords.h"
#include "platform/foundation/NamesApart.h"
#include "platform/foundation/StorableText.h"

#include <QVariantList>

namespace {

const QString kPresetsKey = QStringLiteral("presets");
const QString& kCompositorKey = PresetRecords::kCompositorSnapshotKey;
const QString kLayersKey = QStringLiteral("layerSnapArray");
const QString kMembersKey = QStringLiteral("layerArray");
const QString kNameKey = QStringLiteral("layerName");
// Values that are a layer's name, and lists whose items are.
const QStringList kNamingKeys = {QStringLiteral("layerName"), QStringLiteral("parentLayerName"),
                                 QStringLiteral("currentlyDisplayedName")};
const QStringList kListingKeys = {QStringLiteral("layerArray"), QStringLiteral("syncArray")};
// Dictionaries keyed by layer name.
const QStringList kByLayerKeys = {PresetRecords::kLayerFXSnapshotKey,
                                  PresetRecords::kLayerFXShortcutSnapshotKey};
const QString kMoviePlaceSuffix = QStringLiteral(" moviePos");

}  // namespace

QVariantMap LayerNamesApart::apply(const QVariantMap& root, QStringList* notes) {
  QStringList names;
  for (const QVariant& preset : root.value(kPresetsKey).toList())
    collectNames(preset.toMap().value(kCompositorKey).toMap().value(kLayersKey), names);
  const Renames apart = NamesApart::of(names);
  // With nothing to rename, the set goes back untouched and no notes are added.
  if (apart.isEmpty()) return root;
  if (notes)
    for (auto it = apart.constBegin(); it != apart.constEnd(); ++it)
      *notes << QStringLiteral(
                    "the layer \"%1\" has the name of another in a file and is taken "
                    "as \"%2\"")
                    .arg(StorableText::cleaned(it.key()), it.value());
  return renamed(root, apart).toMap();
}

// Goes down through the members of each layer, adding a layer's name before those of its members.
// A repeated identical name is kept once, since the same layer may appear in several presets. An
// item that isn't a dictionary, or has no text as its name, adds nothing; a missing list ends the
// descent.
void LayerNamesApart::collectNames(const QVariant& layerSnapArray, QStringList& names) {
  for (const QVariant& layer : layerSnapArray.toList()) {
    const QVariantMap snapshot = layer.toMap();
    const QVariant name = snapshot.value(kNameKey);
    if (name.typeId() == QMetaType::QString && !names.contains(name.toString()))
      names << name.toString();
    collectNames(snapshot.value(kMembersKey), names);
  }
}

// `value` with the names in it that are a layer's renamed.
QVariant LayerNamesApart::renamed(const QVariant& value, const Renames& apart) {
  return NamesApart::renamedIn(value, [&](const QString& key, const QVariant& found) -> QVariant {
    // Here the layer names are the dictionary's keys, which a change to string values alone would
    // miss.
    if (found.typeId() == QMetaType::QVariantMap && kByLayerKeys.contains(key))
      return keysRenamed(found.toMap(), apart);
    if (found.typeId() != QMetaType::QString) return found;
    const QString text = found.toString();
    // A source that follows a movie's place carries the layer's name plus a suffix. With "A"
    // renamed to "A 2", "A moviePos" becomes "A 2 moviePos". This must come before the general
    // test below, which also accepts this key but looks up the whole text.
    if (key == QLatin1String("syncArray") && text.endsWith(kMoviePlaceSuffix)) {
      const QString layer = text.chopped(kMoviePlaceSuffix.size());
      return apart.contains(layer) ? apart.value(layer) + kMoviePlaceSuffix : found;
    }
    if (kNamingKeys.contains(key) || kListingKeys.contains(key)) return apart.value(text, text);
    return found;
  });
}

// Names not in the map keep their key. Two keys that came out equal would leave one value, so this
// relies on the new names being distinct.
QVariantMap LayerNamesApart::keysRenamed(const QVariantMap& byLayer, const Renames& apart) {
  QVariantMap result;
  for (auto it = byLayer.constBegin(); it != byLayer.constEnd(); ++it)
    result.insert(apart.value(it.key(), it.key()), it.value());
  return result;
}
