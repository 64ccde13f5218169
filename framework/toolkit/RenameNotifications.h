#pragma once

#include <QString>

// The user info of every notification that tells of a rename (a plug-in, a
// layer, a media page or folder, a tap): the name before and the name after.
namespace RenameNotifications {

inline const QString kOldNameKey = QStringLiteral("oldName");
inline const QString kNewNameKey = QStringLiteral("newName");

}  // namespace RenameNotifications
