#pragma once

#include <QString>

// Names of the notifications this folder's objects post and observe.
namespace MediaBinNotifications {

inline constexpr char MBVisiblePagesChanged[] = "QKMBVisiblePagesChangedNotification";
// Its user info says why under kReasonKey, one of the reasons below.
inline const QString kReasonKey = QStringLiteral("Reason");
inline const QString kFileTriggered = QStringLiteral("FileTriggered");
inline const QString kSelectedFilesChanged = QStringLiteral("SelectedFilesChanged");
inline const QString kExpandedStateChanged = QStringLiteral("ExpandedStateChanged");
inline const QString kVisibleStateChanged = QStringLiteral("VisibleStateChanged");
inline const QString kPageNameChanged = QStringLiteral("PageNameChanged");
inline const QString kMovedFiles = QStringLiteral("MovedFiles");

}  // namespace MediaBinNotifications
