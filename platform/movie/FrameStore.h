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
// before any ahead, and playing backwards at once. Standing and playing
// onwards, a movie of four-byte pictures that also holds frames as planes
// splits its bytes: the planes keep to a share of their own and the
// pictures to the rest, so the pools the two come from never together hold
// more than the store's bytes, whether a slow reader leaves it planes
// decoded ahead or a quick one pictures shown. Playing onwards, such a store
// keeps no planes the play head has passed (but a step back).
// Readers on the render thread only try the lock and never wait.
class FrameStore {
 public:
  // `planeByteLimit`: the planes' share standing and onwards (-1: no split).
  FrameStore(int64_t byteLimit, int64_t backwardByteLimit, int64_t planeByteLimit = -1)
      : byteLimit_(byteLimit),
        backwardByteLimit_(backwardByteLimit),
        planeByteLimit_(planeByteLimit) {}

  // The frame, or null when it is not here (waits for the lock).
  std::shared_ptr<const VideoFrame> find(int64_t index) const;
  bool contains(int64_t index) const;
  // The frame, else the nearest one before it in the play (`direction` 1:
  // the highest number below it, -1: the lowest above it, 0: none) within
  // `reach` frames; `picturesOnly` skips frames held as planes. The first
  // answers null when the store is busy.
  std::shared_ptr<const VideoFrame> tryFindLatest(int64_t index, int direction, int64_t reach,
                                                  bool picturesOnly) const;
  std::shared_ptr<const VideoFrame> findLatest(int64_t index, int direction, int64_t reach,
                                               bool picturesOnly) const;
  // Keeps the frame as frame `index` (its own number, or the one it stands in
  // for), then trims the store around `playHead`, keeping it and the frames
  // `due` next; `direction`: the way the movie plays (1 onwards, -1
  // backwards, 0 standing).
  void insert(int64_t index, const std::shared_ptr<const VideoFrame>& frame, int64_t playHead,
              int direction, const std::vector<int64_t>& due = {});
  // Trims the store for a new way of play at once; forwards, in a store of
  // four-byte pictures (one that splits its bytes), the frames held as
  // planes behind the play head go too: they would never be shown.
  void settle(int64_t playHead, int direction, const std::vector<int64_t>& due);
  // Playing onwards, in a store that splits its bytes: drops the planes the
  // play head has passed (but those `due`, and a step back from the newest
  // frame at or before it), as keeping a frame onwards does.
  // Kept until the store is full, they would grow the codec's pool to a
  // store full of planes beside the converter's pool of pictures.
  void dropPassedPlanes(int64_t playHead, const std::vector<int64_t>& due);
  // Playing onwards in a loop of `lapFrames` frames (0: none), a frame more
  // than half a lap before the play head is one of the next lap, ahead of
  // it: it is kept as a frame ahead, not dropped as one passed.
  void setLapFrames(int64_t lapFrames);
  // How many frames `index` lies ahead of `playHead` in such a loop
  // (negative: behind it).
  static int64_t framesAhead(int64_t index, int64_t playHead, int64_t lapFrames);
  // Drops every frame but those in [first, last].
  void keepOnly(int64_t first, int64_t last);
  void clear();
  std::size_t size() const;    // frames held
  int64_t bytes() const;       // their pictures' bytes
  int64_t planeBytes() const;  // of those, the frames held as planes
  // Whether the planes' share has room for one more frame of planes the
  // size of those held (always without a split).
  bool roomForPlanes() const;
  int64_t planeByteLimit() const { return planeByteLimit_; }  // -1: no split
  int64_t byteLimit(int direction) const { return direction < 0 ? backwardByteLimit_ : byteLimit_; }

 private:
  std::shared_ptr<const VideoFrame> latestLocked(int64_t index, int direction, int64_t reach,
                                                 bool picturesOnly) const;
  void trim(int64_t playHead, int direction, const std::vector<int64_t>& due,
            std::vector<std::shared_ptr<const VideoFrame>>& out);
  void dropPassedPlanesLocked(int64_t playHead, const std::vector<int64_t>& due,
                              std::vector<std::shared_ptr<const VideoFrame>>& out);
  void add(int64_t index, const std::shared_ptr<const VideoFrame>& frame,
           std::vector<std::shared_ptr<const VideoFrame>>& out);
  void remove(std::map<int64_t, std::shared_ptr<const VideoFrame>>::iterator it,
              std::vector<std::shared_ptr<const VideoFrame>>& out);

  mutable std::mutex mutex_;
  std::map<int64_t, std::shared_ptr<const VideoFrame>> frames_;
  int64_t bytes_ = 0;
  int64_t planeBytes_ = 0;  // with a movie of four-byte pictures, a share of bytes_
  int64_t byteLimit_;
  int64_t backwardByteLimit_;
  int64_t planeByteLimit_;  // -1: none
  int64_t lapFrames_ = 0;
};
