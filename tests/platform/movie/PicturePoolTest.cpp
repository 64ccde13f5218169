// A picture pool reuses its buffers, gives back only whole pictures' worth
// beyond what it is told to keep, and lets its buffers outlive it.
#include "platform/movie/PicturePool.h"

extern "C" {
#include <libavutil/buffer.h>
}

#include <gtest/gtest.h>

#include <vector>

namespace {
// A decoded 4:2:0 frame's planes: luma and two chroma planes of one size.
const std::vector<std::size_t> kFrameLayout = {4096, 1024, 1024};
constexpr int64_t kFrameBytes = 4096 + 2 * 1024;

std::vector<AVBufferRef*> takeFrame(PicturePool& pool) {
  std::vector<AVBufferRef*> planes;
  for (std::size_t size : kFrameLayout) planes.push_back(pool.get(size));
  return planes;
}

void handBack(std::vector<AVBufferRef*>& planes) {
  for (AVBufferRef*& plane : planes) av_buffer_unref(&plane);
}
}  // namespace

TEST(PicturePool, GivesBackWholeFramesBeyondThoseKeptAndReusesTheRest) {
  const int64_t bytesBefore = PicturePool::bytesInProcess();
  std::vector<AVBufferRef*> outliving;
  {
    PicturePool pool;
    pool.setPictureLayout(kFrameLayout);
    std::vector<std::vector<AVBufferRef*>> frames;
    for (int i = 0; i < 4; ++i) frames.push_back(takeFrame(pool));
    EXPECT_EQ(pool.bytes(), 4 * kFrameBytes);
    for (auto& frame : frames) handBack(frame);
    EXPECT_EQ(pool.freeBytes(), 4 * kFrameBytes) << "kept while not told otherwise";

    pool.giveBackFree(2);
    EXPECT_EQ(pool.freeBytes(), 2 * kFrameBytes);
    EXPECT_EQ(pool.bytes(), 2 * kFrameBytes);
    // The two frames kept are whole: taking them makes no buffer afresh.
    const int64_t made = PicturePool::buffersMadeInProcess();
    std::vector<AVBufferRef*> first = takeFrame(pool);
    std::vector<AVBufferRef*> second = takeFrame(pool);
    EXPECT_EQ(PicturePool::buffersMadeInProcess(), made);
    EXPECT_EQ(pool.freeBytes(), 0);
    handBack(first);
    outliving = second;
  }
  // Buffers still out when the pool goes are freed when they come back.
  EXPECT_EQ(PicturePool::bytesInProcess(), bytesBefore + kFrameBytes);
  handBack(outliving);
  EXPECT_EQ(PicturePool::bytesInProcess(), bytesBefore);
}
