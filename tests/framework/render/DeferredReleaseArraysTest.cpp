/*
 * Tests the arrays that hold renderers and buffers until a purge drops them. A Tracker counts real
 * releases, which lets the tests tell a hand-over from the release itself: renderers go at the
 * next renderer purge, buffers at the 30th buffer purge after their hand-over. The last two tests
 * start with the render thread drawing frames and then stop it, since the calling thread may
 * release what waits only once no frame is drawn.
 */
#include "framework/render/DeferredReleaseArrays.h"

#include "platform/gl/RenderThread.h"
#include "tests/support/GLTest.h"

#include <gtest/gtest.h>

namespace {
// Counts the releases of the objects it makes.
struct Tracker {
  int released = 0;
  std::shared_ptr<void> make() {
    // The count rises in the deleter, which runs when the last shared_ptr goes, so a copy held
    // anywhere keeps it unchanged. Converting to shared_ptr<void> keeps this deleter.
    return std::shared_ptr<int>(new int(0), [this](int* p) {
      ++released;
      delete p;
    });
  }
};
}  // namespace

TEST(DeferredReleaseArrays, ARendererGoesAtTheNextRendererPurge) {
  DeferredReleaseArrays arrays;
  Tracker tracker;
  arrays.addRenderer(tracker.make());
  arrays.addRenderer(tracker.make());
  EXPECT_EQ(arrays.pendingRenderers(), 2u);
  // Renderers and buffers are purged separately: a buffer purge must leave both renderers waiting.
  arrays.purgeBuffers();
  EXPECT_EQ(tracker.released, 0);
  arrays.purgeRenderers();
  EXPECT_EQ(tracker.released, 2);
  EXPECT_EQ(arrays.pendingRenderers(), 0u);
}

TEST(DeferredReleaseArrays, ABufferLivesThrough29PurgesAndGoesInThe30th) {
  DeferredReleaseArrays arrays;
  Tracker first, second;
  arrays.addBuffer(first.make());
  arrays.purgeBuffers();
  arrays.addBuffer(second.make());  // one purge later
  // Purges 2 to 29 are 28 calls. With the one above, first has now seen 29 and second 28, so the
  // next call releases first alone and the one after it releases second.
  for (int purge = 2; purge <= 29; ++purge) arrays.purgeBuffers();
  EXPECT_EQ(first.released, 0) << "29 purges survived";
  arrays.purgeBuffers();  // the 30th since the first hand-over
  EXPECT_EQ(first.released, 1);
  EXPECT_EQ(second.released, 0);
  arrays.purgeBuffers();
  EXPECT_EQ(second.released, 1);
  EXPECT_EQ(arrays.pendingBuffers(), 0u);
}

TEST(DeferredReleaseArrays, NullIsIgnoredAndEmptyPurgesDoNothing) {
  DeferredReleaseArrays arrays;
  arrays.addRenderer(nullptr);
  arrays.addBuffer(nullptr);
  EXPECT_EQ(arrays.pendingRenderers(), 0u);
  EXPECT_EQ(arrays.pendingBuffers(), 0u);
  arrays.purgeAfterFrame();
  EXPECT_EQ(arrays.pendingBuffers(), 0u);
}

TEST(DeferredReleaseArrays, AnObjectKeptElsewhereOutlivesItsPurge) {
  DeferredReleaseArrays arrays;
  Tracker tracker;
  std::shared_ptr<void> kept = tracker.make();
  arrays.addRenderer(kept);
  // The purge drops the array's reference, not the object: kept still owns it until the reset
  // below.
  arrays.purgeRenderers();
  EXPECT_EQ(tracker.released, 0);
  kept.reset();
  EXPECT_EQ(tracker.released, 1);
}

TEST(DeferredReleaseArrays, AReleasedObjectMayHandOverOthersWithoutDeadlock) {
  DeferredReleaseArrays arrays;
  Tracker inner;
  std::shared_ptr<void> innerObject = inner.make();
  // A renderer whose release hands its buffer and a renderer over.
  arrays.addRenderer(std::shared_ptr<int>(new int(0), [&](int* p) {
    // The buffer array gets a copy and the renderer array the moved original, so innerObject ends
    // up empty and the two arrays are the only owners.
    arrays.addBuffer(innerObject);
    arrays.addRenderer(std::move(innerObject));
    delete p;
  }));
  // The deleter above runs inside this call and calls back into the same arrays. A purge that held
  // a non-recursive lock while releasing would hang here.
  arrays.purgeRenderers();
  EXPECT_EQ(arrays.pendingRenderers(), 1u) << "waits for the next purge";
  EXPECT_EQ(arrays.pendingBuffers(), 1u);
  arrays.purgeRenderers();
  EXPECT_EQ(inner.released, 0) << "the buffer array still holds it";
}

TEST(DeferredReleaseArrays, HandOversFromManyThreadsAreAllReleased) {
  DeferredReleaseArrays arrays;
  std::atomic<int> released{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) {
        // The deleter runs on whichever thread purges, perhaps not the one that made the object,
        // hence the atomic count.
        arrays.addRenderer(std::shared_ptr<int>(new int(0), [&](int* p) {
          ++released;
          delete p;
        }));
        // Purges at i = 0, 50, 100, 150 and 200, so five per thread run while other threads may be
        // adding.
        if (i % 50 == 0) arrays.purgeRenderers();
      }
    });
  for (std::thread& thread : threads) thread.join();
  // Takes what was added after the last purge inside the threads. The total is then 4 × 250 =
  // 1000, with nothing lost or released twice.
  arrays.purgeRenderers();
  EXPECT_EQ(released.load(), 1000);
}

class DeferredReleaseOnTheRenderThread : public GLTest {};

TEST_F(DeferredReleaseOnTheRenderThread,
       TheRenderThreadPurgesAfterEachFrameAndTheMainThreadOnlyWithoutIt) {
  // The shared arrays, because these are the ones a frame of the render thread purges.
  DeferredReleaseArrays& arrays = DeferredReleaseArrays::shared();
  std::thread::id releasedOn;
  arrays.addRenderer(std::shared_ptr<int>(new int(0), [&](int* p) {
    releasedOn = std::this_thread::get_id();
    delete p;
  }));
  EXPECT_FALSE(arrays.purgeIfNoFrameIsDrawn()) << "frames are being drawn";
  EXPECT_EQ(arrays.pendingRenderers(), 1u);
  ASSERT_TRUE(gl::RenderThread::instance().runFrameNow());
  EXPECT_EQ(arrays.pendingRenderers(), 0u);
  EXPECT_NE(releasedOn, std::this_thread::get_id());

  gl::RenderThread::instance().stop();
  Tracker tracker;
  arrays.addRenderer(tracker.make());
  EXPECT_TRUE(arrays.purgeIfNoFrameIsDrawn());
  EXPECT_EQ(tracker.released, 1);
}

TEST_F(DeferredReleaseOnTheRenderThread, EverythingWaitingGoesAtOnceOnceNoFrameIsDrawn) {
  DeferredReleaseArrays arrays;
  Tracker renderers, buffers, handedOverMeanwhile;
  arrays.addRenderer(renderers.make());
  arrays.addBuffer(buffers.make());
  EXPECT_FALSE(arrays.releaseAllIfNoFrameIsDrawn()) << "frames are being drawn";
  EXPECT_EQ(arrays.pendingRenderers(), 1u);
  EXPECT_EQ(arrays.pendingBuffers(), 1u);

  gl::RenderThread::instance().stop();
  // A renderer whose release hands a renderer and a buffer over.
  std::shared_ptr<void> inner = handedOverMeanwhile.make();
  std::shared_ptr<void> innerBuffer = handedOverMeanwhile.make();
  arrays.addRenderer(std::shared_ptr<int>(new int(0), [&](int* p) {
    arrays.addRenderer(std::move(inner));
    arrays.addBuffer(std::move(innerBuffer));
    delete p;
  }));
  // The release of the second renderer adds two more objects while this call runs. They must go
  // before it returns, so one pass over the arrays as they stood at the start would not be enough.
  EXPECT_TRUE(arrays.releaseAllIfNoFrameIsDrawn());
  EXPECT_EQ(renderers.released, 1);
  EXPECT_EQ(buffers.released, 1) << "without waiting for 30 purges";
  EXPECT_EQ(handedOverMeanwhile.released, 2);
  EXPECT_EQ(arrays.pendingRenderers(), 0u);
  EXPECT_EQ(arrays.pendingBuffers(), 0u);

  // Handed over after it all went (a release the application runs as it
  // ends): nothing would purge it again.
  Tracker afterwards;
  arrays.addRenderer(afterwards.make());
  arrays.addBuffer(afterwards.make());
  // Both temporaries are gone by the end of their own statements: the arrays released them on
  // hand-over and kept nothing.
  EXPECT_EQ(afterwards.released, 2);
  EXPECT_EQ(arrays.pendingRenderers() + arrays.pendingBuffers(), 0u);

  // Frames drawn again (a new controller in the same process): hand-overs
  // wait for the frame once more.
  ASSERT_TRUE(gl::RenderThread::instance().start());
  // Starting the thread again ends the immediate release. This object waits, and the count stays
  // at 2 until the stop and the call below make it 3.
  arrays.addRenderer(afterwards.make());
  EXPECT_EQ(arrays.pendingRenderers(), 1u);
  gl::RenderThread::instance().stop();
  EXPECT_TRUE(arrays.releaseAllIfNoFrameIsDrawn());
  EXPECT_EQ(afterwards.released, 3);
}
