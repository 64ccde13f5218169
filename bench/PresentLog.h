// The time of each present of a window, polled every 0.25 ms on a thread
// of its own: the longest time between two presents over a span is how long
// the output showed no new frame.

#pragma once

#include "platform/gl/PresentingWindow.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace bench {

class PresentLog {
 public:
  using Clock = std::chrono::steady_clock;

  static double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  }

  explicit PresentLog(gl::PresentingWindow* window) : window_(window) {
    times_.reserve(1 << 16);
    thread_ = std::thread([this] { poll(); });
  }
  ~PresentLog() {
    stop_ = true;
    thread_.join();
  }
  // The time of present number `n` (1 is the first one logged); null before it.
  std::optional<Clock::time_point> timeOf(std::uint64_t n) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (n <= first_ || n - first_ > times_.size()) return std::nullopt;
    return times_[n - first_ - 1];
  }
  std::uint64_t count() const { return window_->presentedCount(); }
  // The longest time between two presents in [from, to].
  double longestGapMs(Clock::time_point from, Clock::time_point to) const {
    std::lock_guard<std::mutex> lock(mutex_);
    double longest = 0;
    Clock::time_point last = from;
    for (const Clock::time_point t : times_) {
      if (t < from) continue;
      if (t > to) {
        longest = std::max(longest, msBetween(last, to));
        return longest;
      }
      longest = std::max(longest, msBetween(last, t));
      last = t;
    }
    return std::max(longest, msBetween(last, to));
  }

 private:
  void poll() {
    std::uint64_t seen = window_->presentedCount();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      first_ = seen;
    }
    while (!stop_) {
      const std::uint64_t now = window_->presentedCount();
      if (now != seen) {
        const Clock::time_point t = Clock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        for (; seen < now; ++seen) times_.push_back(t);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
  }

  gl::PresentingWindow* window_;
  mutable std::mutex mutex_;
  std::uint64_t first_ = 0;
  std::vector<Clock::time_point> times_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace bench
