#include "app/shell/LayerNamesApart.h"

#include "platform/foundation/NamesApart.h"
#include "platform/foundation/StorableText.h"

#include <QVariantList>

namespace {

const QString kPresetsKey = QStringLiteral("presets");
const QString kCompositorKey = QStringLiteral("compositorSnapshot");
const QString kLayersKey = QStringLiteral("layerSnapArray");
const QString kMembersKey = QStringLiteral("layerArray");
const QString kNameKey = QStringLiteral("layerName");
// Values that are a layer's name, and lists whose items are.
const QStringList kNamingKeys = {QStringLiteral("layerName"), QStringLiteral("parentLayerName"),
                                 QStringLiteral("currentlyDisplayedName")};
const QStringList kListingKeys = {QStringLiteral("layerArray"), QStringLiteral("syncArray")};
// Dictionaries keyed by layer name.
const QStringList kByLayerKeys = {QStringLiteral("layerFXSnapshot"),
                                  QStringLiteral("layerFXShortcutSnapshot")};
const QString kMoviePlaceSuffix = QStringLiteral(" moviePos");

}  // namespace

QVariantMap LayerNamesApart::apply(const QVariantMap& root, QStringList* notes) {
  QStringList names;
  for (const QVariant& preset : root.value(kPresetsKey).toList())
    collectNames(preset.toMap().value(kCompositorKey).toMap().value(kLayersKey), names);
  const Renames apart = NamesApart::of(names);
  if (apart.isEmpty()) return root;
  if (notes)
    for (auto it = apart.constBegin(); it != apart.constEnd(); ++it)
      *notes << QStringLiteral(
                    "the layer \"%1\" has the name of another in a file and is taken "
                    "as \"%2\"")
                    .arg(StorableText::cleaned(it.key()), it.value());
  return renamed(root, apart, QString()).toMap();
}

void LayerNamesApart::collectNames(const QVariant& layerSnapArray, QStringList& names) {
  for (const QVariant& layer : layerSnapArray.toList()) {
    const QVariantMap snapshot = layer.toMap();
    const QVariant name = snapshot.value(kNameKey);
    if (name.typeId() == QMetaType::QString && !names.contains(name.toString()))
      names << name.toString();
    collectNames(snapshot.value(kMembersKey), names);
  }
}

// `value` found under `key`, with the names in it that are a layer's
// renamed.
QVariant LayerNamesApart::renamed(const QVariant& value, const Renames& apart, const QString& key) {
  if (value.typeId() == QMetaType::QString) {
    const QString text = value.toString();
    if (kNamingKeys.contains(key) || kListingKeys.contains(key)) return apart.value(text, text);
    return value;
  }
  if (value.typeId() == QMetaType::QVariantList) {
    QVariantList list = value.toList();
    for (QVariant& item : list) {
      if (key == QLatin1String("syncArray") && item.typeId() == QMetaType::QString &&
          item.toString().endsWith(kMoviePlaceSuffix)) {
        const QString layer = item.toString().chopped(kMoviePlaceSuffix.size());
        if (apart.contains(layer)) item = apart.value(layer) + kMoviePlaceSuffix;
        continue;
      }
      item = renamed(item, apart, key);
    }
    return list;
  }
  if (value.typeId() != QMetaType::QVariantMap) return value;
  QVariantMap map = value.toMap();
  for (auto it = map.begin(); it != map.end(); ++it) *it = renamed(*it, apart, it.key());
  for (const QString& byLayer : kByLayerKeys) {
    const auto found = map.find(byLayer);
    if (found != map.end() && found->typeId() == QMetaType::QVariantMap)
      *found = keysRenamed(found->toMap(), apart);
  }
  return map;
}

QVariantMap LayerNamesApart::keysRenamed(const QVariantMap& byLayer, const Renames& apart) {
  QVariantMap result;
  for (auto it = byLayer.constBegin(); it != byLayer.constEnd(); ++it)
    result.insert(apart.value(it.key(), it.key()), it.value());
  return result;
}
