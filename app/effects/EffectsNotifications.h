#pragma once

// Names of the notifications this folder's objects post and observe.
namespace EffectsNotifications {

// Object: a LayerChainManagerClient*, answered before the post returns.
inline constexpr char LayerChainManagerFinder[] = "QKLayerChainManagerFinderNotification";
// Posted after every change of the list (object: the manager).
inline constexpr char LayerFXPresetUpdate[] = "QKLayerFXPresetUpdateNotification";
inline constexpr char LayersChanged[] = "QKLayersChangedNotification";

}  // namespace EffectsNotifications
