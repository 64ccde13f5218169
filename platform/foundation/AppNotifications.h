#pragma once

// Names of the notifications of the application's life (quit, a project's
// load and restore), which objects on every floor observe.
namespace AppNotifications {

// Posted once by the application as it quits.
inline constexpr char AppAboutToQuit[] = "AppAboutToQuitNotification";
inline constexpr char PMAboutToLoad[] = "QKPMAboutToLoadNotification";
inline constexpr char PMRestoreEnd[] = "QKPMRestoreEndNotification";
inline constexpr char PMRestoreStart[] = "QKPMRestoreStartNotification";

}  // namespace AppNotifications
