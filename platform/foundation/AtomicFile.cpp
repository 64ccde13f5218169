#include "platform/foundation/AtomicFile.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/UserFile.h"
#include "platform/foundation/Utf8.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Temporary files are ".<name>.zaph-tmp-XXXXXX", and only names of that form
// are ever removed. Earlier versions wrote ".<name>.XXXXXX", which cannot be
// told from a user's own ".Gig.zaph.backup" or ".Gig.zaph.notes1": those are
// left alone.
constexpr char kTemporaryMark[] = ".zaph-tmp-";
constexpr char kTemporaryLetters[] = "XXXXXX";
// What a temporary's name keeps of the target's: the rest of its name takes
// 17 bytes, and the whole must be a name the file system takes.
constexpr qsizetype kTargetNameRoom =
    NAME_MAX - 1 - qsizetype(sizeof kTemporaryMark - 1) - qsizetype(sizeof kTemporaryLetters - 1);
// As the kernel follows links before it gives up with ELOOP.
constexpr int kMaxLinkHops = 40;
// Each attempt is a new name, so a clean-up taking the file between its
// creation and its lock (side-by-side writes in one folder) seldom repeats.
constexpr int kCreateAttempts = 16;

QString reason(const char* what, int error) {
  return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                      QString::fromLocal8Bit(std::strerror(error)));
}

bool writeAll(int fd, const QByteArray& bytes) {
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    left -= n;
  }
  return true;
}

// `path` with its folder as the kernel reaches it: a ".." after a link
// leads out of the folder the link points to, not back to where the link
// lies. A folder that is not there stays as written.
QString withRealFolder(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const QString folder = slash <= 0 ? QStringLiteral("/") : path.left(slash);
  const QString name = path.mid(slash + 1);
  char* real = ::realpath(QFile::encodeName(folder).constData(), nullptr);
  if (!real) return QDir::cleanPath(path);
  QString resolved = QFile::decodeName(real);
  std::free(real);
  if (!resolved.endsWith(QLatin1Char('/'))) resolved += QLatin1Char('/');
  return resolved + name;
}

// The file the bytes must end up in: the last target of a chain of symbolic
// links, so that every link is kept. A dangling link names the file to make.
// A relative target is taken from the folder the link lies in.
QString resolvedTarget(const QString& path) {
  QString current = QFileInfo(path).absoluteFilePath();
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    QByteArray link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(QFile::encodeName(current).constData(), link.data(), link.size());
    if (n < 0 || n >= link.size()) break;  // not a link (or none at all)
    link.truncate(n);
    const QString next = QFile::decodeName(link);
    const QString linkFolder = current.left(current.lastIndexOf(QLatin1Char('/')));
    current =
        withRealFolder(QDir::isAbsolutePath(next) ? next : linkFolder + QLatin1Char('/') + next);
  }
  return current;
}

// Why `target` cannot be replaced by a file, empty when it can: only a
// regular file, or nothing yet, is replaced. A device node, a named pipe, a
// socket or a folder stays what it is.
QString targetRefusal(const QString& target) {
  struct stat st = {};
  if (::stat(QFile::encodeName(target).constData(), &st) != 0 && errno == ENOENT) return {};
  return UserFile::refusal(target);
}

mode_t modeFor(const QByteArray& target) {
  struct stat st = {};
  if (::stat(target.constData(), &st) == 0) return st.st_mode & 07777;
  return 0644;
}

bool sameFile(int fd, const QByteArray& path) {
  struct stat open = {}, named = {};
  return ::fstat(fd, &open) == 0 && ::lstat(path.constData(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Removes `path` if it is a regular file of ours that no write holds: a
// write keeps its temporary file locked until the file is in place, so a
// temporary nobody locks was left by a write that was killed.
bool removeIfStale(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st = {};
  bool removed = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0 && sameFile(fd, path))
    removed = ::unlink(path.constData()) == 0;
  ::close(fd);
  return removed;
}

bool isStaleCandidate(const QString& entry) {
  static const QRegularExpression ours(QStringLiteral("^\\..+\\.zaph-tmp-[A-Za-z0-9]{6}$"));
  return ours.match(entry).hasMatch();
}

// Whether `folder` is still to be swept for temporaries this run. A write
// of this process that fails removes its own, so one left behind is from a
// run that was killed: the first write into a folder sweeps it, and a write
// costs the same however many files the folder holds.
bool firstSweepOf(const QByteArray& folder) {
  static std::mutex mutex;
  static QSet<QByteArray> swept;
  const std::lock_guard<std::mutex> lock(mutex);
  if (swept.contains(folder)) return false;
  swept.insert(folder);
  return true;
}

// Temporary files that killed writes left in `folder`.
void removeStaleTemporaries(const QByteArray& folder) {
  if (!firstSweepOf(folder)) return;
  DIR* dir = ::opendir(folder.constData());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') continue;
    const QString name = QFile::decodeName(entry->d_name);
    if (!isStaleCandidate(name)) continue;
    const QByteArray path = folder + '/' + entry->d_name;
    if (removeIfStale(path))
      Log::line(QStringLiteral("\t\tremoved %1, left by an interrupted write")
                    .arg(QFile::decodeName(path)));
  }
  ::closedir(dir);
}

// The mkostemp pattern of a temporary for `targetName` in `folder`: the name is
// cut at a whole character where it is too long, and the mark stays whole,
// so that the name is ours and is swept as ours.
QByteArray temporaryPattern(const QByteArray& folder, const QString& targetName) {
  return folder + "/." + utf8Prefix(QFile::encodeName(targetName), kTargetNameRoom) +
         kTemporaryMark + kTemporaryLetters;
}

// A new temporary file beside the target, locked for as long as the write
// lasts. Answers its descriptor, or -1 with errno set.
int createTemporary(QByteArray* temporary, const QByteArray& pattern) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    *temporary = pattern;
    const int fd = ::mkostemp(temporary->data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // Another write's clean-up may have taken it between the two calls.
    if (::flock(fd, LOCK_EX) == 0 && sameFile(fd, *temporary)) return fd;
    ::close(fd);
  }
  errno = EBUSY;
  return -1;
}

void syncFolder(const QByteArray& folder) {
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

QString AtomicFile::write(const QString& path, const QByteArray& bytes) {
  const QString target = resolvedTarget(path);
  if (const QString refusal = targetRefusal(target); !refusal.isEmpty())
    return path + QStringLiteral(": ") + refusal;
  const QFileInfo targetInfo(target);
  const QByteArray folder = QFile::encodeName(targetInfo.absolutePath());
  const QByteArray targetName = QFile::encodeName(target);
  removeStaleTemporaries(folder);

  QByteArray temporary;
  const int fd = createTemporary(&temporary, temporaryPattern(folder, targetInfo.fileName()));
  if (fd < 0) return path + QStringLiteral(": ") + reason("cannot create a temporary file", errno);

  const char* failed = nullptr;
  if (::fchmod(fd, modeFor(targetName)) != 0) {
    failed = "cannot set the file mode";
  } else if (!writeAll(fd, bytes)) {
    failed = "cannot write";
  } else if (::fsync(fd) != 0) {
    failed = "cannot flush to disk";
  } else if (::rename(temporary.constData(), targetName.constData()) != 0) {
    // Renamed while still open and locked, so no clean-up takes it first.
    failed = "cannot replace the file";
  }
  const int error = errno;
  if (failed) ::unlink(temporary.constData());
  ::close(fd);  // after fsync, closing cannot lose the bytes
  if (failed) return path + QStringLiteral(": ") + reason(failed, error);
  syncFolder(folder);
  return {};
}
