#pragma once

// Names of the notifications this folder's objects post and observe.
namespace FXNotifications {

inline constexpr char RedrawFX[] = "QKRedrawFXNotification";

}  // namespace FXNotifications
