/*
 * Watches a set of paths on behalf of a single delegate. Paths and watch ids sit in two parallel
 * lists, so an id reported on the watch thread is turned back into its path by index and handed to
 * the delegate. The lists and the delegate have a mutex each, and neither is held while the
 * delegate runs, so it may call back into the queue.
 */
#include "framework/media/QKKQueue.h"

#include "framework/media/QKKQueueObserver.h"
#include "platform/foundation/Log.h"

#include <algorithm>

std::shared_ptr<QKKQueue> QKKQueue::create() {
  std::shared_ptr<QKKQueue> queue(new QKKQueue());
  if (queue->watcher_->isRunning()) return queue;
  Log::line(QStringLiteral("\t\terr creating kqueueFD: %1").arg(-queue->watcher_->startError()));
  return nullptr;
}

// The callback uses the lists and mutexes through this; the watcher is the last member built, so
// they already exist whenever it runs.
QKKQueue::QKKQueue()
    : watcher_(std::make_unique<FileWatcher>(
          [this](int watchId, std::uint32_t flags) { changed(watchId, flags); })) {}

QKKQueue::~QKKQueue() { stop(); }

void QKKQueue::stop() {
  watcher_->stop();
  stopWatchingAllPaths();
}

void QKKQueue::watchPath(const QString& path) {
  if (path.isEmpty()) return;
  const int watch = watcher_->addWatch(path);
  if (watch < 0) {
    Log::line(QStringLiteral("\t\terror opening rep. for path to watch"));
    return;
  }
  const std::lock_guard<std::mutex> lock(pathsMutex_);
  if (std::find(pathArray_.begin(), pathArray_.end(), path) != pathArray_.end()) {
    watcher_->removeWatch(watch);
  } else {
    pathArray_.push_back(path);
    fdArray_.push_back(watch);
  }
}

std::vector<QString> QKKQueue::paths() {
  const std::lock_guard<std::mutex> lock(pathsMutex_);
  return pathArray_;
}

void QKKQueue::stopWatchingPath(const QString& path) {
  if (path.isEmpty()) return;
  const std::lock_guard<std::mutex> lock(pathsMutex_);
  const auto it = std::find(pathArray_.begin(), pathArray_.end(), path);
  if (it == pathArray_.end()) return;
  // The index is taken before the erase invalidates the iterator. Removing entry 1 of three moves
  // entry 2 down to 1 in both lists, which keeps them paired.
  const std::ptrdiff_t index = it - pathArray_.begin();
  watcher_->removeWatch(fdArray_[std::size_t(index)]);
  pathArray_.erase(it);
  fdArray_.erase(fdArray_.begin() + index);
}

void QKKQueue::stopWatchingAllPaths() {
  const std::lock_guard<std::mutex> lock(pathsMutex_);
  for (int watch : fdArray_) watcher_->removeWatch(watch);
  fdArray_.clear();
  pathArray_.clear();
}

void QKKQueue::setDelegate(std::weak_ptr<QKKQueueObserver> delegate) {
  std::lock_guard<std::mutex> lock(delegateMutex_);
  delegate_ = std::move(delegate);
}

void QKKQueue::changed(int watchId, std::uint32_t flags) {
  QString path;
  {
    const std::lock_guard<std::mutex> lock(pathsMutex_);
    const auto it = std::find(fdArray_.begin(), fdArray_.end(), watchId);
    const std::size_t index = std::size_t(it - fdArray_.begin());
    if (it != fdArray_.end() && index < pathArray_.size()) path = pathArray_[index];
  }
  // An id that is no longer listed leaves the path empty, and its change is dropped.
  if (path.isEmpty()) return;
  std::shared_ptr<QKKQueueObserver> delegate;
  {
    std::lock_guard<std::mutex> lock(delegateMutex_);
    // The strong reference keeps the delegate alive through the call; an expired one gives null.
    delegate = delegate_.lock();
  }
  if (delegate) delegate->file(path, flags);
}
