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
// True where the stored paths are the file's own name as the bin took it,
// in UTF-8: written for a name that holds U+FFFD, which a name in bytes that
// are not UTF-8 also reads as, so that an open takes the file the bin held
// and not the file those bytes name (see `locate`).
inline const QString kNamedAsTakenKey = QStringLiteral("pathNamesTheFileTaken");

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

// Where a restored file's media is, and why a stored path was passed over.
struct Located {
  // The first candidate that exists on disk and names the file the set
  // stored; else the stored full path, when it may (the file is missing);
  // else empty.
  QString path;
  bool found = false;  // `path` is on disk
  // When a stored path was passed over, why, as the missing file's alert
  // says it ("its stored path may name …"); empty otherwise.
  QString refusal;
};
// A stored path is passed over, with a log line, when its text names no
// file (it holds a lone surrogate, or its escaped bytes are not UTF-8), or
// when it holds U+FFFD and a name in bytes that are not UTF-8 reads as it
// in its folder, unless the snapshot says the bin took that very name
// (`kNamedAsTakenKey`).
Located locate(const QVariantMap& snapshot, const QString& projectSavePath);
// `locate`'s path.
QString findMedia(const QVariantMap& snapshot, const QString& projectSavePath);
// A stored file's snapshot read with the project `from`, as it is to be
// stored with the project `to`: its full path is where it is found from
// `from`, and its path relative to the project leads there from `to`.
QVariantMap rebased(QVariantMap snapshot, const QString& from, const QString& to);

// The one check of files' names on every road in (a drop, a folder, the
// import panel, a relink, a set's stored path: `locate`): a file whose name is not
// UTF-8 (another system's bytes, which Qt reads with U+FFFD in their place,
// naming another file or none; see LocalNames) is left out, and a warning
// names it as its address shows it ("caf%E9.mov").

// The paths of the local files among addresses another program dropped.
QStringList droppedLocalPaths(const QList<QUrl>& urls);
// The paths, less those whose text may stand for a file named in bytes
// that are not UTF-8 (as a panel or a folder's listing gives it).
QStringList reachingPaths(const QStringList& paths);
// The entries of `folder`, less those named in bytes that are not UTF-8,
// which are added to `refused` for `warnNotUtf8`.
QStringList folderEntries(const QString& folder, QStringList& refused);
// The warning naming files left out so (nothing for none).
void warnNotUtf8(const QStringList& refused);

}  // namespace MediaPaths
