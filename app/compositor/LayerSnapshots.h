#pragma once

#include <QVariantMap>

class Layer;

// A layer's persistent state in a snapshot and its restore, for the layer
// alone (a group's snapshot holds its members'): its name, kind, modes and
// comp names, its sources (the one shown and those loaded beside it), its
// size, chain and chain-preset shortcuts. The layer's controls add their own
// entries (`LayerOpacityControls`).
//
// Main thread. `loadMiscellanea` and `loadSource` run with the compositor's
// render lock held (or the layer not in the tree).
class LayerSnapshots {
 public:
  static QVariantMap create(const Layer& layer);
  static void loadMiscellanea(Layer& layer, const QVariantMap& snapshot);
  static void loadSource(Layer& layer, const QVariantMap& snapshot);
  // Layer name → effect-chain snapshot (and → chain-preset shortcuts), of
  // the layer and every layer below; each layer of the subtree named loads
  // its entry.
  static QVariantMap createLayerFX(const Layer& layer);
  static void matchLayerFX(Layer& layer, const QVariantMap& snapshot);
  static QVariantMap createLayerFXShortcuts(const Layer& layer);
  static void matchLayerFXShortcuts(Layer& layer, const QVariantMap& snapshot);
};
