// Frames and a chain preset recalled from the layer window's pop-up: the
// recall runs inside the restore gate, alone or inside a restore already
// under way on the main thread.
#include "RestoreFixture.h"
#include "RunningFrames.h"

#include "app/compositor/FXChainPresetPopUpButton.h"
#include "app/compositor/LayerFXShortcuts.h"
#include "app/compositor/LayerPanel.h"
#include "framework/controls/QKLocalPresetButton.h"
#include "framework/controls/QKLocalPresetView.h"
#include "tests/support/Eventually.h"
#include "tests/support/HangWatchdog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <thread>

namespace {

// A layer window that looks around when a layer of it took a preset, which
// happens inside the recall.
class ProbedPanel : public LayerPanel {
 public:
  ProbedPanel(Compositor* compositor, std::function<void()>* probe)
      : LayerPanel(compositor), probe_(probe) {}
  void fxChainPresetApplied(Layer* layer, const QString& name) override {
    if (*probe_) (*probe_)();
    LayerPanel::fxChainPresetApplied(layer, name);
  }

 private:
  std::function<void()>* probe_;
};

// A frame under way on a thread of its own: it holds the restore gate, as
// the output view's frame does, until released or (a main thread waiting
// for it would never release it) for ten seconds, noting that it gave up.
class HeldFrame {
 public:
  explicit HeldFrame(Compositor& compositor) : gate_(compositor.restoreGate()) {
    thread_ = std::thread([this] {
      const bool held = gate_.tryBeginFrame();
      std::unique_lock<std::mutex> lock(mutex_);
      held_ = held;
      began_ = true;
      changed_.notify_all();
      gaveUp_ = !changed_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
      if (held) gate_.endFrame();
    });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return began_; });
  }
  ~HeldFrame() { release(); }
  HeldFrame(const HeldFrame&) = delete;
  HeldFrame& operator=(const HeldFrame&) = delete;

  bool held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }
  // The frame ends; answers once it has.
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool gaveUp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return gaveUp_;
  }

 private:
  RestoreGate& gate_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool began_ = false, held_ = false, released_ = false, gaveUp_ = false;
  std::thread thread_;
};

class PresetRecallGateTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    Paths::setUserDataDirOverride(data_.path());
    world_ = std::make_unique<RestoreWorld>();
    world_->compositor->populateCompFilterTypes();
    world_->compositor->setLayerWindowFactory(
        [this](Compositor& owner) { return std::make_unique<ProbedPanel>(&owner, &probe_); });
  }
  void TearDown() override {
    world_.reset();
    Paths::setUserDataDirOverride({});
    GLTest::TearDown();
  }
  LayerPanel* panel() const {
    return dynamic_cast<LayerPanel*>(world_->compositor->layerWindowArray().front().get());
  }
  // Picks the preset in the window's pop-up while `layer` shows, as a
  // performer does.
  void recall(Layer* layer, const QString& preset) {
    panel()->showLayer(layer);
    FXChainPresetPopUpButton* popUp = panel()->fxChainPresetButton();
    popUp->selectItemWithTitle(preset);
    Q_EMIT popUp->activated(popUp->selectedItem());
  }
  // Saves `source`'s chain, with a "Bright" effect added, as the preset
  // "Glow" from the window, as a performer does.
  void saveGlowPresetFrom(Layer& source) {
    ASSERT_TRUE(source.addCIFXNamed("Bright"));
    panel()->showLayer(&source);
    panel()->createFXChainPresetClicked();
    panel()->createChainTextField()->setText("Glow");
    QTest::mouseClick(panel()->saveFXChainButton(), Qt::LeftButton);
    ASSERT_EQ(world_->manager->fxChainPresetMenu(), QStringList({"Glow"}));
  }
  // Whether frames come to an end while the main thread waits a while.
  static bool framesRunWhileWaiting(const RunningFrames& frames) {
    const int before = frames.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return frames.count() != before;
  }
  static bool framesResume(const RunningFrames& frames) {
    const int before = frames.count();
    return waitFor([&] { return frames.count() > before + 2; }, 5.0);
  }

  QTemporaryDir data_;
  std::unique_ptr<RestoreWorld> world_;
  std::function<void()> probe_;
};

TEST_F(PresetRecallGateTest, FramesWaitForARecallFromTheWindowAndForAnyRestoreAroundIt) {
  Compositor& compositor = *world_->compositor;
  auto source = world_->named("A");
  auto plain = world_->named("B");
  auto nested = world_->named("C");
  ASSERT_NO_FATAL_FAILURE(saveGlowPresetFrom(*source));

  RunningFrames frames(compositor, RunningFrames::Gate::Pass);
  ASSERT_TRUE(framesResume(frames)) << "no frames to begin with";

  struct Seen {
    bool recalled = false, restoring = false, framesRan = true;
  } seen;
  probe_ = [&] {
    seen.recalled = true;
    seen.restoring = compositor.restoringPreset();
    seen.framesRan = framesRunWhileWaiting(frames);
  };

  recall(plain.get(), "Glow");
  // A frame under way when the pop-up is used puts the recall off until it
  // ends (see below); frames run all the time here.
  EXPECT_TRUE(MainThread::processUntil([&] { return seen.recalled; }, 5.0));
  EXPECT_TRUE(seen.restoring);
  EXPECT_FALSE(seen.framesRan) << "a frame ran during the recall";
  EXPECT_EQ(RestoreWorld::chainOf(plain.get()), QStringList({"Bright"}));
  EXPECT_FALSE(compositor.restoringPreset());
  EXPECT_TRUE(framesResume(frames)) << "frames did not resume after the recall";

  // A recall started while a restore holds the gate on the main thread (as
  // queued work does while a restore's alert waits for an answer) neither
  // waits for that restore nor lets frames in when it ends.
  seen = Seen{};
  compositor.restoreGate().beginRestore();
  {
    HangWatchdog watchdog("a recall inside a restore", 20);
    recall(nested.get(), "Glow");
  }
  EXPECT_TRUE(seen.recalled);
  EXPECT_TRUE(seen.restoring);
  EXPECT_FALSE(seen.framesRan) << "a frame ran during the recall";
  EXPECT_EQ(RestoreWorld::chainOf(nested.get()), QStringList({"Bright"}));
  EXPECT_TRUE(compositor.restoringPreset());
  EXPECT_FALSE(framesRunWhileWaiting(frames)) << "a frame ran before the restore ended";
  compositor.restoreGate().endRestore();
  EXPECT_FALSE(compositor.restoringPreset());
  EXPECT_TRUE(framesResume(frames)) << "frames did not resume after the restore";
  probe_ = nullptr;
}

// A preset fired by its shortcut (a key, MIDI or OSC) rebuilds the chain
// inside the gate as a recall from the window does.
TEST_F(PresetRecallGateTest, FramesWaitForARecallFromAShortcut) {
  Compositor& compositor = *world_->compositor;
  auto source = world_->named("A");
  auto target = world_->named("B");
  ASSERT_NO_FATAL_FAILURE(saveGlowPresetFrom(*source));
  panel()->showLayer(target.get());

  RunningFrames frames(compositor, RunningFrames::Gate::Pass);
  ASSERT_TRUE(framesResume(frames)) << "no frames to begin with";
  bool recalled = false, restoring = false, framesRan = true;
  probe_ = [&] {
    recalled = true;
    restoring = compositor.restoringPreset();
    framesRan = framesRunWhileWaiting(frames);
  };
  target->fxShortcuts().fire("Glow");
  // Put off until a frame under way ends, as from the window.
  EXPECT_TRUE(MainThread::processUntil([&] { return recalled; }, 5.0));
  probe_ = nullptr;
  EXPECT_TRUE(restoring);
  EXPECT_FALSE(framesRan) << "a frame ran while the shortcut rebuilt the chain";
  EXPECT_EQ(RestoreWorld::chainOf(target.get()), QStringList({"Bright"}));
  EXPECT_FALSE(compositor.restoringPreset());
  EXPECT_TRUE(framesResume(frames)) << "frames did not resume after the recall";
}

// A frame under way (the render thread holding the gate for the whole
// frame) while the performer swaps a layer's chain, from the window's pop-up,
// by a shortcut or from a pad of the layer's local preset strip: the swap
// returns at once and the main loop keeps
// turning (a timer fires) while the frame lasts; the chain stays as it was
// until the frame ends, and takes the preset on a later turn after it.
TEST_F(PresetRecallGateTest, AChainSwapDuringAFrameLeavesTheMainLoopTurningAndFollowsTheFrame) {
  Compositor& compositor = *world_->compositor;
  auto source = world_->named("A");
  ASSERT_NO_FATAL_FAILURE(saveGlowPresetFrom(*source));
  struct Case {
    const char* name;
    QString layer;
    std::function<void(Layer*)> swap;
  };
  const Case cases[] = {
      {"the window's pop-up", "B", [this](Layer* layer) { recall(layer, "Glow"); }},
      {"a shortcut", "C",
       [this](Layer* layer) {
         panel()->showLayer(layer);
         layer->fxShortcuts().fire("Glow");
       }},
      // The layer's own strip, its first pad holding the chain of "A".
      {"a pad of the local preset strip", "D",
       [this, source](Layer* layer) {
         panel()->showLayer(layer);
         QKLocalPresetView* strip = layer->localPresetView();
         strip->setCapacityTo(2);
         QKLocalPresetButton* pad = strip->itemArray().front();
         pad->setStoredSnapshot(
             QVariantMap{{layer->layerName(), source->fxChain()->createSnapshot()}});
         strip->buttonUsed(*pad->cell());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = world_->named(c.layer);
    QStringList duringTheFrame;
    bool turned = false;
    {
      HeldFrame frame(compositor);
      ASSERT_TRUE(frame.held());
      c.swap(target.get());
      bool timerFired = false;
      QTimer::singleShot(10, [&] { timerFired = true; });
      turned = MainThread::processUntil([&] { return timerFired; }, 5.0);
      duringTheFrame = RestoreWorld::chainOf(target.get());
      frame.release();
      EXPECT_FALSE(frame.gaveUp()) << "the swap waited for the frame under way";
    }
    EXPECT_TRUE(turned) << "the main loop stood still during the frame";
    EXPECT_TRUE(duringTheFrame.isEmpty()) << "the chain changed during the frame";
    EXPECT_TRUE(MainThread::processUntil(
        [&] { return RestoreWorld::chainOf(target.get()) == QStringList({"Bright"}); }, 5.0))
        << "the swap did not follow the frame";
    EXPECT_FALSE(compositor.restoringPreset());
  }
}

// A swap put off behind a frame is dropped when its layer is deleted
// meanwhile (still held, as a worker or a frame may hold it).
TEST_F(PresetRecallGateTest, AChainSwapWaitingForAFrameIsDroppedWhenTheLayerIsDeleted) {
  Compositor& compositor = *world_->compositor;
  auto source = world_->named("A");
  auto target = world_->named("B");
  ASSERT_NO_FATAL_FAILURE(saveGlowPresetFrom(*source));
  {
    HeldFrame frame(compositor);
    ASSERT_TRUE(frame.held());
    recall(target.get(), "Glow");
    EXPECT_TRUE(compositor.hasWorkWaitingForAFrame());
    target->prepareToBeDeleted();
  }
  // Work waiting for the frame runs in order: once a later one has run, so
  // has the swap's turn.
  bool laterRan = false;
  compositor.runBetweenFrames([&] { laterRan = true; });
  ASSERT_TRUE(MainThread::processUntil([&] { return laterRan; }, 5.0));
  EXPECT_TRUE(RestoreWorld::chainOf(target.get()).isEmpty());
}

// Nested restores on the holding thread open the gate at the outermost end;
// an end from a thread that holds none leaves it shut.
TEST(RestoreGateTest, RestoresNestOnTheHolderAndOnlyTheHolderEndsThem) {
  RestoreGate gate;
  const auto frameMayRun = [&gate] {
    bool ran = false;
    std::thread frame([&] {
      ran = gate.tryBeginFrame();
      if (ran) gate.endFrame();
    });
    frame.join();
    return ran;
  };
  gate.beginRestore();
  gate.beginRestore();
  gate.endRestore();
  EXPECT_TRUE(gate.restoring());
  EXPECT_FALSE(frameMayRun());
  std::thread([&gate] { gate.endRestore(); }).join();
  EXPECT_TRUE(gate.restoring());
  EXPECT_FALSE(frameMayRun());
  gate.endRestore();
  EXPECT_FALSE(gate.restoring());
  EXPECT_TRUE(frameMayRun());
  gate.endRestore();  // unmatched: nothing to end
  EXPECT_TRUE(frameMayRun());
  { RestoreGate::Scope again(gate); }
  EXPECT_TRUE(frameMayRun());
}

}  // namespace
