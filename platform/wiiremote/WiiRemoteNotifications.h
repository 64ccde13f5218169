#pragma once

// Names of the notifications this folder's objects post and observe.
namespace WiiRemoteNotifications {

inline constexpr char WiiRemoteExpansionPortChanged[] = "WiiRemoteExpansionPortChangedNotification";

}  // namespace WiiRemoteNotifications
