#pragma once

#include <QString>

// Where a project's backup is written: "<project>~.zaph" beside it, unless
// a file of that name is no backup of this project (a set the user saved
// under that name, or the backup of another project whose name cuts to the
// same); then the first of "<project>~2.zaph", "<project>~3.zaph" … that is
// free or is this project's backup. A backup names the project it backs up
// (the name of the file a save writes it to) under `kBackupOfKey`; a set
// saved as a project never does.
class ProjectBackup {
 public:
  static const QString kBackupOfKey;  // "backupOf"
  // Names tried before the backup is given up.
  static constexpr int kMaxCandidates = 100;

  // Candidate `number` (1 for "~", then "~2", …) for the project at
  // `savePath`: its path without the extension, the ending and ".zaph", the
  // name cut at a whole character to keep within the file system's 255
  // bytes, and never the project's own name.
  static QString candidate(const QString& savePath, int number);
  // What a backup of the project at `savePath` holds under `kBackupOfKey`:
  // the name of the file a save writes, ".zaph" added unless it ends so.
  static QString markFor(const QString& savePath);
  // Whether the backup of the project at `savePath` may be written to `path`:
  // nothing lies there, or this project's backup does.
  static bool isFreeFor(const QString& path, const QString& savePath);
  // The first candidate free for the project at `savePath`; empty when none
  // of the first `kMaxCandidates` is.
  static QString pathFor(const QString& savePath);
};
