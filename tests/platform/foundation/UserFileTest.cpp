// The files users and sets name, whatever the path names: only a regular
// file is read, nothing waits on a named pipe, and a whole read stops at its
// bound. Pipes and links are made here at run time (git keeps neither).
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserFile.h"
#include "tests/support/HangWatchdog.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString writeUserFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

QString linkUserFile(const QString& path, const QString& target) {
  EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()),
            0);
  return path;
}

}  // namespace

TEST(UserFile, OnlyARegularFileIsReadAndNothingWaitsOnThePath) {
  const QString folder = TestEnvironment::makeTempDir();
  const QString fifo = folder + QStringLiteral("/pipe.plist");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  linkUserFile(folder + QStringLiteral("/loop-a.plist"), folder + QStringLiteral("/loop-b.plist"));
  linkUserFile(folder + QStringLiteral("/loop-b.plist"), folder + QStringLiteral("/loop-a.plist"));
  // Sparse: past the bound without writing it.
  const QString huge = folder + QStringLiteral("/huge.plist");
  QFile big(huge);
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  ASSERT_TRUE(big.resize(UserFile::kReadLimit + 1));
  big.close();
  struct Case {
    const char* name;
    QString path;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a named pipe", fifo, "is a named pipe (FIFO), not a regular file"},
      {"a link to /dev/zero",
       linkUserFile(folder + QStringLiteral("/zero.plist"), QStringLiteral("/dev/zero")),
       "is a device, not a regular file"},
      {"a loop of links", folder + QStringLiteral("/loop-a.plist"), "is a loop of symbolic links"},
      {"a folder", folder, "is a folder"},
      {"a missing file", folder + QStringLiteral("/missing.plist"), "no such file"},
      {"past the bound", huge, "is larger than 256 MB"},
  };
  // On failure the read waits for a writer that never comes, or reads on.
  HangWatchdog watchdog("reading files that are not regular", 60);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UserFile::Read read = UserFile::readAll(c.path);
    EXPECT_FALSE(read.ok());
    EXPECT_TRUE(read.bytes.isEmpty());
    EXPECT_EQ(read.error, c.path + QStringLiteral(": ") + read.reason);
    EXPECT_TRUE(read.reason.contains(QLatin1String(c.reason))) << read.reason.toStdString();
    EXPECT_EQ(UserFile::refusal(c.path).isEmpty(), c.path == huge);
    // Every property list (projects, chains, compositions, defaults) is read so.
    const PropertyList::Result list = PropertyList::read(c.path);
    EXPECT_FALSE(list.ok());
    EXPECT_TRUE(list.error.contains(QLatin1String(c.reason))) << list.error.toStdString();
  }
}

TEST(UserFile, ARegularFileIsReadWholeUpToItsBoundThroughLinks) {
  const QString folder = TestEnvironment::makeTempDir();
  const QByteArray bytes(1000, 'z');
  const QString file = writeUserFile(folder + QStringLiteral("/file.txt"), bytes);
  const QString link = linkUserFile(folder + QStringLiteral("/link.txt"), file);
  for (const QString& path : {file, link}) {
    EXPECT_EQ(UserFile::refusal(path), QString());
    const UserFile::Read whole = UserFile::readAll(path, bytes.size());
    EXPECT_TRUE(whole.ok()) << whole.error.toStdString();
    EXPECT_EQ(whole.bytes, bytes);
    const UserFile::Read cut = UserFile::readAll(path, bytes.size() - 1);
    EXPECT_FALSE(cut.ok());
    EXPECT_TRUE(cut.bytes.isEmpty());
  }
}
