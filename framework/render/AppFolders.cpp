/*
 * Works out folder paths as text, from the platform's path lookup or a user default; no code here
 * creates a folder or checks the stored one.
 */
#include "framework/render/AppFolders.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>

namespace {
const QString kCustomUserFolderDefault = QStringLiteral("QCUserDirectoryPath");
}  // namespace

QString AppFolders::pathToFolderNamed(const QString& name) {
  if (name.isEmpty()) return {};
  QString folder = Paths::findNamedFolder(name);
  if (folder.isEmpty()) folder = Paths::userDataDir() + QLatin1Char('/') + name;
  return folder + QLatin1Char('/');
}

QString AppFolders::pathToCustomUserFolder() {
  const QString stored = UserDefaults::standard().stringValue(kCustomUserFolderDefault);
  if (stored.isEmpty()) return {};
  if (stored == QStringLiteral("~")) return QDir::homePath();
  // mid(1) drops only the "~" and keeps the slash, so "~/Movies" becomes the home path plus
  // "/Movies". A value such as "~name/x" matches neither test and comes back unchanged.
  if (stored.startsWith(QStringLiteral("~/"))) return QDir::homePath() + stored.mid(1);
  return stored;
}

QString AppFolders::pathToSubResourcesFolderNamed(const QString& name) {
  if (name.isEmpty()) return {};
  return Paths::resourcesDir() + QLatin1Char('/') + name;
}
