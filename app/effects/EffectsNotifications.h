#pragma once

// Names of the notifications this folder's objects post and observe.
namespace EffectsNotifications {

inline constexpr char LayerChainManagerFinder[] = "QKLayerChainManagerFinderNotification";
inline constexpr char LayerFXPresetUpdate[] = "QKLayerFXPresetUpdateNotification";
inline constexpr char LayersChanged[] = "QKLayersChangedNotification";

}  // namespace EffectsNotifications
