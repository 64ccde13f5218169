// Finds where the main thread stands when its loop stalls. A 10 ms timer on
// the main thread marks each turn of the loop; a watcher thread of its own
// notes every gap between two marks and, once a gap has lasted past the
// threshold, interrupts the main thread with a signal whose handler records
// its stack. The gaps give the main loop's worst wait per minute and their
// spread; the stacks name what the main thread was doing (or waiting in)
// then. Made, read and destroyed on the main thread.

#pragma once

#include <QTimer>

#include <cxxabi.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class StallSampler {
 public:
  static constexpr int kDepth = 48;

  struct Stall {
    double atSeconds = 0;             // since the sampler was made
    double gapMs = 0;                 // the whole gap, once it ended (0 while it lasts)
    std::vector<std::string> frames;  // innermost first, demangled
  };

  explicit StallSampler(double thresholdMs)
      : thresholdNs_(static_cast<long long>(thresholdMs * 1e6)),
        start_(Clock::now()),
        mainTid_(pid_t(::syscall(SYS_gettid))) {
    void* prime[2];
    ::backtrace(prime, 2);  // loads the unwinder now, not inside the handler
    struct sigaction action {};
    action.sa_sigaction = &StallSampler::onSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber(), &action, &previous_);
    lastTurnNs_ = sinceStart();
    timer_.setInterval(10);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { turn(); });
    timer_.start();
    watcher_ = std::thread([this] { watch(); });
  }
  ~StallSampler() { stopWatching(); }
  StallSampler(const StallSampler&) = delete;
  StallSampler& operator=(const StallSampler&) = delete;

  // Ends the watch; what was noted stays to be read.
  void stopWatching() {
    if (!watcher_.joinable()) return;
    stop_ = true;
    watcher_.join();
    timer_.stop();
    sigaction(signalNumber(), &previous_, nullptr);
    sampler_.store(nullptr);
  }

  // The longest gap between two turns of the main loop since the last call.
  double takeWorstGapMs() { return double(worstGapNs_.exchange(0)) / 1e6; }
  // Every gap over 50 ms, in milliseconds.
  std::vector<double> gapsOver50Ms() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gaps_;
  }
  std::vector<Stall> stalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stalls_;
  }

  // Prints the stalls grouped by the innermost frames of ours they share.
  void printStalls(int shownFrames = 6) const {
    std::map<std::string, std::pair<int, double>> groups;  // frames → count, worst gap
    for (const Stall& stall : stalls()) {
      std::string key;
      int kept = 0;
      for (const std::string& frame : stall.frames) {
        if (!isOurs(frame)) continue;
        key += "      " + frame + "\n";
        if (++kept == shownFrames) break;
      }
      if (key.empty()) key = "      (no frame of ours: the main thread ran outside our code)\n";
      auto& group = groups[key];
      ++group.first;
      group.second = std::max(group.second, stall.gapMs);
    }
    std::vector<std::pair<std::string, std::pair<int, double>>> sorted(groups.begin(),
                                                                       groups.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
    std::printf("  stalls sampled: %zu\n", stalls().size());
    for (const auto& [frames, counted] : sorted)
      std::printf("    %d stall(s), the longest %.0f ms, in:\n%s", counted.first, counted.second,
                  frames.c_str());
  }

 private:
  using Clock = std::chrono::steady_clock;

  static int signalNumber() { return SIGRTMIN + 5; }

  static bool isOurs(const std::string& frame) {
    for (const char* skipped : {"StallSampler",
                                "std::",
                                "__",
                                "QCoreApplication",
                                "QEventLoop",
                                "QEventDispatcher",
                                "QTimer",
                                "QObject",
                                "QMetaObject",
                                "g_main",
                                "QSocketNotifier",
                                "benchmark::",
                                "QApplication",
                                "QGuiApplication",
                                "QWindowSystem",
                                "QXcb",
                                "?",
                                "libc",
                                "libstdc",
                                "clone",
                                "start_thread",
                                "pthread_",
                                "syscall",
                                "poll"})
      if (frame.find(skipped) != std::string::npos) return false;
    return true;
  }

  long long sinceStart() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count();
  }

  void turn() {
    const long long now = sinceStart();
    const long long gap = now - lastTurnNs_.exchange(now);
    worstGapNs_ = std::max(worstGapNs_.load(), gap);
    std::lock_guard<std::mutex> lock(mutex_);
    if (gap > 50'000'000) gaps_.push_back(double(gap) / 1e6);
    if (sampledGap_ && !stalls_.empty() && stalls_.back().gapMs == 0)
      stalls_.back().gapMs = double(gap) / 1e6;
    sampledGap_ = false;
  }

  void watch() {
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const long long last = lastTurnNs_.load();
      if (sinceStart() - last < thresholdNs_) continue;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (sampledGap_) continue;  // one sample a gap
        sampledGap_ = true;
      }
      sample(last);
    }
  }

  void sample(long long gapStartNs) {
    captured_ = -1;
    sampler_.store(this);
    if (::syscall(SYS_tgkill, ::getpid(), mainTid_, signalNumber()) != 0) return;
    const auto deadline = Clock::now() + std::chrono::milliseconds(200);
    while (captured_.load() < 0 && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int depth = captured_.load();
    if (depth <= 0) return;
    Stall stall;
    stall.atSeconds = double(gapStartNs) / 1e9;
    char** symbols = ::backtrace_symbols(frames_, depth);
    for (int i = 0; i < depth && symbols; ++i) stall.frames.push_back(demangled(symbols[i]));
    std::free(symbols);
    std::lock_guard<std::mutex> lock(mutex_);
    stalls_.push_back(std::move(stall));
  }

  // "lib.so(_ZN5Movie...+0x1c) [0x…]" → "Movie::~Movie()".
  static std::string demangled(const char* symbol) {
    const char* open = std::strchr(symbol, '(');
    const char* plus = open ? std::strchr(open, '+') : nullptr;
    if (!open || !plus || plus == open + 1) {
      const char* slash = std::strrchr(symbol, '/');
      return std::string("? ") + (slash ? slash + 1 : symbol);
    }
    const std::string mangled(open + 1, plus);
    int status = 0;
    char* name = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    std::string result = status == 0 && name ? name : mangled;
    std::free(name);
    return result;
  }

  static void onSignal(int, siginfo_t*, void*) {
    StallSampler* self = sampler_.load();
    if (!self) return;
    self->captured_ = ::backtrace(self->frames_, kDepth);
  }

  inline static std::atomic<StallSampler*> sampler_{nullptr};

  const long long thresholdNs_;
  const Clock::time_point start_;
  const pid_t mainTid_;
  struct sigaction previous_ {};
  QTimer timer_;
  std::atomic<long long> lastTurnNs_{0};
  std::atomic<long long> worstGapNs_{0};
  std::atomic<bool> stop_{false};
  void* frames_[kDepth] = {};
  std::atomic<int> captured_{-1};
  mutable std::mutex mutex_;
  bool sampledGap_ = false;
  std::vector<double> gaps_;
  std::vector<Stall> stalls_;
  std::thread watcher_;
};

}  // namespace bench
