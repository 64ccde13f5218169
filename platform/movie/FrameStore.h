#pragma once

#include "platform/movie/VideoFrame.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// The decoded frames of one movie around its play head: the frames decoded
// ahead for the render thread and a small cache behind it for stepping,
// scratching and reverse play. Bounded in bytes, with a bound of its own
// while playing backwards; when full, the frames farthest from the play head
// go first; playing, every frame behind it (against the play direction) goes
// before any ahead, and playing backwards at once. Readers on the render
// thread only try the lock and never wait.
class FrameStore {
 public:
  FrameStore(int64_t byteLimit, int64_t backwardByteLimit)
      : byteLimit_(byteLimit), backwardByteLimit_(backwardByteLimit) {}

  // The frame, or null when it is not here or the store is busy.
  std::shared_ptr<const VideoFrame> tryFind(int64_t index) const;
  // The frame, or null when it is not here (waits for the lock).
  std::shared_ptr<const VideoFrame> find(int64_t index) const;
  bool contains(int64_t index) const;
  // Keeps the frame as frame `index` (its own number, or the one it stands in
  // for), then trims the store around `playHead`, keeping it and the frames
  // `due` next; `direction`: the way the movie plays (1 onwards, -1
  // backwards, 0 standing).
  void insert(int64_t index, const std::shared_ptr<const VideoFrame>& frame, int64_t playHead,
              int direction, const std::vector<int64_t>& due = {});
  // Drops every frame but those in [first, last].
  void keepOnly(int64_t first, int64_t last);
  void clear();
  std::size_t size() const;  // frames held
  int64_t bytes() const;     // their pictures' bytes
  int64_t byteLimit(int direction) const { return direction < 0 ? backwardByteLimit_ : byteLimit_; }

 private:
  void trim(int64_t playHead, int direction, const std::vector<int64_t>& due,
            std::vector<std::shared_ptr<const VideoFrame>>& out);

  mutable std::mutex mutex_;
  std::map<int64_t, std::shared_ptr<const VideoFrame>> frames_;
  int64_t bytes_ = 0;
  int64_t byteLimit_;
  int64_t backwardByteLimit_;
};
