#include "tests/support/JackServer.h"

#include "platform/foundation/JackClientOpening.h"
#include "platform/foundation/MainThread.h"
#include "tests/support/JackRegistry.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/UnderSanitizer.h"

#include <QFile>

#include <jack/jack.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
void silentJackMessage(const char*) {}
void printJackError(const char* text) { std::fprintf(stderr, "jack: %s\n", text); }
}  // namespace

QString JackServer::uniqueName() {
  static int counter = 0;
  return QStringLiteral("%1%2-%3").arg(namePrefix()).arg(::getpid()).arg(++counter);
}

QString JackServer::namePrefix() { return QStringLiteral("zaph-test-"); }

bool JackServer::registryHasRoom() {
  JackRegistry registry;
  const QStringList removed = registry.removeStale(namePrefix());
  if (!removed.isEmpty())
    std::fprintf(stderr, "JackServer: removed the registry entries of dead test servers: %s\n",
                 removed.join(QStringLiteral(", ")).toLocal8Bit().constData());
  if (!registry.full()) return true;
  error_ = QStringLiteral(
               "JACK's server registry is full, no test server can start until one "
               "of these stops. %1")
               .arg(registry.describe());
  return false;
}

JackServer::JackServer(QString name, bool synchronous, bool physicalPorts)
    : name_(name.isEmpty() ? uniqueName() : std::move(name)) {
  // JACK admits only a few servers per machine, so test servers take turns:
  // one at a time across every test process (ctest runs them in parallel).
  machineLock_ = ::open("/tmp/zaph-test-jackd.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (machineLock_ >= 0) ::flock(machineLock_, LOCK_EX);
  if (!registryHasRoom()) return;
  logPath_ = TestEnvironment::rootDir() + QStringLiteral("/%1.log").arg(name_);
  ::setenv("JACK_DEFAULT_SERVER", name_.toLocal8Bit().constData(), 1);
  ::setenv("JACK_NO_START_SERVER", "1", 1);
  // Probing prints an error for every try while the server starts.
  jack_set_error_function(silentJackMessage);
  jack_set_info_function(silentJackMessage);

  const QByteArray serverName = name_.toLocal8Bit();
  const QByteArray log = logPath_.toLocal8Bit();
  // A starved test machine must not make the server drop a slow client
  // (its default allows a client half a second).
  std::vector<const char*> arguments{"jackd", "-n", serverName.constData(), "-t", "5000"};
  // Under a sanitizer the clients' process callbacks are often late: a
  // server that went on to the next cycle would have the sender write the
  // buffers a late receiver still reads (events lost, and a race that
  // ThreadSanitizer rightly reports in JACK's shared buffers). There it
  // waits for every client in every cycle (-S).
  if (synchronous || kUnderSanitizer) arguments.push_back("-S");
  for (const char* argument : {"-d", "dummy", "-r", "48000", "-p", "256"})
    arguments.push_back(argument);
  if (!physicalPorts)
    for (const char* argument : {"-C", "0", "-P", "0"}) arguments.push_back(argument);
  arguments.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    // The server must not outlive a test that crashes or is killed: JACK
    // admits only a few servers per machine.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A test run at a low priority beside busy processes would leave the
    // server's start seconds behind them (refused where not permitted).
    ::setpriority(PRIO_PROCESS, 0, 0);
    const int fd = ::open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::execvp("jackd", const_cast<char* const*>(arguments.data()));
    ::_exit(127);
  }
  if (pid_ < 0) {
    error_ = QStringLiteral("fork failed");
    return;
  }
  ready_ = waitUntilAcceptingClients();
  jack_set_error_function(printJackError);
  if (!ready_) {
    QFile file(logPath_);
    file.open(QIODevice::ReadOnly);
    const QString output = QString::fromLocal8Bit(file.readAll());
    error_ = QStringLiteral("jackd %1 did not come up: %2").arg(name_, output);
    if (output.contains(QStringLiteral("Too many servers")))
      error_ += QLatin1Char('\n') + JackRegistry().describe();
  }
}

JackServer::~JackServer() {
  stopServer();
  if (machineLock_ >= 0) ::close(machineLock_);  // releases the turn
}

void JackServer::stopServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

long long JackServer::serverCpuTicks() const {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid_));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  // The fields after the command's name, which may hold spaces: state is
  // the first, user and system time the 12th and 13th.
  const QByteArray line = stat.readAll();
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return -1;
  return fields[11].toLongLong() + fields[12].toLongLong();
}

std::string JackServer::describe() const {
  QString text = QStringLiteral("jackd %1: ").arg(name_);
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid_));
  if (pid_ <= 0 || !stat.open(QIODevice::ReadOnly)) {
    text += QStringLiteral("its process is gone");
  } else {
    const QByteArray line = stat.readAll();
    text += QStringLiteral("process %1 in state %2, %3 clock ticks of processor time")
                .arg(pid_)
                .arg(QString::fromLatin1(line.mid(line.lastIndexOf(')') + 2, 1)))
                .arg(serverCpuTicks());
  }
  QFile log(logPath_);
  if (log.open(QIODevice::ReadOnly))
    text += QStringLiteral("; its output:\n") + QString::fromLocal8Bit(log.readAll());
  return text.toStdString();
}

bool JackServer::waitUntilAcceptingClients() {
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  const auto stall = std::chrono::duration<double>(kStallSeconds);
  auto lastProgress = started;
  long long lastTicks = serverCpuTicks();
  while (Clock::now() - lastProgress < stall &&
         Clock::now() - started < std::chrono::duration<double>(kLongestStartSeconds)) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;  // the server gave up
    }
    jack_status_t status;
    // The process's first libjack thread comes here: through the program's
    // opening, its threads start as the program's do.
    jack_client_t* probe =
        JackClientOpening::open("zaph-probe", &status, std::make_shared<std::atomic<bool>>(false));
    if (probe) {
      JackClientOpening::close(probe);
      return true;
    }
    const long long ticks = serverCpuTicks();
    if (ticks != lastTicks) {
      lastTicks = ticks;
      lastProgress = Clock::now();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool JackServer::awaitConnected(jack_client_t* client, const std::string& port, double seconds) {
  jack_port_t* handle = jack_port_by_name(client, port.c_str());
  return handle &&
         MainThread::processUntil([&] { return jack_port_connected(handle) > 0; }, seconds);
}
