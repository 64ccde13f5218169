/*
 * Drives a clock by hand through simulated time and checks its measure position, measure count,
 * beat pulses, tempo changes and subscriber calls. Most tests advance the fixture's time, let the
 * clock tick, then read the state that tick left behind. Because the position is worked out on a
 * tick, a test that wants it for the present instant calls threadProc first. Tempos set from
 * another thread take one more step: they wait in the main thread's queue until the test runs it.
 */
#include "tests/app/clock/ClockFixture.h"

#include "framework/datasource/MasterClockClient.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/NotificationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

namespace {

const char* const kBeats[] = {"Beat 1", "Beat 2", "Beat 3", "Beat 4"};

// Beat 1 comes last because the start at position 0 gives no pulse: beats 2, 3 and 4 fall at 1, 2
// and 3 s, and beat 1 at the wrap at 4 s. The extra 0.1 s makes sure the wrap is ticked and leaves
// a position of about 0.025, within the 0.04 allowed. The callback samples the sources as the run
// proceeds, so a pulse that stayed at 1 for a second tick would be counted twice.
TEST(MasterClock, DefaultsPulseEachBeatSourceOnceASecondForOneDataSourceTick) {
  ClockFixture f;
  EXPECT_FLOAT_EQ(f.clock.measureDuration(), 4.0f);
  EXPECT_EQ(f.clock.beatsPerMeasure(), 4);
  EXPECT_EQ(f.clock.quantizedSubdivisions(), 2);

  std::vector<int> pulses;  // beat number per pulse, in order
  int everyBeat = 0;
  f.run(4.1, [&] {
    for (int n = 0; n < 4; ++n)
      if (f.source(kBeats[n])->value() == 1.0f) pulses.push_back(n + 1);
    if (f.source(QStringLiteral("Every Beat"))->value() == 1.0f) ++everyBeat;
  });
  EXPECT_EQ(pulses, (std::vector<int>{2, 3, 4, 1}));
  EXPECT_EQ(everyBeat, 4);
  EXPECT_EQ(f.clock.measuresElapsed(), 1);
  EXPECT_NEAR(f.source(QStringLiteral("measurePosition"))->value(), 0.0, 0.04);
}

// Four beats of two subdivisions make eight steps in 4 s, one each 0.5 s. A step is noticed on the
// first tick at or after its boundary, so a gap may be off by up to one tick interval.
TEST(MasterClock, BumpsSubscribersEightTimesAMeasureEveryHalfSecond) {
  ClockFixture f;
  std::vector<double> times;
  auto target = std::make_shared<BumpRecorder>();
  target->inside = [&] { times.push_back(f.time); };
  f.clock.subscribeObject(target, &BumpRecorder::bump);
  f.run(4.1);
  ASSERT_EQ(times.size(), 8u);
  for (size_t i = 1; i < times.size(); ++i)
    EXPECT_NEAR(times[i] - times[i - 1], 0.5, MasterClock::kTickInterval + 1e-9);
}

// The clock keeps the phase by moving the downbeat: half way through a 2 s measure means the
// downbeat lies 0.5 * 2 = 1 s back, where it was 2 s back before. Setting the same duration again
// posts no second notification.
TEST(MasterClock, TempoChangeKeepsThePhase) {
  ClockFixture f;
  NotificationCounter changed(MasterClockInterface::kMeasureDurationChangedNotification);
  f.run(2.0);
  f.clock.threadProc();
  EXPECT_NEAR(f.clock.measurePositionExact(), 0.5, 1e-9);
  f.clock.setMeasureDuration(2.0);
  EXPECT_NEAR(f.clock.lastDownbeat(), f.time - 1.0, 1e-9);
  f.clock.threadProc();
  EXPECT_NEAR(f.clock.measurePositionExact(), 0.5, 1e-9);
  EXPECT_EQ(changed.count(), 1);
  f.clock.setMeasureDuration(2.0);
  EXPECT_EQ(changed.count(), 1);
}

// A duration of -1 stands for a stopped clock, whatever zero or negative value was given. While
// stopped, time passes without moving the position or the count. On resuming, the position goes on
// from the frozen value and not from the time that went by, so one more second of a 4 s measure
// adds 0.25.
TEST(MasterClock, ADurationOfZeroStopsAtThePositionAndAPositiveOneResumes) {
  ClockFixture f;
  f.run(1.0);
  const double frozen = f.clock.measurePositionExact();
  for (double bad : {0.0, -3.0}) {
    f.clock.setMeasureDuration(bad);
    EXPECT_FLOAT_EQ(f.clock.measureDuration(), -1.0f);
    f.run(5.0);
    EXPECT_EQ(f.clock.measurePositionExact(), frozen);
    EXPECT_EQ(f.clock.measuresElapsed(), 0);
  }
  f.clock.setMeasureDuration(std::numeric_limits<double>::quiet_NaN());
  EXPECT_FLOAT_EQ(f.clock.measureDuration(), -1.0f);
  f.clock.setMeasureDuration(4.0);
  f.clock.threadProc();
  EXPECT_NEAR(f.clock.measurePositionExact(), frozen, 1e-9);
  f.run(1.0);
  f.clock.threadProc();
  EXPECT_NEAR(f.clock.measurePositionExact(), frozen + 0.25, 1e-9);
}

// The tick comes 12.5 s after the downbeat, which is 3.125 measures. The position keeps the
// fraction, 0.125, but the count rises by one per wrap seen, not by the measures skipped.
TEST(MasterClock, AWrapOverSeveralMeasuresCountsOne) {
  ClockFixture f;
  f.run(1.0);
  f.time += 11.5;  // almost three measures without a tick
  f.clock.threadProc();
  EXPECT_EQ(f.clock.measuresElapsed(), 1);
  EXPECT_NEAR(f.clock.measurePositionExact(), 0.125, 1e-9);
}

// The position and the measure count move one after the other as a measure
// ends; a reader on another thread taking them as one reading never sees
// the new position with the old count, which would read as a restart.
TEST(MasterClock, TheReadingInMeasuresNeverGoesBackAsMeasuresEnd) {
  std::atomic<double> now{1000.0};
  DataSourceController controller(DataSourceController::TickThread::Manual);
  MasterClock clock(MasterClock::TickThread::Manual, [&] { return now.load(); });
  controller.awakeFromNib();
  clock.awakeFromNib(&controller);
  std::atomic<bool> stop{false};
  std::atomic<int> backwards{0};
  std::thread reader([&] {
    double last = clock.measures();
    while (!stop.load()) {
      const double reading = clock.measures();
      if (reading < last) ++backwards;
      last = reading;
    }
  });
  // Each step moves the position by 0.37 / 4 = 0.0925, so 7400 s pass and some 1850 measures end
  // while the reader polls. Pairing a new position with the old count at a wrap would make the
  // reading fall by most of a measure.
  for (int i = 0; i < 20000; ++i) {  // a measure of 4 s ends every 11 ticks or so
    now.store(now.load() + 0.37);
    clock.threadProc();
  }
  stop = true;
  // The join must come before the checks: the reader uses locals of this test by reference, and
  // destroying a thread that is still joinable ends the program.
  reader.join();
  EXPECT_EQ(backwards.load(), 0);
  EXPECT_NEAR(clock.measures(), double(clock.measuresElapsed()) + clock.measurePositionExact(),
              1e-9);
}

TEST(MasterClock, PositionStaysBelowOneAndExactAfterAHundredHours) {
  ClockFixture f;
  const double downbeat = f.clock.lastDownbeat();
  const double hundredHours = 100.0 * 3600.0;  // a whole number of 4 s measures
  struct Case {
    double offset;
    double position;
  };
  // The third case sits 1e-7 s before a downbeat, at 1 - 2.5e-8. Rounded to float that is exactly
  // 1, which would give step 8 where the valid steps are 0 to 7.
  for (Case c : {Case{0.0, 0.0}, Case{1.0, 0.25}, Case{4.0 - 1e-7, 1.0 - 2.5e-8}, Case{4.0, 0.0}}) {
    f.time = downbeat + hundredHours + c.offset;
    f.clock.threadProc();
    EXPECT_LT(f.clock.measurePositionExact(), 1.0) << c.offset;
    EXPECT_NEAR(f.clock.measurePositionExact(), c.position, 1e-6) << c.offset;
    EXPECT_LT(f.clock.lastQuantizedTick(), 8);
  }
}

// Comparing the shared pointers shows that Beat 1 is the same object throughout, so whatever is
// bound to it stays connected when the beat count grows or shrinks. The measure keeps its
// duration, so it is the length of a beat that changes.
TEST(MasterClock, BeatCountChangesAddAndRemoveOnlyTheDifference) {
  ClockFixture f;
  std::shared_ptr<DataSource> beat1 = f.source(QStringLiteral("Beat 1"));
  f.clock.setBeatsPerMeasure(6);
  EXPECT_EQ(f.source(QStringLiteral("Beat 1")), beat1);
  EXPECT_NE(f.source(QStringLiteral("Beat 6")), nullptr);
  EXPECT_EQ(f.source(QStringLiteral("Beat 7")), nullptr);
  f.clock.setBeatsPerMeasure(4);
  EXPECT_EQ(f.source(QStringLiteral("Beat 1")), beat1);
  EXPECT_EQ(f.source(QStringLiteral("Beat 5")), nullptr);
  EXPECT_EQ(f.source(QStringLiteral("Beat 6")), nullptr);
  EXPECT_FLOAT_EQ(f.clock.measureDuration(), 4.0f);

  // A bound Beat 1 still pulses after the changes.
  int pulses = 0;
  f.run(4.1, [&] { pulses += beat1->value() == 1.0f; });
  EXPECT_EQ(pulses, 1);
}

TEST(MasterClock, BeatsAndSubdivisionsAreBounded) {
  ClockFixture f;
  f.clock.setBeatsPerMeasure(100000);
  EXPECT_EQ(f.clock.beatsPerMeasure(), MasterClock::kMaxBeats);
  EXPECT_EQ(f.source(QStringLiteral("Beat 65")), nullptr);
  // Zero beats is ignored and leaves the previous count, whereas zero subdivisions below is raised
  // to 1.
  f.clock.setBeatsPerMeasure(0);
  EXPECT_EQ(f.clock.beatsPerMeasure(), MasterClock::kMaxBeats);
  f.clock.setQuantizedSubdivisions(0);
  EXPECT_EQ(f.clock.quantizedSubdivisions(), 1);
  f.clock.setQuantizedSubdivisions(1000);
  EXPECT_EQ(f.clock.quantizedSubdivisions(), MasterClock::kMaxSubdivisions);
  f.run(4.0);  // every tick index stays in range
  EXPECT_LT(f.clock.lastQuantizedTick(), MasterClock::kMaxBeats * MasterClock::kMaxSubdivisions);
}

TEST(MasterClock, SetBPMOnTheMainThreadIgnoresBadValues) {
  ClockFixture f;
  for (double bad : {std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(), 0.0, -120.0}) {
    f.clock.setBPM(bad);
    EXPECT_FLOAT_EQ(f.clock.measureDuration(), 4.0f) << bad;
  }
  // Four beats at 120 BPM last 4 * 60 / 120 = 2 s. Unlike a measure duration of zero, a BPM of
  // zero does not stop the clock.
  f.clock.setBPM(120.0);
  EXPECT_FLOAT_EQ(f.clock.measureDuration(), 2.0f);
}

// A composition publishing a tempo sets it from the render thread: the
// tempo reaches the clock through the main thread's queue.
TEST(MasterClock, ATempoSetOffTheMainThreadIsAppliedOnIt) {
  ClockFixture f;
  std::thread([&] { f.clock.setBPM(120.0); }).join();
  // The other thread has finished, yet the duration is unchanged, since the queue has not been run
  // so far.
  EXPECT_FLOAT_EQ(f.clock.measureDuration(), 4.0f);
  MainThread::processUntil([&] { return f.clock.measureDuration() == 2.0f; }, 5.0);
  EXPECT_FLOAT_EQ(f.clock.measureDuration(), 2.0f);
}

TEST(MasterClock, ATempoQueuedForAClockThatIsGoneIsDropped) {
  NotificationCounter changes(MasterClockInterface::kMeasureDurationChangedNotification);
  auto f = std::make_unique<ClockFixture>();
  std::thread([&] { f->clock.setBPM(120.0); }).join();
  f.reset();
  // The queued tempo finds no clock (a crash or a sanitizer report here is
  // the fault); it runs before what is posted after it.
  bool ranBefore = false;
  MainThread::post([&] { ranBefore = true; });
  MainThread::processUntil([&] { return ranBefore; }, 5.0);
  EXPECT_EQ(changes.count(), 0);
}

TEST(MasterClock, RestartAndDownbeat) {
  ClockFixture f;
  f.run(5.0);
  EXPECT_EQ(f.clock.measuresElapsed(), 1);
  f.clock.restart();
  f.clock.threadProc();
  EXPECT_EQ(f.clock.measuresElapsed(), 0);
  EXPECT_EQ(f.clock.measurePositionExact(), 0.0);
  f.run(1.0);
  // The position falls from about 0.25 to 0 long before the measure is full, and the clock counts
  // that fall as a measure's end. A restart, by contrast, leaves the count at 0 on its next tick.
  f.clock.setLastDownbeat(f.time);  // the downbeat button: the next tick counts a measure
  f.clock.threadProc();
  EXPECT_EQ(f.clock.measuresElapsed(), 1);
}

struct Finder : MasterClockClient {
  void setMasterClock(MasterClockInterface* c) override { clock = c; }
  MasterClockInterface* clock = nullptr;
};

TEST(MasterClock, AnswersTheFinderNotificationSynchronously) {
  ClockFixture f;
  Finder finder;
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(MasterClockInterface::kFinderNotification),
      static_cast<MasterClockClient*>(&finder));
  // No queue is run between the post and this check, so the clock has to have answered before post
  // returned.
  EXPECT_EQ(finder.clock, &f.clock);
}

TEST(MasterClock, PaletteShortcutSnapshotCarriesMIDIListening) {
  ClockFixture f;
  QVariantMap snap;
  f.clock.putPaletteSnapInDict(snap);
  EXPECT_EQ(snap.value(QStringLiteral("listenForMIDIClock")), QVariant(false));
  f.clock.matchThisPaletteShortcutSnapshot({{QStringLiteral("listenForMIDIClock"), true}});
  EXPECT_TRUE(f.clock.listenForMIDIClock());
  // A snapshot without the key leaves the setting as it was, and does not reset it to off.
  f.clock.matchThisPaletteShortcutSnapshot({});
  EXPECT_TRUE(f.clock.listenForMIDIClock());
}

// --- subscribers -------------------------------------------------------------

TEST(MasterClockSubscribers, AreBumpedInOrderAndOneUnsubscribeRemovesDuplicates) {
  ClockFixture f;
  std::vector<int> log;
  auto a = std::make_shared<BumpRecorder>(&log, 1);
  auto b = std::make_shared<BumpRecorder>(&log, 2);
  f.clock.subscribeObject(a, &BumpRecorder::bump);
  f.clock.subscribeObject(b, &BumpRecorder::bump);
  f.clock.subscribeObject(a, &BumpRecorder::bump);
  f.run(0.55);
  EXPECT_EQ(log, (std::vector<int>{1, 2, 1}));
  f.clock.unsubscribeObject(a, &BumpRecorder::bump);
  log.clear();
  f.run(0.5);
  EXPECT_EQ(log, (std::vector<int>{2}));
}

TEST(MasterClockSubscribers, MayUnsubscribeInsideABump) {
  ClockFixture f;
  auto a = std::make_shared<BumpRecorder>();
  auto b = std::make_shared<BumpRecorder>();
  // Capturing by reference matters: a copy of the shared pointer stored inside its own object
  // would keep that object alive for good. The second recorder must still get all four bumps, at
  // 0.5, 1, 1.5 and 2 s, although the entry before it goes away during the first.
  a->inside = [&] { f.clock.unsubscribeObject(a, &BumpRecorder::bump); };
  f.clock.subscribeObject(a, &BumpRecorder::bump);
  f.clock.subscribeObject(b, &BumpRecorder::bump);
  f.run(2.05);
  EXPECT_EQ(a->count, 1);
  EXPECT_EQ(b->count, 4);
}

TEST(MasterClockSubscribers, ADestroyedTargetIsNeverCalled) {
  ClockFixture f;
  std::vector<int> log;
  auto a = std::make_shared<BumpRecorder>(&log, 1);
  auto b = std::make_shared<BumpRecorder>(&log, 2);
  f.clock.subscribeObject(a, &BumpRecorder::bump);
  f.clock.subscribeObject(b, &BumpRecorder::bump);
  // This drops the test's own reference. If the clock held the target strongly, it would live on
  // and log a 1 at the next bump.
  a.reset();
  f.run(0.55);
  EXPECT_EQ(log, (std::vector<int>{2}));
}

}  // namespace
