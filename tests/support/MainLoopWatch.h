#pragma once

#include "platform/foundation/MainThread.h"

#include <QFile>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

// Watches the process from a thread of its own while it lives: every 10 ms
// it counts the process's threads, and it keeps one call posted to the main
// thread, noting how long each waited there (how long the interface would
// not have answered). Of a wait, the time the main thread stood ready to run
// while the machine gave it no processor is not ours: a loaded machine holds
// it back for tens, now and then hundreds, of milliseconds, which no code of
// ours can help. The wait less that time is what the checks read; time spent
// in our code, or blocked in it, counts whole. Made and destroyed on the main
// thread.
class MainLoopWatch {
 public:
  MainLoopWatch()
      : start_(Clock::now()),
        mainSchedstat_(QStringLiteral("/proc/self/task/%1/schedstat").arg(::gettid())),
        thread_([this] { run(); }) {}
  ~MainLoopWatch() {
    stop_ = true;
    thread_.join();
    MainThread::processUntil([this] { return !pending_.load(); }, 5.0);
  }
  MainLoopWatch(const MainLoopWatch&) = delete;
  MainLoopWatch& operator=(const MainLoopWatch&) = delete;

  // Threads at most, this watch's own left out.
  long peakThreads() const { return peakThreads_.load(); }
  // The longest wait less the main thread's waits for a processor.
  double longestWaitMs() const { return double(longestWaitNs_.load()) / 1e6; }
  // The longest wait by the clock.
  double longestWallWaitMs() const { return double(longestWallWaitNs_.load()) / 1e6; }
  // When the longest wait began, in seconds since the watch was made.
  double longestWaitAt() const { return double(longestWaitAtNs_.load()) / 1e9; }

  // How long a thread has stood ready to run without a processor (the
  // second field of its schedstat), in nanoseconds; 0 where the kernel does
  // not tell.
  static long long waitedForProcessorNs(const QString& schedstat) {
    QFile file(schedstat);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    return fields.size() < 2 ? 0 : fields[1].toLongLong();
  }

  // A field of /proc/self/status ("Threads:", "VmRSS:", "VmHWM:"), or -1.
  static long statusField(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith(field))
        return line.mid(line.indexOf(':') + 1).trimmed().split(' ')[0].toLong();
    return -1;
  }

 private:
  using Clock = std::chrono::steady_clock;

  void run() {
    while (!stop_) {
      peakThreads_ = std::max(peakThreads_.load(), statusField("Threads:") - 1);
      if (!pending_.exchange(true)) {
        const Clock::time_point posted = Clock::now();
        const long long readyAtPost = waitedForProcessorNs(mainSchedstat_);
        MainThread::post([this, posted, readyAtPost] {
          const long long waited =
              std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - posted).count();
          const long long ready =
              waitedForProcessorNs(QStringLiteral("/proc/thread-self/schedstat")) - readyAtPost;
          const long long own = waited - std::max(0LL, ready);
          if (own > longestWaitNs_.load()) {
            longestWaitNs_ = own;
            longestWaitAtNs_ =
                std::chrono::duration_cast<std::chrono::nanoseconds>(posted - start_).count();
          }
          longestWallWaitNs_ = std::max(longestWallWaitNs_.load(), waited);
          pending_ = false;
        });
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<bool> pending_{false};
  std::atomic<long> peakThreads_{0};
  std::atomic<long long> longestWaitNs_{0};
  std::atomic<long long> longestWallWaitNs_{0};
  std::atomic<long long> longestWaitAtNs_{0};
  const Clock::time_point start_;
  const QString mainSchedstat_;
  std::thread thread_;
};
