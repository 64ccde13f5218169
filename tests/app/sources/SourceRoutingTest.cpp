#include "SourceFixture.h"

#include "app/sources/SourceRouting.h"
#include "platform/foundation/Lifetime.h"

#include <gtest/gtest.h>

#include <thread>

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
  std::shared_ptr<Layer> layer = world_->layer();
  world_->compositor->deleteAllLayers();
  world_->compositor->setLayerArray({});
  runQueuedWork();
  // A loader thread hands its calls over as the compositor goes: they wait
  // in the main thread's queue until after it has gone.
  const std::uint64_t lateBefore = Lifetime::lateCalls();
  std::thread loader([&layer] {
    SourceRouting::setLayerSizeLater(*layer, QSizeF(123, 45));
    SourceRouting::displayGeneralSourceLater(*layer);
  });
  loader.join();
  layer.reset();
  world_->compositor.reset();
  runQueuedWork();
  // Both were stopped at the compositor's lifetime. One that went on would
  // read the freed compositor, which shows only under a sanitizer: the count
  // shows it in any build.
  EXPECT_EQ(Lifetime::lateCalls() - lateBefore, 2u);
}

}  // namespace
