/*
 * Shares one file watcher among many observers. Each registration puts a path, a watch id and an
 * observer at the same index of three parallel lists, and a reported id is looked up there to find
 * whom to call. Both removals and stop go through removeEntries with different predicates, so the
 * lists shrink together under one mutex.
 */
#include "framework/media/QKKQueueCenter.h"

#include "framework/media/QKKQueueObserver.h"
#include "platform/foundation/Log.h"

#include <algorithm>

QKKQueueCenter* QKKQueueCenter::mainCenter() {
  // Built once, on the first call; as the pointer is released, no destructor runs at exit. If
  // creation fails, the null is kept and later calls return it without another attempt.
  static QKKQueueCenter* const center = create().release();
  return center;
}

std::unique_ptr<QKKQueueCenter> QKKQueueCenter::create() {
  std::unique_ptr<QKKQueueCenter> center(new QKKQueueCenter());
  if (center->watcher_->isRunning()) return center;
  Log::line(
      QStringLiteral("\t\terr: couldn't create kqueueFD: %1").arg(-center->watcher_->startError()));
  return nullptr;
}

QKKQueueCenter::QKKQueueCenter()
    : watcher_(std::make_unique<FileWatcher>(
          [this](int watchId, std::uint32_t flags) { changed(watchId, flags); })) {}

QKKQueueCenter::~QKKQueueCenter() { stop(); }

void QKKQueueCenter::stop() {
  watcher_->stop();
  removeEntries([](std::size_t) { return true; });
}

void QKKQueueCenter::addObserver(const std::shared_ptr<QKKQueueObserver>& observer,
                                 const QString& path) {
  if (!observer || path.isEmpty()) return;
  QString error;
  const int watch = watcher_->addWatch(path, &error);
  if (watch < 0) {
    Log::line(QStringLiteral("\t\terror opening rep. for path to watch, %1 (%2: %3)")
                  .arg(QStringLiteral("-[QKKQueueCenter addObserver:forPath:]"), path, error));
    return;
  }
  const std::lock_guard<std::mutex> lock(entriesMutex_);
  pathArray_.push_back(path);
  fdArray_.push_back(watch);
  delegateArray_.push_back(observer);
}

std::size_t QKKQueueCenter::entryCount() {
  const std::lock_guard<std::mutex> lock(entriesMutex_);
  return pathArray_.size();
}

template <typename Match>
void QKKQueueCenter::removeEntries(Match matches) {
  // Declared before the lock and so destroyed after it: an observer whose last reference goes here
  // can call removeObserver from its destructor without deadlocking on the mutex.
  std::vector<std::shared_ptr<QKKQueueObserver>> removed;  // released after the lock
  const std::lock_guard<std::mutex> lock(entriesMutex_);
  auto& paths = pathArray_;
  auto& watches = fdArray_;
  auto& observers = delegateArray_;
  // Runs from the end so that an erase shifts only entries already visited: with matches at 1 and
  // 2 of four, erasing 2 leaves 1 in place. The index is tested before it is decremented, so an
  // empty list ends at once.
  for (std::size_t i = paths.size(); i-- > 0;) {
    if (!matches(i)) continue;
    watcher_->removeWatch(watches[i]);
    removed.push_back(std::move(observers[i]));
    paths.erase(paths.begin() + std::ptrdiff_t(i));
    watches.erase(watches.begin() + std::ptrdiff_t(i));
    observers.erase(observers.begin() + std::ptrdiff_t(i));
  }
}

void QKKQueueCenter::removeObserver(const QKKQueueObserver* observer) {
  if (!observer) return;
  removeEntries([&](std::size_t i) { return delegateArray_[i].get() == observer; });
}

void QKKQueueCenter::removeObserver(const QKKQueueObserver* observer, const QString& path) {
  if (!observer || path.isEmpty()) return;
  removeEntries(
      [&](std::size_t i) { return delegateArray_[i].get() == observer && pathArray_[i] == path; });
}

void QKKQueueCenter::changed(int watchId, std::uint32_t flags) {
  QString path;
  std::shared_ptr<QKKQueueObserver> observer;
  {
    const std::lock_guard<std::mutex> lock(entriesMutex_);
    const auto it = std::find(fdArray_.begin(), fdArray_.end(), watchId);
    const std::size_t index = std::size_t(it - fdArray_.begin());
    if (it != fdArray_.end() && index < pathArray_.size() && index < delegateArray_.size()) {
      path = pathArray_[index];
      // This copy keeps the observer alive for the unlocked call even if its entry is removed
      // meanwhile.
      observer = delegateArray_[index];
    }
  }
  if (observer) observer->file(path, flags);
}
