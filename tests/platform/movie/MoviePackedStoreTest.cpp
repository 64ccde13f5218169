// A movie of four-byte (BGRA) pictures keeps to its store's bytes in every
// direction: backwards and scratched, the frames decoded on the way from a
// key frame wait as planes and become pictures only when due, and every
// frame due still shows, with its own picture, across GOPs and the loop's
// seam. When the play turns, the decoder's buffer pools give back what the
// new play does not use, without making buffers afresh frame by frame.
#include "platform/movie/Movie.h"
#include "platform/movie/MovieClock.h"
#include "platform/movie/MovieFrameReader.h"
#include "platform/movie/PicturePool.h"
#include "tests/support/Eventually.h"
#include "tests/support/TestMovie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {
constexpr int kPackedClipFrames = 48;  // four GOPs of twelve
constexpr int kPackedClipWidth = 320;
constexpr int kPackedClipHeight = 240;
constexpr int64_t kPackedPictureBytes = int64_t(kPackedClipWidth) * kPackedClipHeight * 4;

// `passesAhead` false: the decoder passes over no frame ahead of the play
// head that the reader's pace would not need (each step pre-rolls the
// frame due, which one passed over would have decoded again).
std::shared_ptr<Movie> openPackedMovie(MovieClock& clock, int64_t storeBytes,
                                       std::function<void(int64_t)> workerIdles = {},
                                       bool passesAhead = true) {
  TestClipSpec spec;
  spec.width = kPackedClipWidth;
  spec.height = kPackedClipHeight;
  spec.frames = kPackedClipFrames;
  spec.gop = TestClipSpec::Gop::Long;
  spec.gopSize = 12;
  Movie::Options options;
  options.frameFormat = VideoFrame::Format::Bgra;
  options.cacheBytes = storeBytes;
  options.audio = false;
  options.workerIdles = std::move(workerIdles);
  options.passesUnseenAhead = passesAhead;
  return TestMovie::open(spec, &clock, options);
}

void goTo(Movie& movie, int frame) {
  movie.setCurrentTime(movie.info().time(movie.info().frameStart(frame)));
}

// Waits until the frame due shows, with its own picture.
void expectDueFrameShows(Movie& movie, MovieFrameReader& reader, MovieClock& clock) {
  ASSERT_TRUE(movie.preroll(5.0));
  const int64_t due = movie.frameIndexAt(clock.nowNanos());
  ASSERT_TRUE(waitFor([&] {
    reader.update(clock.nowNanos());
    return reader.frame() && reader.frame()->index() == due;
  })) << "frame "
      << due << " never showed";
  EXPECT_EQ(reader.frame()->format(), VideoFrame::Format::Bgra);
  EXPECT_EQ(TestClip::frameNumberIn(reader.frame()->toImage()), due);
}

// How a movie plays for a while in a test: at a rate, or scratched (0: it
// stands and its time swings to and fro over frames 13 to 23, inside the
// second GOP, a step at a time).
void playFor(Movie& movie, MovieFrameReader& reader, ManualMovieClock& clock, double rate,
             int steps) {
  movie.setRate(rate);
  movie.setScratching(rate == 0.0);
  for (int step = 0; step < steps; ++step) {
    if (rate == 0.0) goTo(movie, 18 + int(std::lround(5.0 * std::sin(step / 2.5))));
    expectDueFrameShows(movie, reader, clock);
    if (::testing::Test::HasFatalFailure()) return;
    clock.advance(1.0 / 30.0);
  }
}
}  // namespace

TEST(MoviePackedStore, KeepsToItsBytesAndShowsEveryFrameDueInEachDirection) {
  struct Case {
    const char* name;
    double rate;  // 0: scratched
    int startFrame;
  };
  // Through a GOP's start and the loop's seam (a scratch swings over two GOPs).
  const Case cases[] = {
      {"onwards", 1.0, 30},
      {"backwards", -1.0, 18},
      {"backwards at twice the speed", -2.0, 18},
      {"scratched", 0.0, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualMovieClock clock;
    // Eight pictures: two thirds of a GOP, the whole GOP as planes.
    const int64_t storeBytes = 8 * kPackedPictureBytes;
    std::shared_ptr<Movie> movie = openPackedMovie(clock, storeBytes);
    ASSERT_TRUE(movie);
    MovieFrameReader reader(movie);
    const auto goTo = [&](int frame) {
      movie->setCurrentTime(movie->info().time(movie->info().frameStart(frame)));
    };
    movie->setLoops(true);
    goTo(c.startFrame);
    movie->setRate(c.rate);
    movie->setScratching(c.rate == 0.0);
    int64_t mostBytes = 0;
    for (int step = 0; step < 40; ++step) {
      if (c.rate == 0.0) goTo(c.startFrame + int(std::lround(9.0 * std::sin(step / 4.0))));
      SCOPED_TRACE(step);
      ASSERT_NO_FATAL_FAILURE(expectDueFrameShows(*movie, reader, clock));
      mostBytes = std::max(mostBytes, movie->frameStore().bytes());
      clock.advance(1.0 / 30.0);
    }
    EXPECT_LE(mostBytes, storeBytes);
    movie->release();
  }
}

// A scratch swings back over frames it passed: those decoded on the way from
// the key frame wait as planes (within their share of the store), so coming
// back over them does not decode the GOP from its key frame again and again.
TEST(MoviePackedStore, AScratchComesBackOverTheFramesOnTheWayWithoutDecodingThemAgain) {
  ManualMovieClock clock;
  const int64_t storeBytes = 8 * kPackedPictureBytes;
  std::shared_ptr<Movie> movie = openPackedMovie(clock, storeBytes);
  ASSERT_TRUE(movie);
  MovieFrameReader reader(movie);
  goTo(*movie, 18);
  // The first swings learn the key frames; the count starts after them.
  ASSERT_NO_FATAL_FAILURE(playFor(*movie, reader, clock, 0.0, 32));
  const int64_t decodedBefore = movie->framesDecoded();
  int64_t mostBytes = 0;
  int shown = 0;
  for (int step = 32; step < 96; ++step) {
    SCOPED_TRACE(step);
    goTo(*movie, 18 + int(std::lround(5.0 * std::sin(step / 2.5))));
    ASSERT_NO_FATAL_FAILURE(expectDueFrameShows(*movie, reader, clock));
    ++shown;
    mostBytes = std::max(mostBytes, movie->frameStore().bytes());
    clock.advance(1.0 / 30.0);
  }
  const double decodedPerShown = double(movie->framesDecoded() - decodedBefore) / shown;
  // Each picture shown costs about a decode (from the key frame, a swing
  // down decodes the way there once); decoding the way for each frame of a
  // swing down costs three or more.
  EXPECT_LE(decodedPerShown, 1.2);
  EXPECT_LE(mostBytes, storeBytes);
  movie->release();
}

// After playing one way, a turn leaves the layer costing what one that only
// played the new way costs: the store lets go of what the new play does not
// use and the decoder's pools give back their free buffers. In steady play
// buffers are not made afresh (a fresh mapping faults in all its pages).
TEST(MoviePackedStore, ATurnGivesBackWhatTheFormerPlayHeldInThePools) {
  struct Case {
    const char* name;
    double before;
    double after;  // 0: scratched
  };
  const Case cases[] = {
      {"forwards after backwards", -1.0, 1.0},
      {"backwards after forwards", 1.0, -1.0},
      {"scratched after forwards", 1.0, 0.0},
  };
  constexpr int kLoopSteps = kPackedClipFrames;
  const int64_t storeBytes = 8 * kPackedPictureBytes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t bytesBefore = PicturePool::bytesInProcess();
    // What a layer holds in its pools playing only the new way (its second
    // loop, once the key frames are known).
    int64_t onlyThatWay = 0;
    {
      ManualMovieClock clock;
      std::shared_ptr<Movie> movie = openPackedMovie(clock, storeBytes);
      ASSERT_TRUE(movie);
      MovieFrameReader reader(movie);
      movie->setLoops(true);
      goTo(*movie, 18);
      ASSERT_NO_FATAL_FAILURE(playFor(*movie, reader, clock, c.after, 2 * kLoopSteps));
      onlyThatWay = PicturePool::bytesInProcess() - bytesBefore;
      movie->release();
    }
    ManualMovieClock clock;
    std::shared_ptr<Movie> movie = openPackedMovie(clock, storeBytes);
    ASSERT_TRUE(movie);
    MovieFrameReader reader(movie);
    movie->setLoops(true);
    goTo(*movie, 18);
    ASSERT_NO_FATAL_FAILURE(playFor(*movie, reader, clock, c.before, 2 * kLoopSteps));
    const int64_t formerWay = PicturePool::bytesInProcess() - bytesBefore;
    ASSERT_NO_FATAL_FAILURE(playFor(*movie, reader, clock, c.after, 2 * kLoopSteps));
    // Two more loops: a pool may still grow to a peak not met yet (how far
    // the decoder runs ahead of a slow reader varies), but frees nothing,
    // so it never makes a buffer afresh for one it let go frame by frame or
    // seam by seam. What it may grow to is bound below.
    const int64_t buffersFreed = PicturePool::buffersFreedInProcess();
    ASSERT_NO_FATAL_FAILURE(playFor(*movie, reader, clock, c.after, 2 * kLoopSteps));
    EXPECT_EQ(PicturePool::buffersFreedInProcess() - buffersFreed, 0)
        << "buffers freed in steady play";
    const int64_t turned = PicturePool::bytesInProcess() - bytesBefore;
    // Beside what playing only that way holds: the spare the pools keep (two
    // pictures and two frames of planes) and the codec's references of the
    // moment.
    const int64_t slack = 4 * kPackedPictureBytes;
    EXPECT_LE(turned, onlyThatWay + slack)
        << "played before: " << formerWay << " bytes; only the new way: " << onlyThatWay;
    movie->release();
  }
}

// Played onwards by an output that takes a picture only every few frames (a
// loaded machine), the frames decoded on the way to the one due are never
// shown: the store lets them go as soon as the play head has passed them
// (all but a step back), not when it is full. Kept, they filled the store with planes beside its
// pictures, and the codec's pool grew to a store full of planes beside the
// converter's pool of pictures, making buffers afresh all through play.
TEST(MoviePackedStore, PlayingOnwardsKeepsNoPlanesThePlayHeadHasPassed) {
  for (const int framesPerAsk : {3, 5}) {
    SCOPED_TRACE(framesPerAsk);
    ManualMovieClock clock;
    std::shared_ptr<Movie> movie = openPackedMovie(clock, 8 * kPackedPictureBytes);
    ASSERT_TRUE(movie);
    MovieFrameReader reader(movie);
    movie->setLoops(true);
    goTo(*movie, 0);
    movie->setRate(1.0);
    for (int step = 0; step < 2 * kPackedClipFrames / framesPerAsk; ++step) {
      SCOPED_TRACE(step);
      ASSERT_NO_FATAL_FAILURE(expectDueFrameShows(*movie, reader, clock));
      const int64_t shown = reader.frame()->index();
      const auto passedAsPlanes = [&] {
        for (int64_t passed = std::max<int64_t>(0, shown - framesPerAsk + 1); passed < shown - 1;
             ++passed) {
          const std::shared_ptr<const VideoFrame> held = movie->frameStore().find(passed);
          if (held && !held->isPacked()) return passed;
        }
        return int64_t(-1);
      };
      ASSERT_TRUE(waitFor([&] { return passedAsPlanes() < 0; }))
          << "frame " << passedAsPlanes() << " kept as planes";
      clock.advance(framesPerAsk / 30.0);
    }
    movie->release();
  }
}

// Cued back before a stretch it has just shown and played on into it, the
// movie finds every frame due there at hand (its pictures, and the planes
// decoded ahead of them): the worker decodes nothing, and still lets go of
// the planes decoded on the way that the play head has passed.
TEST(MoviePackedStore, PassedPlanesGoWhileEveryFrameDueIsAtHand) {
  constexpr int kFramesPerAsk = 3;
  constexpr int kStretch = 12;
  ManualMovieClock clock;
  std::atomic<int64_t> idleAt{-1};
  // Room for every frame played, so that none leaves for want of it; every
  // frame of the stretch decoded, none passed over.
  std::shared_ptr<Movie> movie = openPackedMovie(
      clock, 24 * kPackedPictureBytes, [&](int64_t host) { idleAt = host; }, false);
  ASSERT_TRUE(movie);
  MovieFrameReader reader(movie);
  movie->setRate(1.0);
  const auto planesPassed = [&](int64_t shown) {
    std::vector<int64_t> passed;
    for (int64_t index = 0; index < shown - 1; ++index)
      if (const auto held = movie->frameStore().find(index); held && !held->isPacked())
        passed.push_back(index);
    return passed;
  };
  // Each step waits for the worker to have done all it does at that time.
  int64_t decodedAtStretch = -1;
  const auto playFrom = [&](int frame, int steps) {
    goTo(*movie, frame);
    for (int step = 0; step < steps; ++step) {
      ASSERT_NO_FATAL_FAILURE(expectDueFrameShows(*movie, reader, clock));
      const int64_t shown = reader.frame()->index();
      SCOPED_TRACE(shown);
      ASSERT_TRUE(waitFor([&] { return idleAt.load() >= clock.nowNanos(); }));
      if (shown == kStretch) decodedAtStretch = movie->framesDecoded();
      EXPECT_EQ(planesPassed(shown), std::vector<int64_t>{}) << "passed but kept as planes";
      clock.advance(kFramesPerAsk / 30.0);
    }
  };
  // The stretch from frame 12 shown, and the frames after it decoded ahead.
  ASSERT_NO_FATAL_FAILURE(playFrom(kStretch, 4));
  // Cued back, the play comes into the stretch with planes passed on the way.
  decodedAtStretch = -1;
  ASSERT_NO_FATAL_FAILURE(playFrom(0, 8));
  ASSERT_GE(decodedAtStretch, 0);
  EXPECT_EQ(movie->framesDecoded(), decodedAtStretch) << "the stretch was not at hand";
  movie->release();
}

// A peak that passed does not stay with the layer: while the output held on
// to many pictures at once (a slow output or a loaded machine), the pools
// grew to feed the decoder; played on one way afterwards, they let go of
// what stayed free within a few seconds of play.
TEST(MoviePackedStore, APeakThatPassedLeavesThePoolsWithinSecondsOfPlayingOn) {
  ManualMovieClock clock;
  const int64_t bytesBefore = PicturePool::bytesInProcess();
  std::shared_ptr<Movie> movie = openPackedMovie(clock, 8 * kPackedPictureBytes);
  ASSERT_TRUE(movie);
  MovieFrameReader reader(movie);
  movie->setLoops(true);
  goTo(*movie, 0);
  movie->setRate(1.0);
  const auto playSteps = [&](int steps, std::vector<std::shared_ptr<const VideoFrame>>* held) {
    for (int step = 0; step < steps; ++step) {
      ASSERT_NO_FATAL_FAILURE(expectDueFrameShows(*movie, reader, clock));
      if (held) held->push_back(reader.frame());
      clock.advance(1.0 / 30.0);
    }
  };
  ASSERT_NO_FATAL_FAILURE(playSteps(kPackedClipFrames, nullptr));
  const int64_t steady = PicturePool::bytesInProcess() - bytesBefore;
  {
    std::vector<std::shared_ptr<const VideoFrame>> held;
    ASSERT_NO_FATAL_FAILURE(playSteps(kPackedClipFrames / 2, &held));
  }
  const int64_t peak = PicturePool::bytesInProcess() - bytesBefore;
  ASSERT_GE(peak, steady + 8 * kPackedPictureBytes) << "no peak to let go of";
  // Nine seconds of play: two looks of the pools.
  ASSERT_NO_FATAL_FAILURE(playSteps(9 * 30, nullptr));
  const int64_t after = PicturePool::bytesInProcess() - bytesBefore;
  // Beside the steady play's: the codec's references of the moment.
  EXPECT_LE(after, steady + 4 * kPackedPictureBytes)
      << "steady " << steady << " bytes, peak " << peak;
  movie->release();
}

// Under load the output takes a picture now at every frame, now only every
// several frames, for seconds at a time: slow, it leaves the frames the
// decoder ran ahead to as planes; quick, the store holds pictures. The
// pools grow to what the store's two shares, the codec's references and
// the pictures out of the store take, and keep it: they neither keep both
// kinds' peaks nor free one to make it again when the pace turns.
TEST(MoviePackedStore, AnOutputWhosePaceTurnsLeavesThePoolsGrownOnceWithinTheStore) {
  ManualMovieClock clock;
  const int64_t storeBytes = 16 * kPackedPictureBytes;
  const int64_t bytesBefore = PicturePool::bytesInProcess();
  std::shared_ptr<Movie> movie = openPackedMovie(clock, storeBytes);
  ASSERT_TRUE(movie);
  MovieFrameReader reader(movie);
  movie->setLoops(true);
  goTo(*movie, 0);
  movie->setRate(1.0);
  // Each pace for longer than the pools' look at what stayed free.
  const auto playAt = [&](int framesPerAsk) {
    for (int step = 0; step < 5 * 30 / framesPerAsk; ++step) {
      ASSERT_NO_FATAL_FAILURE(expectDueFrameShows(*movie, reader, clock));
      clock.advance(framesPerAsk / 30.0);
    }
  };
  ASSERT_NO_FATAL_FAILURE(playAt(1));
  ASSERT_NO_FATAL_FAILURE(playAt(9));
  const int64_t freed = PicturePool::buffersFreedInProcess();
  int64_t most = 0;
  for (int turn = 0; turn < 2; ++turn) {
    for (const int framesPerAsk : {1, 9}) {
      ASSERT_NO_FATAL_FAILURE(playAt(framesPerAsk));
      most = std::max(most, PicturePool::bytesInProcess() - bytesBefore);
    }
  }
  EXPECT_EQ(PicturePool::buffersFreedInProcess() - freed, 0) << "buffers freed to be made again";
  // Beside the store: the codec's references and the frames on their way
  // (a dozen frames of planes, each under half a picture) and two pictures
  // out of the store (the reader's, the one being made). Before, the pools
  // held about 11 MB here (the store's bytes in planes and again in
  // pictures), and freed 60 to 100 buffers to make them again.
  EXPECT_LE(most, storeBytes + 8 * kPackedPictureBytes) << "the pools held " << most << " bytes";
  movie->release();
}
