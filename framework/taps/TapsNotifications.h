#pragma once

// Names of the notifications this folder's objects post and observe.
namespace TapsNotifications {

inline constexpr char TapNewTap[] = "QKTapNewTapNotification";
inline constexpr char TapReloadSTapList[] = "QKTapReloadSTapListNotification";

}  // namespace TapsNotifications
