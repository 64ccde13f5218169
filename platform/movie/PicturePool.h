#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVBufferRef;

// Buffers for decoded pictures, handed out again once their frames are gone
// rather than mapped afresh (a fresh picture-sized mapping costs its page
// faults on every first touch): one pool per decoder for the codec's planes
// and one for the converter's pictures. A pool keeps what it grew to until
// told to give back its free buffers, which a movie does when its play
// turns, never frame by frame. Thread-safe: the codec's threads take
// buffers, and whichever thread lets go of a frame (the render thread too)
// hands them back under a short lock that frees nothing. Buffers may
// outlive the pool. A pool also lets go of what it grew to in a passing
// peak beyond the depth its play takes (a reader that held many pictures):
// told so from time to time, it frees the buffers that stayed free all the
// while since.
class PicturePool {
 public:
  // The alignment of a picture's rows (and planes) in the pools' buffers.
  static constexpr int kRowAlign = 32;

  PicturePool();
  ~PicturePool();
  PicturePool(const PicturePool&) = delete;
  PicturePool& operator=(const PicturePool&) = delete;

  // A buffer of `size` bytes: a free one of that size, else a new one
  // (zeroed). Null when memory runs out.
  AVBufferRef* get(std::size_t size);
  // Frees the free buffers beyond those for `pictures` pictures.
  void giveBackFree(int pictures);
  // Frees the buffers that stayed free since the last call, beyond those for
  // `pictures` pictures, while the pool holds more than `depth` pictures
  // (out or free): what the pool's use since then never reached, beyond
  // what the play it feeds may take at most. A use that comes and goes
  // within the depth (a reader's pace that turns) keeps its buffers rather
  // than making them afresh. The first call frees nothing; it starts the
  // first look.
  void giveBackUnused(int pictures, int depth = 0);
  // The buffers one picture takes, when it takes several (the planes of a
  // decoded frame); else each buffer is one picture.
  void setPictureLayout(const std::vector<std::size_t>& sizes);
  int64_t bytes() const;      // held, handed out or free
  int64_t freeBytes() const;  // held free

  // Bytes all pools hold now, and the buffers they have made and freed so
  // far, in the process (for tests and statistics).
  static int64_t bytesInProcess();
  static int64_t buffersMadeInProcess();
  static int64_t buffersFreedInProcess();

 private:
  struct Shared;
  static void giveBack(void* opaque, uint8_t* data);
  Shared* shared_;
};
