#pragma once

#include <QString>

// Where a set is written and looked for: the name a save writes, the
// backup's first choice, the folder Save As and Open start in, the last set
// (remembered under "loadPresetPath") and the shipped tutorial. Main thread
// (the user's defaults).
class SetPaths {
 public:
  static constexpr char kExtension[] = "zaph";

  // The target of a save: `path` with ".zaph" appended unless it ends so.
  static QString verified(const QString& path);
  // "<path without extension>~.zaph", the name cut at a whole character
  // where it would not fit the file system's 255 bytes.
  static QString backup(const QString& savePath);
  // The folder of the last set, else the user's "projects" folder (made when
  // missing; the shipped projects beside the program cannot be written).
  static QString saveAsFolder();
  // `path` is the last set, opened or saved.
  static void rememberLastSet(const QString& path);
  static QString tutorial();
  // The set the start-up loads: the tutorial for a version's first run, else
  // the last set (the tutorial when there is none).
  static QString defaultSet(const QString& bundleVersion);
  // `bundleVersion` has run: the next start loads the last set.
  static void rememberVersionRun(const QString& bundleVersion);
};
