#pragma once

#include <QSize>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The bounded pool in which media files get ready in the background: movies
// opened ahead of the file loader while a project opens, and pre-rolls. It
// has few threads (kThreads), and the pictures its jobs decode at once are
// bounded in bytes (kBytesInFlight): each job states what it holds while it
// runs, and a job starts only while it fits beside those under way (a job
// alone always runs). Loading goes before pre-rolls, so a project's media
// come in first and its pre-rolls follow. Layer loads never queue here.
//
// Jobs never wait for the main thread, so `shutdown` (at quit) only drops
// what is queued and joins; a later post starts the threads again. Every job
// is caught and logged.
class MediaLoadPool {
 public:
  static constexpr int kThreads = 2;
  static constexpr int64_t kBytesInFlight = int64_t(256) << 20;
  // Pictures a decoder holds at most while it reaches its first frame (its
  // threads' pictures and the references), each of 4:2:0 samples.
  static constexpr int kPicturesPerDecode = 24;

  enum class Lane { Loading, Preroll };
  using Job = std::function<void()>;

  // The program's pool, started on first use.
  static MediaLoadPool& shared();
  // What decoding a first frame of `size` holds (kPicturesPerDecode pictures).
  static int64_t decodeBytes(const QSize& size);

  MediaLoadPool(int threads, int64_t bytesInFlight);
  ~MediaLoadPool();
  MediaLoadPool(const MediaLoadPool&) = delete;
  MediaLoadPool& operator=(const MediaLoadPool&) = delete;

  // False only while shutting down.
  bool post(Lane lane, int64_t bytes, Job job);
  void shutdown();

  // For the program's statistics and tests.
  int threadCount() const { return threadCount_; }
  int64_t bytesBudget() const { return bytesBudget_; }
  int peakRunning() const;
  int64_t peakBytes() const;
  size_t queued() const;
  void resetPeaks();

 private:
  struct Entry {
    int64_t bytes = 0;
    Job job;
  };
  void runWorker();
  void startThreadsLocked();
  // The next entry that fits the budget, loading first (under mutex_).
  bool takeLocked(Entry* entry);

  const int threadCount_;
  const int64_t bytesBudget_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Entry> loading_;
  std::deque<Entry> prerolls_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
  int running_ = 0;
  int64_t bytesRunning_ = 0;
  int peakRunning_ = 0;
  int64_t peakBytes_ = 0;
};
