#include "platform/foundation/AtomicFile.h"

#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entriesOf(const QString& folder) {
  return QDir(folder).entryList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The kind of file `path` names itself, links not followed.
mode_t kindOf(const QString& path) {
  struct stat st = {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return st.st_mode & S_IFMT;
}

void makeFifo(const QString& path) {
  ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << std::strerror(errno);
}

// A device node of our own (the null device's numbers) where we may make
// one; else the system's null device, which only root could replace.
QString makeDevice(const QString& path) {
  if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0) return path;
  return QStringLiteral("/dev/null");
}

// A listening socket's file, kept while `fd` is open.
int makeSocket(const QString& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  std::strncpy(address.sun_path, name.constData(), sizeof address.sun_path - 1);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Saving into what is no file replaces nothing: the node, pipe, socket or
// folder is still there, the links to it too, and the error says what the
// target is.
TEST(AtomicFile, ATargetThatIsNoRegularFileIsRefusedAndLeftAsItIs) {
  const QString folder = TestEnvironment::makeTempDir();
  const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QLatin1String(name); };
  ASSERT_NO_FATAL_FAILURE(makeFifo(at("pipe")));
  const QString device = makeDevice(at("device"));
  const int socket = makeSocket(at("socket"));
  ASSERT_GE(socket, 0) << std::strerror(errno);
  ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("folder")));
  ASSERT_TRUE(QFile::link(at("pipe"), at("link-to-pipe")));
  ASSERT_TRUE(QFile::link(device, at("link-to-device")));
  ASSERT_TRUE(QFile::link(QStringLiteral("link-to-device"), at("link-to-link-to-device")));
  ASSERT_TRUE(QFile::link(at("socket"), at("link-to-socket")));
  ASSERT_TRUE(QFile::link(at("folder"), at("link-to-folder")));
  ASSERT_TRUE(QFile::link(at("loop-b"), at("loop-a")));
  ASSERT_TRUE(QFile::link(at("loop-a"), at("loop-b")));
  const QStringList before = entriesOf(folder);

  struct Case {
    QString saved;   // the path saved to
    QString target;  // what it names in the end
    mode_t kind;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {at("pipe"), at("pipe"), S_IFIFO, "is a named pipe (FIFO), not a regular file"},
      {at("link-to-pipe"), at("pipe"), S_IFIFO, "is a named pipe (FIFO), not a regular file"},
      {device, device, S_IFCHR, "is a device, not a regular file"},
      {at("link-to-device"), device, S_IFCHR, "is a device, not a regular file"},
      {at("link-to-link-to-device"), device, S_IFCHR, "is a device, not a regular file"},
      {at("socket"), at("socket"), S_IFSOCK, "is a socket, not a regular file"},
      {at("link-to-socket"), at("socket"), S_IFSOCK, "is a socket, not a regular file"},
      {at("folder"), at("folder"), S_IFDIR, "is a folder"},
      {at("link-to-folder"), at("folder"), S_IFDIR, "is a folder"},
      {at("loop-a"), at("loop-a"), S_IFLNK, "is a loop of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved.toStdString());
    const QString& path = c.saved;
    const QString error = AtomicFile::write(path, QByteArray(1000, 'x'));
    EXPECT_TRUE(error.startsWith(path + QStringLiteral(": ") + QLatin1String(c.reason)))
        << error.toStdString();
    EXPECT_EQ(kindOf(c.target), c.kind);
    EXPECT_EQ(kindOf(path), path == c.target ? c.kind : S_IFLNK) << "a link stays a link";
    EXPECT_EQ(entriesOf(folder), before);
  }
  EXPECT_TRUE(entriesOf(at("folder")).isEmpty());
  ::close(socket);
}

// A chain of links (relative and absolute) is written through to the file at
// its end; each link stays.
TEST(AtomicFile, AChainOfLinksIsWrittenThroughAndEveryLinkStays) {
  const QString folder = TestEnvironment::makeTempDir();
  ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("sets")));
  const QString real = folder + QStringLiteral("/sets/Gig.zaph");
  const QString middle = folder + QStringLiteral("/middle.zaph");
  const QString first = folder + QStringLiteral("/Gig.zaph");
  ASSERT_EQ(AtomicFile::write(real, "old"), QString());
  ASSERT_TRUE(QFile::link(QStringLiteral("sets/Gig.zaph"), middle));
  ASSERT_TRUE(QFile::link(middle, first));

  ASSERT_EQ(AtomicFile::write(first, "new"), QString());
  EXPECT_EQ(kindOf(first), S_IFLNK);
  EXPECT_EQ(kindOf(middle), S_IFLNK);
  EXPECT_EQ(kindOf(real), S_IFREG);
  EXPECT_EQ(contents(real), "new");
  EXPECT_EQ(entriesOf(folder),
            (QStringList{QStringLiteral("Gig.zaph"), QStringLiteral("middle.zaph"),
                         QStringLiteral("sets")}));
  EXPECT_EQ(entriesOf(folder + QStringLiteral("/sets")), QStringList{QStringLiteral("Gig.zaph")});

  // A dangling link names the file to make.
  const QString dangling = folder + QStringLiteral("/New.zaph");
  ASSERT_TRUE(QFile::link(QStringLiteral("sets/New.zaph"), dangling));
  ASSERT_EQ(AtomicFile::write(dangling, "made"), QString());
  EXPECT_EQ(kindOf(dangling), S_IFLNK);
  EXPECT_EQ(contents(folder + QStringLiteral("/sets/New.zaph")), "made");
}

// A link reached through a linked folder ("Shows" → the disk's "Shows")
// whose target climbs with "..": the file written is the one the kernel
// reaches (on the disk), not the one beside the folder's link.
TEST(AtomicFile, ALinkInALinkedFolderIsWrittenWhereTheKernelFollowsIt) {
  const QString folder = TestEnvironment::makeTempDir();
  const QString home = folder + QStringLiteral("/home");
  const QString disk = folder + QStringLiteral("/disk");
  ASSERT_TRUE(QDir().mkpath(home));
  ASSERT_TRUE(QDir().mkpath(disk + QStringLiteral("/Shows")));
  ASSERT_TRUE(QFile::link(disk + QStringLiteral("/Shows"), home + QStringLiteral("/Shows")));
  struct Case {
    const char* name;
    QString target;  // what the link in the disk's "Shows" holds
  };
  const Case cases[] = {
      {"relative", QStringLiteral("../target.zaph")},
      {"absolute, through the folder's link", home + QStringLiteral("/Shows/../target.zaph")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString link = disk + QStringLiteral("/Shows/cur.zaph");
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(c.target, link));
    ASSERT_EQ(AtomicFile::write(disk + QStringLiteral("/target.zaph"), "the project linked"),
              QString());
    ASSERT_EQ(AtomicFile::write(home + QStringLiteral("/target.zaph"), "another project"),
              QString());
    const QString via = home + QStringLiteral("/Shows/cur.zaph");
    ASSERT_EQ(contents(via), "the project linked");

    ASSERT_EQ(AtomicFile::write(via, "saved"), QString());
    EXPECT_EQ(contents(via), "saved");
    EXPECT_EQ(contents(disk + QStringLiteral("/target.zaph")), "saved");
    EXPECT_EQ(contents(home + QStringLiteral("/target.zaph")), "another project");
    EXPECT_EQ(kindOf(link), S_IFLNK);
    EXPECT_EQ(kindOf(home + QStringLiteral("/Shows")), S_IFLNK);
  }
}

// The temporary file's name takes 17 bytes beside the target's: a target
// name up to the file system's 255 bytes is saved all the same, and nothing
// else in the folder is touched. A temporary of a cut name that a killed
// write left is still ours and goes.
TEST(AtomicFile, NamesUpToTheLongestTheFileSystemTakesAreSaved) {
  const QString folder = TestEnvironment::makeTempDir();
  const auto nameOf = [](int bytes) {
    // Three-byte characters after one or two ASCII letters, so that a cut at
    // the temporary's 238 bytes falls inside a character.
    return QString(bytes % 3, QLatin1Char('a')) + QString(bytes / 3, QChar(0x6F14));
  };
  const QString longest = nameOf(255);
  const QByteArray cut = QFile::encodeName(longest).left(237);
  const QString hiddenCut = QLatin1Char('.') + QFile::decodeName(cut);
  const QStringList userFiles = {longest.chopped(1) + QLatin1Char('x'), QFile::decodeName(cut),
                                 hiddenCut + QStringLiteral(".zaph-tmp-notes")};
  const QString stale = hiddenCut + QStringLiteral(".zaph-tmp-Ab12Cd");
  for (const QString& name : userFiles + QStringList{stale}) {
    QFile file(folder + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
    file.write("mine");
  }

  QStringList expected = userFiles;
  for (const int bytes : {238, 239, 255}) {
    SCOPED_TRACE(bytes);
    const QString name = nameOf(bytes);
    ASSERT_EQ(QFile::encodeName(name).size(), bytes);
    const QString path = folder + QLatin1Char('/') + name;
    ASSERT_EQ(AtomicFile::write(path, name.toUtf8()), QString());
    ASSERT_EQ(AtomicFile::write(path, "again " + name.toUtf8()), QString());
    EXPECT_EQ(contents(path), "again " + name.toUtf8());
    expected << name;
  }
  expected.sort();
  EXPECT_EQ(entriesOf(folder), expected);
  for (const QString& name : userFiles)
    EXPECT_EQ(contents(folder + QLatin1Char('/') + name), "mine");
}
