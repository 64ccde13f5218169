#pragma once

#include "platform/foundation/MainThread.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

// Watches the process from a thread of its own while it lives: every 10 ms
// it counts the process's threads, and it keeps one call posted to the main
// thread, noting how long each waited there (how long the interface would
// not have answered). Made and destroyed on the main thread.
class MainLoopWatch {
 public:
  MainLoopWatch() : start_(Clock::now()), thread_([this] { run(); }) {}
  ~MainLoopWatch() {
    stop_ = true;
    thread_.join();
    MainThread::processUntil([this] { return !pending_.load(); }, 5.0);
  }
  MainLoopWatch(const MainLoopWatch&) = delete;
  MainLoopWatch& operator=(const MainLoopWatch&) = delete;

  // Threads at most, this watch's own left out.
  long peakThreads() const { return peakThreads_.load(); }
  double longestWaitMs() const { return double(longestWaitNs_.load()) / 1e6; }
  // When the longest wait began, in seconds since the watch was made.
  double longestWaitAt() const { return double(longestWaitAtNs_.load()) / 1e9; }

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
        MainThread::post([this, posted] {
          const long long waited =
              std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - posted).count();
          if (waited > longestWaitNs_.load()) {
            longestWaitNs_ = waited;
            longestWaitAtNs_ =
                std::chrono::duration_cast<std::chrono::nanoseconds>(posted - start_).count();
          }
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
  std::atomic<long long> longestWaitAtNs_{0};
  const Clock::time_point start_;
  std::thread thread_;
};
