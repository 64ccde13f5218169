#pragma once

// Names of the notifications this folder's objects post and observe.
namespace ParamsNotifications {

inline constexpr char PrevWinClickColor[] = "QKPrevWinClickColorNotification";

}  // namespace ParamsNotifications
