#include "framework/media/MediaPaths.h"

#include "framework/render/AppFolders.h"
#include "framework/toolkit/StringAdditions.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/LocalNames.h"
#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace MediaPaths {

namespace {
// A file name that no path component matches: relative paths computed from
// it lead from the folder itself.
const QString kFolderPlaceholder = QStringLiteral("\x01");

// The bytes of a local file's address, its percent-encoding undone.
QByteArray pathBytes(const QUrl& url) {
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

QString parentFolder(const QString& path) { return QFileInfo(path).absolutePath(); }

void addResolved(QStringList& list, const QVariantMap& snapshot, const QString& key,
                 const QString& folder) {
  const QString stored = snapshot.value(key).toString();
  if (stored.isEmpty() || folder.isEmpty()) return;
  list << resolved(stored, folder);
}
}  // namespace

QString applicationBundlePath() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  return QDir::currentPath();
}

QString homeFolder() { return QDir::homePath(); }

// A path of unreserved characters and slashes only (most) is its own
// encoding: a save of ten thousand clips escapes thirty thousand paths.
QString escaped(const QString& path) {
  const auto unreserved = [](QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
           u == '.' || u == '_' || u == '~' || u == '/';
  };
  if (std::all_of(path.cbegin(), path.cend(), unreserved)) return path;
  return QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

QString unescaped(const QString& escapedPath) {
  return QUrl::fromPercentEncoding(escapedPath.toUtf8());
}

QString relativeToFileEscaped(const QString& base, const QString& fullPath) {
  if (fullPath.isEmpty() || base.isEmpty()) return {};
  const std::optional<QString> relative = StringAdditions::relativePathTo(base, fullPath);
  return relative && !relative->isEmpty() ? escaped(*relative) : QString();
}

QString relativeToHomeEscaped(const QString& fullPath) {
  if (fullPath.isEmpty()) return {};
  const QString home = homeFolder();
  const std::optional<QString> relative =
      StringAdditions::relativePathTo(home + QLatin1Char('/') + kFolderPlaceholder, fullPath);
  if (!relative || relative->isEmpty() || QDir::cleanPath(fullPath) == QDir::cleanPath(home))
    return {};
  QString path = *relative;
  if (path.startsWith(QLatin1String("./"))) path.remove(0, 2);
  return escaped(path);
}

QString resolved(const QString& escapedRelative, const QString& folder) {
  if (escapedRelative.isEmpty()) return {};
  const QString path = unescaped(escapedRelative);
  if (QDir::isAbsolutePath(path)) return QDir::cleanPath(path);
  return QDir::cleanPath(folder + QLatin1Char('/') + path);
}

QStringList candidates(const QVariantMap& snapshot, const QString& projectSavePath) {
  QStringList list;
  if (!projectSavePath.isEmpty())
    addResolved(list, snapshot, kRelPathToProjectKey, parentFolder(projectSavePath));
  addResolved(list, snapshot, kRelPathToApplicationKey, parentFolder(applicationBundlePath()));
  addResolved(list, snapshot, kRelPathToUserFolderKey, homeFolder());
  const QString legacy = snapshot.value(kRelPathKey).toString();
  if (!legacy.isEmpty())
    list << QDir::cleanPath(AppFolders::pathToFolderNamed(QStringLiteral("media")) +
                            unescaped(legacy));
  const QString full = snapshot.value(kFullPathKey).toString();
  if (!full.isEmpty()) list << full;
  return list;
}

// A stored path that may stand for a file named in bytes that are not UTF-8
// is not taken for another file of the same text: it is passed over, and
// logged.
QString findMedia(const QVariantMap& snapshot, const QString& projectSavePath) {
  const auto reaches = [](const QString& path) {
    QString shown;
    if (LocalNames::reaches(path, &shown)) return true;
    Log::line(QStringLiteral("\t\terr: the stored path %1 is not taken: it may name the file "
                             "\"%2\", whose name is not UTF-8")
                  .arg(path, shown));
    return false;
  };
  for (const QString& path : candidates(snapshot, projectSavePath))
    if (QFileInfo::exists(path) && reaches(path)) return path;
  const QString full = snapshot.value(kFullPathKey).toString();
  return LocalNames::reaches(full) ? full : QString();
}

QVariantMap rebased(QVariantMap snapshot, const QString& from, const QString& to) {
  if (from == to) return snapshot;
  const QString found = findMedia(snapshot, from);
  if (found.isEmpty()) return snapshot;
  snapshot.insert(kFullPathKey, found);
  const QString relative = relativeToFileEscaped(to, found);
  if (relative.isEmpty())
    snapshot.remove(kRelPathToProjectKey);
  else
    snapshot.insert(kRelPathToProjectKey, relative);
  return snapshot;
}

QStringList droppedLocalPaths(const QList<QUrl>& urls) {
  QStringList paths;
  QStringList refused;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    const QByteArray bytes = pathBytes(url);
    if (LocalNames::isUtf8(bytes))
      paths << url.toLocalFile();
    else
      refused << LocalNames::shown(bytes.mid(bytes.lastIndexOf('/') + 1));
  }
  warnNotUtf8(refused);
  return paths;
}

QStringList reachingPaths(const QStringList& paths) {
  QStringList reaching;
  QStringList refused;
  for (const QString& path : paths) {
    QString shown;
    if (LocalNames::reaches(path, &shown))
      reaching << path;
    else
      refused << shown;
  }
  warnNotUtf8(refused);
  return reaching;
}

QStringList folderEntries(const QString& folder, QStringList& refused) {
  return LocalNames::entries(folder, &refused);
}

void warnNotUtf8(const QStringList& refused) {
  if (refused.isEmpty()) return;
  Alert::postWarning(QStringLiteral("Cannot bring in “%1”: its name is not UTF-8, and ZAPH names "
                                    "files in UTF-8. Rename it and bring it in again.")
                         .arg(refused.join(QStringLiteral("”, “"))));
}

}  // namespace MediaPaths
