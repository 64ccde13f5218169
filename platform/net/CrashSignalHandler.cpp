/*
 * Writes a small text log from inside a fatal signal handler. install() does the work that
 * allocates or may load code: it fills fixed global buffers with the path and header, and
 * registers the handler only after that. onCrash() then needs nothing but those buffers, its stack
 * and plain system calls. The log file is created at crash time, so a run that ends normally
 * leaves none behind.
 */
#include "platform/net/CrashSignalHandler.h"

#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <atomic>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

const QString CrashSignalHandler::kLogSuffix = QStringLiteral(".crash");

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kMaxFrames = 128;
constexpr size_t kAlternateStackSize = 64 * 1024;

// Prepared at install time; read-only in the handler.
char gLogPath[4096];
char gHeader[1024];
alignas(16) char gAlternateStack[kAlternateStackSize];
// Set by the first crash and not cleared again, so one process writes at most one log.
std::atomic<bool> gHandling{false};

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGABRT:
      return "SIGABRT";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    default:
      return "signal";
  }
}

// Continues after a short write and gives up on an error or a zero count, so a full disk cannot
// keep the handler looping.
void writeText(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= size_t(n);
  }
}

// Unsigned number in the given base, without the C library's formatting.
void writeNumber(int fd, unsigned long value, unsigned base) {
  char digits[32];
  int at = sizeof(digits);
  digits[--at] = '\0';
  // Digits are laid down from the end of the buffer backwards: 255 in base 16 stores 'f', then 'f'
  // before it, giving "ff". The test comes last so that 0 still prints one digit. The base may not
  // exceed 16, the length of the digit table.
  do {
    digits[--at] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0 && at > 0);
  writeText(fd, digits + at);
}

void onCrash(int signal, siginfo_t* info, void*) {
  // A crash while the log is written (in this handler, or another thread)
  // ends the process at once: never a hang.
  if (gHandling.exchange(true)) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  const int fd = ::open(gLogPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    writeText(fd, gHeader);
    writeText(fd, "signal: ");
    writeNumber(fd, unsigned(signal), 10);
    writeText(fd, " (");
    writeText(fd, signalName(signal));
    writeText(fd, ")\naddress: 0x");
    // POSIX defines si_addr as a fault address for SIGSEGV, SIGBUS, SIGFPE and SIGILL; in a
    // SIGABRT log this number does not locate a fault.
    writeNumber(fd, reinterpret_cast<unsigned long>(info ? info->si_addr : nullptr), 16);
    writeText(fd, "\nbacktrace:\n");
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    ::fsync(fd);
    ::close(fd);
  }
  // The handler was reset on entry: the signal now ends the process as usual.
  ::raise(signal);
}

// Needs room for the terminating zero as well: 4095 bytes fit a buffer of 4096, 4096 do not. A
// text that is too long is refused whole, not cut.
bool copyInto(char* target, size_t capacity, const QByteArray& text) {
  if (size_t(text.size()) >= capacity) return false;
  std::memcpy(target, text.constData(), size_t(text.size()) + 1);
  return true;
}

// Uses Qt strings, which allocate, so it may run at install time but not in the handler. "started"
// is therefore the time of install.
QByteArray headerText() {
  const QString application = QCoreApplication::applicationName().isEmpty()
                                  ? QStringLiteral("ZAPH")
                                  : QCoreApplication::applicationName();
  QString header = QStringLiteral("%1 crash log\n").arg(application);
  if (!QCoreApplication::applicationVersion().isEmpty())
    header += QStringLiteral("version: %1\n").arg(QCoreApplication::applicationVersion());
  header += QStringLiteral("process: %1\nstarted: %2\n")
                .arg(::getpid())
                .arg(QDateTime::currentDateTime().toString(Qt::ISODate));
  return header.toUtf8();
}

}  // namespace

bool CrashSignalHandler::install(const QString& folder) {
  if (!QDir().mkpath(folder)) {
    Log::line(QStringLiteral("\t\terr: could not create the crash log folder %1").arg(folder));
    return false;
  }
  const QString name =
      QStringLiteral("ZAPH %1 %2%3")
          .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")))
          .arg(::getpid())
          .arg(kLogSuffix);
  const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
  if (!copyInto(gLogPath, sizeof(gLogPath), path) ||
      !copyInto(gHeader, sizeof(gHeader), headerText())) {
    Log::line("\t\terr: crash log path too long");
    // With an empty path the handler's open() fails, so a handler left from an earlier install
    // writes no log but still lets the signal end the process.
    gLogPath[0] = '\0';
    return false;
  }

  // The unwinder loads on first use; do that now, not in the handler.
  void* warmUp[4];
  ::backtrace(warmUp, 4);

  // On a stack overflow the normal stack has no room for a handler; SA_ONSTACK below makes it run
  // here instead. sigaltstack applies to the calling thread.
  stack_t alternate{};
  alternate.ss_sp = gAlternateStack;
  alternate.ss_size = sizeof(gAlternateStack);
  ::sigaltstack(&alternate, nullptr);

  struct sigaction action {};
  action.sa_sigaction = &onCrash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  // A failure part way leaves the handler in place for the signals already done.
  for (int signal : kSignals) {
    if (::sigaction(signal, &action, nullptr) != 0) {
      Log::line(QStringLiteral("\t\terr: could not install the crash handler for %1")
                    .arg(QString::fromLatin1(signalName(signal))));
      return false;
    }
  }
  return true;
}
