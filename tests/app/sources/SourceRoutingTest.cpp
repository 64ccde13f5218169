#include "SourceFixture.h"

#include "app/sources/SourceRouting.h"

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
  auto layer = world_->layer();
  SourceRouting::setLayerSizeLater(*layer, QSizeF(123, 45));
  SourceRouting::displayGeneralSourceLater(*layer);
  layer.reset();
  world_.reset();
  // The queued calls find no compositor and touch nothing (a crash or a
  // sanitizer report here is the fault).
  runQueuedWork();
}

}  // namespace
