#pragma once

// Names of the notifications this folder's objects post and observe.
namespace CompositorNotifications {

inline constexpr char CanvasSizeChanged[] = "CanvasSizeChangedNotification";
inline constexpr char CompModesChanged[] = "QKCompModesChangedNotification";
inline constexpr char CompositorDoneSettingUp[] = "QKCompositorDoneSettingUpNotification";
// Answered before the post returns: the object, a CompositorClient, gets
// setCompositor.
inline constexpr char CompositorFinder[] = "QKCompositorFinderNotification";
inline constexpr char LayerBoundsChanged[] = "QKLayerBoundsChangedNotification";
inline constexpr char LayerCompModeChange[] = "QKLayerCompModeChangeNotification";
inline constexpr char LayerCreate[] = "QKLayerCreateNotification";
inline constexpr char LayerDelete[] = "QKLayerDeleteNotification";
inline constexpr char LayerNameChange[] = "QKLayerNameChangeNotification";
inline constexpr char LayerSourceChange[] = "QKLayerSourceChangeNotification";
// User info "newFile" and, when one played before, "oldFile"
// (std::shared_ptr<QKFile>).
inline constexpr char LayerTriggerFile[] = "QKLayerTriggerFileNotification";
inline constexpr char SGStartRecording[] = "QKSGStartRecordingNotification";
inline constexpr char SGStopRecording[] = "QKSGStopRecordingNotification";

}  // namespace CompositorNotifications
