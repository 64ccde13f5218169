// A picture pool reuses its buffers, gives back only whole pictures' worth
// beyond what it is told to keep, and lets its buffers outlive it.
#include "platform/movie/PicturePool.h"

#include "platform/foundation/HeapSetup.h"
#include "tests/support/MainLoopWatch.h"

extern "C" {
#include <libavutil/buffer.h>
}

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <memory>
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

// `count` frames out of the pool at once, then all handed back.
void useFramesAtOnce(PicturePool& pool, int count) {
  std::vector<std::vector<AVBufferRef*>> frames;
  for (int i = 0; i < count; ++i) frames.push_back(takeFrame(pool));
  for (auto& frame : frames) handBack(frame);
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

// What a passing peak made goes back once it stayed free for a whole look;
// what was taken in the meantime, and the spare asked for, stay, and so does
// all a pool holds within the depth its play takes. Edges: a look with the
// fewest free at the spare frees nothing, one above it frees one frame; a
// pool one frame deeper than its depth frees that one.
TEST(PicturePool, LetsGoOfWhatStayedFreeSinceTheLastLook) {
  struct Case {
    const char* name;
    int peak;        // frames out at once before the first look
    int steady;      // frames out at once between the looks
    int spare;       // frames kept beside them
    int depth;       // frames the pool may hold whatever stayed free
    int freedAtEnd;  // frames the second look frees
  };
  const Case cases[] = {
      {"the peak passed", 6, 2, 1, 0, 3},
      {"the steady use stays", 4, 4, 1, 0, 0},
      {"the fewest free at the spare", 4, 3, 1, 0, 0},
      {"one above the spare", 4, 2, 1, 0, 1},
      {"no spare", 3, 0, 0, 0, 3},
      {"the peak within the depth", 6, 2, 0, 6, 0},
      {"one frame beyond the depth", 6, 2, 0, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PicturePool pool;
    pool.setPictureLayout(kFrameLayout);
    useFramesAtOnce(pool, c.peak);
    // The first look frees nothing: no buffer was free all the while since
    // the pool was made.
    pool.giveBackUnused(c.spare, c.depth);
    EXPECT_EQ(pool.bytes(), c.peak * kFrameBytes);
    for (int round = 0; round < 3; ++round) useFramesAtOnce(pool, c.steady);
    const int64_t made = PicturePool::buffersMadeInProcess();
    pool.giveBackUnused(c.spare, c.depth);
    EXPECT_EQ(pool.bytes(), (c.peak - c.freedAtEnd) * kFrameBytes);
    EXPECT_EQ(pool.freeBytes(), pool.bytes());
    // What is kept is whole frames: the steady use makes nothing afresh.
    useFramesAtOnce(pool, c.steady);
    EXPECT_EQ(PicturePool::buffersMadeInProcess(), made);
  }
}

// Buffers let go of as spare in the meantime (a turn of play) are not
// counted twice: the look frees only down to the spare.
TEST(PicturePool, ALookAfterGivingBackTheSpareKeepsTheSpare) {
  PicturePool pool;
  pool.setPictureLayout(kFrameLayout);
  useFramesAtOnce(pool, 5);
  pool.giveBackUnused(1);  // starts a look with five free
  pool.giveBackFree(2);
  pool.giveBackUnused(1);
  EXPECT_EQ(pool.bytes(), kFrameBytes);
}

// Pictures between the pools' threshold and the heap's (a 1080p frame's
// chroma plane, 520 kB) would sit in the heap's arenas, where a freed one
// stays as long as anything made after it lives (playing four 1080p layers,
// the arenas held about 50 MB more, free). Mapped on their own, they are
// never the heap's, and go back to the system when the pool lets go.
TEST(PicturePool, PictureBuffersAreNeverTheHeapsAndGoBackToTheSystem) {
  HeapSetup::apply();  // the heap as ZAPH sets it up
  constexpr std::size_t kChromaPlaneBytes = 960 * 544 + 64;
  static_assert(kChromaPlaneBytes >= std::size_t(HeapSetup::kLargeBlockBytes) &&
                kChromaPlaneBytes < std::size_t(HeapSetup::kHeapMappedBlockBytes));
  constexpr int kPlanes = 96;  // 50 MB
  constexpr long kSlackKb = 8 << 10;
  auto heapKb = [] {
    const struct mallinfo2 heap = mallinfo2();
    return long((heap.uordblks + heap.hblkhd) / 1024);
  };
  const long residentBefore = MainLoopWatch::statusField("RssAnon:");
  const long heapBefore = heapKb();
  ASSERT_GT(residentBefore, 0);
  {
    PicturePool pool;
    std::vector<AVBufferRef*> planes;
    for (int i = 0; i < kPlanes; ++i) {
      planes.push_back(pool.get(kChromaPlaneBytes));
      ASSERT_NE(planes.back(), nullptr);
      std::memset(planes.back()->data, 0x80, kChromaPlaneBytes);  // as a decoder writes it
    }
    EXPECT_GE(MainLoopWatch::statusField("RssAnon:") - residentBefore,
              long(kPlanes * kChromaPlaneBytes / 1024) - kSlackKb);
    EXPECT_LT(heapKb() - heapBefore, kSlackKb) << "the pictures are in the heap";
    handBack(planes);
    pool.giveBackFree(0);
  }
  EXPECT_LT(MainLoopWatch::statusField("RssAnon:") - residentBefore, kSlackKb);
}
