/*
 * Maps curve names to files and back, and reads those files. Listing and loading walk the same
 * folder search list, so the first folder holding a name wins in both. Names are escaped on the
 * way to disk and unescaped when listed. Reading reports failure through an error text, where
 * empty means success.
 */
#include "framework/curves/CurveFiles.h"

#include "framework/curves/CurveSnapshot.h"

#include "platform/foundation/FileNames.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

const QString CurveFiles::kFolderName = QStringLiteral("waves");
const QString CurveFiles::kExtension = QStringLiteral(".bzc");

QStringList CurveFiles::names() {
  QStringList names;
  for (const QString& folder : Paths::namedFolderSearchList(kFolderName)) {
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& entry : entries) {
      if (!entry.endsWith(kExtension, Qt::CaseSensitive)) continue;
      const QString name = FileNames::unescaped(entry.chopped(kExtension.size()));
      // The comparison is exact, so "Saw" and "saw" are both listed.
      if (!name.isEmpty() && !names.contains(name)) names << name;
    }
  }
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int folded = a.compare(b, Qt::CaseInsensitive);
    // Names differing only in case fall back to the exact order, "Saw" before "saw", which keeps
    // the result independent of folder order.
    return folded != 0 ? folded < 0 : a < b;
  });
  return names;
}

QString CurveFiles::pathForLoading(const QString& name) {
  if (name.isEmpty()) return {};
  const QString fileName = FileNames::escaped(name) + kExtension;
  for (const QString& folder : Paths::namedFolderSearchList(kFolderName)) {
    const QString path = folder + QLatin1Char('/') + fileName;
    // A directory that happens to bear the file's name is passed over.
    if (QFileInfo(path).isFile()) return path;
  }
  return {};
}

QString CurveFiles::pathForSaving(const QString& name, QString* error) {
  if (name.isEmpty()) {
    if (error) *error = QStringLiteral("a curve needs a name");
    return {};
  }
  const QString folder = Paths::userNamedFolder(kFolderName);
  if (folder.isEmpty()) {
    if (error) *error = QStringLiteral("the folder \"%1\" cannot be made").arg(kFolderName);
    return {};
  }
  return folder + QLatin1Char('/') + FileNames::escaped(name) + kExtension;
}

CurveFiles::ReadResult CurveFiles::read(const QString& path) {
  const PropertyList::Result result = PropertyList::read(path);
  if (!result.ok()) return {{}, result.error};
  // Checked first because toMap() would turn another type into an empty map without an error.
  if (result.value.typeId() != QMetaType::QVariantMap)
    return {{}, QStringLiteral("%1: the root is not a dictionary").arg(path)};
  return {result.value.toMap(), {}};
}

QString CurveFiles::whyNotACurve(const QString& path) {
  const ReadResult read = CurveFiles::read(path);
  if (!read.ok()) return read.error;
  QString reason;
  // The parser's reason gets the path put in front here; read errors are returned as they are.
  if (!CurveSnapshot::parse(read.snapshot, &reason))
    return QStringLiteral("%1: %2").arg(path, reason);
  return {};
}
