#include "app/capture/CaptureFileNames.h"

#include "platform/foundation/FileNames.h"
#include "platform/foundation/Utf8.h"

#include <QDir>
#include <QFile>

#include <climits>

namespace {

// The start of a recording's file name, before `ending`: a tap name that
// would reach out of the folder, hide the file or end its name early (a
// set may name an input anything) is escaped, and the whole is cut at a
// whole character to what a file name holds. Other names stay as they are.
QString namePart(const QString& tapName, const QString& ending) {
  const bool safe = !tapName.contains(QLatin1Char('/')) && !tapName.contains(QChar(0)) &&
                    !tapName.startsWith(QLatin1Char('.'));
  const QByteArray name = QFile::encodeName(safe ? tapName : FileNames::escaped(tapName));
  return QFile::decodeName(utf8Prefix(name, NAME_MAX - QFile::encodeName(ending).size()));
}

}  // namespace

QString CaptureFileNames::folder(const QString& userFolder, const QString& mediaFolder) {
  if (userFolder.isEmpty()) return QDir::cleanPath(mediaFolder);
  if (userFolder == QStringLiteral("~")) return QDir::homePath();
  if (userFolder.startsWith(QStringLiteral("~/")))
    return QDir::cleanPath(QDir::homePath() + userFolder.mid(1));
  return QDir::cleanPath(userFolder);
}

QString CaptureFileNames::timeStamp(const QDateTime& when) {
  return when.toLocalTime().toString(QStringLiteral("MM.dd-HH.mm.ss"));
}

QString CaptureFileNames::fileName(const QString& folder, const QString& tapName,
                                   const QDateTime& when,
                                   const std::function<bool(const QString&)>& exists) {
  const QString stamp = QLatin1Char('_') + timeStamp(when);
  const auto named = [&](const QString& ending) {
    return folder + QLatin1Char('/') + namePart(tapName, stamp + ending) + stamp + ending;
  };
  QString name = named(QStringLiteral(".mov"));
  for (long counter = 2; exists(name); ++counter)
    name = named(QStringLiteral(".%1.mov").arg(QString::number(counter)));
  return name;
}
