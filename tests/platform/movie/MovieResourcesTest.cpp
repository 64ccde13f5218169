#include "platform/foundation/Lifetime.h"
#include "platform/movie/Movie.h"
#include "platform/movie/MovieAudioMixer.h"
#include "platform/movie/MovieClock.h"
#include "platform/movie/VideoDecoder.h"
#include "tests/support/Eventually.h"
#include "tests/support/HeldWorkers.h"
#include "tests/support/TestMovie.h"
#include "tests/support/ThreadCensus.h"
#include "tests/support/UnderSanitizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {
const QString kDecodeThread = QStringLiteral("movie decode");  // the worker and its codec's threads
const QString kSoundThread = QStringLiteral("movie sound");

// What a movie holds once it stands or is let go: frames, decoder and
// threads. A long-GOP clip on a hand-moved clock; the decoder's threads are
// named after the worker that starts them.
class MovieResources : public ::testing::Test {
 protected:
  void open(bool audio = false) {
    TestClipSpec spec;
    spec.frames = 60;
    spec.gop = TestClipSpec::Gop::Long;
    spec.audio = audio;
    Movie::Options options;
    options.decoderThreads = 2;
    movie = TestMovie::open(spec, &clock, options);
    ASSERT_TRUE(movie);
  }
  // Plays `frames` frames, each decoded, and stops half-way into the next.
  void playFrames(int frames) {
    movie->play();
    clock.advance(0.5 / 30.0);
    for (int k = 0; k < frames; ++k) {
      ASSERT_TRUE(movie->preroll(5.0));
      clock.advance(1.0 / 30.0);
    }
    movie->stop();
    ASSERT_TRUE(movie->preroll(5.0));
  }
  // The frame the render thread gets now; like it, the test tries again
  // while the decoder holds the store.
  int64_t shownIndex() {
    std::shared_ptr<const VideoFrame> frame;
    waitFor([&] { return (frame = movie->frameForDisplayTime(clock.nowNanos())) != nullptr; }, 1.0);
    return frame ? frame->index() : -1;
  }

  ManualMovieClock clock;
  std::shared_ptr<Movie> movie;
};
}  // namespace

TEST_F(MovieResources, AStandingMovieKeepsOnlyItsFrameAndNoThreadsUntilItPlays) {
  open();
  playFrames(20);
  EXPECT_FALSE(ThreadCensus::named(kDecodeThread).empty());
  EXPECT_GT(movie->frameStore().size(), 1u);
  const int64_t shown = shownIndex();
  ASSERT_EQ(shown, 20);
  EXPECT_EQ(TestClip::frameNumberIn(movie->posterImage()), 0);  // a decoder of its own
  EXPECT_EQ(VideoDecoder::liveCount(), 2);

  clock.advance(4.0);  // stood long enough
  EXPECT_TRUE(waitFor([&] { return ThreadCensus::named(kDecodeThread).empty(); }))
      << ThreadCensus::named(kDecodeThread).size() << " decode threads left";
  EXPECT_EQ(VideoDecoder::liveCount(), 0);
  EXPECT_EQ(movie->frameStore().size(), 1u);
  EXPECT_EQ(shownIndex(), shown);

  // Playing again brings the decoder back, from where it stood.
  movie->play();
  clock.advance(3.0 / 30.0);
  ASSERT_TRUE(movie->preroll(5.0));
  EXPECT_EQ(shownIndex(), 23);
  EXPECT_FALSE(ThreadCensus::named(kDecodeThread).empty());
}

TEST_F(MovieResources, AReleasedMovieLetsGoOfFramesDecoderAndThreadsAtOnce) {
  open(/*audio=*/true);
  MovieAudioMixer::shared().setOutputEnabled(false);
  playFrames(10);
  movie->play();  // playing while it is let go
  ASSERT_TRUE(waitFor([&] { return !ThreadCensus::named(kSoundThread).empty(); }));
  const std::shared_ptr<Movie> stillHeld = movie;  // as the render thread would

  movie->release();
  EXPECT_TRUE(waitFor([&] {
    return ThreadCensus::named(kDecodeThread).empty() && ThreadCensus::named(kSoundThread).empty();
  }));
  EXPECT_EQ(VideoDecoder::liveCount(), 0);
  EXPECT_EQ(movie->frameStore().size(), 0u);
  EXPECT_EQ(movie->frameForDisplayTime(clock.nowNanos()), nullptr);

  // Nothing brings it back.
  movie->setCurrentTime(QKTime{5, 30, 0});
  movie->play();
  clock.advance(0.5);
  EXPECT_FALSE(movie->preroll(0.2));
  EXPECT_TRUE(movie->frameImage(QKTime{5, 30, 0}).isNull());
  EXPECT_TRUE(ThreadCensus::named(kDecodeThread).empty());
  EXPECT_TRUE(ThreadCensus::named(kSoundThread).empty());
  EXPECT_EQ(movie->frameStore().size(), 0u);
}

// The inspector lets go of the movie it showed, whose poster was made, on
// the main thread: the poster's decoder (its codec and its demuxer) goes on
// a worker, not on the thread that let go.
TEST_F(MovieResources, AReleasedMoviesStillDecoderGoesOnAWorker) {
  open();
  ASSERT_EQ(TestClip::frameNumberIn(movie->posterImage()), 0);
  ASSERT_EQ(VideoDecoder::liveCount(), 1);
  {
    HeldWorkers held;
    movie->release();
    EXPECT_EQ(VideoDecoder::liveCount(), 1) << "freed on the thread that let go";
  }
  EXPECT_TRUE(waitFor([] { return VideoDecoder::liveCount() == 0; }));
}

// A transport call off the pool's threads hands the decode thread's start
// to a worker. A movie let go before a worker took that start starts no
// thread: the start finds the movie gone and does nothing.
TEST_F(MovieResources, AMovieLetGoBeforeAWorkerTookItsStartStartsNoThread) {
  TestClipSpec spec;
  spec.frames = 30;
  auto starts = std::make_shared<std::atomic<int>>(0);
  Movie::Options options;
  options.audio = false;
  options.workerStarting = [starts] { ++*starts; };
  movie = TestMovie::open(spec, &clock, options);
  ASSERT_TRUE(movie);
  const std::uint64_t lateBefore = Lifetime::lateCalls();
  {
    HeldWorkers held;
    movie->play();
    EXPECT_EQ(starts->load(), 0) << "started on the thread that called";
    movie.reset();
  }
  EXPECT_TRUE(waitFor([&] { return Lifetime::lateCalls() > lateBefore; }))
      << "the start ran for a movie gone";
  EXPECT_EQ(starts->load(), 0);
}

// How long the sound thread may take to finish the pass the rate change
// woke it for: under a sanitizer (and on a loaded machine) that pass takes
// several times as long, and its last steps must not count as wakes.
constexpr std::chrono::milliseconds kSoundSettles{kUnderSanitizer ? 300 : 60};

// The sound thread of a movie that does not sound sleeps until a call
// wakes it: a stopped movie, or one whose sound nothing takes.
TEST_F(MovieResources, SilentSoundThreadSleepsUntilACall) {
  struct Case {
    const char* name;
    bool devicePulled;  // the test takes the mix (else: the device, when there is one)
    double rate;
  };
  const Case cases[] = {
      {"stopped", true, 0.0},
      {"playing with no device", false, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MovieAudioMixer::shared().setOutputEnabled(!c.devicePulled);
    open(/*audio=*/true);
    movie->play();
    std::vector<int> sound;
    // Under ThreadSanitizer at load 40 the thread took past the 3 s
    // allowed elsewhere to start.
    ASSERT_TRUE(waitFor([&] { return !(sound = ThreadCensus::named(kSoundThread)).empty(); },
                        kUnderSanitizer ? 30.0 : 3.0));
    if (!c.devicePulled && MovieAudioMixer::shared().outputRunning())
      GTEST_SKIP() << "this machine has a sound device";
    movie->setRate(c.rate);
    std::this_thread::sleep_for(kSoundSettles);
    const int64_t before = ThreadCensus::sleeps(sound.front());
    for (int k = 0; k < 30; ++k) {  // 0.3 s, the movie's time running on
      clock.advance(0.01);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LE(ThreadCensus::sleeps(sound.front()) - before, 2);
    movie.reset();
  }
}

// A clip the media bin pre-rolls parks as soon as it has its frame: it
// decodes that one picture on its worker alone (frame threads would each
// decode a frame only for the first to be kept). Played before it parked,
// it decodes with its codec's threads again. The census is taken at each
// picture the codec puts out, while the decoder that made it is alive.
TEST(MovieBinPreroll, APrerollToParkDecodesOnItsWorkerAloneUntilTheClipPlays) {
  TestClipSpec spec;
  spec.frames = 60;
  spec.gop = TestClipSpec::Gop::Long;
  ManualMovieClock clock;
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = true;
  std::vector<std::size_t> threadsAtPicture;
  Movie::Options options;
  options.audio = false;
  options.decoderThreads = 2;
  options.pictureDecoded = [&](int64_t) {
    std::unique_lock<std::mutex> lock(mutex);
    threadsAtPicture.push_back(ThreadCensus::named(kDecodeThread).size());
    changed.notify_all();
    changed.wait(lock, [&] { return !holding; });
  };
  std::shared_ptr<Movie> movie = TestMovie::open(spec, &clock, options);
  ASSERT_TRUE(movie);
  ASSERT_TRUE(waitFor([] { return ThreadCensus::named(kDecodeThread).empty(); }));

  std::thread binPreroll([&] { movie->prerollToPark(5.0); });
  const bool decoding = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5),
                            [&] { return !threadsAtPicture.empty(); });
  }();
  // Triggered while its picture is being decoded.
  movie->play();
  clock.advance(5.0 / 30.0);
  {
    std::lock_guard<std::mutex> lock(mutex);
    holding = false;
    changed.notify_all();
  }
  binPreroll.join();
  ASSERT_TRUE(decoding) << "the pre-roll decoded no picture";
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(threadsAtPicture.front(), 1u) << "threads decoding the pre-roll's picture";
  }
  ASSERT_TRUE(movie->preroll(5.0));
  movie->release();
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_GT(threadsAtPicture.size(), 1u);
  EXPECT_EQ(threadsAtPicture.back(), 3u) << "the worker and the codec's two threads";
}

// A clip that parked starts a new worker at the next transport call; the
// thread of the one that parked may still be ending (a loaded machine leaves
// it unscheduled for long). The call does not wait for it: it may come from
// the main thread, or from a tick. Here the ending thread holds on in its
// last steps until the call has returned, or gives up after a few seconds.
TEST(MovieBinPreroll, ATransportCallDoesNotWaitForTheThreadOfAParkedWorker) {
  // Each run's own: a repeat of the test meets a state of its own.
  struct EndingThread {
    std::atomic<bool> ending{false}, ended{false}, callReturned{false};
  };
  struct HoldsOnAtThreadEnd {
    explicit HoldsOnAtThreadEnd(std::shared_ptr<EndingThread> run) : state(std::move(run)) {}
    ~HoldsOnAtThreadEnd() {
      state->ending = true;
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (!state->callReturned && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      state->ended = true;
    }
    const std::shared_ptr<EndingThread> state;
  };
  const auto state = std::make_shared<EndingThread>();
  TestClipSpec spec;
  spec.frames = 30;
  ManualMovieClock clock;
  Movie::Options options;
  options.audio = false;
  // Every decoding thread holds on as it ends; a worker's thread is its own,
  // so the first picture of each worker makes its holder.
  options.pictureDecoded = [state](int64_t) {
    thread_local std::unique_ptr<HoldsOnAtThreadEnd> holder;
    if (!holder) holder = std::make_unique<HoldsOnAtThreadEnd>(state);
  };
  std::shared_ptr<Movie> movie = TestMovie::open(spec, &clock, options);
  ASSERT_TRUE(movie);
  ASSERT_TRUE(movie->preroll(5.0));
  clock.advance(4.0);  // stood long enough to park
  ASSERT_TRUE(waitFor([&] { return state->ending.load(); })) << "the worker never parked";

  movie->play();
  const bool endedBeforeTheCallReturned = state->ended;
  state->callReturned = true;
  EXPECT_FALSE(endedBeforeTheCallReturned) << "the call waited for the parked worker's thread";
  clock.advance(2.0 / 30.0);
  EXPECT_TRUE(movie->preroll(5.0));
  movie->release();
}
