#include "platform/foundation/LocalNames.h"

#include "platform/foundation/EscapedName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <dirent.h>

namespace {

// The names of `folder` as its bytes hold them; empty when it cannot be read.
QList<QByteArray> rawNames(const QString& folder) {
  QList<QByteArray> names;
  DIR* dir = ::opendir(QFile::encodeName(folder).constData());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const QByteArrayView name(entry->d_name);
    if (name == "." || name == "..") continue;
    names << name.toByteArray();
  }
  ::closedir(dir);
  return names;
}

}  // namespace

bool LocalNames::isUtf8(QByteArrayView bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = utf8.decode(bytes);
  return !utf8.hasError();
}

QString LocalNames::shown(QByteArrayView bytes) {
  return EscapedName::fromBytes(bytes, nullptr, EscapedName::Bytes::Percent);
}

QStringList LocalNames::entries(const QString& folder, QStringList* refused) {
  const QStringList listed = QDir(folder).entryList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  QSet<QByteArray> reached;
  bool anyRefused = false;
  for (const QByteArray& name : rawNames(folder)) {
    if (isUtf8(name)) {
      reached.insert(name);
      continue;
    }
    anyRefused = true;
    if (refused) *refused << shown(name);
  }
  if (!anyRefused) return listed;
  // Qt lists each such name with U+FFFD in its bytes' place: a text that
  // reaches another file or none.
  QStringList kept;
  QSet<QString> seen;
  for (const QString& entry : listed)
    if (reached.contains(QFile::encodeName(entry)) && !seen.contains(entry)) {
      seen.insert(entry);
      kept << entry;
    }
  return kept;
}

bool LocalNames::reaches(const QString& path, QString* shownName) {
  if (!path.contains(QChar(0xFFFD))) return true;
  // Each step of the path that holds U+FFFD, from the file up.
  for (QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
       at.contains(QChar(0xFFFD));) {
    const QFileInfo info(at);
    const QString name = info.fileName();
    const QString folder = info.absolutePath();
    if (name.contains(QChar(0xFFFD)))
      for (const QByteArray& raw : rawNames(folder)) {
        if (isUtf8(raw) || QFile::decodeName(raw) != name) continue;
        if (shownName) *shownName = shown(raw);
        return false;
      }
    if (folder == at) break;
    at = folder;
  }
  return true;
}
