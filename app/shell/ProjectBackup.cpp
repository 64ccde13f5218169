/*
 * Finds a path beside a project where its backup can go without overwriting anything else.
 * `pathFor` tries numbered names from `candidate` in turn, and `isFreeFor` accepts one that is
 * unused or whose stored mark equals `markFor` of the project.
 */
#include "app/shell/ProjectBackup.h"

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Utf8.h"

#include <QFile>
#include <QFileInfo>

#include <climits>

const QString ProjectBackup::kBackupOfKey = QStringLiteral("backupOf");

namespace {

constexpr char kProjectEnding[] = ".zaph";

}  // namespace

QString ProjectBackup::candidate(const QString& savePath, int number) {
  const QFileInfo info(savePath);
  const QString stem = info.suffix().isEmpty()
                           ? savePath
                           : savePath.left(savePath.size() - info.suffix().size() - 1);
  // For "Show.zaph", number 1 gives "Show~.zaph" and number 2 "Show~2.zaph".
  const QByteArray mark = number <= 1 ? QByteArray("~") : "~" + QByteArray::number(number);
  // The mark and the extension follow the name, and the whole must stay
  // within the file system's bound.
  const qsizetype ending = mark.size() + qsizetype(sizeof kProjectEnding - 1);
  const qsizetype nameStart = stem.lastIndexOf(QLatin1Char('/')) + 1;
  const QByteArray whole = QFile::encodeName(stem.mid(nameStart));
  // With a limit of 255 bytes, "~" and ".zaph" take 6 and leave 249 for the name; "~100" leaves
  // 246.
  QByteArray name = utf8Prefix(whole, NAME_MAX - ending);
  // A name cut just before its own mark would back up onto the project.
  if (name + mark == whole) name = utf8Prefix(whole, name.size() - 1);
  return stem.left(nameStart) + QFile::decodeName(name + mark) + QLatin1String(kProjectEnding);
}

QString ProjectBackup::markFor(const QString& savePath) {
  const QFileInfo info(savePath);
  const QString ending = QLatin1String(kProjectEnding);
  return info.suffix() == ending.mid(1) ? info.fileName() : info.fileName() + ending;
}

bool ProjectBackup::isFreeFor(const QString& path, const QString& savePath) {
  const QFileInfo info(path);
  // `exists` follows links and is false for one whose target is gone, so the link itself is asked
  // for too.
  if (!info.exists() && !info.isSymLink()) return true;
  if (info.absoluteFilePath() == QFileInfo(savePath).absoluteFilePath() ||
      info.fileName() == markFor(savePath))  // a save writes there
    return false;
  // A file that can't be read, holds no dictionary or carries another mark counts as taken.
  const PropertyList::Result read = PropertyList::read(path);
  return read.ok() && read.value.typeId() == QMetaType::QVariantMap &&
         read.value.toMap().value(kBackupOfKey).toString() == markFor(savePath);
}

QString ProjectBackup::pathFor(const QString& savePath) {
  for (int number = 1; number <= kMaxCandidates; ++number) {
    const QString path = candidate(savePath, number);
    if (isFreeFor(path, savePath)) return path;
  }
  return {};
}
