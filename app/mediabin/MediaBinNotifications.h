#pragma once

// Names of the notifications this folder's objects post and observe.
namespace MediaBinNotifications {

inline constexpr char MBVisiblePagesChanged[] = "QKMBVisiblePagesChangedNotification";

}  // namespace MediaBinNotifications
