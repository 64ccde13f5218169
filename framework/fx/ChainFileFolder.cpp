/*
 * Turns chain names into file paths, decides whether a file has to be written, and moves files out
 * of the way instead of deleting them. A write first compares the value with what is on disk, then
 * moves the old file aside where it must be kept, and then calls the writer. Hiding a shipped
 * chain relies on the names noted by `admits`, so shipped chains have to pass through it before a
 * deletion can leave a marker for them.
 */
#include "framework/fx/ChainFileFolder.h"

#include "framework/fx/FXChainManager.h"
#include "platform/foundation/FileNames.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const QString ChainFileFolder::kDeletedFolder = QStringLiteral("deleted");
const QString ChainFileFolder::kReplacedFolder = QStringLiteral("replaced");
const QString ChainFileFolder::kHiddenExtension = QStringLiteral(".hidden");

ChainFileFolder::ChainFileFolder(const QString& folderName, const QString& extension)
    : folderName_(folderName), extension_(extension) {}

QString ChainFileFolder::fileNameFor(const QString& chainName) const {
  return FileNames::escaped(chainName) + extension_;
}

bool ChainFileFolder::shareAFile(const QString& chainName, const QString& otherName) const {
  return QFile::encodeName(fileNameFor(chainName)) == QFile::encodeName(fileNameFor(otherName));
}

QString ChainFileFolder::userFilePath(const QString& chainName, QString* error) const {
  if (chainName.isEmpty()) {
    *error = QStringLiteral("a chain needs a name");
    return {};
  }
  const QString folder = Paths::userNamedFolder(folderName_);
  if (folder.isEmpty()) {
    *error = QStringLiteral("the folder \"%1\" cannot be made").arg(folderName_);
    return {};
  }
  return folder + QLatin1Char('/') + fileNameFor(chainName);
}

QStringList ChainFileFolder::searchFolders() const {
  return Paths::namedFolderSearchList(folderName_);
}

QStringList ChainFileFolder::chainFilesIn(const QString& folder) const {
  QStringList paths;
  // Hidden files are listed too, so that a chain file whose name begins with a dot is found on
  // systems that hide such files.
  const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  for (const QString& entry : entries)
    if (entry.endsWith(extension_, Qt::CaseSensitive)) paths << folder + QLatin1Char('/') + entry;
  return paths;
}

QString ChainFileFolder::userFolder() const {
  // Cleaned, because `admits` compares this path as a string and a doubled or trailing slash would
  // make the same folder look like another.
  return QDir::cleanPath(Paths::userDataDir() + QLatin1Char('/') + folderName_);
}

bool ChainFileFolder::admits(const QString& folder, const QString& chainName) {
  if (QDir::cleanPath(folder) == userFolder()) return true;
  // Noted before the marker is looked at, so that a name already hidden is still known as shipped.
  shippedNames_.insert(chainName);
  return !isHidden(chainName);
}

QString ChainFileFolder::hiddenMarkerPath(const QString& chainName) const {
  return userFolder() + QLatin1Char('/') + kDeletedFolder + QLatin1Char('/') +
         FileNames::escaped(chainName) + kHiddenExtension;
}

bool ChainFileFolder::isHidden(const QString& chainName) const {
  return !chainName.isEmpty() && QFileInfo::exists(hiddenMarkerPath(chainName));
}

bool ChainFileFolder::hideShipped(const QString& chainName) const {
  // True here means that no marker has to be written: either no shipped chain of the name was
  // noted, or its marker exists.
  if (!shippedNames_.contains(chainName) || isHidden(chainName)) return true;
  const QString path = hiddenMarkerPath(chainName);
  // The marker's folder may not exist yet, so it is made first. The chain's name is written as the
  // content, but `isHidden` looks only at whether the file exists.
  QString error = QDir().mkpath(QFileInfo(path).absolutePath())
                      ? write(chainName, path)
                      : QStringLiteral("the folder cannot be made");
  if (error.isEmpty()) return true;
  Log::line(QStringLiteral("\t\terr: the shipped chain \"%1\" will come back: %2: %3")
                .arg(chainName, path, error));
  return false;
}

QString ChainFileFolder::write(const QVariant& value, const QString& path) const {
  return writer_ ? writer_(value, path) : PropertyList::write(value, path);
}

void ChainFileFolder::setWriter(Writer writer) { writer_ = std::move(writer); }

// Equal values, or the same as the file would hold them: a NaN, written
// the same each time, equals nothing.
bool ChainFileFolder::holdsAsWritten(const QVariant& onDisk, const QVariant& value) {
  const QVariant normalized = PropertyList::normalized(value);
  if (onDisk == normalized) return true;
  const QByteArray wanted = PropertyList::toXml(normalized);
  // Without the test for empty, two values that both give no XML would count as equal and the
  // write would be skipped.
  return !wanted.isEmpty() && PropertyList::toXml(onDisk) == wanted;
}

bool ChainFileFolder::holdsChainNamed(const QVariant& onDisk, const QString& chainName) const {
  const QVariantMap dict = onDisk.toMap();
  const QVariant name = dict.value(FXChainManager::kPresetNameKey);
  // The type of the whole value is tested as well, because `toMap` also converts some other types,
  // such as a hash.
  return onDisk.typeId() == QMetaType::QVariantMap && name.typeId() == QMetaType::QString &&
         shareAFile(name.toString(), chainName) &&
         dict.value(FXChainManager::kPresetSnapshotKey).typeId() == QMetaType::QVariantList;
}

ChainFileFolder::Outcome ChainFileFolder::writeIfChanged(const QString& chainName,
                                                         const QVariant& value, bool keepDiffering,
                                                         const QString& errorPrefix) const {
  QString error;
  const QString path = userFilePath(chainName, &error);
  if (path.isEmpty()) {
    Log::line(errorPrefix + folderName_ + QStringLiteral(": ") + error);
    return Outcome::Failed;
  }
  if (QFileInfo::exists(path)) {
    const PropertyList::Result onDisk = PropertyList::read(path);
    if (onDisk.ok() && holdsAsWritten(onDisk.value, value)) return Outcome::Unchanged;
    // A file that did not load as this chain is the user's or another
    // chain's, and the chain's own may hold work newer than what replaces
    // it: kept aside.
    const bool theChains = onDisk.ok() && holdsChainNamed(onDisk.value, chainName);
    // With `keepDiffering` off, an older version of this same chain is overwritten in place, while
    // an unreadable file or another chain's is moved away first. The `isFile` test keeps a
    // directory of that name from being moved in that case.
    const bool setAside = keepDiffering || (!theChains && QFileInfo(path).isFile());
    if (setAside && !moveAside(path, kReplacedFolder)) return Outcome::Failed;
  }
  error = write(value, path);
  if (error.isEmpty()) return Outcome::Written;
  Log::line(errorPrefix + path + QStringLiteral(": ") + error);
  return Outcome::Failed;
}

bool ChainFileFolder::moveAside(const QString& path, const QString& subfolder) const {
  const QFileInfo info(path);
  const QString folder = info.absolutePath() + QLatin1Char('/') + subfolder;
  if (!QDir().mkpath(folder)) {
    Log::line(QStringLiteral("\t\terr: the folder %1 cannot be made").arg(folder));
    return false;
  }
  QString target = folder + QLatin1Char('/') + info.fileName();
  // The extension is cut off so that the number goes before it: when "A.slc" is taken the next
  // tries are "A 2.slc" and "A 3.slc", which still end in the extension.
  const QString base =
      info.fileName().chopped(info.fileName().endsWith(extension_) ? extension_.size() : 0);
  // A link there is taken too, one that leads nowhere included: a move onto
  // it would write the file where the link leads.
  const auto taken = [](const QString& name) {
    return QFileInfo::exists(name) || QFileInfo(name).isSymLink();
  };
  for (int n = 2; taken(target); ++n)
    target = QStringLiteral("%1/%2 %3%4").arg(folder, base, QString::number(n), extension_);
  // QFile::rename does not overwrite an existing file, so a target that appears after the check
  // above makes the move fail and leaves both files as they are.
  if (!QFile::rename(path, target)) {
    Log::line(QStringLiteral("\t\terr: the chain file %1 cannot be moved to %2").arg(path, target));
    return false;
  }
  return true;
}

bool ChainFileFolder::moveToDeleted(const QString& chainName) const {
  QString error;
  const QString path = userFilePath(chainName, &error);
  // Having no path or no file counts as moved, since a chain that is only shipped has nothing in
  // the user's folder.
  const bool moved = path.isEmpty() || !QFileInfo::exists(path) || moveAside(path, kDeletedFolder);
  // `hideShipped` stands first so that it runs even when the move failed; the other way round,
  // `&&` would skip it.
  return hideShipped(chainName) && moved;
}
