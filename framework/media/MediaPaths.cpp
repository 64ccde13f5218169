/*
 * Turns media paths into the escaped relative forms a snapshot stores, and turns a snapshot back
 * into a file on disk. Each stored path becomes a candidate holding either a usable path or the
 * reason for refusing it; `locate` walks these in order and takes the first that exists and
 * reaches its file, and `rebased` builds on that to move a snapshot to another project. The import
 * functions apply the same UTF-8 rule to dropped addresses, lists of paths and folder entries, and
 * gather the refused names into one warning.
 */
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
#include <optional>

namespace MediaPaths {

namespace {
// A file name that no path component matches: relative paths computed from
// it lead from the folder itself.
const QString kFolderPlaceholder = QStringLiteral("\x01");

// The bytes of a local file's address, its percent-encoding undone.
QByteArray pathBytes(const QUrl& url) {
  // The fully encoded form keeps bytes that are not UTF-8 as escapes, where a decoded path would
  // already have replaced them. It is plain ASCII, so Latin-1 loses nothing.
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

QString parentFolder(const QString& path) { return QFileInfo(path).absolutePath(); }

// A high surrogate followed directly by a low one is stepped over as a pair; a surrogate left on
// its own, even as the last unit, makes the text unusable as a file name.
bool holdsLoneSurrogate(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
      ++i;
    else if (c.isSurrogate())
      return true;
  }
  return false;
}

// A stored path as a restore tries it: the path, or why its text names no
// file (`refusal`, a sentence for the alert; `logged`, for the log).
struct Candidate {
  // Empty exactly when the candidate is refused; `locate` then uses the two texts below.
  QString path;
  QString refusal;
  QString logged;
};

Candidate refusedText(const QString& stored) {
  // Without a slash, lastIndexOf gives -1 and the whole text is the name.
  const QString name = Log::escaped(stored.mid(stored.lastIndexOf(QLatin1Char('/')) + 1));
  return {{},
          QStringLiteral("Cannot open “%1”: its stored path holds a lone surrogate, which no "
                         "file name holds.")
              .arg(name),
          QStringLiteral("the stored path %1 is not taken: it holds a lone surrogate, which no "
                         "file name holds")
              .arg(Log::escaped(stored))};
}

// Why a path stored percent-escaped names no file, if it does not: its
// escapes are bytes, which must be UTF-8.
std::optional<Candidate> escapedRefusal(const QString& stored) {
  // Checked first because a lone surrogate has no UTF-8 form, so the conversion below would hide
  // it.
  if (holdsLoneSurrogate(stored)) return refusedText(stored);
  const QByteArray bytes = QByteArray::fromPercentEncoding(stored.toUtf8());
  if (LocalNames::isUtf8(bytes)) return std::nullopt;
  const QString shown = LocalNames::shown(bytes.mid(bytes.lastIndexOf('/') + 1));
  return Candidate{{},
                   QStringLiteral("Cannot open “%1”: its name is not UTF-8, and ZAPH names files "
                                  "in UTF-8. Rename it and locate it.")
                       .arg(shown),
                   QStringLiteral("the stored path %1 is not taken: it names \"%2\", whose name "
                                  "is not UTF-8")
                       .arg(stored, shown)};
}

void addEscaped(QList<Candidate>& list, const QVariantMap& snapshot, const QString& key,
                const QString& folder) {
  // A missing key reads as an empty string and so adds no candidate.
  const QString stored = snapshot.value(key).toString();
  if (stored.isEmpty() || folder.isEmpty()) return;
  list << escapedRefusal(stored).value_or(Candidate{resolved(stored, folder), {}, {}});
}

// `candidates`, each with its text checked.
QList<Candidate> checkedCandidates(const QVariantMap& snapshot, const QString& projectSavePath) {
  QList<Candidate> list;
  if (!projectSavePath.isEmpty())
    addEscaped(list, snapshot, kRelPathToProjectKey, parentFolder(projectSavePath));
  // The base is the folder above the executable's own: for an executable in /opt/app/bin, paths
  // resolve against /opt/app.
  addEscaped(list, snapshot, kRelPathToApplicationKey, parentFolder(applicationBundlePath()));
  addEscaped(list, snapshot, kRelPathToUserFolderKey, homeFolder());
  const QString legacy = snapshot.value(kRelPathKey).toString();
  if (!legacy.isEmpty())
    list << escapedRefusal(legacy).value_or(Candidate{
        QDir::cleanPath(AppFolders::pathToFolderNamed(QStringLiteral("media")) + unescaped(legacy)),
        {},
        {}});
  // The full path is stored unescaped, so a percent sign in it is part of the name and must not be
  // decoded; only the surrogate check applies.
  const QString full = snapshot.value(kFullPathKey).toString();
  if (!full.isEmpty())
    list << (holdsLoneSurrogate(full) ? refusedText(full) : Candidate{full, {}, {}});
  return list;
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
  // Slashes stay as separators while the rest is encoded as UTF-8 bytes: "clips/a b.mov" becomes
  // "clips/a%20b.mov".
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
  // The home folder itself has no path below home, so it gives an empty result like a path with no
  // relative form.
  if (!relative || relative->isEmpty() || QDir::cleanPath(fullPath) == QDir::cleanPath(home))
    return {};
  QString path = *relative;
  if (path.startsWith(QLatin1String("./"))) path.remove(0, 2);
  return escaped(path);
}

// Escapes are undone before the path is tested and cleaned, so encoded characters count as what
// they stand for. With the folder /home/u/sets, "../media/a%20b.mov" gives /home/u/media/a b.mov.
QString resolved(const QString& escapedRelative, const QString& folder) {
  if (escapedRelative.isEmpty()) return {};
  const QString path = unescaped(escapedRelative);
  if (QDir::isAbsolutePath(path)) return QDir::cleanPath(path);
  return QDir::cleanPath(folder + QLatin1Char('/') + path);
}

// Refused candidates are left out silently here; only `locate` logs them.
QStringList candidates(const QVariantMap& snapshot, const QString& projectSavePath) {
  QStringList list;
  for (const Candidate& candidate : checkedCandidates(snapshot, projectSavePath))
    if (!candidate.path.isEmpty()) list << candidate.path;
  return list;
}

Located locate(const QVariantMap& snapshot, const QString& projectSavePath) {
  const bool taken = snapshot.value(kNamedAsTakenKey).toBool();
  Located located;
  const auto passOver = [&](const QString& refusal, const QString& logged) {
    Log::line(QStringLiteral("\t\terr: ") + logged);
    // Every refusal is logged, but the alert has room for one, so the first in candidate order is
    // kept.
    if (located.refusal.isEmpty()) located.refusal = refusal;
  };
  // A name the bin took reaches its file by its text; another that holds
  // U+FFFD may have been read from a name in other bytes beside it.
  const auto reaches = [&](const QString& path) {
    QString shown;
    // A name marked as taken skips the check of its folder, which would otherwise refuse it when a
    // name in other bytes reads the same.
    if (taken || LocalNames::reaches(path, &shown)) return true;
    const QString name = QFileInfo(path).fileName();
    passOver(QStringLiteral("Cannot open “%1”: its stored path may also name “%2” beside it, "
                            "whose name is not UTF-8. Locate the file to bring it in.")
                 .arg(name, shown),
             QStringLiteral("the stored path %1 is not taken: it may name the file \"%2\", "
                            "whose name is not UTF-8")
                 .arg(path, shown));
    return false;
  };
  for (const Candidate& candidate : checkedCandidates(snapshot, projectSavePath)) {
    if (candidate.path.isEmpty()) {
      passOver(candidate.refusal, candidate.logged);
      continue;
    }
    // Existence is tested first, so a path that is simply absent is no refusal; the search just
    // goes on to the next candidate.
    if (QFileInfo::exists(candidate.path) && reaches(candidate.path)) {
      located.path = candidate.path;
      located.found = true;
      // A later candidate that works makes earlier refusals irrelevant to the alert, though they
      // stay in the log.
      located.refusal.clear();
      return located;
    }
  }
  // Missing: the stored full path, when it may name the file.
  const QString full = snapshot.value(kFullPathKey).toString();
  // `found` stays false and any refusal is kept, so the caller can show both the expected path and
  // why it was passed over.
  if (!full.isEmpty() && !holdsLoneSurrogate(full) && (taken || LocalNames::reaches(full)))
    located.path = full;
  return located;
}

QString findMedia(const QVariantMap& snapshot, const QString& projectSavePath) {
  return locate(snapshot, projectSavePath).path;
}

// Works on its own copy of the snapshot. It comes back unchanged when both projects are the same
// or when `locate` gives no path at all.
QVariantMap rebased(QVariantMap snapshot, const QString& from, const QString& to) {
  if (from == to) return snapshot;
  const Located located = locate(snapshot, from);
  const QString& found = located.path;
  if (found.isEmpty()) return snapshot;
  snapshot.insert(kFullPathKey, found);
  // Only a file seen on disk gets the mark: by then `locate` has settled that the text reaches it,
  // and a later open can rely on that.
  if (located.found && found.contains(QChar(0xFFFD))) snapshot.insert(kNamedAsTakenKey, true);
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
    // The check needs the raw bytes: toLocalFile would turn an escape such as %E9 on its own into
    // U+FFFD. Addresses that are not local files are skipped without a warning.
    if (LocalNames::isUtf8(bytes))
      paths << url.toLocalFile();
    else
      refused << LocalNames::shown(bytes.mid(bytes.lastIndexOf('/') + 1));
  }
  warnNotUtf8(refused);
  return paths;
}

// These paths are already text, so their original bytes are gone; each one has to be checked
// through LocalNames instead of by its own encoding.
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

// Gives no warning itself, so a caller can collect refusals from several folders and warn once.
QStringList folderEntries(const QString& folder, QStringList& refused) {
  return LocalNames::entries(folder, &refused);
}

void warnNotUtf8(const QStringList& refused) {
  if (refused.isEmpty()) return;
  // The separator closes one quotation and opens the next, so two names read as “a”, “b” inside
  // the sentence's own quotes.
  Alert::postWarning(QStringLiteral("Cannot bring in “%1”: its name is not UTF-8, and ZAPH names "
                                    "files in UTF-8. Rename it and bring it in again.")
                         .arg(refused.join(QStringLiteral("”, “"))));
}

}  // namespace MediaPaths
