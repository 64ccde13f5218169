#include "framework/controls/BehaviorChainInterface.h"
#include "framework/controls/BehaviorChainManagerInterface.h"
#include "framework/controls/ControlSelection.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKSMInterfaceManager.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderManager.h"
#include "framework/controls/SliderControlView.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DataSourceController.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <QColor>

#include <atomic>
#include <future>
#include <thread>

namespace {

// A chain that leaves the slider's value alone and counts its passes. It asks for evaluation on
// every tick, so the count equals the flagged sliders times the ticks. The count is atomic because
// one test ticks on a second thread.
class CountingChain : public BehaviorChainInterface {
 public:
  explicit CountingChain(QString name) : name_(std::move(name)) {}
  QString chainName() const override { return name_; }
  void passPtrThruChain(QKSliderCell&) override { ++passes; }
  bool evaluateConsistently() const override { return true; }
  bool needsEvaluation() const override { return false; }
  std::atomic<int> passes{0};

 private:
  QString name_;
};

// Counts how often the manager has the chains' evaluation flags cleared, in place of holding any
// chains.
class CountingChainRegistry : public BehaviorChainManagerInterface {
 public:
  bool resetChainEvalFlags() override {
    ++resets;
    return true;
  }
  std::atomic<int> resets{0};
};

// A plain int is enough for the count, since refreshes are expected on the main thread only, even
// when another thread asks for them.
class CountingInspector : public QKSMInterfaceManager {
 public:
  void updateWithLockedStatus(bool) override { ++refreshes; }
  int refreshes = 0;
};

// Gives a slider a fixed place on screen. Hit testing goes by absVisibleRect, while bounds and
// frame start at zero; an empty rectangle stands for a hidden slider.
class PlacedView : public SliderControlView {
 public:
  explicit PlacedView(QRectF onScreen) : onScreen_(onScreen) {}
  QRectF bounds() const override { return {0, 0, onScreen_.width(), onScreen_.height()}; }
  QRectF frame() const override { return bounds(); }
  QRectF absVisibleRect() const override { return onScreen_; }
  void setNeedsDisplay() override {}

 private:
  QRectF onScreen_;
};

void settle() {
  // The condition is never true, so events are processed for the full 0.05 seconds, which lets a
  // queued refresh run.
  MainThread::processUntil([] { return false; }, 0.05);
}

class SliderManagerTest : public testing::Test {
 protected:
  SliderManagerTest() {
    // The manager takes ownership of the registry, so a plain pointer is kept first for reading
    // the count. It is valid for as long as the manager holds the registry.
    auto registry = std::make_unique<CountingChainRegistry>();
    chains = registry.get();
    manager.setBehaviorChainManager(std::move(registry));
    manager.setInterfaceManager(&inspector);
    manager.setDataSourceController(&dsc);
    dsc.setSliderManager(&manager);
  }
  ~SliderManagerTest() override {
    // The controller lets go of the manager before the sliders are retired, because the manager is
    // destroyed before the controller.
    dsc.setSliderManager(nullptr);
    for (const auto& slider : made) {
      // Views are locals of a test body and are already gone when the fixture is destroyed, so the
      // pointer is cleared before the slider is retired. Some sliders were retired by their test,
      // so prepareToBeDeleted has to bear a second call.
      slider->setControlView(nullptr);
      slider->prepareToBeDeleted();
    }
  }
  // Creates a cell, which registers itself with the manager, and keeps a reference so that the
  // destructor can retire it.
  std::shared_ptr<QKSliderCell> slider() {
    auto cell = QKSliderCell::create();
    made.push_back(cell);
    return cell;
  }

  DataSourceController dsc{DataSourceController::TickThread::Manual};
  // The selection the inspector's coordinator owns in ZAPH, without the inspector.
  ControlSelection selection{dsc, nullptr};
  CountingInspector inspector;
  QKSliderManager manager;
  CountingChainRegistry* chains = nullptr;
  // Declared last, so the cells are released before the manager and the controller they refer to.
  std::vector<std::shared_ptr<QKSliderCell>> made;
};

}  // namespace

TEST_F(SliderManagerTest, UniqueIdsCountUpAndAreNeverReused) {
  auto first = slider(), second = slider();
  EXPECT_EQ(first->uniqueID(), 0);
  EXPECT_EQ(second->uniqueID(), 1);
  // Retiring takes the slider off the list but does not free its number: the next one gets 2, not
  // 1.
  second->prepareToBeDeleted();
  auto third = slider();
  EXPECT_EQ(third->uniqueID(), 2);
  EXPECT_EQ(manager.registeredSliders(), (QKSliderManager::SliderList{first, third}));
  EXPECT_EQ(third->sliderManager(), &manager);
}

TEST_F(SliderManagerTest, SoftTakeoverSettingsReachOldAndNewSliders) {
  auto before = slider();
  // The first slider exists before the settings change and the second is made after it. Both must
  // end up with them, while the speed, which is not set here, keeps its default of 0.03.
  manager.setSoftTakeoverTolerance(0.1f);
  manager.setSoftTakeoverMode(1);
  auto after = slider();
  for (const auto& s : {before, after}) {
    EXPECT_FLOAT_EQ(s->softTakeoverTolerance(), 0.1f);
    EXPECT_EQ(s->softTakeoverMode(), 1);
    EXPECT_FLOAT_EQ(s->softTakeoverSpeed(), 0.03f);
  }
}

TEST_F(SliderManagerTest, SelectionAndItsRefreshes) {
  auto a = slider(), b = slider(), c = slider();
  manager.selectOnlyThisSlider(a.get());
  manager.selectThisSliderToo(b.get());
  EXPECT_EQ(manager.selectedSliders(), (QKSliderManager::SliderList{a, b}));
  manager.selectOnlyThisSlider(c.get());
  EXPECT_FALSE(a->selected());
  EXPECT_FALSE(b->selected());
  EXPECT_TRUE(c->selected());
  // Nothing has refreshed until now, as the requests wait for the main thread to process events.
  settle();
  EXPECT_EQ(inspector.refreshes, 1) << "three requests, one coalesced refresh";

  manager.deselectAllSliders();
  settle();
  EXPECT_EQ(inspector.refreshes, 1) << "deselecting all does not refresh";
  EXPECT_TRUE(manager.selectedSliderArray().empty());

  manager.selectOnlyThisSlider(a.get());
  a->prepareToBeDeleted();
  EXPECT_TRUE(manager.selectedSliders().empty()) << "a deleted slider leaves the selection";
}

TEST_F(SliderManagerTest, TheSliderUnderAPointPrefersTheOnlySelectedOne) {
  // The first two views share x from 50 to 100, so the point at 60 lies in both and the choice
  // between them shows the rule.
  PlacedView left({0, 0, 100, 20}), overlapping({50, 0, 100, 20}), empty({});
  auto first = slider(), second = slider(), hidden = slider();
  first->setControlView(&left);
  second->setControlView(&overlapping);
  hidden->setControlView(&empty);
  EXPECT_EQ(manager.visibleSliderAtPoint({60, 10}), first);
  manager.selectOnlyThisSlider(second.get());
  EXPECT_EQ(manager.visibleSliderAtPoint({60, 10}), second);
  manager.selectThisSliderToo(first.get());
  EXPECT_EQ(manager.visibleSliderAtPoint({60, 10}), first)
      << "with two selected, registration order";
  EXPECT_EQ(manager.visibleSliderAtPoint({500, 10}), nullptr);
}

// The chains' flags are cleared after the sliders' pass, on the tick after
// a chain raised one, and not again until another is raised.
TEST_F(SliderManagerTest, TheTickEvaluatesEverySliderThenResetsRaisedChains) {
  auto chain = std::make_shared<CountingChain>("Smooth");
  auto a = slider(), b = slider();
  for (const auto& s : {a, b}) {
    s->useThisBehavior(chain);
    s->setBehaviorFlag(true);
  }
  BehaviorChainInterface::noteEvaluationNeeded();
  dsc.threadProc();
  dsc.threadProc();
  // Two sliders over two ticks make four passes.
  EXPECT_EQ(chain->passes.load(), 4);
  EXPECT_EQ(chains->resets.load(), 1);
  BehaviorChainInterface::noteEvaluationNeeded();
  dsc.threadProc();
  dsc.threadProc();
  EXPECT_EQ(chains->resets.load(), 2);
}

// A chain passes on the ticks while its slider's flag is up, and on none
// while no flag is.
TEST_F(SliderManagerTest, TheTickPassesASliderOnlyWhileItsFlagIsUp) {
  auto chain = std::make_shared<CountingChain>("Smooth");
  auto s = slider();
  s->useThisBehavior(chain);
  // Running totals, not passes per tick: the count stands still on the ticks where the flag is
  // down.
  const int expected[] = {0, 1, 1, 2};
  const bool flag[] = {false, true, false, true};
  for (int tick = 0; tick < 4; ++tick) {
    s->setBehaviorFlag(flag[tick]);
    dsc.threadProc();
    EXPECT_EQ(chain->passes.load(), expected[tick]) << "tick " << tick;
  }
}

TEST_F(SliderManagerTest, ChainsAreFollowedThroughRenamesAndDeletion) {
  auto smooth = std::make_shared<CountingChain>("Smooth");
  auto other = std::make_shared<CountingChain>("Other");
  auto waiting = slider(), elsewhere = slider();
  waiting->useThisBehavior(smooth);
  elsewhere->useThisBehavior(other);
  // Deleting a chain drops the slider's pointer but keeps the name, and that name is what lets a
  // later chain be matched to the slider.
  manager.behaviorDeleted(smooth.get());
  EXPECT_EQ(waiting->behaviorChain(), nullptr);
  EXPECT_EQ(waiting->behaviorName(), QStringLiteral("Smooth"));

  // A different object with the same name. Announcing it attaches it to the slider that was
  // waiting for that name and leaves the one on another chain as it was.
  auto reborn = std::make_shared<CountingChain>("Smooth");
  manager.behaviorNameChanged(reborn);
  EXPECT_EQ(waiting->behaviorChain(), reborn);
  EXPECT_EQ(elsewhere->behaviorChain(), other);
}

TEST_F(SliderManagerTest, AStoredThemeLeafChangesOnlyThatColour) {
  const QColor red = Qt::red;
  const QVariantMap theme{
      {"sliderColorDict",
       QVariantMap{
           {"selected",
            QVariantMap{{"sync", QVariantMap{{"HLM", QVariantMap{{"QKSliderColor", red}}}}}}}}}};
  // The theme is read while a manager is constructed, so it is stored just before that and removed
  // straight after, which keeps it away from other tests.
  UserDefaults::standard().setValue("colors", KeyedArchive::archive(theme));
  QKSliderManager themed;
  UserDefaults::standard().remove("colors");
  // Follows one branch of the nested maps; a missing step gives an empty map, so the checks below
  // would fail rather than crash.
  auto leaf = [](const QVariantMap& d) {
    return d.value("selected").toMap().value("sync").toMap().value("HLM").toMap();
  };
  const QVariantMap changed = leaf(themed.sliderColorDict());
  const QVariantMap defaults = leaf(QKSliderManager::defaultSliderColorDict());
  EXPECT_EQ(changed.value("QKSliderColor").value<QColor>(), red);
  // The stored leaf holds one colour, so ten entries show that it was merged into the defaults and
  // did not replace them.
  EXPECT_EQ(changed.size(), 10);
  EXPECT_EQ(changed.value("QKSliderColorBG"), defaults.value("QKSliderColorBG"));
}

TEST_F(SliderManagerTest, PaletteShortcutsWriteFourKeysAndReadTheMidiDetectButtonToo) {
  std::map<QString, std::shared_ptr<QKButtonCell>> buttons;
  for (const char* key : {"showSyncToggleButton", "useBehaviorButton", "midiDetectButton"}) {
    buttons[key] = QKButtonCell::create();
    manager.setPaletteButton(key, buttons[key]);
  }
  QVariantMap stored;
  manager.putPaletteSnapInDict(stored);
  // The MIDI detect button is registered as well but is not written. The map keeps its keys
  // sorted, which fixes the order expected here.
  EXPECT_EQ(stored.keys(), (QStringList{"showSyncToggleButton", "useBehaviorButton"}));

  // Added by hand, because a snapshot written by the manager has no such entry, though one that
  // has it must still be applied.
  stored.insert("midiDetectButton", QVariantMap{{"syncArray", QStringList{"MIDI", "n"}}});
  manager.matchThisPaletteShortcutSnapshot(stored);
  EXPECT_EQ(buttons["midiDetectButton"]->syncArray(), (KeyPath{"MIDI", "n"}));
  for (auto& [key, button] : buttons) button->prepareToBeDeleted();
}

TEST_F(SliderManagerTest, InspectorRequestsFromOtherThreadsAreQueuedNotAwaited) {
  auto requested = std::async(std::launch::async, [&] {
    for (int i = 0; i < 5; ++i) {
      manager.updateWithLockedStatus(false);
      manager.registeredSliders();
    }
  });
  // The main thread handles no events while it waits, so a request that waited for it would run
  // into the five seconds.
  ASSERT_EQ(requested.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The five requests are only queued so far; once events run they become one refresh.
  EXPECT_EQ(inspector.refreshes, 0);
  settle();
  EXPECT_EQ(inspector.refreshes, 1);
}

// Run under ThreadSanitizer (the tsan preset): the tick evaluates while the
// main thread makes and deletes sliders.
TEST_F(SliderManagerTest, TheTickRunsWhileSlidersComeAndGo) {
  auto chain = std::make_shared<CountingChain>("Smooth");
  std::atomic<bool> stop{false};
  std::thread tick([&] {
    while (!stop.load()) dsc.threadProc();
  });
  for (int i = 0; i < 300; ++i) {
    auto s = QKSliderCell::create();
    s->useThisBehavior(chain);
    s->setBehaviorFlag(true);
    // Every third slider stays alive, 100 of the 300, and the rest are retired while the other
    // thread may be passing over them. The ones that stay also make sure that the wait after the
    // loop ends.
    if (i % 3 == 0) {
      made.push_back(s);
    } else {
      s->prepareToBeDeleted();
    }
  }
  // The loop may end before the tick thread first runs.
  while (chain->passes.load() == 0) std::this_thread::yield();
  stop.store(true);
  // The thread uses the controller and the stop flag, so it has to end before either goes away.
  tick.join();
  EXPECT_EQ(manager.registeredSliders().size(), made.size());
  EXPECT_GT(chain->passes.load(), 0);
}

TEST_F(SliderManagerTest, HardwareLearnAndDetectEditsReachTheSliders) {
  auto selected = slider(), other = slider();
  manager.selectOnlyThisSlider(selected.get());
  manager.setHardwareLearnMode(true);
  // Switching on twice is the same as once: the single switch-off below ends the listening.
  manager.setHardwareLearnMode(true);
  EXPECT_TRUE(selected->hardwareLearnMode());
  EXPECT_TRUE(other->hardwareLearnMode());
  EXPECT_TRUE(selected->detectingMIDI()) << "a selected slider listens in learn mode";
  EXPECT_FALSE(other->detectingMIDI());
  manager.setHardwareLearnMode(false);
  EXPECT_FALSE(selected->detectingMIDI());

  // Unlike learn mode, which is set on all the sliders, this reaches the selected ones only.
  manager.selectedSlidersStartOSCDetect();
  EXPECT_TRUE(selected->detectingOSC());
  EXPECT_FALSE(other->detectingOSC());
}

TEST_F(SliderManagerTest, ASourcePlacedAtALostPathRebindsItsSliders) {
  const KeyPath path{"ZAPH", "later"};
  auto waiting = slider();
  waiting->useThisSource(path);
  waiting->setSyncFlag(true);
  // No source exists at the path yet. The slider remembers the path and that its sync is lost, and
  // it syncs again by itself once a source is placed there.
  ASSERT_TRUE(waiting->syncDeletedUnderMe());
  ASSERT_TRUE(dsc.setDataSource(DSFloatInfrequent::createWithName("later"), path));
  EXPECT_TRUE(waiting->syncFlag());
}
