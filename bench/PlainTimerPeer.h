// A plain timer on a thread of its own, run beside the work a benchmark
// measures: it asks to wake every 10 ms and notes how late each wake came.
// It does nothing else, so its worst lateness is what the machine's load
// alone costs a thread of this process: the peer a main loop's longest wait
// is read against.

#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace bench {

class PlainTimerPeer {
 public:
  PlainTimerPeer() : thread_([this] { run(); }) {}
  ~PlainTimerPeer() {
    stop_ = true;
    thread_.join();
  }
  PlainTimerPeer(const PlainTimerPeer&) = delete;
  PlainTimerPeer& operator=(const PlainTimerPeer&) = delete;

  // The latest a wake came after its due time.
  double worstLatenessMs() const { return double(worstNs_.load()) / 1e6; }
  // The same since the last call.
  double takeWorstLatenessMs() { return double(worstNs_.exchange(0)) / 1e6; }

 private:
  using Clock = std::chrono::steady_clock;

  void run() {
    auto due = Clock::now();
    while (!stop_) {
      due += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(due);
      const auto now = Clock::now();
      const long long late =
          std::chrono::duration_cast<std::chrono::nanoseconds>(now - due).count();
      worstNs_ = std::max(worstNs_.load(), late);
      due = std::max(due, now - std::chrono::milliseconds(10));  // no burst of catching up
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<long long> worstNs_{0};
  std::thread thread_;
};

}  // namespace bench
