#pragma once

// Names of the notifications this folder's objects post and observe.
namespace CurvesNotifications {

inline constexpr char RedrawBeziers[] = "QKRedrawBeziersNotification";
inline constexpr char WaveformMenuNeedsUpdate[] = "QKWaveformMenuNeedsUpdateNotification";

}  // namespace CurvesNotifications
