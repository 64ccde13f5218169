#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

// Where a media file's paths lead from and how a restored file finds its
// media again. Relative paths are stored percent-escaped and resolve against
// a folder: the project file's folder, the folder that holds the
// application, or the home folder.
namespace MediaPaths {

// Snapshot keys of the paths.
inline const QString kFullPathKey = QStringLiteral("fullPath");
inline const QString kOriginalPathKey = QStringLiteral("originalPath");
inline const QString kRelPathToProjectKey = QStringLiteral("relPathToProject");
inline const QString kRelPathToApplicationKey = QStringLiteral("relPathToApplication");
inline const QString kRelPathToUserFolderKey = QStringLiteral("relPathToUserFolder");
inline const QString kRelPathKey = QStringLiteral("relPath");

// The application as a bundle: the folder that holds the executable.
// Relative paths to it resolve against the folder that holds that one.
QString applicationBundlePath();
QString homeFolder();

QString escaped(const QString& path);
QString unescaped(const QString& escapedPath);

// `fullPath` relative to `base` taken as a file (the path leads from the
// folder that holds it), percent-escaped; empty when there is none (equal
// paths, or no full path).
QString relativeToFileEscaped(const QString& base, const QString& fullPath);
// `fullPath` relative to the home folder itself, percent-escaped; a path
// inside home starts with the first folder below it.
QString relativeToHomeEscaped(const QString& fullPath);
// A stored relative path resolved against a folder; an absolute one stands
// as it is. Empty for an empty string.
QString resolved(const QString& escapedRelative, const QString& folder);

// The paths a restored file tries, in order: relative to the project, to the
// application, to the home folder, the legacy "relPath" inside the "media"
// folder, then the stored full path. Keys that are missing give no entry.
QStringList candidates(const QVariantMap& snapshot, const QString& projectSavePath);
// The first candidate that exists on disk, else the stored full path (empty
// when there is none).
QString findMedia(const QVariantMap& snapshot, const QString& projectSavePath);
// A stored file's snapshot read with the project `from`, as it is to be
// stored with the project `to`: its full path is where it is found from
// `from`, and its path relative to the project leads there from `to`.
QVariantMap rebased(QVariantMap snapshot, const QString& from, const QString& to);

// The paths of the local files among addresses another program dropped.
// A file whose name is not UTF-8 (another system's bytes, which would be
// read with U+FFFD in their place and name another file or none) is left
// out, and a warning names it as its address shows it.
QStringList droppedLocalPaths(const QList<QUrl>& urls);

}  // namespace MediaPaths
