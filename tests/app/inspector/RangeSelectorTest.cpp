// The inspector's preview on generated clips (frame numbers in the
// pixels): range, steps, marker jumps, scrubbing, volume, snap points.
#include "app/inspector/MICheckBox.h"
#include "app/inspector/MIMovieView.h"
#include "app/inspector/MISegmentedControl.h"
#include "app/inspector/QKMIRangeSelectorController.h"
#include "app/inspector/QKMITimeWarpView.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/media/QKWarpMarker.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "tests/app/inspector/InspectorTestSupport.h"
#include "platform/foundation/WorkerPool.h"
#include "tests/support/HeldWorkers.h"
#include "tests/support/LogCapture.h"

#include <QFile>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <memory>
#include <vector>
#include <thread>

namespace {

namespace P = MovieProps;
// Frame n starts at n * 512 units, so frame 6 is at 3072 units, which is 0.2 s at the scale below.
constexpr int kUnits = 512;          // per frame
// 15360 units per second. show() asserts that the generated clip uses this scale, because the unit
// counts in the tests are right only with it.
constexpr int kScale = kUnits * 30;  // 30 frames per second

// Runs the preview inside a real MediaInspector on a fake host. A test usually calls show(), moves
// the play head with at() or a button, calls settle() so that posted work gets done, then reads
// now(), target() or shownFrame().
struct PreviewFixture : ::testing::Test {
  PreviewFixture() : inspector(&host) {
    inspector.awakeFromNib();
    inspector.window()->contentView()->expand();
    preview = inspector.rangeSelector();
  }
  // Empties the selection while the host and the files still exist, so the preview lets go of its
  // clip before the members are destroyed.
  ~PreviewFixture() override { inspector.selectTheseFiles({}); }

  // A 30-frame clip, 1 s long, shown in the preview.
  void show(int frames = 30) {
    // The ASSERT macros return from the function they stand in, which is why this helper returns
    // void.
    TestClipSpec spec;
    spec.frames = frames;
    file = files.movie(spec);
    ASSERT_TRUE(file && file->validFile());
    ASSERT_EQ(P::time(file->movieProp(P::kOriginalDuration)).scale, kScale);
    inspector.selectTheseFiles({entry(file)});
    // The movie is opened on a worker, so the main loop has to turn before there is a current
    // movie to use.
    ASSERT_TRUE(MainThread::processUntil(
        [&] { return preview->currentMovie() && !preview->loading(); }, 5.0));
  }
  // Turns a frame into seconds, so frame 9 becomes 0.3. The preview clamps the time to the in and
  // out points, so a frame outside them lands on the nearer one.
  void at(int frame) { preview->setTimeMainThread(double(frame) / 30.0); }
  // Reads the movie's own position, in units. It needs a shown clip, and a seek still waiting on
  // the main loop is not in it yet; target() shows where the slider already stands.
  int64_t now() const { return preview->currentMovie()->movie().currentTime().value; }
  // Where the play head was sent (the slider's value, in frames).
  double target() const { return double(preview->timeSlider()->cell()->rangedValue()) * 30.0; }
  // The frame number the preview paints once it has settled on `frame`.
  int shownFrame(int frame) {
    // The result of the wait is ignored on purpose: after three seconds the number actually
    // painted is returned, so a failing test reports the wrong frame and not just a timeout.
    MainThread::processUntil(
        [&] {
          // Repainted on each turn, so that the picture examined is not one left from an earlier
          // position.
          preview->movieView()->refresh();
          return TestClip::frameNumberIn(preview->movieView()->picture()) == frame;
        },
        3.0);
    return TestClip::frameNumberIn(preview->movieView()->picture());
  }
  // Edits collect here until applyChanges() stores them in the file. The pointer is dereferenced,
  // so the file must be selected first.
  QVariantMap& pending() { return *inspector.pendingPropsFor(*file); }

  // Declared before the inspector, which takes its address, and therefore destroyed after it.
  FakeInspectorHost host;
  InspectorFiles files;
  MediaInspector inspector;
  // Belongs to the inspector; fetched once its interface has been loaded.
  QKMIRangeSelectorController* preview = nullptr;
  std::shared_ptr<QKQTFile> file;
};

TEST_F(PreviewFixture, LoadsTheRangeIntoTheSliderAndFields) {
  TestClipSpec spec;
  file = files.movie(spec);
  // Start and length, not start and end: frames 6 to 18, hence 0.2 s and 0.6 s below. It is set
  // before the selection because the slider is filled when the clip loads.
  file->setMovieProp(P::kActive, range(6 * kUnits, 12 * kUnits, kScale));
  // Two measures span the whole one-second clip, so the 0.4 s selected come to 0.8 measures.
  file->setMovieProp(P::kDurationInMeasures, 2.0);
  inspector.selectTheseFiles({entry(file)});
  ASSERT_TRUE(MainThread::processUntil(
      [&] { return preview->currentMovie() && !preview->loading(); }, 5.0));
  EXPECT_FLOAT_EQ(preview->timeSlider()->cell()->minEnv(), 0.2f);
  EXPECT_FLOAT_EQ(preview->timeSlider()->cell()->maxEnv(), 0.6f);
  EXPECT_EQ(preview->inpointText()->text(), QStringLiteral("0.200000"));
  EXPECT_EQ(preview->outpointText()->text(), QStringLiteral("0.600000"));
  EXPECT_EQ(preview->selectionDurationInMeasuresText()->text(), QStringLiteral("0.800000"));
  EXPECT_EQ(preview->lastVolume(), 0.0f) << "the preview starts muted";
}

// The preview's movie is opened on a worker: with every worker busy the
// clip stays unopened while the main loop turns, and of two clips chosen
// meanwhile the later one shows once the workers are free.
TEST_F(PreviewFixture, TheClipShownIsOpenedOnAWorkerAndTheLatestChoiceWins) {
  TestClipSpec spec;
  const std::shared_ptr<QKQTFile> earlier = files.movie(spec);
  file = files.movie(spec);
  std::vector<std::shared_ptr<std::promise<void>>> gates;
  // One blocking job for each worker thread, so none is left to open a clip.
  for (int i = 0; i < WorkerPool::shared().limits().threads; ++i) {
    auto gate = std::make_shared<std::promise<void>>();
    // A shared future can be copied, and so can the job that holds it.
    WorkerPool::shared().post([opened = gate->get_future().share()] { opened.wait(); });
    gates.push_back(gate);
  }
  inspector.selectTheseFiles({entry(earlier)});
  inspector.selectTheseFiles({entry(file)});
  // Gives the main loop time to open the clip itself, if it were going to, before the check that
  // it has not.
  settle(0.2);
  EXPECT_FALSE(preview->currentMovie()) << "opened on the main thread";
  EXPECT_TRUE(preview->loading());
  for (auto& gate : gates) gate->set_value();
  ASSERT_TRUE(MainThread::processUntil(
      [&] { return preview->currentMovie() && !preview->loading(); }, 10.0));
  // Leaves time for a late result from the earlier clip to arrive; it must not replace the one
  // shown.
  settle(0.2);
  EXPECT_EQ(preview->currentFile(), file);
}

// The performer moves on from the clip shown: its movie, which joins its
// decoder's threads as it goes, goes on a worker, not on the main thread.
TEST_F(PreviewFixture, TheClipLetGoOfGoesOnAWorker) {
  file = files.movie(TestClipSpec{});
  // -1 while the movie is alive, then 1 if it was destroyed on the main thread and 0 if elsewhere.
  // The hook shares ownership, so it can still run after the test has returned.
  auto goneOnTheMainThread = std::make_shared<std::atomic<int>>(-1);
  // These options are shared by all movie files, so the former ones are kept and put back.
  const Movie::Options before = QKQTFile::movieOptions();
  Movie::Options options = before;
  options.destroying = [goneOnTheMainThread] {
    // Only the first destruction is recorded, since the exchange succeeds just from -1. A failed
    // exchange overwrites its expected value, hence the fresh local each time.
    int none = -1;
    goneOnTheMainThread->compare_exchange_strong(none, MainThread::isMainThread() ? 1 : 0);
  };
  QKQTFile::setMovieOptions(options);
  inspector.selectTheseFiles({entry(file)});
  // Kept in a variable and asserted only after the options are restored, so that a failure here
  // does not leave the hook in place for later tests.
  const bool shown =
      MainThread::processUntil([&] { return preview->currentMovie() && !preview->loading(); }, 5.0);
  // The movie already open keeps the hook it was opened with; only later ones get the restored
  // options.
  QKQTFile::setMovieOptions(before);
  ASSERT_TRUE(shown);

  inspector.selectTheseFiles({});
  EXPECT_TRUE(MainThread::processUntil([&] { return goneOnTheMainThread->load() != -1; }, 5.0));
  EXPECT_EQ(goneOnTheMainThread->load(), 0);
}

// A clip chosen while every worker is busy and their queue full cannot be
// opened: the preview says so and lets go of the clip it showed, rather than
// staying "loading" with that clip's range still in the slider.
TEST_F(PreviewFixture, AClipChosenWhileTheWorkersQueueIsFullClearsThePreview) {
  show();
  const std::shared_ptr<QKQTFile> shown = file;
  TestClipSpec spec;
  const std::shared_ptr<QKQTFile> chosen = files.movie(spec);
  LogCapture log;
  {
    // Keeps every worker busy until the end of this block; the clip can be opened only after that.
    HeldWorkers held;
    // Filled again once a job the clip shown left running has ended and
    // its worker taken the last gate.
    for (int fill = 0; fill < 2; ++fill) {
      // post() returns false once the queue is full, which ends the loop.
      while (WorkerPool::shared().post([] {})) {
      }
      // Lets a job still running finish and a worker take the next one. That frees a place in the
      // queue, which the second pass fills.
      settle(0.2);
    }
    inspector.selectTheseFiles({entry(chosen)});
    settle(0.1);
    EXPECT_FALSE(preview->loading());
    EXPECT_FALSE(preview->timeSlider()->isEnabled());
    EXPECT_EQ(preview->currentFile(), nullptr);
    // What the range fields show when there is no clip.
    EXPECT_EQ(preview->inpointText()->text(), QStringLiteral("xx"));
  }
  EXPECT_TRUE(log.contains(QStringLiteral("the inspector cannot open")));
  // Chosen again once the workers have worked through the queue.
  ASSERT_TRUE(MainThread::processUntil([] { return WorkerPool::shared().queued() == 0; }, 10.0));
  // The clip is still the selected one, so the selection is emptied first to make choosing it
  // again a real change.
  inspector.selectTheseFiles({});
  inspector.selectTheseFiles({entry(chosen)});
  EXPECT_TRUE(MainThread::processUntil(
      [&] { return preview->currentMovie() && !preview->loading(); }, 10.0))
      << "the clip opens when chosen again";
  EXPECT_EQ(preview->currentFile(), chosen);
}

TEST_F(PreviewFixture, NothingOrABrokenFileClearsThePreview) {
  TestClipSpec spec;
  file = files.movie(spec);
  inspector.selectTheseFiles({entry(file)});
  ASSERT_TRUE(MainThread::processUntil([&] { return preview->currentMovie() != nullptr; }, 5.0));
  // Only the file on disk goes; the object stays valid and can be selected again, and opening it
  // then fails.
  ASSERT_TRUE(QFile::remove(file->fullPath()));
  LogCapture log;
  inspector.selectTheseFiles({});
  inspector.selectTheseFiles({entry(file)});
  // The failure is reported only after the attempt to open the file, so the loop has to turn until
  // the line appears.
  EXPECT_TRUE(MainThread::processUntil(
      [&] {
        return log.contains(QStringLiteral("err: inspector unable to load mov file from path"));
      },
      5.0));
  EXPECT_FALSE(preview->currentMovie());
  EXPECT_FALSE(preview->timeSlider()->isEnabled());
  EXPECT_EQ(preview->inpointText()->text(), QStringLiteral("xx"));
  EXPECT_EQ(preview->outpointText()->text(), QStringLiteral("xx"));
}

TEST_F(PreviewFixture, FrameStepsWrapAtTheInAndOutPoints) {
  show();
  // Start 5 and length 15 put the out point at frame 20, the same range the slider gets below.
  pending().insert(P::kActive, range(5 * kUnits, 15 * kUnits, kScale));
  preview->timeSlider()->setMinEnv(5.0f / 30.0f);
  preview->timeSlider()->setMaxEnv(20.0f / 30.0f);
  at(7);
  preview->gotoNextFrameButtonUsed();
  settle();
  EXPECT_EQ(now(), 8 * kUnits);
  EXPECT_EQ(shownFrame(8), 8);

  at(5);
  preview->gotoPrevFrameButtonUsed();
  settle();
  EXPECT_EQ(now(), 20 * kUnits) << "back past the in point lands on the out point";
  // The two directions differ at the out point: going back from 5 stops on 20 itself, while going
  // on from 19 would reach 20 and so wraps to 5.
  at(19);
  preview->gotoNextFrameButtonUsed();
  settle();
  EXPECT_EQ(now(), 5 * kUnits) << "on past the out point lands on the in point";
  EXPECT_EQ(shownFrame(5), 5);
}

TEST_F(PreviewFixture, MarkerJumps) {
  show();
  file->addWarpMarkerAtTime({6 * kUnits, kScale, 0});
  file->addWarpMarkerAtTime({15 * kUnits, kScale, 0});
  settle();
  // Each row gives the starting frame, the direction, the loop segment and the frame the jump
  // should reach, with markers at 6 and 15 in a 30-frame clip. From 16, the marker at 15 is only
  // one frame back, so the jump goes on to 6. With no marker ahead, 20 goes to 29, one frame
  // before the out point at 30.
  struct Case {
    const char* name;
    int from;
    bool next;
    int loopSegment;
    double to;  // frames
  };
  const Case cases[] = {
      {"none before: the start", 3, false, 0, 0},
      {"the one before", 20, false, 0, 15},
      {"a marker one frame back does not count", 16, false, 0, 6},
      {"the one after", 10, true, 0, 15},
      {"none after: one frame before the out point", 20, true, 0, 29},
      {"near the end while looping: the in point", 27, true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for every row, because the mode chosen by one row would otherwise carry over into the
    // next.
    preview->loopModeControl()->setSelectedSegment(c.loopSegment);
    at(c.from);
    if (c.next)
      preview->gotoNextMarkerButtonUsed();
    else
      preview->gotoPrevMarkerButtonUsed();
    // Checked on the slider, which moves at once, before settle() carries out the seek. The
    // tolerance allows for single-precision rounding.
    EXPECT_NEAR(target(), c.to, 1e-3);
    settle();
  }
}

TEST_F(PreviewFixture, ASecondPressWhilePlayingPassesAMarkerOver) {
  show();
  for (int frame : {6, 12, 18}) file->addWarpMarkerAtTime({frame * kUnits, kScale, 0});
  double clock = 100.0;
  // Replaces the clock that times the presses, so the test decides how far apart they are without
  // sleeping.
  preview->setPressClock([&] { return clock; });
  at(24);
  // The handler acts on the button's state, so the state is set first: 1 plays, 0 pauses.
  preview->playPauseButton()->setIntValue(1, false);
  preview->playPauseButtonUsed();
  ASSERT_FALSE(preview->paused());
  preview->gotoPrevMarkerButtonUsed();
  EXPECT_NEAR(target(), 18, 1e-3);
  clock += 0.2;
  preview->gotoPrevMarkerButtonUsed();
  EXPECT_NEAR(target(), 12, 1e-3) << "the marker the first press reached is passed over";
  // More than a second press allows. The expected answer is 18 again and not 6, so the search
  // starts from where the movie is, past 18, and not from the 12 just aimed at.
  clock += 1.0;
  preview->gotoPrevMarkerButtonUsed();
  EXPECT_NEAR(target(), 18, 1e-3) << "a slow press does not skip";
  preview->playPauseButton()->setIntValue(0, false);
  preview->playPauseButtonUsed();
}

TEST_F(PreviewFixture, RangeEditsGoToThePendingPropertiesAndClampScrubs) {
  show();
  // Four measures for the whole second, so the half selected below reads as two.
  file->setMovieProp(P::kDurationInMeasures, 4.0);
  preview->timeSlider()->setMinEnv(0.25f);
  preview->timeSlider()->setMaxEnv(0.75f);
  // 0.25 s to 0.75 s as start and length: 3840 units, then 7680 units.
  const QKTimeRange expected{{kScale / 4, kScale, 0}, {kScale / 2, kScale, 0}};
  EXPECT_EQ(P::range(pending().value(P::kActive)), expected);
  EXPECT_EQ(P::range(pending().value(P::kOriginalActive)), expected);
  EXPECT_EQ(P::range(file->movieProp(P::kActive)).start.value, 0) << "stored only on apply";
  EXPECT_EQ(preview->selectionDurationInMeasuresText()->text(), QStringLiteral("2.000000"));
  // 0.9 s lies past the out point and is held at 0.75 s, or 11520 units. The 0.1 s below is
  // likewise raised to the in point at 0.25 s.
  preview->setTimeMainThread(0.9);
  EXPECT_EQ(now(), 3 * kScale / 4);
  preview->setTimeMainThread(0.1);
  EXPECT_EQ(now(), kScale / 4);

  // Back to the ends of the clip, not to the range set above; applying then stores the full
  // second.
  preview->resetInpoint();
  preview->resetOutpoint();
  EXPECT_EQ(preview->inpointText()->text(), QStringLiteral("0.000000"));
  EXPECT_EQ(preview->outpointText()->text(), QStringLiteral("1.000000"));
  inspector.applyChanges();
  EXPECT_EQ(P::range(file->movieProp(P::kActive)).duration.value, kScale);
}

TEST_F(PreviewFixture, VolumeRule) {
  show();
  preview->volumeSlider()->setValueWithRangedValue(0.3f, false);
  struct Case {
    int mute;
    int useVolume;
    float expected;
  };
  // Mute wins over everything. Unmuted, the slider's 0.3 counts only while the use-volume box is
  // on, and otherwise the clip plays at full volume.
  for (const Case& c : {Case{1, 1, 0.0f}, Case{0, 0, 1.0f}, Case{0, 1, 0.3f}, Case{1, 0, 0.0f}}) {
    preview->mutePreviewButton()->setIntValue(c.mute, false);
    preview->useVolumeButton()->setState(c.useVolume);
    preview->mutePreviewButtonUsed();
    settle();
    EXPECT_FLOAT_EQ(preview->lastVolume(), c.expected) << c.mute << c.useVolume;
  }
}

TEST_F(PreviewFixture, ScrubsFromAnotherThreadLeaveOnePendingSeek) {
  show();
  // Loading the clip may already have posted seeks, so only the difference is checked.
  const int before = preview->seeksPosted();
  std::thread tick([&] {
    for (int i = 0; i < 500; ++i)
      preview->timeSlider()->cell()->setValue(float(i % 30) / 30.0f, true);
    // The loop ends on frame 19 (499 % 30), so landing on 12 shows that the very last value was
    // used.
    preview->timeSlider()->cell()->setValue(12.0f / 30.0f, true);
  });
  // The main thread is blocked here and cannot carry out a seek in between, so all 501 changes
  // have to share one.
  tick.join();
  EXPECT_LE(preview->seeksPosted() - before, 1);
  settle();
  EXPECT_EQ(now(), 12 * kUnits) << "the one seek takes the latest value";
}

TEST_F(PreviewFixture, SnapPointsAddAndDeleteMarkers) {
  show();
  file->addWarpMarkerAtTime({6 * kUnits, kScale, 0});
  // Frame 17's mark times the duration truncates to a unit short of it.
  file->addWarpMarkerAtTime({17 * kUnits, kScale, 0});
  settle();
  QKSliderControl* slider = preview->timeSlider();
  ASSERT_EQ(slider->interestingPoints().size(), 2);
  // The mark went through single precision; the marker nearest it goes.
  slider->removeInterestingPoint(slider->interestingPoints().at(1));
  settle();
  ASSERT_EQ(file->warpMarkers().size(), 1u);
  EXPECT_EQ(file->warpMarkers()[0]->originalTime().value, 6 * kUnits);
  // 0.75 of a second is 11520 units, halfway through frame 22. Markers are not rounded to whole
  // frames.
  slider->addInterestingPoint(0.75f);
  settle();
  ASSERT_EQ(file->warpMarkers().size(), 2u);
  EXPECT_EQ(file->warpMarkers()[1]->originalTime().value, 3 * kScale / 4);
}

// The frame shown becomes the poster: decoded on a worker (with every
// worker held the poster stays as it was), it arrives a moment later.
TEST_F(PreviewFixture, PosterFrameStaysInTheProject) {
  show();
  // Waits for the first poster, frame 0, so that it cannot arrive late and be mistaken for the
  // result of the button.
  ASSERT_TRUE(MainThread::processUntil(
      [&] { return TestClip::frameNumberIn(file->posterImage()) == 0; }, 5.0));
  at(9);
  LogCapture log;
  // The bytes of the movie file before the button is used, compared with a second reading at the
  // end.
  const QByteArray before = [&] {
    QFile movie(file->fullPath());
    return movie.open(QIODevice::ReadOnly) ? movie.readAll() : QByteArray();
  }();
  {
    HeldWorkers workers;
    preview->setPosterFrameButtonUsed();
    // Pressed twice so that the count below can show the message comes once per file, not once per
    // press.
    preview->setPosterFrameButtonUsed();
    // The poster's time is stored at once, although its picture has to wait for a worker.
    EXPECT_EQ(P::time(file->movieProp(P::kInstancePosterTime)).value, 9 * kUnits);
    // A condition that is never true simply turns the main loop for 0.1 s.
    MainThread::processUntil([] { return false; }, 0.1);
    EXPECT_EQ(TestClip::frameNumberIn(file->posterImage()), 0) << "decoded on the main thread";
  }
  EXPECT_TRUE(MainThread::processUntil(
      [&] { return TestClip::frameNumberIn(file->posterImage()) == 9; }, 5.0));
  int lines = 0;
  for (const QString& line : log.lines()) lines += line.contains(QStringLiteral("poster frame"));
  EXPECT_EQ(lines, 1) << "said once per file";
  QFile movie(file->fullPath());
  ASSERT_TRUE(movie.open(QIODevice::ReadOnly));
  EXPECT_EQ(movie.readAll(), before) << "the movie file is never rewritten";
}

TEST_F(PreviewFixture, AMovieThatEndsOnceTurnsThePlayButtonOff) {
  show();
  file->setMovieProp(P::kLoopMode, 0);
  // Leaves five frames to play, about a sixth of a second, so the end comes quickly.
  preview->timeSlider()->setMinEnv(25.0f / 30.0f);
  preview->loopModeControl()->setSelectedSegment(0);
  preview->loopModeControlUsed(preview->loopModeControl());
  preview->playPauseButton()->setIntValue(1, false);
  preview->playPauseButtonUsed();
  // Nothing presses pause here: the movie reaches its end and the preview has to notice that by
  // itself.
  EXPECT_TRUE(MainThread::processUntil([&] { return preview->paused(); }, 5.0));
  EXPECT_EQ(preview->playPauseButton()->intValue(), 0);
}

}  // namespace
