#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

// Guards a run that may hang: when the run has not ended (the watchdog
// destroyed) within the time given, it reports what hung, what `describe`
// adds (the state of a peer the run waits on), and every thread's stack
// when gdb is at hand, then ends the test program with a failure. A hang
// cannot be unwound from inside, and a test that hangs would only be
// stopped by CI's time-out, with nothing said of where it stood.
class HangWatchdog {
 public:
  HangWatchdog(std::string what, double seconds, std::function<std::string()> describe = {})
      : what_(std::move(what)), describe_(std::move(describe)), thread_([this, seconds] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (ended_.wait_for(lock, std::chrono::duration<double>(seconds),
                              [this] { return done_; }))
            return;
          std::fprintf(stderr, "HANG: %s did not end within %.0f s\n", what_.c_str(), seconds);
          if (describe_) std::fprintf(stderr, "%s\n", describe_().c_str());
          std::fflush(stderr);
          printStacks();
          std::_Exit(EXIT_FAILURE);
        }) {}
  ~HangWatchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }
  HangWatchdog(const HangWatchdog&) = delete;
  HangWatchdog& operator=(const HangWatchdog&) = delete;

 private:
  // gdb, run as a child, reads this process's threads where they stand.
  static void printStacks() {
    const std::string pid = std::to_string(::getpid());
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(STDERR_FILENO, STDOUT_FILENO);
      ::execlp("gdb", "gdb", "-p", pid.c_str(), "-batch", "-nx", "-ex", "thread apply all bt",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (child > 0) ::waitpid(child, nullptr, 0);
  }

  const std::string what_;
  const std::function<std::string()> describe_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;  // last: starts once the rest exists
};
