/*
 * Opens and reads files by path while turning away whatever is not a regular file, with a reason
 * worded for the user. `refusal` looks at the path, `open` repeats that look on the descriptor it
 * gets, and `readAll` builds on `open` and adds a size limit. An empty reason means success
 * throughout, so the mode and errno helpers feed the same checks. The only shared state is an
 * atomic hook that runs between the two looks.
 */
#include "platform/foundation/UserFile.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reasonForErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return QStringLiteral("no such file");
    case ELOOP:
      return QStringLiteral("is a loop of symbolic links");
    case ENAMETOOLONG:
      return QStringLiteral("is too long for the system (at most 4,095 bytes, and 255 a name)");
    default:
      return QStringLiteral("cannot be read (%1)")
          .arg(QString::fromLocal8Bit(std::strerror(error)));
  }
}

QString reasonForMode(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return QStringLiteral("is a folder, not a regular file");
  if (S_ISFIFO(mode)) return QStringLiteral("is a named pipe (FIFO), not a regular file");
  if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("is a device, not a regular file");
  if (S_ISSOCK(mode)) return QStringLiteral("is a socket, not a regular file");
  return QStringLiteral("is not a regular file");
}

std::atomic<UserFile::BetweenLookAndOpen> betweenLookAndOpen{nullptr};

QString megabytes(qint64 bytes) { return QString::number(bytes / (1024 * 1024)); }

QString tooLarge(qint64 limit) {
  return QStringLiteral("is larger than %1 MB, more than such a file can hold")
      .arg(megabytes(limit));
}

}  // namespace

QString UserFile::refusal(const QString& path) {
  if (path.isEmpty()) return QStringLiteral("no such file");
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return reasonForErrno(errno);
  return reasonForMode(st.st_mode);
}

int UserFile::open(const QString& path, qint64* size, QString* reason) {
  // Looked at before opening, so that no device is opened; opened without
  // waiting and looked at again, in case the path changed in between.
  const QString before = refusal(path);
  if (!before.isEmpty()) {
    if (reason) *reason = before;
    return -1;
  }
  if (const BetweenLookAndOpen hook = betweenLookAndOpen.load()) hook(path);
  // O_NONBLOCK makes opening a named pipe return at once instead of waiting for a writer, should
  // one have replaced the file since the first look.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (reason) *reason = reasonForErrno(errno);
    return -1;
  }
  // `fstat` asks about the file actually opened, so a later change of the path cannot alter the
  // answer.
  struct stat st {};
  const QString after = ::fstat(fd, &st) == 0 ? reasonForMode(st.st_mode) : reasonForErrno(errno);
  if (!after.isEmpty()) {
    ::close(fd);
    if (reason) *reason = after;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (size) *size = st.st_size;
  return fd;
}

void UserFile::setBetweenLookAndOpen(BetweenLookAndOpen hook) { betweenLookAndOpen = hook; }

UserFile::Read UserFile::readAll(const QString& path, qint64 limit) {
  // `error` carries the path for logs and messages, `reason` the bare wording.
  const auto failure = [&path](const QString& reason) {
    return Read{{}, QStringLiteral("%1: %2").arg(path, reason), reason};
  };
  qint64 size = 0;
  QString reason;
  const int fd = open(path, &size, &reason);
  if (fd < 0) return failure(reason);
  if (size > limit) {
    ::close(fd);
    return failure(tooLarge(limit));
  }
  // The size is a hint: a file may grow while it is read, and some report
  // none at all.
  QByteArray bytes;
  bytes.reserve(qsizetype(size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Kept before `close`, which may overwrite errno.
      const int error = errno;
      ::close(fd);
      return failure(reasonForErrno(error));
    }
    if (got == 0) break;
    // Checked before appending, so `bytes` never exceeds the limit: with a limit of 100 and 60
    // bytes held, a read of 40 is kept and one of 41 refuses the file.
    if (bytes.size() + got > limit) {
      ::close(fd);
      return failure(tooLarge(limit));
    }
    bytes.append(buffer, qsizetype(got));
  }
  ::close(fd);
  return {bytes, {}, {}};
}
