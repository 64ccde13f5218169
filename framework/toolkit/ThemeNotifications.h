#pragma once

// Names of the notifications the colour scheme posts when a part of it
// changes: the views drawn in those colours redraw.
namespace ThemeNotifications {

inline constexpr char RedrawLabels[] = "QKRedrawLabelsNotification";
inline constexpr char RedrawLevels[] = "QKRedrawLevelsNotification";
inline constexpr char RedrawPlugins[] = "QKRedrawPluginsNotification";
inline constexpr char RedrawPopUps[] = "QKRedrawPopUpsNotification";
inline constexpr char RedrawTables[] = "QKRedrawTablesNotification";

}  // namespace ThemeNotifications
