#pragma once

// Names of the notifications this folder's objects post and observe.
namespace AudioNotifications {

inline constexpr char AudioHardwareChanged[] = "QKAudioHardwareChangedNotification";
inline constexpr char NewAudioPlugin[] = "QKNewAudioPluginNotification";

}  // namespace AudioNotifications
