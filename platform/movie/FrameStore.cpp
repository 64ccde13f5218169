#include "platform/movie/FrameStore.h"

#include <algorithm>

namespace {
constexpr int64_t kBehindFirst = int64_t(1) << 60;
}  // namespace

std::shared_ptr<const VideoFrame> FrameStore::tryFind(int64_t index) const {
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return nullptr;
  auto it = frames_.find(index);
  return it == frames_.end() ? nullptr : it->second;
}

std::shared_ptr<const VideoFrame> FrameStore::find(int64_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = frames_.find(index);
  return it == frames_.end() ? nullptr : it->second;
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
    auto& slot = frames_[index];
    if (slot) {
      bytes_ -= slot->byteSize();
      dropped.push_back(std::move(slot));
    }
    slot = frame;
    bytes_ += frame->byteSize();
    trim(playHead, direction, due, dropped);
  }
}

void FrameStore::trim(int64_t playHead, int direction, const std::vector<int64_t>& due,
                      std::vector<std::shared_ptr<const VideoFrame>>& out) {
  // Cost of losing a frame: its distance from the play head, a little
  // higher ahead of it than behind it. Playing, the frames behind it (shown
  // already) all go before any ahead. The play head and the frames due next
  // stay (those may lie past a loop's seam, where the distance says nothing).
  auto cost = [&](int64_t index) {
    const int64_t d = index - playHead;
    const bool ahead = direction >= 0 ? d >= 0 : d <= 0;
    if (ahead) return std::abs(d) * 4;
    return direction != 0 ? kBehindFirst + std::abs(d) : std::abs(d) * 4 + 2;
  };
  const int64_t limit = byteLimit(direction);
  while (true) {
    auto victim = frames_.end();
    int64_t highest = -1;
    for (auto it = frames_.begin(); it != frames_.end(); ++it) {
      if (it->first == playHead || std::find(due.begin(), due.end(), it->first) != due.end())
        continue;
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
    if (bytes_ <= limit && !shownBackwards) return;
    bytes_ -= victim->second->byteSize();
    out.push_back(std::move(victim->second));
    frames_.erase(victim);
  }
}

void FrameStore::keepOnly(int64_t first, int64_t last) {
  std::vector<std::shared_ptr<const VideoFrame>> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = frames_.begin(); it != frames_.end();) {
    if (it->first >= first && it->first <= last) {
      ++it;
      continue;
    }
    bytes_ -= it->second->byteSize();
    dropped.push_back(std::move(it->second));
    it = frames_.erase(it);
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
