// What a pre-roll is counted for in the worker pool's bytes in flight.
#include "framework/media/PrerollCost.h"
#include "platform/foundation/WorkerPool.h"

#include <gtest/gtest.h>

TEST(PrerollCost, ADecodeHoldsItsPictures) {
  const int64_t budget = WorkerPool::sharedLimits().bytesInFlight;
  EXPECT_EQ(PrerollCost::bytes(QSize(1920, 1080)),
            int64_t(1920) * 1080 * 3 / 2 * PrerollCost::kPicturesPerDecode);
  EXPECT_EQ(PrerollCost::bytes(QSize()), 0);
  EXPECT_EQ(PrerollCost::bytes(QSize(-5, 100)), 0);
  EXPECT_LT(2 * PrerollCost::bytes(QSize(1920, 1080)), budget)
      << "two 1080p pre-rolls run side by side";
  EXPECT_GT(2 * PrerollCost::bytes(QSize(3840, 2160)), budget) << "a 4K pre-roll runs alone";
}
