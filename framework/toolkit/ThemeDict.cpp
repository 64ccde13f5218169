/*
 * Reads typed values out of variant dictionaries and fetches the current scheme's dictionary for
 * each group of colours. Callers fetch a group once, then pass it to the typed readers, which keep
 * no state.
 */
#include "framework/toolkit/ThemeDict.h"

#include "framework/render/InterfaceColorScheme.h"

namespace ThemeDict {

QColor color(const QVariantMap& dict, const QString& key, const QColor& fallback) {
  const QVariant value = dict.value(key);
  // The stored type must be exactly QColor. A colour written as a string such as "#ff0000" is not
  // converted, although QVariant could do so, and gives the fallback.
  return value.typeId() == QMetaType::QColor ? value.value<QColor>() : fallback;
}

QFont font(const QVariantMap& dict, const QString& key, const QFont& fallback) {
  const QVariant value = dict.value(key);
  return value.typeId() == QMetaType::QFont ? value.value<QFont>() : fallback;
}

QVariantMap map(const QVariantMap& dict, const QString& key) {
  const QVariant value = dict.value(key);
  // An empty map lets a nested read carry on: looking up a key in it finds nothing and ends at
  // that read's own fallback.
  return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap{};
}

QVariantMap tableColors() {
  return InterfaceColorScheme::currentDictionary(InterfaceColorScheme::kTableColorDict);
}

QVariantMap levelViewColors() {
  return InterfaceColorScheme::currentDictionary(InterfaceColorScheme::kLevelViewColorDict);
}

QVariantMap bezierColors() {
  return InterfaceColorScheme::currentDictionary(InterfaceColorScheme::kBezierColorDict);
}

QVariantMap pluginColors() {
  return InterfaceColorScheme::currentDictionary(InterfaceColorScheme::kPluginColorDict);
}

QVariantMap popUpColors() {
  return InterfaceColorScheme::currentDictionary(InterfaceColorScheme::kPopUpColorDict);
}

QVariantMap labelColors() {
  return InterfaceColorScheme::currentDictionary(InterfaceColorScheme::kLabelColorDict);
}

}  // namespace ThemeDict
