/*
 * Keeps one current theme in the user defaults as a keyed archive, and moves themes between there
 * and named files. save and stored convert between the group dictionaries and the archive, while
 * choose and exportTheme pass the archived form along unconverted. Theme files are searched for
 * along a list of folders but written only to the user's own. The operations on files return an
 * error text, which is empty on success.
 */
#include "app/prefs/ColorThemeStore.h"

#include "platform/foundation/MutDictAdditions.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileNames.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

const QString ColorThemeStore::kDefaultsKey = QStringLiteral("colors");
const QString ColorThemeStore::kExtension = QStringLiteral("zaphcolors");
// Differs from the theme extension, so source dumps in the same folder are never listed or chosen
// as themes.
const QString ColorThemeStore::kDumpExtension = QStringLiteral("srccolors");
const QString ColorThemeStore::kFolderName = QStringLiteral("themes");

namespace {

// The name is escaped here and unescaped in themeNames, so the two must stay paired for a listed
// name to lead back to its file. The three-argument arg() substitutes in one step, so a "%1"
// inside a name is not replaced again.
QString fileFor(const QString& folder, const QString& name, const QString& extension) {
  return QStringLiteral("%1/%2.%3").arg(folder, FileNames::escaped(name), extension);
}

// The user's folder for writing, made when missing; the reason when not.
QString userFolder(QString* error) {
  const QString folder = Paths::userNamedFolder(ColorThemeStore::kFolderName);
  if (folder.isEmpty() && error)
    *error = QStringLiteral("the folder \"%1\" cannot be made").arg(ColorThemeStore::kFolderName);
  return folder;
}

QString refusedEmptyName() {
  return QStringLiteral("you need to enter a destination file name before you can export");
}

}  // namespace

// Encodes and checks the whole theme before touching the defaults, so when the archive is empty or
// is no valid property list the previously stored theme remains.
bool ColorThemeStore::save(const QVariantMap& groups) {
  const QVariant archive = KeyedArchive::archive(groups);
  QString error;
  if (!archive.isValid() || archive.toMap().isEmpty() ||
      !PropertyList::normalized(archive, &error).isValid()) {
    Log::line(QStringLiteral("\t\terr: couldn't encode color data"));
    return false;
  }
  UserDefaults& defaults = UserDefaults::standard();
  defaults.registerDefaults({{kDefaultsKey, archive}});
  defaults.setValue(kDefaultsKey, archive);
  defaults.synchronize();
  return true;
}

// Gives nothing both when no theme is stored and when the stored value does not unarchive to a
// dictionary; callers treat the two alike.
std::optional<QVariantMap> ColorThemeStore::stored() {
  const QVariant archive = UserDefaults::standard().value(kDefaultsKey);
  if (!archive.isValid()) return std::nullopt;
  const QVariant tree = KeyedArchive::unarchive(archive);
  if (tree.typeId() != QMetaType::QVariantMap) return std::nullopt;
  return tree.toMap();
}

QStringList ColorThemeStore::themeNames() {
  QStringList names;
  for (const QString& folder : Paths::namedFolderSearchList(kFolderName))
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
      // The suffix is what follows the last dot, so a file "my.theme" plus the extension keeps
      // "my.theme" as its base name. A file with nothing before the extension is skipped.
      if (file.suffix() != kExtension || file.completeBaseName().isEmpty()) continue;
      const QString name = FileNames::unescaped(file.completeBaseName());
      // The same name in several folders is listed once; themePath picks the file from the
      // earliest folder in the search list.
      if (!names.contains(name)) names << name;
    }
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  return names;
}

QString ColorThemeStore::themePath(const QString& name) {
  if (name.isEmpty()) return {};
  for (const QString& folder : Paths::namedFolderSearchList(kFolderName)) {
    const QString path = fileFor(folder, name, kExtension);
    if (QFileInfo(path).isFile()) return path;
  }
  return {};
}

// Checks the outer dictionary and the type of each group but not the entries within. An empty
// dictionary passes, and the first group in key order that is not a dictionary is named in the
// reason.
QString ColorThemeStore::whyNotATheme(const QVariant& tree) {
  if (tree.typeId() != QMetaType::QVariantMap) return QStringLiteral("it is not a dictionary");
  const QVariantMap groups = tree.toMap();
  for (auto it = groups.cbegin(); it != groups.cend(); ++it)
    if (it.value().typeId() != QMetaType::QVariantMap)
      return QStringLiteral("its group \"%1\" is not a dictionary").arg(it.key());
  return {};
}

QString ColorThemeStore::choose(const QString& name) {
  const QString path = themePath(name);
  if (path.isEmpty()) return QStringLiteral("there is no theme \"%1\"").arg(name);
  QVariant theme;
  // The file is read and checked before the defaults are written, so a missing or unsuitable file
  // leaves the current theme in place.
  if (const QString why = readTheme(path, &theme); !why.isEmpty()) return why;
  UserDefaults& defaults = UserDefaults::standard();
  defaults.registerDefaults({{kDefaultsKey, theme}});
  defaults.setValue(kDefaultsKey, theme);
  return {};
}

QString ColorThemeStore::readTheme(const QString& path, QVariant* value) {
  const PropertyList::Result read = PropertyList::read(path);
  if (!read.ok()) return read.error;
  if (const QString why = whyNotATheme(KeyedArchive::unarchive(read.value)); !why.isEmpty())
    return QStringLiteral("%1: %2").arg(path, why);
  // Hands back the archive as read, not the unarchived tree used for the check, because the
  // archived form is what the defaults hold.
  if (value) *value = read.value;
  return {};
}

// Writes the stored theme, not the live one, so edits have to be saved first.
QString ColorThemeStore::exportTheme(const QString& name) {
  if (name.isEmpty()) return refusedEmptyName();
  const QVariant archive = UserDefaults::standard().value(kDefaultsKey);
  if (!archive.isValid()) return QStringLiteral("there is no stored theme");
  QString error;
  const QString folder = userFolder(&error);
  if (folder.isEmpty()) return error;
  const QString path = fileFor(folder, name, kExtension);
  // A file there that is no theme is the user's to mend: it stays.
  if (QFileInfo::exists(path))
    if (const QString why = readTheme(path); !why.isEmpty())
      return QStringLiteral("the file there holds no theme and is kept (%1)").arg(why);
  return PropertyList::write(archive, path);
}

// Goes through stored() rather than the raw archive, because the dump needs the group dictionaries
// themselves.
QString ColorThemeStore::rawExport(const QString& name) {
  if (name.isEmpty()) return refusedEmptyName();
  const std::optional<QVariantMap> groups = stored();
  if (!groups) return QStringLiteral("there is no stored theme that can be read");
  QString error;
  const QString folder = userFolder(&error);
  if (folder.isEmpty()) return error;
  return AtomicFile::write(fileFor(folder, name, kDumpExtension), dumpText(*groups).toUtf8());
}

// QVariantMap iterates in key order, so the groups come out sorted by key, each with a header
// line, its contents at tab depth 1 and a closing semicolon.
QString ColorThemeStore::dumpText(const QVariantMap& groups) {
  QString text;
  for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
    text += QStringLiteral("-------------- %1\n\n").arg(it.key());
    text += MutDictAdditions::contentsAsSourceStringWithTabDepth(it.value().toMap(), 1);
    text += QStringLiteral(";\n\n\n\n");
  }
  return text;
}
