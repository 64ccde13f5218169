#pragma once

#include <QString>

// The application's named folders. Safe from any thread.
class AppFolders {
 public:
  // A named folder ("qcFX", "plugins", "media", …) with a trailing "/": the
  // user's copy, else the shipped one, else where the user's copy would be
  // (neither tested for writing nor created). Empty for an empty name.
  static QString pathToFolderNamed(const QString& name);
  // The user default "QCUserDirectoryPath" with "~" expanded; empty when
  // it is not set.
  static QString pathToCustomUserFolder();
  // A folder inside the shipped resources (no trailing "/"); empty for an
  // empty name.
  static QString pathToSubResourcesFolderNamed(const QString& name);
};
