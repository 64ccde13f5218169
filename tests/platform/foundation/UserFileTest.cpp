// The files users and sets name, whatever the path names: only a regular
// file is read, nothing waits on a named pipe, and a whole read stops at its
// bound. Pipes and links are made here at run time (git keeps neither).
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserFile.h"
#include "tests/support/HangWatchdog.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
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

namespace {

// Turns the regular file just looked at into a named pipe with no writer.
void swapForAPipe(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  ASSERT_EQ(::unlink(name.constData()), 0);
  ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
}

// Opens the pipe's other end when the read still waits after a while, so
// that a read waiting for a writer ends and the test can say so.
class PipeWriterOfLastResort {
 public:
  explicit PipeWriterOfLastResort(QString path)
      : path_(std::move(path)), thread_([this] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (ended_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; })) return;
          const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) ::close(fd);
          needed_ = true;
        }) {}
  ~PipeWriterOfLastResort() { end(); }
  // Whether the read waited for it.
  bool end() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    if (thread_.joinable()) thread_.join();
    return needed_;
  }

 private:
  const QString path_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  bool needed_ = false;
  std::thread thread_;
};

}  // namespace

// A path that changes between the look and the opening (a set's file
// replaced by a pipe meanwhile) is still refused, and the opening does not
// wait for a writer.
TEST(UserFile, APathTurnedIntoAPipeAfterTheLookIsRefusedWithoutWaiting) {
  const QString path =
      writeUserFile(TestEnvironment::makeTempDir() + QStringLiteral("/set.plist"), "<plist/>");
  UserFile::setBetweenLookAndOpen(&swapForAPipe);
  PipeWriterOfLastResort writer(path);
  const UserFile::Read read = UserFile::readAll(path);
  UserFile::setBetweenLookAndOpen(nullptr);
  EXPECT_FALSE(writer.end()) << "the opening waited for a writer";
  EXPECT_FALSE(read.ok());
  EXPECT_TRUE(read.bytes.isEmpty());
  EXPECT_EQ(read.reason, QStringLiteral("is a named pipe (FIFO), not a regular file"));
}
