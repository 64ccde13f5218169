#include "tests/app/sources/MovieSourceFixture.h"
#include "tests/support/HeldWorkers.h"

#include "app/compositor/LayerPanel.h"
#include "framework/controls/QKSliderManager.h"
#include "framework/datasource/DSFloatFrequent.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DataSourceType.h"
#include "framework/media/QKWarpMarker.h"
#include "tests/support/ThreadCensus.h"
#include "app/sources/SourcesNotifications.h"

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <optional>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// The range 0.2 s … 0.7 s of a 1 s clip.
QVariant fifthToSeventhTenth() {
  return QVariant::fromValue(QKTimeRange{QKTime{120, 600, 0}, QKTime{300, 600, 0}});
}

TEST_F(MovieSourceFixture, ALoadFinishesOnTheMainThreadWithTheWholeMovieAsRange) {
  LogCapture log;
  auto file = clip();
  file->removeMovieProp(MovieProps::kActive);
  trigger(file);
  ASSERT_TRUE(loaded(file));
  EXPECT_EQ(source().currentFile(), file);
  EXPECT_EQ(file->currentSource().get(), static_cast<QKFileSource*>(&source()));
  EXPECT_TRUE(log.contains("rangeAsValue was nil A"));
  const QKTimeRange range = source().movie()->selection();
  EXPECT_EQ(range.duration, source().movie()->duration());
  EXPECT_FLOAT_EQ(time().rangedMaxEnv(), 1.0f);
  EXPECT_FALSE(source().qtFile()->movieFile()->isLocked());
  EXPECT_TRUE(world.dsc.dataSourceForKeyArray({"ZAPH", layer->layerName() + " moviePos"}) !=
              nullptr);
}

TEST_F(MovieSourceFixture, ASecondLoadWinsWhicheverWayTheLoadsInterleave) {
  for (bool firstReachedTheMainThread : {false, true}) {
    LogCapture log;
    auto first = clip();
    auto second = clip();
    std::optional<HeldWorkers> held;
    if (!firstReachedTheMainThread) held.emplace();
    source().loadThisFile(first);
    if (firstReachedTheMainThread) {
      ASSERT_TRUE(waitFor([&] { return !source().loading(); }));  // its worker holds the lock
    }
    source().loadThisFile(second);
    held.reset();
    ASSERT_TRUE(loaded(second));
    // The first load's worker may run after the second has loaded: once it
    // has given up, the first can no longer take the source.
    EXPECT_TRUE(MainThread::processUntil(
        [&] { return log.contains("skipped final load on main thread"); }, 5.0));
    EXPECT_EQ(source().currentFile(), second);
    // No orphan: the first movie rests (or is gone), with no source.
    if (const auto rest = first->movieFile()) {
      EXPECT_TRUE(rest->isLocked());
      EXPECT_EQ(rest->subscriber(), nullptr);
    }
    EXPECT_EQ(first->currentSource(), nullptr);
  }
}

// A trigger of a clip on one layer and, back to back, a preset recall that
// puts the same clip on another: the first load gives way without a word,
// whichever way the two loads' workers interleave, and the clip plays on the
// second layer with its movie out of rest once, held by that layer alone.
TEST_F(MovieSourceFixture, ATriggerAndARecallOfOneClipOverlapWithoutUpsettingItsRest) {
  auto file = clip();
  files[file->uniqueFileId()] = file;
  trigger(file);
  ASSERT_TRUE(loaded(file));
  const QVariantMap recalled = source().createSnapshot();
  source().eject();
  auto other = world.compositor->createNewLayer();
  other->useSourceNamed(Layer::kMovie);
  auto& second = static_cast<MovieSource&>(*other->currentSource());
  for (bool firstReachedTheMainThread : {false, true}) {
    SCOPED_TRACE(firstReachedTheMainThread ? "the trigger's worker waits for the main thread"
                                           : "both loads wait for a worker");
    second.eject();
    MainThread::processUntil([] { return false; }, 0.05);
    ASSERT_TRUE(file->movieFile() == nullptr || file->movieFile()->isLocked());
    LogCapture log;
    std::optional<HeldWorkers> held;
    if (!firstReachedTheMainThread) held.emplace();
    trigger(file);
    if (firstReachedTheMainThread) {
      ASSERT_TRUE(waitFor([&] { return !source().loading(); }));  // its worker holds the lock
    }
    second.loadSnapshot(recalled);
    held.reset();
    ASSERT_TRUE(MovieSourceSteps::loaded(second, file, 5.0));
    MainThread::processUntil([] { return false; }, 0.2);  // the trigger's worker gives up

    EXPECT_FALSE(log.contains("unlocked while not locked")) << log.lines().join('\n').toStdString();
    EXPECT_FALSE(log.contains("loading was YES on eject")) << log.lines().join('\n').toStdString();
    EXPECT_EQ(source().currentFile(), nullptr);
    EXPECT_EQ(source().movie(), nullptr);
    EXPECT_EQ(file->currentSource().get(), static_cast<QKFileSource*>(&second));
    const auto qtMovie = file->movieFile();
    ASSERT_TRUE(qtMovie);
    EXPECT_FALSE(qtMovie->isLocked());
    EXPECT_EQ(qtMovie->subscriber().get(), static_cast<QKQTMovieSubscriber*>(&second));
    // It plays: the clock moves it on.
    MovieSourceSteps::idle(second);
    const double before = second.movie()->currentTime().seconds();
    clock.advance(0.3);
    MovieSourceSteps::idle(second);
    EXPECT_GT(second.movie()->currentTime().seconds(), before + 0.1);
  }
}

// A clip whose load has begun (its worker waits for the main thread to play
// the movie) when its layer lets it go, with nothing else triggered: the
// load ends there and the movie goes back to rest, standing, instead of
// playing on a source that no longer shows it.
TEST_F(MovieSourceFixture, ALoadUnderWayEndsWhenTheLayerLetsItsClipGo) {
  struct Case {
    const char* what;
    std::function<void(Layer&)> letGo;
  };
  const Case cases[] = {
      {"the eject of the layer's controls and the media bin",
       [](Layer& l) { l.currentSource()->ejectButtonUsed(); }},
      {"the layer's source set to none", [](Layer& l) { l.useSourceNamed(Layer::kNil); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    layer->useSourceNamed(Layer::kMovie);
    auto file = clip();
    LogCapture log;
    trigger(file);
    // Its worker has begun and waits for the main thread to play the movie.
    ASSERT_TRUE(waitFor([&] { return !source().loading(); }));
    c.letGo(*layer);
    MainThread::processUntil([] { return false; }, 0.3);

    EXPECT_TRUE(log.contains("skipped final load on main thread"))
        << log.lines().join('\n').toStdString();
    EXPECT_FALSE(log.contains("loading was YES on eject")) << log.lines().join('\n').toStdString();
    EXPECT_EQ(source().currentFile(), nullptr);
    EXPECT_EQ(source().movie(), nullptr);
    EXPECT_EQ(file->currentSource(), nullptr);
    const auto qtMovie = file->movieFile();
    ASSERT_TRUE(qtMovie);
    EXPECT_TRUE(qtMovie->isLocked()) << "the movie rests";
    EXPECT_EQ(qtMovie->subscriber(), nullptr);
    EXPECT_EQ(qtMovie->movie().rate(), 0.0) << "it stands, decoding nothing ahead";
  }
}

TEST_F(MovieSourceFixture, SpeedZeroStandsAtTheFirstFrameAndANegativeSpeedStartsAtTheEnd) {
  auto standing = clip({{"useMovieSpeed", 1}, {"speed", 0.0}});
  trigger(standing);
  ASSERT_TRUE(loaded(standing));
  idle();
  EXPECT_EQ(source().movie()->rate(), 0.0);
  EXPECT_EQ(source().movie()->currentTime().value, 0);

  auto backward = clip({{"useMovieSpeed", 1}, {"speed", -1.0}});
  trigger(backward);
  ASSERT_TRUE(loaded(backward));
  idle();
  const auto movie = source().movie();
  EXPECT_NEAR(movie->currentTime().seconds(), movie->duration().seconds(), 1.0 / 30);
  EXPECT_LT(movie->rate(), 0.0);
}

TEST_F(MovieSourceFixture, EjectResetsTheEnvelopesAndShowsBlack) {
  auto file = clip({{"active", QVariant::fromValue(range(0.25, 0.5))}});
  trigger(file);
  ASSERT_TRUE(loaded(file));
  EXPECT_NEAR(time().rangedMinEnv(), 0.25, 0.02);
  source().eject();
  EXPECT_FLOAT_EQ(time().minEnv(), 0.0f);
  EXPECT_FLOAT_EQ(time().maxEnv(), 1.0f);
  EXPECT_TRUE(source().blackFrame());
  EXPECT_EQ(source().currentFile(), nullptr);
  EXPECT_EQ(file->currentSource(), nullptr);
  if (const auto rest = file->movieFile()) {
    EXPECT_TRUE(rest->isLocked());
  }
}

TEST_F(MovieSourceFixture, ABadFileLeavesTheSourceEmptyAndBlack) {
  auto invalid = std::make_shared<QKQTFile>(QStringLiteral("gone.mov"), world.compositor.get());
  auto file = clip();
  trigger(file);
  ASSERT_TRUE(loaded(file));
  source().loadThisFile(invalid);
  EXPECT_EQ(source().currentFile(), nullptr);
  EXPECT_TRUE(source().blackFrame());
}

TEST_F(MovieSourceFixture, PropertiesOfTheWrongTypeAreIgnored) {
  QKTimeRange zero{QKTime{0, 600, 0}, QKTime{0, 600, 0}};
  auto file = clip({{"useMovieSpeed", 1},
                    {"speed", QStringLiteral("fast")},
                    {"useMovieVolume", 1},
                    {"volume", QStringLiteral("loud")},
                    {"duration", QVariant::fromValue(QKTime{0, 600, 0})},
                    {"active", QStringLiteral("all of it")},
                    {"originalFrameRate", 0.0}});
  trigger(file);
  ASSERT_TRUE(loaded(file));
  EXPECT_FLOAT_EQ(source().speedSlider()->cell()->rangedValue(), 1.0f);
  EXPECT_FLOAT_EQ(source().volumeSlider()->cell()->rangedValue(), 1.0f);
  for (float v : {time().rangedMinEnv(), time().rangedMaxEnv(), time().maxRange()})
    EXPECT_TRUE(std::isfinite(v));
  EXPECT_GT(time().maxRange(), 0.0f);
  EXPECT_DOUBLE_EQ(source().frameRate(), 30.0);
  (void)zero;
}

// --- Own looping on the hand-moved clock (a 1 s clip, range 0.25 … 0.75 s) ---

class OwnLoopingTest : public MovieSourceFixture {
 protected:
  void SetUp() override {
    MovieSourceFixture::SetUp();
    MovieSource::setUseQTMovieLooping(false);
    file = clip({{"active", QVariant::fromValue(range(0.25, 0.5))}});
    trigger(file);
    ASSERT_TRUE(loaded(file));
    idle();
  }
  void TearDown() override {
    MovieSource::setUseQTMovieLooping(true);
    MovieSourceFixture::TearDown();
  }
  void chooseLoopMode(int mode) {
    source().loopButton(mode)->setIntValue(1, true);
    idle();
  }
  // From the in point, the clock runs `seconds` at speed 1.
  void playFromIn(double seconds) {
    source().setTimeMainThread(0.25f);
    idle();
    source().loopCheckPing();
    clock.advance(seconds);
    idle();
  }
  double now() { return source().movie()->currentTime().seconds(); }
  std::shared_ptr<QKQTFile> file;
};

TEST_F(OwnLoopingTest, LoopLandsAsFarPastTheInPointAsItRanPastTheOut) {
  chooseLoopMode(MovieSource::kLoop);
  playFromIn(0.7);
  EXPECT_NEAR(now(), 0.45, 0.02);
  EXPECT_NEAR(source().currentTimeInSeconds(), 0.45, 0.02);
}

TEST_F(OwnLoopingTest, BackAndForthReflectsAtTheOutPointAndTurns) {
  chooseLoopMode(MovieSource::kBackAndForth);
  playFromIn(0.7);
  EXPECT_NEAR(now(), 0.55, 0.02);
  EXPECT_TRUE(source().goingBackwards());
  EXPECT_LT(source().movie()->rate(), 0.0);
}

TEST_F(OwnLoopingTest, OnceStopsAndAnnouncesTheEndOnce) {
  NotificationCounter ends(QString::fromLatin1(SourcesNotifications::MovieSourceQTMovieDidEnd));
  chooseLoopMode(MovieSource::kOnce);
  playFromIn(0.7);
  clock.advance(0.3);
  idle();
  EXPECT_TRUE(source().stopped());
  EXPECT_EQ(ends.count(), 1);
}

TEST_F(OwnLoopingTest, FrameSteppingWrapsAtTheEnvelopes) {
  source().pauseToggle()->setIntValue(0, true);
  idle();
  source().setTimeMainThread(0.25f);
  source().gotoPrevFrame();
  idle();
  EXPECT_NEAR(now(), 0.75, 0.02);
  source().gotoNextFrame();
  idle();
  EXPECT_NEAR(now(), 0.25, 0.02);
  source().gotoNextFrame();
  idle();
  EXPECT_NEAR(now(), 0.25 + 1.0 / 30, 0.01);
}

TEST_F(OwnLoopingTest, PausingStandsAndResumingPlaysAtTheSpeedSlider) {
  source().pauseToggle()->setIntValue(0, true);
  QCoreApplication::processEvents();
  EXPECT_TRUE(source().paused());
  EXPECT_EQ(source().movie()->rate(), 0.0);
  source().speedSlider()->setValueWithRangedValue(2.0f, true);
  idle();
  EXPECT_EQ(source().movie()->rate(), 0.0);
  source().pauseToggle()->setIntValue(1, true);
  idle();
  EXPECT_NEAR(source().movie()->rate(), 2.0, 0.01);
}

TEST_F(OwnLoopingTest, MuteHoldsTheVolumeAtZero) {
  source().muteButton()->setIntValue(1, true);
  source().volumeSlider()->setValueWithRangedValue(0.8f, true);
  QCoreApplication::processEvents();
  EXPECT_EQ(source().movie()->volume(), 0.0f);
  source().muteButton()->setIntValue(0, true);
  QCoreApplication::processEvents();
  EXPECT_NEAR(source().movie()->volume(), 0.8f, 0.01f);
}

TEST_F(OwnLoopingTest, JumpsLandWithinTheEnvelopes) {
  source().pauseToggle()->setIntValue(0, true);
  for (auto [asked, landed] :
       std::vector<std::pair<float, double>>{{0.1f, 0.25}, {0.9f, 0.75}, {0.5f, 0.5}}) {
    source().setTime(asked);
    idle();
    EXPECT_NEAR(now(), landed, 0.02) << asked;
  }
}

TEST_F(OwnLoopingTest, TwoQuickPreviousMarkerPressesGoBackTwoMarkers) {
  for (double at : {0.3, 0.4, 0.5}) file->addWarpMarkerAtTime(QKTime{int64_t(at * 600), 600, 0});
  source().setTimeMainThread(0.6f);
  idle();
  source().gotoPrevMarker();
  idle();
  EXPECT_NEAR(now(), 0.5, 0.02);
  source().gotoPrevMarker();
  idle();
  EXPECT_NEAR(now(), 0.3, 0.02);
}

// --- The scratch and time sliders bound to data sources ---

class BoundSliderTest : public OwnLoopingTest {
 protected:
  // The slider manager gives the panel's sliders the data-source controller.
  void SetUp() override {
    OwnLoopingTest::SetUp();
    sliders_.setDataSourceController(&world.dsc);
    for (QKSliderControl* slider : {source().scratchSlider(), source().timeSlider()})
      slider->cell()->setSliderManager(&sliders_);
  }
  void TearDown() override {
    for (QKSliderControl* slider : {source().scratchSlider(), source().timeSlider()}) {
      slider->cell()->setSyncFlag(false);
      slider->cell()->setSliderManager(nullptr);
    }
    OwnLoopingTest::TearDown();
  }
  std::shared_ptr<DataSource> place(const QString& name, int32_t type) {
    std::shared_ptr<DataSource> made;
    if (type == DSType::FloatInfrequent)
      made = DSFloatInfrequent::createWithName(name);
    else
      made = DSFloatFrequent::createWithName(name, type);
    world.dsc.setDataSource(made, {"ZAPH", name});
    return made;
  }
  void bind(QKSliderControl& slider, const QString& name) {
    slider.cell()->useThisSource(KeyPath{"ZAPH", name});
    slider.cell()->setSyncFlag(true);
    idle();
  }
  void release(QKSliderControl& slider) {
    slider.cell()->setSyncFlag(false);
    idle();
  }
  void push(DataSource& source, float value) {
    source.setValue(value);
    world.dsc.threadProc();
    idle();
  }
  void pause(bool paused) {
    source().pauseToggle()->setIntValue(paused ? 0 : 1, true);
    idle();
  }

 private:
  QKSliderManager sliders_;
};

TEST_F(BoundSliderTest, ABoundScratchSliderScratchesAndItsReleaseResumesOnlyWhatItPaused) {
  for (bool pausedBefore : {false, true}) {
    SCOPED_TRACE(pausedBefore ? "paused before" : "playing before");
    pause(pausedBefore);
    source().setTimeMainThread(0.3f);
    auto knob = place(QStringLiteral("knob%1").arg(pausedBefore), DSType::FloatFrequent);
    knob->setValue(0.5f);  // the strip's middle, where the slider stands
    bind(*source().scratchSlider(), QStringLiteral("knob%1").arg(pausedBefore));
    EXPECT_TRUE(source().scratching());
    EXPECT_TRUE(source().paused());
    EXPECT_EQ(source().movie()->rate(), 0.0);
    // The strip spans -60 … 60 frames: 0.5 is its middle, 0.55 six frames on.
    push(*knob, 0.5f);
    const double before = now();
    push(*knob, 0.55f);
    EXPECT_NEAR(now() - before, 6.0 / 30, 0.02);
    push(*knob, 0.5f);
    EXPECT_NEAR(now(), before, 0.02);
    release(*source().scratchSlider());
    EXPECT_FALSE(source().scratching());
    EXPECT_EQ(source().paused(), pausedBefore);
    EXPECT_EQ(source().movie()->rate() != 0.0, !pausedBefore);
  }
}

TEST_F(BoundSliderTest, ATimeSliderFollowingAFrequentSourceStandsTheMovie) {
  struct Case {
    const char* name;
    int32_t type;
    bool pausedBefore;
    bool standsWhileBound;
  };
  const Case cases[] = {{"frequent", DSType::FloatFrequent, false, true},
                        {"frequent, no repeats", DSType::FloatFreqNonRepeat, false, true},
                        {"frequent, paused before", DSType::FloatFrequent, true, true},
                        {"infrequent", DSType::FloatInfrequent, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pause(c.pausedBefore);
    auto fader = place(c.name, c.type);
    bind(*source().timeSlider(), c.name);
    EXPECT_EQ(source().paused(), c.standsWhileBound);
    // The source moves the play head (0.5 of the 1 s slider is 0.5 s).
    push(*fader, 0.5f);
    EXPECT_NEAR(now(), 0.5, 0.02);
    release(*source().timeSlider());
    EXPECT_EQ(source().paused(), c.pausedBefore);
  }
}

// While the next clip opens, a time slider bound to a fader shows and
// keeps the fader's time, which the clip will take once open.
TEST_F(BoundSliderTest, ABoundTimeSliderKeepsItsSourcesTimeWhileTheNextClipOpens) {
  auto fader = place(QStringLiteral("fader"), DSType::FloatInfrequent);
  bind(*source().timeSlider(), QStringLiteral("fader"));
  push(*fader, 0.4f);
  auto next = clip({{"active", fifthToSeventhTenth()}});
  HeldWorkers held;
  trigger(next);
  ASSERT_EQ(source().movie(), nullptr) << "the clip is still opening";
  EXPECT_FLOAT_EQ(source().createSnapshot().value("timeSlider").toMap().value("value").toFloat(),
                  0.4f);
  held.release();
  ASSERT_TRUE(loaded(next));
}

TEST(MovieSourceUnits, TheJumpUnitTable) {
  struct Case {
    int unit;
    double fps;
    double frames;
    float jumpMax;
    float scratchMin;
  };
  const std::vector<Case> cases{{MovieSource::kFrames, 0.0, 1.0, 60.0f, -60.0f},
                                {MovieSource::kFrames, 25.0, 1.0, 50.0f, -50.0f},
                                {MovieSource::kSeconds, -3.0, 30.0, 16.0f, -4.0f},
                                {MovieSource::kBeats, 24.0, 24.0 * 2.0 / 4, 8.0f, -8.0f}};
  for (const Case& c : cases) {
    const auto ranges = MovieSource::unitRanges(c.unit, c.fps, 4, 2.0);
    EXPECT_DOUBLE_EQ(ranges.framesPerUnit, c.frames) << c.unit << " " << c.fps;
    EXPECT_FLOAT_EQ(ranges.jumpMax, c.jumpMax);
    EXPECT_FLOAT_EQ(ranges.scratchMin, c.scratchMin);
  }
  EXPECT_EQ(MovieSource::unitRanges(MovieSource::kFrames, 0.0, 4, 2.0).jumpMarks,
            QList<float>({2.0f, 7.5f, 10.0f, 15.0f, 30.0f}));
}

// --- Persistence and sync ---

TEST(MovieSourceTempo, TheClocksTempoOverTheFilesGivesTheSpeed) {
  EXPECT_DOUBLE_EQ(MovieSource::tempoSpeed(4, 2.0, 120.0), 1.0);
  EXPECT_DOUBLE_EQ(MovieSource::tempoSpeed(4, 1.0, 120.0), 2.0);
  EXPECT_DOUBLE_EQ(MovieSource::tempoSpeed(4, 0.0, 120.0), 1.0);
  EXPECT_DOUBLE_EQ(MovieSource::tempoSpeed(4, 2.0, 0.0), 1.0);
}

TEST_F(MovieSourceFixture, OnlyAFileSyncedOnTempoChangesFollowsTheClock) {
  for (int sync : {1, 2}) {
    auto file = clip({{"bpmSyncOnOff", sync}, {"beatsPerMinute", 120.0}});
    masterClock.duration = 2.0f;
    trigger(file);
    ASSERT_TRUE(loaded(file));
    EXPECT_NEAR(source().speedSlider()->cell()->rangedValue(), 1.0f, 0.01f);
    masterClock.duration = 1.0f;
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(MasterClockInterface::kMeasureDurationChangedNotification));
    QCoreApplication::processEvents();
    EXPECT_NEAR(source().speedSlider()->cell()->rangedValue(), sync == 1 ? 2.0f : 1.0f, 0.02f)
        << sync;
  }
}

TEST_F(MovieSourceFixture, ASnapshotRestoresTheControlsAndTriggersItsFile) {
  auto file = clip();
  trigger(file);
  ASSERT_TRUE(loaded(file));
  source().speedSlider()->setValueWithRangedValue(2.0f, true);
  source().loopButton(MovieSource::kBackAndForth)->setIntValue(1, true);
  source().muteButton()->setIntValue(1, true);
  source().volumeSlider()->setValueWithRangedValue(0.5f, true);
  source().setJumpUnit(MovieSource::kSeconds);
  const QVariantMap snapshot = source().createSnapshot();
  EXPECT_EQ(snapshot.value("sourceType"), "movieSource");
  EXPECT_EQ(snapshot.value("sourceFileID").toLongLong(), file->uniqueFileId());

  auto other = world.compositor->createNewLayer();
  other->useSourceNamed(Layer::kMovie);
  auto& restored = static_cast<MovieSource&>(*other->currentSource());
  files[file->uniqueFileId()] = file;
  restored.loadSnapshot(snapshot);
  ASSERT_TRUE(MainThread::processUntil([&] { return restored.movie() != nullptr; }, 5.0));
  EXPECT_EQ(restored.currentFile(), file);
  EXPECT_EQ(source().currentFile(), nullptr);  // it played on the first layer
  EXPECT_NEAR(restored.speedSlider()->cell()->rangedValue(), 2.0f, 0.01f);
  EXPECT_EQ(restored.loopModeVar(), MovieSource::kBackAndForth);
  EXPECT_EQ(restored.muteButton()->intValue(), 1);
  EXPECT_NEAR(restored.volumeSlider()->cell()->rangedValue(), 0.5f, 0.01f);
  EXPECT_EQ(restored.jumpUnit(), MovieSource::kSeconds);
}

TEST_F(MovieSourceFixture, ASnapshotWithoutAFileRestoresTheControlsOnly) {
  source().speedSlider()->setValueWithRangedValue(-3.0f, true);
  QVariantMap snapshot = source().createSnapshot();
  EXPECT_FALSE(snapshot.contains("sourceFileID"));
  auto file = clip();
  trigger(file);
  ASSERT_TRUE(loaded(file));
  snapshot.insert("sourceFileID", 987654);
  snapshot.insert("trigger", 1);
  source().loadSnapshot(snapshot);
  EXPECT_EQ(source().currentFile(), file);
  EXPECT_NEAR(source().speedSlider()->cell()->rangedValue(), -3.0f, 0.05f);
}

TEST_F(MovieSourceFixture, LiveUpdatingDecidesWhatAnEjectWritesBack) {
  for (bool live : {false, true}) {
    auto file = clip({{"allowLiveUpdating", live}, {"useMovieVolume", 1}, {"useMovieLoopMode", 1}});
    trigger(file);
    ASSERT_TRUE(loaded(file));
    source().volumeSlider()->setValueWithRangedValue(0.3f, true);
    source().loopButton(MovieSource::kOnce)->setIntValue(1, true);
    const QVariantMap before = file->movieProps();
    source().eject();
    const QVariantMap after = file->movieProps();
    if (!live) {
      EXPECT_EQ(after, before);
    } else {
      EXPECT_TRUE(after.contains("volumeSlider"));
      EXPECT_EQ(after.value("loopMode").toInt(), MovieSource::kOnce);
    }
  }
}

// A clip triggered while the one before plays, its movie still opening on
// a worker (a busy machine): the time a snapshot (a preset, a save) takes of
// the layer is where the new clip will start, also after a redraw of the
// clip before, queued by its last frames, reaches the main thread.
struct OpeningCase {
  const char* name;
  QVariantMap props;
  float speed;
  float startsAt;  // 0 … 1 of the movie
};
void PrintTo(const OpeningCase& c, std::ostream* os) { *os << c.name; }

class OpeningClipTest : public MovieSourceFixture,
                        public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(OpeningClipTest, ASnapshotTakesTheTimeTheClipWillStartAt) {
  const OpeningCase& c = GetParam();
  auto before = clip();
  trigger(before);
  ASSERT_TRUE(loaded(before));
  source().speedSlider()->setValueWithRangedValue(c.speed, true);
  source().timeSlider()->setValueWithRangedValue(0.5f, true);
  idle();
  for (int frame = 0; frame < 4; ++frame) {
    clock.advance(0.05);
    source().skippedRenderTask({});
  }
  auto opening = clip(c.props);
  HeldWorkers held;
  trigger(opening);
  QCoreApplication::processEvents();
  ASSERT_EQ(source().movie(), nullptr) << "the clip is still opening";
  const QVariantMap snapshot = layer->createSnapshot();
  const QVariantMap time = snapshot.value("sourceDict").toMap().value("timeSlider").toMap();
  EXPECT_EQ(snapshot.value("sourceDict").toMap().value("sourceFileID").toLongLong(),
            opening->uniqueFileId());
  EXPECT_NEAR(time.value("value").toFloat(), c.startsAt, 1e-4);
  held.release();
  ASSERT_TRUE(loaded(opening));
}

INSTANTIATE_TEST_SUITE_P(
    MovieSourceFixture, OpeningClipTest,
    ::testing::Values(
        OpeningCase{"ItsOwnStoredTime",
                    {{"useMovieTime", 1}, {"timeSlider", QVariantMap{{"value", 0.25}}}},
                    1.0f,
                    0.25f},
        OpeningCase{
            "ItsOwnStartTimeInSeconds", {{"useMovieTime", 1}, {"startTime", 0.75}}, 1.0f, 0.75f},
        OpeningCase{"TheStartOfItsRange", {{"active", fifthToSeventhTenth()}}, 1.0f, 0.2f},
        OpeningCase{
            "TheEndOfItsRangePlayedBackwards", {{"active", fifthToSeventhTenth()}}, -1.0f, 0.7f},
        OpeningCase{"TheBeginningOfTheWholeMovie", {}, 1.0f, 0.0f}),
    [](const ::testing::TestParamInfo<OpeningCase>& info) { return info.param.name; });

// An eject while the clip opens (the next trigger, a recall) writes back
// nothing of the controls, which still show the clip before: the clip's
// own time, speed and volume stay as the performer stored them.
TEST_F(MovieSourceFixture, AClipEjectedWhileItOpensKeepsWhatItStores) {
  auto before = clip();
  trigger(before);
  ASSERT_TRUE(loaded(before));
  source().speedSlider()->setValueWithRangedValue(3.0f, true);
  source().volumeSlider()->setValueWithRangedValue(0.9f, true);
  source().timeSlider()->setValueWithRangedValue(0.5f, true);
  idle();
  auto opening = clip({{"allowLiveUpdating", true},
                       {"useMovieTime", 1},
                       {"timeSlider", QVariantMap{{"value", 0.25}}},
                       {"useMovieSpeed", 1},
                       {"speed", 0.5},
                       {"useMovieVolume", 1},
                       {"volume", 0.3}});
  auto next = clip();
  const QVariantMap stored = opening->movieProps();
  HeldWorkers held;
  trigger(opening);
  ASSERT_EQ(source().movie(), nullptr) << "the clip is still opening";
  trigger(next);
  EXPECT_EQ(opening->movieProps(), stored);
  held.release();
  ASSERT_TRUE(loaded(next));
}

TEST_F(MovieSourceFixture, MarksAndWarpMarkersFollowEachOtherWithoutEcho) {
  auto file = clip();
  trigger(file);
  ASSERT_TRUE(loaded(file));
  file->addWarpMarkerAtTime(QKTime{300, 600, 0});  // 0.5 s of 1 s
  QCoreApplication::processEvents();
  ASSERT_EQ(time().interestingPoints().size(), 1);
  EXPECT_NEAR(time().interestingPoints()[0], 0.5f, 0.01f);

  // A mark the performer moves: one marker goes, one comes.
  source().timeSlider()->setValueForInterestingPointAtIndex(0.25f, 0);
  source().sliderInterestingPointsChanged();  // the slider's notice at the end of the drag
  QCoreApplication::processEvents();
  ASSERT_EQ(file->warpMarkers().size(), 1u);
  EXPECT_NEAR(file->warpMarkers()[0]->originalTime().seconds(), 0.25, 0.01);
  ASSERT_EQ(time().interestingPoints().size(), 1);
  EXPECT_NEAR(time().interestingPoints()[0], 0.25f, 0.01f);

  // A mark added on the slider reaches the file.
  source().timeSlider()->addInterestingPoint(0.75f);
  QCoreApplication::processEvents();
  EXPECT_EQ(file->warpMarkers().size(), 2u);
  EXPECT_EQ(time().interestingPoints().size(), 2);
}

// --- Threads ---

// A layer left with no source while its clip still loads (a preset saved
// without a source, recalled just after a trigger): the load gives up, and
// the clip's movie rests, played by no one, and parks: its decode thread
// ends.
TEST_F(MovieSourceFixture, ALayerLeftWithNoSourceWhileItsClipLoadsLetsItsMovieRest) {
  LogCapture log;
  auto file = clip();
  HeldWorkers held;
  trigger(file);
  layer->useSourceNamed(Layer::kNil);
  held.release();
  EXPECT_TRUE(MainThread::processUntil(
      [&] { return log.contains("skipped final load on main thread"); }, 5.0));
  EXPECT_EQ(source().movie(), nullptr);
  EXPECT_EQ(file->currentSource(), nullptr);
  const auto rest = file->movieFile();
  ASSERT_TRUE(rest);
  EXPECT_TRUE(rest->isLocked());
  EXPECT_EQ(rest->movie().rate(), 0.0);
  clock.advance(4.0);  // past the time a standing movie parks after
  EXPECT_TRUE(waitFor([] { return ThreadCensus::named(QStringLiteral("movie decode")).empty(); }))
      << "no decode thread outlives the park time";
}

// A file's last holder may be the source, ejected from another thread once
// the load finished, or the load's worker, when an eject from another thread
// overtook the load while it waited for a worker. Whoever lets go last, the
// file outlives them until the main thread runs.
TEST_F(MovieSourceFixture, TheLastReferenceToAFileIsNeverDroppedOffTheMainThread) {
  for (const bool loadWaiting : {false, true}) {
    SCOPED_TRACE(loadWaiting ? "ejected while the load waits" : "ejected after the load");
    auto file = clip();
    std::optional<HeldWorkers> held;
    if (loadWaiting) held.emplace();
    trigger(file);
    if (!loadWaiting) {
      ASSERT_TRUE(loaded(file));
    }
    std::weak_ptr<QKQTFile> weak = file;
    files.clear();
    made.clear();
    file.reset();
    std::thread([&] { source().eject(); }).join();
    if (loadWaiting) {
      // The eject's own hold goes on the main thread: the overtaken load's
      // worker is left holding the file.
      MainThread::processUntil([] { return false; }, 0.05);
      ASSERT_FALSE(weak.expired());
      held->release();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!weak.expired() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(weak.expired());
    EXPECT_TRUE(MainThread::processUntil([&] { return weak.expired(); }, 2.0));
  }
}

// What a clip's movie does on its decode thread and as it goes, seen from
// the test: a decode can be held busy, and the thread that destroys the
// movie is noted. Shared with the movie's hooks, which may outlive the test.
struct HeldDecode {
  std::mutex mutex;
  std::condition_variable changed;
  bool hold = true;
  bool decoding = false;
  bool destroying = false;
  std::thread::id destroyedOn;

  void holdWhileDecoding() {
    std::unique_lock<std::mutex> lock(mutex);
    decoding = true;
    changed.notify_all();
    changed.wait(lock, [&] { return !hold; });
  }
  void noteDestroying() {
    std::lock_guard<std::mutex> lock(mutex);
    destroying = true;
    destroyedOn = std::this_thread::get_id();
    // Destroyed on the main thread, the movie would wait for the decode
    // forever: it is let go so that the test fails rather than hangs.
    if (MainThread::isMainThread()) hold = false;
    changed.notify_all();
  }
  void letGo() {
    std::lock_guard<std::mutex> lock(mutex);
    hold = false;
    changed.notify_all();
  }
  bool is(bool HeldDecode::*flag) {
    std::lock_guard<std::mutex> lock(mutex);
    return this->*flag;
  }
};

// A clip played without pre-roll is ejected while its decode thread is busy
// with a picture: its movie's last owner is the eject's queued step, and
// the movie joins that thread as it goes. It goes on a worker; the main
// loop turns meanwhile.
TEST_F(MovieSourceFixture, AnEjectLetsTheMovieGoOnAWorkerWhileItsDecodeIsBusy) {
  auto held = std::make_shared<HeldDecode>();
  const Movie::Options before = QKQTFile::movieOptions();
  Movie::Options options = before;
  options.pictureDecoded = [held](int64_t) { held->holdWhileDecoding(); };
  options.destroying = [held] { held->noteDestroying(); };
  QKQTFile::setMovieOptions(options);
  auto file = clip({{MovieProps::kDoMoviePreroll, 0}});
  QKQTFile::setMovieOptions(before);
  trigger(file);
  ASSERT_TRUE(loaded(file));
  source().movie()->play();
  clock.advance(0.1);
  ASSERT_TRUE(waitFor([&] { return held->is(&HeldDecode::decoding); }, 5.0));

  source().ejectButtonUsed();
  EXPECT_TRUE(MainThread::processUntil([&] { return held->is(&HeldDecode::destroying); }, 5.0));
  bool turned = false;
  MainThread::post([&] { turned = true; });
  EXPECT_TRUE(MainThread::processUntil([&] { return turned; }, 5.0))
      << "the main loop stood while the movie went";
  EXPECT_NE(held->destroyedOn, std::this_thread::get_id());
  held->letGo();
  EXPECT_TRUE(waitFor([] { return ThreadCensus::named(QStringLiteral("movie decode")).empty(); }));
}

// Where a clip's movie starts its decode thread, seen from the test: a
// start off the main thread is held until the test lets it go; one on the
// main thread is only noted (held, it would stand the loop the test turns).
// Shared with the movie's hook, which may outlive the test.
struct HeldStart {
  std::mutex mutex;
  std::condition_variable changed;
  bool hold = true;
  int starts = 0;
  int onTheMainThread = 0;

  void holdAtStart() {
    std::unique_lock<std::mutex> lock(mutex);
    ++starts;
    changed.notify_all();
    if (MainThread::isMainThread()) {
      ++onTheMainThread;
      return;
    }
    changed.wait(lock, [&] { return !hold; });
  }
  void letGo() {
    std::lock_guard<std::mutex> lock(mutex);
    hold = false;
    changed.notify_all();
  }
  int count(int HeldStart::*field) {
    std::lock_guard<std::mutex> lock(mutex);
    return this->*field;
  }
};

// A trigger plays its clip: the decode thread is started on a worker, not on
// the main thread, where making a thread may wait for seconds on a loaded
// machine. With that start held up, the load finishes, the main loop turns
// and the layer's idle step runs; let go, the clip decodes.
TEST_F(MovieSourceFixture, ATriggerStartsTheDecodeThreadOffTheMainThreadWhichTurnsMeanwhile) {
  auto held = std::make_shared<HeldStart>();
  const Movie::Options before = QKQTFile::movieOptions();
  Movie::Options options = before;
  options.workerStarting = [held] { held->holdAtStart(); };
  QKQTFile::setMovieOptions(options);
  auto file = clip({{MovieProps::kDoMoviePreroll, 0}});
  QKQTFile::setMovieOptions(before);
  ASSERT_EQ(held->count(&HeldStart::starts), 0) << "a clip not pre-rolled decodes nothing";

  trigger(file);
  ASSERT_TRUE(loaded(file));
  EXPECT_TRUE(MainThread::processUntil([&] { return held->count(&HeldStart::starts) > 0; }, 5.0))
      << "the trigger started no decoding";
  bool turned = false;
  MainThread::post([&] { turned = true; });
  EXPECT_TRUE(MainThread::processUntil([&] { return turned; }, 5.0))
      << "the main loop stood while the decode thread started";
  idle();
  EXPECT_EQ(held->count(&HeldStart::onTheMainThread), 0)
      << "the main thread started the decode thread";

  held->letGo();
  EXPECT_TRUE(waitFor([] { return !ThreadCensus::named(QStringLiteral("movie decode")).empty(); }));
  source().movie()->play();
  clock.advance(0.1);
  EXPECT_TRUE(source().movie()->preroll(5.0)) << "the clip decodes once its thread started";
}

// A clip played without pre-roll lets its movie go at its eject; triggered
// again, it opens the movie afresh on the load's worker, not on the main
// thread.
TEST_F(MovieSourceFixture, AClipWhoseMovieWentOpensItAgainOffTheMainThread) {
  auto openedOn = std::make_shared<std::vector<std::thread::id>>();
  auto openedMutex = std::make_shared<std::mutex>();
  const Movie::Options before = QKQTFile::movieOptions();
  Movie::Options options = before;
  options.made = [openedOn, openedMutex] {
    std::lock_guard<std::mutex> lock(*openedMutex);
    openedOn->push_back(std::this_thread::get_id());
  };
  QKQTFile::setMovieOptions(options);
  auto file = clip({{MovieProps::kDoMoviePreroll, 0}});
  trigger(file);
  ASSERT_TRUE(loaded(file));
  source().ejectButtonUsed();
  ASSERT_TRUE(MainThread::processUntil([&] { return !file->movieFile(); }, 5.0));
  trigger(file);
  ASSERT_TRUE(loaded(file));
  QKQTFile::setMovieOptions(before);
  std::lock_guard<std::mutex> lock(*openedMutex);
  ASSERT_EQ(openedOn->size(), 2u) << "opened as the clip was made, and again for its trigger";
  EXPECT_NE(openedOn->back(), std::this_thread::get_id());
}

TEST_F(MovieSourceFixture, TheFrameSkipsWhileALoadHoldsTheLockAndNeverWaits) {
  auto file = clip();
  HeldWorkers held;
  trigger(file);
  // The load waits for a worker; a second clip's load will hold the lock
  // while its last step waits for the main thread.
  held.release();
  ASSERT_TRUE(waitFor([&] { return !source().loading(); }));
  std::atomic<bool> rendered{false};
  std::thread render([&] {
    source().skippedRenderTask({});
    rendered = true;
  });
  EXPECT_TRUE(waitFor([&] { return rendered.load(); }, 2.0));
  render.join();
  ASSERT_TRUE(loaded(file));
}

// Every worker busy and the interactive queue at its bound: two triggers of
// the layer neither eject it nor wait; the later clip stays the layer's,
// loading, and plays once the workers free up, while the earlier one never
// reaches a worker.
TEST_F(MovieSourceFixture, ATriggerFindingTheWorkerQueueFullWaitsAndTheLatestPlays) {
  auto first = clip();
  auto second = clip();
  std::optional<HeldWorkers> held(std::in_place);
  std::size_t filled = 0;
  while (WorkerPool::shared().post([] {})) ++filled;
  ASSERT_EQ(filled, WorkerPool::shared().limits().queued[0]);
  LogCapture log;
  trigger(first);
  trigger(second);
  MainThread::processUntil([] { return false; }, 0.1);  // the waiting load asks again meanwhile
  EXPECT_EQ(source().currentFile(), second) << "the full queue ejected the layer";
  EXPECT_TRUE(source().loading());
  EXPECT_EQ(second->currentSource().get(), static_cast<QKFileSource*>(&source()));

  held.reset();
  ASSERT_TRUE(loaded(second));
  EXPECT_FALSE(log.contains("skipped final load on main thread"))
      << "the earlier trigger's load went to a worker";
  EXPECT_EQ(first->currentSource(), nullptr);
  if (const auto rest = first->movieFile()) {
    EXPECT_EQ(rest->subscriber(), nullptr);
  }
  MovieSourceSteps::idle(source());
  const double before = source().movie()->currentTime().seconds();
  clock.advance(0.3);
  MovieSourceSteps::idle(source());
  EXPECT_GT(source().movie()->currentTime().seconds(), before + 0.1) << "it plays";
}

// A movie clock that keeps one thread waiting in it until the main thread
// lets it go (or a few seconds have passed): a frame step that reads the
// clock holding the source's locks, while it waits on the main thread.
class ClockHeldOnAThread : public ManualMovieClock {
 public:
  static constexpr auto kMostHeld = std::chrono::seconds(3);
  int64_t nowNanos() const override {
    if (std::this_thread::get_id() == held_.load()) {
      std::unique_lock<std::mutex> lock(mutex_);
      waiting_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, kMostHeld, [this] { return released_; });
    }
    return ManualMovieClock::nowNanos();
  }
  void holdThisThread() { held_ = std::this_thread::get_id(); }
  bool waitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kMostHeld, [this] { return waiting_; });
  }
  bool wasHeld() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::atomic<std::thread::id> held_{};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable bool waiting_ = false;
  bool released_ = false;
};

// The render thread's step of a playing clip holds the source's locks while
// it waits for the main thread: the main thread's looks at the clip (the
// media bin's layer table, the idle step) go on without waiting for it.
TEST_F(MovieSourceFixture, TheMainThreadNeverWaitsForAFrameStepHoldingTheClip) {
  // Kept to the end of the process, as the fixture's clock: the movie may go after the test.
  static std::vector<std::unique_ptr<ClockHeldOnAThread>> kept;
  ClockHeldOnAThread& held = *kept.emplace_back(std::make_unique<ClockHeldOnAThread>());
  ScopedMovieOptions options(held);
  auto file = clip({{MovieProps::kDoMoviePreroll, 0}});
  trigger(file);
  ASSERT_TRUE(loaded(file));
  // A step that finds the source's locks busy skips, as the render thread
  // does: it steps again until one reads the clock.
  std::atomic<bool> stop{false};
  std::thread render([&] {
    held.holdThisThread();
    while (!held.wasHeld() && !stop.load()) source().skippedRenderTask({});
  });
  const bool wasHeld = held.waitUntilHeld();
  const auto start = std::chrono::steady_clock::now();
  const bool shown = source().currentFile() == file && source().movie() != nullptr;
  source().movieTaskNow();
  const auto took = std::chrono::steady_clock::now() - start;
  stop.store(true);
  held.release();
  render.join();
  ASSERT_TRUE(wasHeld) << "no frame step read the clock";
  EXPECT_TRUE(shown);
  EXPECT_LT(took, std::chrono::seconds(1))
      << "the main thread waited " << std::chrono::duration<double>(took).count() << " s";
}

// A layer deleted while its clip's load waits for the main thread: the
// load's worker then holds the source's last reference, and the source (its
// panel with it) goes on the main thread, never on the worker.
TEST_F(MovieSourceFixture, ALayerDeletedWhileItsLoadWaitsForTheMainThreadGoesOnTheMainThread) {
  auto file = clip();
  QWidget* panel = LayerPanel::viewOf(&source());
  ASSERT_TRUE(panel);
  std::atomic<bool> panelGone{false};
  std::atomic<bool> goneOnTheMainThread{false};
  QObject::connect(panel, &QObject::destroyed, [&] {
    goneOnTheMainThread = MainThread::isMainThread();
    panelGone = true;
  });
  trigger(file);
  ASSERT_TRUE(waitFor([&] { return !source().loading(); }));  // its worker waits for us
  world.compositor->deleteLayers({layer.get()});
  layer.reset();
  EXPECT_TRUE(MainThread::processUntil([&] { return panelGone.load(); }, 5.0));
  EXPECT_TRUE(goneOnTheMainThread.load());
}

}  // namespace
