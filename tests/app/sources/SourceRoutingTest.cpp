#include "SourceFixture.h"

#include "app/sources/SourceRouting.h"
#include "platform/foundation/Lifetime.h"

#include <gtest/gtest.h>

namespace {

// A source's calls on its layer are queued for the main thread; by the time
// they run, the layer or the whole compositor may be gone.
class SourceRoutingTest : public ::testing::Test {
 protected:
  static void runQueuedWork() {
    MainThread::processUntil([] { return false; }, 0.05);
  }
  std::unique_ptr<SourceWorld> world_ = std::make_unique<SourceWorld>();
};

TEST_F(SourceRoutingTest, AQueuedCallReachesTheLayerWhileItLives) {
  auto layer = world_->layer();
  SourceRouting::setLayerSizeLater(*layer, QSizeF(123, 45));
  runQueuedWork();
  EXPECT_EQ(layer->layerSize(), QSizeF(123, 45));
}

TEST_F(SourceRoutingTest, AQueuedCallForADeletedLayerDoesNothing) {
  auto layer = world_->layer();
  const QSizeF before = layer->layerSize();
  SourceRouting::setLayerSizeLater(*layer, QSizeF(123, 45));
  world_->compositor->deleteAllLayers();
  runQueuedWork();
  EXPECT_EQ(layer->layerSize(), before);
}

TEST_F(SourceRoutingTest, AQueuedCallOutlivingTheCompositorDoesNothing) {
  // Counts the calls that arrive after their object has gone, over a
  // compositor's teardown with or without two calls queued for its layer.
  auto lateCallsOverTeardown = [this](bool queueCalls) {
    world_ = std::make_unique<SourceWorld>();
    auto layer = world_->layer();
    runQueuedWork();
    if (queueCalls) {
      SourceRouting::setLayerSizeLater(*layer, QSizeF(123, 45));
      SourceRouting::displayGeneralSourceLater(*layer);
    }
    const std::uint64_t before = Lifetime::lateCalls();
    layer.reset();
    world_.reset();
    runQueuedWork();
    return Lifetime::lateCalls() - before;
  };
  const std::uint64_t teardownAlone = lateCallsOverTeardown(false);
  // Both calls arrived after the compositor had gone and were stopped at its
  // lifetime. A call that went on would read freed memory, which shows only
  // under a sanitizer: the count is the proof.
  EXPECT_EQ(lateCallsOverTeardown(true), teardownAlone + 2);
}

}  // namespace
