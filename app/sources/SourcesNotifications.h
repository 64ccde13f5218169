#pragma once

// Names of the notifications this folder's objects post and observe.
namespace SourcesNotifications {

inline constexpr char FileMoviePropsUpdated[] = "QKFileMoviePropsUpdatedNotification";
inline constexpr char MovieSourceQTMovieDidEnd[] = "QKMovieSourceQTMovieDidEnd";
inline constexpr char UseQTMovieLoopingDidChange[] = "UseQTMovieLoopingDidChangeNotification";

}  // namespace SourcesNotifications
