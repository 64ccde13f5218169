/*
 * Builds the table of usable compositions from a list of folders. scan() filters each folder by
 * extension, asks publishesInput() whether the file exposes the input its kind needs, and keeps
 * the full path under the bare file name. The menu titles are derived from the finished map, so
 * each name appears once however many folders hold it.
 */
#include "app/compositor/SourceFolderTable.h"

#include "framework/media/QKQCFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <QDir>

const QString SourceFolderTable::kBuiltInPlayer = QStringLiteral("<Built-In Player>");

const SourceFolderTable::Kind& SourceFolderTable::textSources() {
  static const Kind kind{QStringLiteral("qcTextSources"), QStringLiteral("FileInput"),
                         QStringLiteral("\t\terror- qtz named %1 had no FileInput"), false};
  return kind;
}

const SourceFolderTable::Kind& SourceFolderTable::imageSources() {
  static const Kind kind{QStringLiteral("qcImageSources"), QStringLiteral("imageFileInput"),
                         QStringLiteral("\t\terror- qtz named %1 had no imageInput"), true};
  return kind;
}

// Walks rootPatch, state and publishedInputPorts in the property list. A missing level or one of
// another type converts to an empty map or list, so the answer is then false.
bool SourceFolderTable::publishesInput(const QString& path, const QString& key) {
  const PropertyList::Result read = PropertyList::read(path);
  const QVariantMap state = read.value.toMap()
                                .value(QStringLiteral("rootPatch"))
                                .toMap()
                                .value(QStringLiteral("state"))
                                .toMap();
  const QVariantList ports = state.value(QStringLiteral("publishedInputPorts")).toList();
  for (const QVariant& port : ports)
    if (port.toMap().value(QStringLiteral("key")).toString() == key) return true;
  return false;
}

SourceFolderTable SourceFolderTable::scan(const Kind& kind, const QStringList& folders) {
  SourceFolderTable table;
  for (const QString& folder : folders) {
    QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
      if (!QKQCFile::hasCompositionExtension(*it)) continue;
      if (!publishesInput(folder + *it, kind.requiredInput)) {
        Log::line(kind.missingMessage.arg(*it));
        continue;
      }
      // insert() replaces an existing entry, which is how a later folder wins. A file rejected
      // above never gets here, so it leaves an earlier folder's file of the same name in place.
      table.paths.insert(*it, folder + *it);
    }
  }
  table.menuTitles = table.paths.keys();
  table.menuTitles.sort(Qt::CaseInsensitive);
  // Prepended after the sort so that it stays first; it has no entry in paths, so a lookup there
  // finds no file for it.
  if (kind.builtInPlayerFirst) table.menuTitles.prepend(kBuiltInPlayer);
  return table;
}
