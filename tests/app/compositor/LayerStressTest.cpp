#include "LayerFixture.h"

#include "app/compositor/LayerSizeController.h"
#include "app/effects/LayerChainManager.h"
#include "app/compositor/LayerFXChainAdapter.h"
#include "framework/taps/QKTapManager.h"
#include "framework/filters/CustomFilters.h"
#include "platform/foundation/MainThread.h"
#include "tests/support/LogCapture.h"
#include "framework/controls/QKSliderControl.h"
#include "tests/app/compositor/MovingSliders.h"
#include "tests/app/compositor/RunningFrames.h"
#include "tests/support/Eventually.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The main thread creates, groups, moves, renames and deletes layers while
// frames run on the render thread and a tick thread moves the opacity and
// position sliders. Run under ThreadSanitizer to see races; here it also
// shows that nothing deadlocks and every frame ends. Each round waits for a
// frame drawn over its edited layers before it deletes them: a loaded
// machine may leave the frames' thread unscheduled for the whole of a
// round, and frames starved by the edits or the sliders show as a round
// without one.
class LayerStressTest : public LayerGLTest {};

TEST_F(LayerStressTest, EditsFramesAndSlidersRunTogether) {
  Compositor& compositor = *world_->compositor;
  RunningFrames frames(compositor);
  MovingSliders sliders;
  const auto aFrameEnds = [&] {
    const int before = frames.count();
    return MainThread::processUntil([&] { return frames.count() > before; }, 30);
  };

  for (int round = 0; round < 12; ++round) {
    std::vector<std::shared_ptr<Layer>> made;
    for (int i = 0; i < 4; ++i) {
      made.push_back(world_->solidLayer(QColor::fromHsv(i * 60, 255, 255)));
      sliders.add(made.back()->alphaSlider()->cellPtr());
      sliders.add(made.back()->layerSizeController()->xPosSlider()->cellPtr());
    }
    compositor.setContentsRenderingMode(round % 2);
    auto group = compositor.groupLayers({made[0].get(), made[1].get()});
    group->setContentsRenderingMode((round / 2) % 2);
    compositor.moveTheseLayers({made[2].get()}, 0, group.get());
    made[3]->setLayerName(QStringLiteral("Renamed %1").arg(round));
    made[2]->setLayerSize(QSizeF(160 + round, 120));
    QCoreApplication::processEvents();
    EXPECT_TRUE(aFrameEnds()) << "no frame over the edits of round " << round;
    compositor.deleteThisLayer(group.get());
    compositor.deleteAllLayers();
    QCoreApplication::processEvents();
  }
  sliders.stop();
  frames.stop();
  EXPECT_TRUE(compositor.topLevelLayers().empty());
}

// Whether thread `tid` of this process sleeps in a futex wait on `word`
// (a pthread mutex's lock word is its first field).
bool waitsOnFutex(pid_t tid, const void* word) {
  QFile file(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QList<QByteArray> fields = file.readAll().simplified().split(' ');
  bool ok = false;
  return fields.size() > 1 && fields[0].toLong() == SYS_futex &&
         fields[1].toULongLong(&ok, 0) == reinterpret_cast<quintptr>(word) && ok;
}

// Named for ThreadSanitizer's suppressions: the lock order it makes is the
// test's own.
[[gnu::noinline]] void deleteLayerHoldingTheTapLock(Compositor& compositor, Layer& layer) {
  compositor.deleteThisLayer(&layer);
}

// A position slider moved on a control thread while the main thread deletes
// the layer. The move reaches the layer's tap and waits for the tap
// manager's lock, which the test holds on the main thread over the whole
// deletion (the lock is recursive); the deletion lets go of the tap, and
// the move must go on with a tap that still lives (the test build stops at
// a call on a freed tap).
TEST_F(LayerStressTest, ALayerMovedOnAnotherThreadWhileItIsDeleted) {
  Compositor& compositor = *world_->compositor;
  std::recursive_mutex& tapLock = compositor.tapManager()->link()->mutex;
  std::shared_ptr<Layer> layer = world_->solidLayer(Qt::red);
  std::atomic<pid_t> moverId{0};
  std::thread mover;
  bool moverWaited = false;
  {
    std::lock_guard<std::recursive_mutex> hold(tapLock);
    mover = std::thread([&] {
      moverId = gettid();
      layer->setCanvasActiveRect(QRectF(10, 0, 320, 240));
    });
    moverWaited = waitFor([&] { return waitsOnFutex(moverId, tapLock.native_handle()); }, 10.0);
    deleteLayerHoldingTheTapLock(compositor, *layer);
  }
  mover.join();
  EXPECT_TRUE(moverWaited) << "the move never reached the tap";
  QCoreApplication::processEvents();
  EXPECT_TRUE(compositor.topLevelLayers().empty());
  EXPECT_EQ(layer->sTap(), nullptr);
}

}  // namespace

// Whole-set restores and "Layer FX" recalls on the main thread while frames
// run on the render thread, each frame trying the restore gate first as the
// output view does. Run under ThreadSanitizer to see races; here it shows
// that nothing deadlocks, frames go on between restores, and the set ends
// as the last snapshot says.
TEST_F(LayerStressTest, RestoresAndLayerFXRecallsRunBesideFrames) {
  Compositor& compositor = *world_->compositor;
  {
    LogCapture quiet;
    CustomFilters::initialize();
  }
  auto manager = std::make_shared<LayerChainManager>();
  compositor.setChainManager(manager);
  compositor.setLayerChainFactory(LayerFXChainAdapter::factory(manager));
  RunningFrames frames(compositor, RunningFrames::Gate::Pass);

  std::vector<std::shared_ptr<Layer>> made;
  for (int i = 0; i < 4; ++i) {
    made.push_back(world_->solidLayer(QColor::fromHsv(i * 60, 255, 255)));
    made.back()->addCIFXNamed(i % 2 ? QStringLiteral("Bright") : QStringLiteral("Contrast"));
  }
  compositor.groupLayers({made[0].get(), made[1].get()});
  const QVariantMap first = compositor.createSnapshot();
  const QVariantMap firstFX = compositor.createLayerFXSnapshot();
  made[2]->setLayerName(QStringLiteral("Renamed"));
  made[3]->addCIFXNamed(QStringLiteral("Bright"));
  compositor.deleteThisLayer(made[1].get());
  const QVariantMap second = compositor.createSnapshot();
  made.clear();

  // Each restore and recall waits for a frame drawn after it, so frames
  // draw what the last one left, however loaded the machine.
  auto frameAfterwards = [&frames] {
    const int before = frames.count();
    return MainThread::processUntil([&] { return frames.count() > before; }, 10.0);
  };
  LogCapture quiet;
  for (int round = 0; round < 12; ++round) {
    compositor.loadSnapshot(round % 2 ? second : first);
    EXPECT_TRUE(frameAfterwards()) << "round " << round;
    compositor.matchThisLayerFXSnapshot(firstFX);
    EXPECT_TRUE(frameAfterwards()) << "round " << round;
  }
  compositor.loadSnapshot(second);
  QCoreApplication::processEvents();
  frames.stop();
  EXPECT_NE(compositor.findLayerByName(QStringLiteral("Renamed")), nullptr);
  EXPECT_EQ(compositor.topLevelLayers().size(), 3u);  // the group and two layers
  compositor.deleteAllLayers();
}
