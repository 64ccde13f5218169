#pragma once

// Names of the notifications this folder's objects post and observe.
namespace ControlsNotifications {

inline constexpr char BMShowShortcuts[] = "QKBMShowShortcutsNotification";
inline constexpr char BNewButton[] = "QKBNewButtonNotification";
inline constexpr char SMBehaviorChainDeleted[] = "QKSMBehaviorChainDeletedNotification";
inline constexpr char SMBehaviorNameChange[] = "QKSMBehaviorNameChangeNotification";
inline constexpr char SMNewSlider[] = "QKSMNewSliderNotification";

}  // namespace ControlsNotifications
