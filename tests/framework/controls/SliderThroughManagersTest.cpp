/*
 * Drives slider cells through a real manager and data-source controller, from binding and learning
 * to locking, saving and delivery across threads. The fixture links the two objects to each other,
 * and a slider made afterwards finds its way to both without being handed either. Values then
 * enter as MIDI messages or by setting a source, and the tests read them back from the cell. No
 * tick thread runs, so a tick happens just where a test calls threadProc().
 */
#include "framework/controls/ControlSelection.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderManager.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DataSourceHolder.h"
#include "framework/datasource/HardwareLearn.h"
#include "platform/midi/QKMIDIMessage.h"
#include "framework/datasource/DataSourceController.h"
#include "tests/framework/controls/SliderFakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

// Sliders made in code, registered with the real slider manager and bound
// through the real data-source controller.
namespace {

class SliderThroughManagersTest : public testing::Test {
 protected:
  SliderThroughManagersTest() {
    manager.setDataSourceController(&dsc);
    dsc.setSliderManager(&manager);
  }
  // The body runs before the members are destroyed, and the manager, declared last, goes first.
  // Without this call the controller would hold a pointer to a dead manager while it is torn down
  // itself.
  ~SliderThroughManagersTest() override { dsc.setSliderManager(nullptr); }

  // The caller owns the slider, so it goes at the end of the test body, while the manager and
  // controller still exist.
  std::unique_ptr<ViewedSlider> slider() { return std::make_unique<ViewedSlider>(); }

  DataSourceController dsc{DataSourceController::TickThread::Manual};
  // The selection the inspector's coordinator owns in ZAPH, without the inspector.
  ControlSelection selection{dsc, nullptr};
  QKSliderManager manager;
};

}  // namespace

TEST_F(SliderThroughManagersTest, RegisteredSlidersBindAndRebind) {
  auto a = slider();
  auto b = slider();
  // Nothing in slider() passes the manager on; the cell has it by the time it is made.
  EXPECT_EQ(a->cell->sliderManager(), &manager);
  EXPECT_EQ(a->cell->dataSourceController(), &dsc);
  EXPECT_NE(a->cell->uniqueID(), b->cell->uniqueID());

  const KeyPath path{"ZAPH", "Clock", "beat"};
  a->cell->useThisSource(path);
  a->cell->setSyncFlag(true);
  // The path has no source yet, so turning sync on is remembered as a wish. Once a source is
  // installed at that path the flag comes on by itself, with no second call on the slider.
  EXPECT_TRUE(a->cell->syncDeletedUnderMe());
  auto clock = DataSourceHolder::createWithName(QStringLiteral("Clock"));
  ASSERT_TRUE(dsc.setDataSource(clock, {"ZAPH", "Clock"}));
  auto beat = DSFloatInfrequent::createWithName(QStringLiteral("beat"));
  ASSERT_TRUE(dsc.setDataSource(beat, path));
  EXPECT_TRUE(a->cell->syncFlag());
  beat->setValue(0.5f);
  EXPECT_FLOAT_EQ(a->cell->value(), 0.5f);
}

TEST_F(SliderThroughManagersTest, HardwareLearnModeReachesTheSelectedSlider) {
  auto s = slider();
  s->cell->selectJustMe();
  EXPECT_EQ(manager.selectedSliders().size(), 1u);
  dsc.hardwareLearn().setHardwareLearnMode(true);
  EXPECT_TRUE(s->cell->hardwareLearnMode());
  EXPECT_TRUE(s->cell->detectingMIDI());
  // 0x90 is a note-on message; channel 10 and note 36 make up the name of the binding, the
  // velocity 100 does not.
  dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x90, 10, 36, 100));
  EXPECT_EQ(s->cell->syncArray(), (KeyPath{"MIDI", "note [36] ch. 10"}));
  EXPECT_TRUE(s->cell->syncFlag());
  dsc.hardwareLearn().setHardwareLearnMode(false);
  EXPECT_FALSE(s->cell->detectingMIDI());

  // A slider made while the mode is on starts in it.
  dsc.hardwareLearn().setHardwareLearnMode(true);
  auto later = slider();
  EXPECT_TRUE(later->cell->hardwareLearnMode());
  dsc.hardwareLearn().setHardwareLearnMode(false);
}

TEST_F(SliderThroughManagersTest, SelectionEditsReachTheToggles) {
  auto a = slider();
  auto b = slider();
  a->cell->selectJustMe();
  b->cell->selectMeToo();
  manager.selectedSlidersSetSyncToggle(true);
  manager.selectedSlidersSetBehavToggle(true);
  EXPECT_NE(a->cell->syncToggle(), nullptr);
  EXPECT_NE(b->cell->behavToggle(), nullptr);
  manager.selectedSlidersStartOSCDetect();
  EXPECT_TRUE(a->cell->detectingOSC() && b->cell->detectingOSC());
  // Replaces the OSC detection started above: after the message neither kind is still on. The one
  // message, controller 1 on channel 2, binds both selected sliders.
  manager.selectedSlidersStartMIDIDetect();
  dsc.inputNaming().midiMsgReceived(
      QKMIDIMessage(0xB0, 2, 1, 0));  // one-shot: the sliders stop listening
  EXPECT_FALSE(a->cell->detectingMIDI() || a->cell->detectingOSC());
  EXPECT_FALSE(b->cell->detectingMIDI());
  EXPECT_EQ(b->cell->syncArray(), (KeyPath{"MIDI", "ctrl [1] ch. 2"}));
}

TEST_F(SliderThroughManagersTest, LockedSlidersSaveAndRestore) {
  auto master = slider();
  auto member = slider();
  master->cell->useThisSource(KeyPath{"MIDI", "ctrl [1] ch. 1"});
  master->cell->setSyncFlag(true);
  master->cell->lockThisSliderToMe(member->cell);
  EXPECT_TRUE(member->cell->syncFlag());  // took the master's binding
  // No MIDI message has come in, yet the source exists by now and can be set directly.
  dsc.dataSourceForKeyArray({"MIDI", "ctrl [1] ch. 1"})->setValue(0.8f);
  EXPECT_FLOAT_EQ(member->cell->value(), 0.8f);

  const QVariantMap saved = master->cell->createSnapshot();
  auto restored = slider();
  restored->cell->loadSnapshot(saved);
  EXPECT_TRUE(restored->cell->syncFlag());
  EXPECT_FLOAT_EQ(restored->cell->value(), 0.8f);
}

// A MIDI value that finds its slider held by another thread (here one whose
// pass through the slider's chain is kept waiting) does not wait for it: the
// MIDI thread goes on at once, and the next tick delivers the latest value
// it brought, not an earlier one.
TEST_F(SliderThroughManagersTest, AMIDIValueFindingTheSliderBusyIsDeliveredByTheNextTick) {
  auto s = slider();
  const KeyPath path{"MIDI", "ctrl [7] ch. 1"};
  s->cell->useThisSource(path);
  s->cell->setSyncFlag(true);
  // This first message gives the source and the slider a common starting value. Later checks
  // compare with source->value(), so the test does not depend on how 0..127 is scaled.
  dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0xB0, 1, 7, 10));
  const auto source = dsc.dataSourceForKeyArray(path);
  ASSERT_NE(source, nullptr);
  ASSERT_FLOAT_EQ(s->cell->value(), source->value());

  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  // A plain variable shared by threads: it is written before go is stored and read by the busy
  // thread after it has seen go, which orders the two accesses.
  std::thread::id holder;
  auto chain = std::make_shared<FakeChain>([&](float v) {
    // Just the busy thread is held here. The MIDI thread and the ticks also pass through this
    // chain and must not be stopped by it.
    if (std::this_thread::get_id() == holder) {
      holding.store(true);
      while (!release.load()) std::this_thread::yield();
    }
    return v;
  });
  s->cell->useThisBehavior(chain);
  s->cell->setBehaviorFlag(true);
  std::atomic<bool> go{false};
  std::thread busy([&] {
    while (!go.load()) std::this_thread::yield();
    s->cell->setValue(0.25f);
  });
  holder = busy.get_id();
  go.store(true);
  while (!holding.load()) std::this_thread::yield();
  std::atomic<bool> delivered{false};
  std::thread midi([&] {
    // Two different values, so that delivering the first one late would show.
    dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0xB0, 1, 7, 90));
    dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0xB0, 1, 7, 100));
    delivered.store(true);
  });
  // The wait is limited to five seconds, so a MIDI thread that blocks fails the test instead of
  // hanging it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!delivered.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Read before the release: afterwards the MIDI thread would finish in either case.
  const bool wentOn = delivered.load();
  // Has to come before the joins, since the busy thread spins in the chain until it sees this.
  release.store(true);
  busy.join();
  midi.join();
  EXPECT_TRUE(wentOn) << "the MIDI thread waited for the slider's state lock";
  const float latest = source->value();
  dsc.threadProc();  // a tick
  EXPECT_FLOAT_EQ(s->cell->value(), latest) << "the tick did not deliver the latest value";
  // A second tick would bring out a value still queued behind the latest.
  dsc.threadProc();
  EXPECT_FLOAT_EQ(s->cell->value(), latest) << "an earlier value came after";
}
