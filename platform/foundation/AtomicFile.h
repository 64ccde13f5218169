#pragma once

#include <QByteArray>
#include <QString>

// Whole-file writes that never leave a half-written file: the bytes go to a
// temporary file in the same folder, which is flushed to disk and then
// renamed over the target. On any failure the temporary file is removed and
// the previous file stays as it was. A symbolic link is written through (the
// links stay, the file at the end of the chain is replaced); an existing
// file keeps its mode. A target that is not a regular file (a device node,
// a named pipe, a socket, a folder) is refused and left as it is.
// The temporary file ("." name ".zaph-tmp-" six letters or digits, the name
// cut at a whole character to keep within the file system's 255 bytes) stays
// locked until it is in place, so the first write into a folder in a run
// also removes the temporary files that killed writes left there (of that
// name only, and unlocked), and logs each.
class AtomicFile {
 public:
  // Answers the error ("<path>: <reason>"), or an empty string.
  static QString write(const QString& path, const QByteArray& bytes);
};
