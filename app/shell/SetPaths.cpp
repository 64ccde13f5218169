/*
 * Works out the paths used for saving and at start-up from two remembered values, the last set and
 * the last version run. The two remember functions write them, and saveAsFolder and defaultSet
 * read them. In one start, defaultSet has to be asked before rememberVersionRun, or a version's
 * first run would look like a later one.
 */
#include "app/shell/SetPaths.h"

#include "app/shell/ProjectBackup.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kLastSetKey = QStringLiteral("loadPresetPath");
const QString kLastVersionKey = QStringLiteral("lastVsnUsedToOpenString");
constexpr char kTutorialFileName[] = "Tutorial Project.zaph";

}  // namespace

QString SetPaths::verified(const QString& path) {
  // Just the text after the last dot counts: "show.zaph" stays, "show.v2" becomes "show.v2.zaph".
  if (QFileInfo(path).suffix() == QLatin1String(kExtension)) return path;
  return path + QLatin1Char('.') + QLatin1String(kExtension);
}

QString SetPaths::backup(const QString& savePath) { return ProjectBackup::candidate(savePath, 1); }

QString SetPaths::saveAsFolder() {
  const QString last = UserDefaults::standard().stringValue(kLastSetKey);
  if (!last.isEmpty()) {
    const QString folder = QFileInfo(last).absolutePath();
    // The remembered folder may have been removed or unmounted since; the projects folder then
    // takes over, and the home folder if there is none.
    if (QFileInfo(folder).isDir()) return folder;
  }
  const QString projects = Paths::userNamedFolder(QStringLiteral("projects"));
  return projects.isEmpty() ? QDir::homePath() : projects;
}

void SetPaths::rememberLastSet(const QString& path) {
  UserDefaults& defaults = UserDefaults::standard();
  if (!defaults.contains(kLastSetKey)) defaults.registerDefaults({{kLastSetKey, path}});
  defaults.setValue(kLastSetKey, path);
  defaults.synchronize();
}

QString SetPaths::tutorial() {
  return Paths::projectsDir() + QStringLiteral("/") + QString::fromLatin1(kTutorialFileName);
}

QString SetPaths::defaultSet(const QString& bundleVersion) {
  const UserDefaults& defaults = UserDefaults::standard();
  const QString last = defaults.stringValue(kLastSetKey);
  // With version "12" remembered and "13" running, the tutorial opens even though a last set is
  // known.
  if (!defaults.contains(kLastVersionKey) ||
      defaults.stringValue(kLastVersionKey) != bundleVersion || last.isEmpty())
    return tutorial();
  return last;
}

void SetPaths::rememberVersionRun(const QString& bundleVersion) {
  UserDefaults& defaults = UserDefaults::standard();
  if (!defaults.contains(kLastVersionKey))
    defaults.registerDefaults({{kLastVersionKey, bundleVersion}});
  if (defaults.stringValue(kLastVersionKey) != bundleVersion)
    defaults.setValue(kLastVersionKey, bundleVersion);
  defaults.synchronize();
}
