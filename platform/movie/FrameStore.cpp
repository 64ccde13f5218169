#include "platform/movie/FrameStore.h"

#include <algorithm>

namespace {
constexpr int64_t kBehindFirst = int64_t(1) << 60;
}  // namespace

std::shared_ptr<const VideoFrame> FrameStore::find(int64_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = frames_.find(index);
  return it == frames_.end() ? nullptr : it->second;
}

std::shared_ptr<const VideoFrame> FrameStore::tryFindLatest(int64_t index, int direction,
                                                            int64_t reach,
                                                            bool picturesOnly) const {
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return nullptr;
  return latestLocked(index, direction, reach, picturesOnly);
}

std::shared_ptr<const VideoFrame> FrameStore::findLatest(int64_t index, int direction,
                                                         int64_t reach, bool picturesOnly) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return latestLocked(index, direction, reach, picturesOnly);
}

std::shared_ptr<const VideoFrame> FrameStore::latestLocked(int64_t index, int direction,
                                                           int64_t reach, bool picturesOnly) const {
  const auto shows = [&](const auto& it) { return !picturesOnly || it->second->isPacked(); };
  if (direction > 0) {
    for (auto it = frames_.upper_bound(index); it != frames_.begin();) {
      --it;
      if (it->first < index - reach) break;
      if (shows(it)) return it->second;
    }
    return nullptr;
  }
  if (direction < 0) {
    for (auto it = frames_.lower_bound(index); it != frames_.end() && it->first <= index + reach;
         ++it)
      if (shows(it)) return it->second;
    return nullptr;
  }
  auto it = frames_.find(index);
  return it != frames_.end() && shows(it) ? it->second : nullptr;
}

bool FrameStore::contains(int64_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_.count(index) != 0;
}

void FrameStore::insert(int64_t index, const std::shared_ptr<const VideoFrame>& frame,
                        int64_t playHead, int direction, const std::vector<int64_t>& due) {
  if (!frame) return;
  // Frames leave the store outside the lock: freeing them takes a while.
  std::vector<std::shared_ptr<const VideoFrame>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    add(index, frame, dropped);
    trim(playHead, direction, due, dropped);
  }
}

void FrameStore::add(int64_t index, const std::shared_ptr<const VideoFrame>& frame,
                     std::vector<std::shared_ptr<const VideoFrame>>& out) {
  if (auto it = frames_.find(index); it != frames_.end()) remove(it, out);
  frames_.emplace(index, frame);
  bytes_ += frame->byteSize();
  if (!frame->isPacked()) planeBytes_ += frame->byteSize();
}

void FrameStore::remove(std::map<int64_t, std::shared_ptr<const VideoFrame>>::iterator it,
                        std::vector<std::shared_ptr<const VideoFrame>>& out) {
  bytes_ -= it->second->byteSize();
  if (!it->second->isPacked()) planeBytes_ -= it->second->byteSize();
  out.push_back(std::move(it->second));
  frames_.erase(it);
}

void FrameStore::trim(int64_t playHead, int direction, const std::vector<int64_t>& due,
                      std::vector<std::shared_ptr<const VideoFrame>>& out) {
  // Cost of losing a frame: its distance from the play head, a little
  // higher ahead of it than behind it. Playing, the frames behind it (shown
  // already) all go before any ahead. The play head and the frames due next
  // stay (those may lie past a loop's seam, where the distance says nothing).
  auto cost = [&](int64_t index) {
    const int64_t d = framesAhead(index, playHead, lapFrames_);
    const bool ahead = direction >= 0 ? d >= 0 : d <= 0;
    if (ahead) return std::abs(d) * 4;
    return direction != 0 ? kBehindFirst + std::abs(d) : std::abs(d) * 4 + 2;
  };
  if (direction > 0) dropPassedPlanesLocked(playHead, due, out);
  const int64_t limit = byteLimit(direction);
  while (true) {
    // Over the whole bound any frame may go; standing or onwards, over one
    // share only a frame of that kind.
    const bool over = bytes_ > limit;
    const bool split = direction >= 0 && planeByteLimit_ >= 0;
    const bool planesOver = split && planeBytes_ > planeByteLimit_;
    const bool picturesOver = split && bytes_ - planeBytes_ > limit - planeByteLimit_;
    auto victim = frames_.end();
    int64_t highest = -1;
    for (auto it = frames_.begin(); it != frames_.end(); ++it) {
      if (it->first == playHead || std::find(due.begin(), due.end(), it->first) != due.end())
        continue;
      const bool planes = !it->second->isPacked();
      if (!over && (planes ? !planesOver : !picturesOver) && direction >= 0) continue;
      if (const int64_t c = cost(it->first); c > highest) {
        highest = c;
        victim = it;
      }
    }
    if (victim == frames_.end()) return;
    // Backwards, what was shown goes at once even with room to spare: the
    // room holds the GOP that shows next, and the pictures shown are not
    // pooled beside it.
    const bool shownBackwards = direction < 0 && highest >= kBehindFirst;
    if (!over && direction < 0 && !shownBackwards) return;
    remove(victim, out);
  }
}

void FrameStore::dropPassedPlanes(int64_t playHead, const std::vector<int64_t>& due) {
  std::vector<std::shared_ptr<const VideoFrame>> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  dropPassedPlanesLocked(playHead, due, dropped);
}

void FrameStore::dropPassedPlanesLocked(int64_t playHead, const std::vector<int64_t>& due,
                                        std::vector<std::shared_ptr<const VideoFrame>>& out) {
  if (planeByteLimit_ < 0) return;
  // The newest frame at or before the play head may still be made into the
  // picture shown late, and the one before it is a step back; planes older
  // than those are never shown.
  auto newest = frames_.upper_bound(playHead);
  if (newest == frames_.begin()) return;
  --newest;
  const int64_t stepBack = newest->first - 1;
  for (auto it = frames_.begin(); it != frames_.end() && it->first < stepBack;) {
    if (!it->second->isPacked() && std::find(due.begin(), due.end(), it->first) == due.end() &&
        framesAhead(it->first, playHead, lapFrames_) < 0)
      remove(it++, out);
    else
      ++it;
  }
}

void FrameStore::settle(int64_t playHead, int direction, const std::vector<int64_t>& due) {
  std::vector<std::shared_ptr<const VideoFrame>> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  if (direction > 0 && planeByteLimit_ >= 0) {
    for (auto it = frames_.begin(); it != frames_.end() && it->first < playHead;) {
      const bool planes = !it->second->isPacked();
      if (planes && std::find(due.begin(), due.end(), it->first) == due.end() &&
          framesAhead(it->first, playHead, lapFrames_) < 0)
        remove(it++, dropped);
      else
        ++it;
    }
  }
  trim(playHead, direction, due, dropped);
}

void FrameStore::setLapFrames(int64_t lapFrames) {
  std::lock_guard<std::mutex> lock(mutex_);
  lapFrames_ = lapFrames;
}

int64_t FrameStore::framesAhead(int64_t index, int64_t playHead, int64_t lapFrames) {
  const int64_t ahead = index - playHead;
  return lapFrames > 0 && 2 * -ahead >= lapFrames ? ahead + lapFrames : ahead;
}

void FrameStore::keepOnly(int64_t first, int64_t last) {
  std::vector<std::shared_ptr<const VideoFrame>> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = frames_.begin(); it != frames_.end();) {
    if (it->first >= first && it->first <= last) {
      ++it;
      continue;
    }
    remove(it++, dropped);
  }
}

void FrameStore::clear() { keepOnly(1, 0); }

std::size_t FrameStore::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_.size();
}

int64_t FrameStore::bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

int64_t FrameStore::planeBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return planeBytes_;
}

bool FrameStore::roomForPlanes() const {
  if (planeByteLimit_ < 0) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t frameBytes = 0;
  for (const auto& [index, frame] : frames_)
    if (!frame->isPacked()) frameBytes = std::max(frameBytes, frame->byteSize());
  return planeBytes_ + frameBytes <= planeByteLimit_;
}
