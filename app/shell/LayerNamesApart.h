#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// A set written by another program may name two layers that differ only in
// what a set file cannot hold (a lone surrogate, a control character).
// Saved, both names would be one: a Layer FX preset, which keeps each
// layer's effects and shortcuts under its name, would keep one layer's. Such
// a set is taken with each later layer of a shared name under a name of its
// own ("<name> 2", …), everywhere the set names it: the layer and its
// members' parent, the layer window's list and shown layer, the Layer FX
// presets, and the sources that follow its opacity or its movie's place.
class LayerNamesApart {
 public:
  // `root` with its layers apart; the same value when no two share a name.
  // `notes` gets one line for each layer taken under another name.
  static QVariantMap apply(const QVariantMap& root, QStringList* notes = nullptr);

 private:
  using Renames = QMap<QString, QString>;  // a name in the set → the name taken
  static void collectNames(const QVariant& layerSnapArray, QStringList& names);
  static QVariant renamed(const QVariant& value, const Renames& apart);
  static QVariantMap keysRenamed(const QVariantMap& byLayer, const Renames& apart);
};
