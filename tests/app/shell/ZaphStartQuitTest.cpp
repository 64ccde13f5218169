// ZAPH as the user starts it: a child process that comes up and quits
// cleanly on SIGTERM and SIGINT, and an event loop that ends when the last
// window closes.
#include "app/shell/AppController.h"
#include "tests/support/HandMadeBinaryList.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/UnderSanitizer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <initializer_list>

namespace {

QString zaphProgram() { return QCoreApplication::applicationDirPath() + QStringLiteral("/ZAPH"); }

// Whether the process has handlers for all of `signalNumbers` (its "SigCgt"
// mask): then a signal is turned into a quit instead of killing it.
bool catchesSignals(qint64 pid, std::initializer_list<int> signalNumbers) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith("SigCgt:")) continue;
    bool ok = false;
    const quint64 mask = line.mid(7).trimmed().toULongLong(&ok, 16);
    if (!ok) return false;
    for (int signalNumber : signalNumbers)
      if (!(mask & (quint64(1) << (signalNumber - 1)))) return false;
    return true;
  }
  return false;
}

// How long ZAPH may take to start and to quit: under a sanitizer both (Qt,
// GL and the libraries, all checked) take several times as long.
constexpr int kStartMs = kUnderSanitizer ? 90000 : 10000;
constexpr int kQuitMs = kUnderSanitizer ? 60000 : 5000;
// ZAPH catches the signals before it builds its windows and managers, and
// serves a signal once its event loop runs: a signal sent as soon as it is
// caught waits for the rest of the start-up, then the quit. Under
// ThreadSanitizer that rest takes ten seconds and more (it rereads the list
// of loaded libraries at each of the many library opens of ALSA's set-up),
// the quit itself a few.
constexpr int kSignalToExitMs = kStartMs + kQuitMs;

// ZAPH unloads its GL driver at exit, and leaks inside an unloaded driver
// cannot be told from ours: these tests check the start and the exit, so
// under AddressSanitizer they leave the leak check out.
QProcessEnvironment withoutLeakChecks(QProcessEnvironment environment) {
  if (kUnderAddressSanitizer)
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  return environment;
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QThread::msleep(10);
  }
  return true;
}

}  // namespace

TEST(ZaphStartQuit, QuitsCleanlyOnTerminationSignals) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "needs a display (run under Xvfb)";
  ASSERT_TRUE(QFileInfo(zaphProgram()).isExecutable()) << zaphProgram().toStdString();
  struct Case {
    const char* name;
    int signalNumber;
  };
  const std::vector<Case> cases = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess zaph;
    zaph.setProcessChannelMode(QProcess::MergedChannels);
    zaph.setProcessEnvironment(withoutLeakChecks(QProcessEnvironment::systemEnvironment()));
    zaph.start(zaphProgram(), {});  // with this test's environment
    ASSERT_TRUE(zaph.waitForStarted(5000)) << zaph.errorString().toStdString();
    const qint64 pid = zaph.processId();
    const bool up = waitFor([&] { return catchesSignals(pid, {SIGINT, SIGTERM}); }, kStartMs);
    if (!up) zaph.kill();
    ASSERT_TRUE(up) << "ZAPH did not come up: " << zaph.readAll().toStdString();

    ::kill(static_cast<pid_t>(pid), c.signalNumber);
    const bool finished = zaph.waitForFinished(kSignalToExitMs);
    if (!finished) zaph.kill();
    const std::string output = zaph.readAll().toStdString();
    ASSERT_TRUE(finished) << "still running: " << output;
    EXPECT_EQ(zaph.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(zaph.exitCode(), 0) << output;
  }
}

TEST(ZaphStartQuit, StartsPastADefaultsFileItCannotRead) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "needs a display (run under Xvfb)";
  // A binary list nested 100,000 deep, once enough to overflow the stack.
  const QString defaults = TestEnvironment::makeTempDir() + QStringLiteral("/defaults.plist");
  QFile file(defaults);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(HandMadeBinaryList::nestedArrays(100000));
  file.close();

  QProcess zaph;
  zaph.setProcessChannelMode(QProcess::MergedChannels);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("ZAPH_DEFAULTS_FILE"), defaults);
  zaph.setProcessEnvironment(withoutLeakChecks(environment));
  zaph.start(zaphProgram(), {});
  ASSERT_TRUE(zaph.waitForStarted(5000)) << zaph.errorString().toStdString();
  const qint64 pid = zaph.processId();
  const bool up = waitFor([&] { return catchesSignals(pid, {SIGTERM}); }, kStartMs);
  if (!up) zaph.kill();
  ASSERT_TRUE(up) << "ZAPH did not come up: " << zaph.readAll().toStdString();
  ::kill(static_cast<pid_t>(pid), SIGTERM);
  const bool finished = zaph.waitForFinished(kSignalToExitMs);
  if (!finished) zaph.kill();
  const QString output = QString::fromLocal8Bit(zaph.readAll());
  ASSERT_TRUE(finished) << output.toStdString();
  EXPECT_EQ(zaph.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(QFileInfo::exists(defaults + QStringLiteral(".broken")));
  EXPECT_TRUE(output.contains(QLatin1String("nested too deeply"))) << output.toStdString();
}

// A named pipe among the user's compositions and a link to /dev/zero among
// the user's layer chains (made here: git keeps neither): ZAPH starts past
// both, with a line naming each, and quits on SIGTERM.
TEST(ZaphStartQuit, StartsPastFilesInTheUserFoldersThatAreNoFiles) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "needs a display (run under Xvfb)";
  const QString dir = TestEnvironment::makeTempDir();
  const QString data = dir + QStringLiteral("/data");
  const QString compositions = data + QStringLiteral("/ZAPH/qcFX");
  const QString chains = data + QStringLiteral("/ZAPH/layer chains");
  ASSERT_TRUE(QDir().mkpath(compositions));
  ASSERT_TRUE(QDir().mkpath(chains));
  const QString pipe = compositions + QStringLiteral("/Stuck.qtz");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  const QString zero = chains + QStringLiteral("/Endless.slc");
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));

  QProcess zaph;
  zaph.setProcessChannelMode(QProcess::MergedChannels);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("ZAPH_DEFAULTS_FILE"), dir + QStringLiteral("/d.plist"));
  environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
  zaph.setProcessEnvironment(withoutLeakChecks(environment));
  zaph.start(zaphProgram(), {});
  ASSERT_TRUE(zaph.waitForStarted(5000)) << zaph.errorString().toStdString();
  const qint64 pid = zaph.processId();
  const bool up = waitFor([&] { return catchesSignals(pid, {SIGTERM}); }, kStartMs);
  if (!up) zaph.kill();
  ASSERT_TRUE(up);
  const QByteArray pipeLine = pipe.toUtf8() + ": is a named pipe (FIFO), not a regular file";
  const QByteArray zeroLine = zero.toUtf8() + ": is a device, not a regular file";
  QByteArray seen;
  waitFor(
      [&] {
        zaph.waitForReadyRead(100);
        seen += zaph.readAll();
        return seen.contains(pipeLine) && seen.contains(zeroLine);
      },
      kStartMs);
  ::kill(static_cast<pid_t>(pid), SIGTERM);
  const bool finished = zaph.waitForFinished(kSignalToExitMs);
  if (!finished) zaph.kill();
  const QString output = QString::fromLocal8Bit(seen + zaph.readAll());
  ASSERT_TRUE(finished) << "ZAPH did not start past them: " << output.toStdString();
  EXPECT_EQ(zaph.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(zaph.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QString::fromUtf8(pipeLine))) << output.toStdString();
  EXPECT_TRUE(output.contains(QString::fromUtf8(zeroLine))) << output.toStdString();
}

// Started with a project, ZAPH opens no starting point and takes the
// project 1.5 s after launch (after the rest of its start-up, once it
// catches signals); started without, the starting point is up after 1.5 s.
// Either way it runs until SIGTERM and ends with status 0.
TEST(ZaphStartQuit, StartsWithOrWithoutAProjectAndQuitsOnSIGTERM) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "needs a display (run under Xvfb)";
  const QString dir = TestEnvironment::makeTempDir();
  const QString project = dir + QStringLiteral("/Fixture.zaph");
  QFile file(project);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>presets</key><array/></dict></plist>\n");
  file.close();
  struct Case {
    const char* name;
    QStringList arguments;
    const char* expectedLine;
  };
  const std::vector<Case> cases = {
      {"with a project", {project}, "no files to load from project"},
      {"without", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess zaph;
    zaph.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZAPH_DEFAULTS_FILE"), dir + QStringLiteral("/d.plist"));
    zaph.setProcessEnvironment(withoutLeakChecks(environment));
    zaph.start(zaphProgram(), c.arguments);
    ASSERT_TRUE(zaph.waitForStarted(5000)) << zaph.errorString().toStdString();
    const qint64 pid = zaph.processId();
    const bool up = waitFor([&] { return catchesSignals(pid, {SIGTERM}); }, kStartMs);
    if (!up) zaph.kill();
    ASSERT_TRUE(up);
    // Past the 1.5 s of the launch (and, with a project, until it is taken).
    QByteArray seen;
    waitFor(
        [&] {
          zaph.waitForReadyRead(100);
          seen += zaph.readAll();
          return c.expectedLine && seen.contains(c.expectedLine);
        },
        c.expectedLine ? kStartMs + 20000 : 2500);
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    const bool finished = zaph.waitForFinished(kSignalToExitMs);
    if (!finished) zaph.kill();
    const QString output = QString::fromLocal8Bit(seen + zaph.readAll());
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(zaph.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(zaph.exitCode(), 0) << output.toStdString();
    if (c.expectedLine) {
      EXPECT_TRUE(output.contains(QLatin1String(c.expectedLine))) << output.toStdString();
    }
  }
}
