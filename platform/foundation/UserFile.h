#pragma once

#include <QByteArray>
#include <QString>

// Files that users and sets name: projects, chains, kernels, compositions,
// clips. Such a path may name anything: a named pipe (whose opening waits
// for a writer), a device (a link to /dev/zero reads without end), a
// folder, a loop of links. Every file of theirs is opened here: only a
// regular file is opened, never waiting, and a whole read stops at a bound.
class UserFile {
 public:
  // The most a whole read takes. Far above any real file read whole: a
  // project with hundreds of presets and pages runs to a few megabytes, a
  // composition with its pictures or a web archive to tens.
  static constexpr qint64 kReadLimit = qint64(256) * 1024 * 1024;

  struct Read {
    QByteArray bytes;
    QString error;   // "<path>: <reason>" on failure, empty on success
    QString reason;  // the reason alone
    bool ok() const { return error.isEmpty(); }
  };

  // What keeps `path` from being read as a file, as a performer would be
  // told ("no such file", "is a named pipe (FIFO), not a regular file", "is
  // a loop of symbolic links" …); empty for a regular file (links followed).
  static QString refusal(const QString& path);
  // Opens a regular file for reading without waiting on whatever the path
  // names: answers the descriptor (the caller closes it) and sets `size`, or
  // answers -1 with `reason` set as `refusal` words it.
  static int open(const QString& path, qint64* size, QString* reason);
  // The whole file, refused when it holds more than `limit` bytes.
  static Read readAll(const QString& path, qint64 limit = kReadLimit);

  // Runs in `open` after the look at the path and before its opening (null:
  // nothing), where a test changes what the path names to see the opening
  // itself refuse without waiting.
  using BetweenLookAndOpen = void (*)(const QString& path);
  static void setBetweenLookAndOpen(BetweenLookAndOpen hook);
};
