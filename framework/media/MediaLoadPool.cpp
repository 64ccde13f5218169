/*
 * Runs queued jobs on a fixed set of threads that start with the first post. Posting, taking and
 * finishing a job share one mutex, which guards both lanes, the running counts and the stop flag;
 * the job itself runs outside it. Each finished job gives its bytes back and wakes the other
 * workers, since a waiting entry may fit by then.
 */
#include "framework/media/MediaLoadPool.h"

#include "platform/foundation/Log.h"

#include <QString>

#include <pthread.h>

#include <algorithm>
#include <exception>

MediaLoadPool& MediaLoadPool::shared() {
  static MediaLoadPool pool(kThreads, kBytesInFlight);
  return pool;
}

// For 1920 x 1080 a picture is 3,110,400 bytes, so the decode counts as 74,649,600. At 3840 x 2160
// it counts as 298,598,400, more than kBytesInFlight, so such a job runs only alone. A negative
// side counts as zero.
int64_t MediaLoadPool::decodeBytes(const QSize& size) {
  const int64_t picture = int64_t(std::max(size.width(), 0)) * std::max(size.height(), 0) * 3 / 2;
  return picture * kPicturesPerDecode;
}

MediaLoadPool::MediaLoadPool(int threads, int64_t bytesInFlight)
    : threadCount_(std::max(threads, 1)), bytesBudget_(bytesInFlight) {}

MediaLoadPool::~MediaLoadPool() { shutdown(); }

void MediaLoadPool::startThreadsLocked() {
  for (int i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { runWorker(); });
}

bool MediaLoadPool::post(Lane lane, int64_t bytes, Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return false;
    if (threads_.empty()) startThreadsLocked();
    (lane == Lane::Loading ? loading_ : prerolls_)
        .push_back({std::max<int64_t>(bytes, 0), std::move(job)});
  }
  wake_.notify_one();
  return true;
}

void MediaLoadPool::shutdown() {
  std::deque<Entry> dropped;
  std::deque<Entry> droppedPrerolls;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (threads_.empty()) return;
    // Stays set until the joins are done, so no post can add to `threads_` while it is walked
    // without the lock.
    stopping_ = true;
    dropped.swap(loading_);
    droppedPrerolls.swap(prerolls_);
  }
  wake_.notify_all();
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
  std::lock_guard<std::mutex> lock(mutex_);
  threads_.clear();
  stopping_ = false;
}

bool MediaLoadPool::takeLocked(Entry* entry) {
  for (std::deque<Entry>* lane : {&loading_, &prerolls_}) {
    if (lane->empty()) continue;
    const int64_t bytes = lane->front().bytes;
    // When the front entry does not fit, nothing else is tried, so a small pre-roll cannot
    // overtake a large load waiting for room.
    if (running_ > 0 && bytesRunning_ + bytes > bytesBudget_) return false;
    *entry = std::move(lane->front());
    lane->pop_front();
    return true;
  }
  return false;
}

void MediaLoadPool::runWorker() {
  pthread_setname_np(pthread_self(), "media load");
  for (;;) {
    Entry entry;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The predicate takes the entry itself, under the lock; once stopping, it ends the wait
      // without taking one.
      wake_.wait(lock, [&] { return stopping_ || takeLocked(&entry); });
      if (!entry.job) return;  // stopping, nothing taken
      ++running_;
      bytesRunning_ += entry.bytes;
      peakRunning_ = std::max(peakRunning_, running_);
      peakBytes_ = std::max(peakBytes_, bytesRunning_);
    }
    try {
      entry.job();
    } catch (const std::exception& e) {
      Log::line(
          QStringLiteral("\t\terr: media load task failed: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
      Log::line(QStringLiteral("\t\terr: media load task failed"));
    }
    entry.job = nullptr;  // what it holds goes before the next job is taken
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --running_;
      bytesRunning_ -= entry.bytes;
    }
    // A job that did not fit may fit now.
    wake_.notify_all();
  }
}

int MediaLoadPool::peakRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peakRunning_;
}

int64_t MediaLoadPool::peakBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peakBytes_;
}

size_t MediaLoadPool::queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loading_.size() + prerolls_.size();
}

void MediaLoadPool::resetPeaks() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Jobs still under way count towards the new peaks.
  peakRunning_ = running_;
  peakBytes_ = bytesRunning_;
}
