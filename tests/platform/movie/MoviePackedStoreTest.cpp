// A movie of four-byte (BGRA) pictures keeps to its store's bytes in every
// direction: backwards, the frames decoded on the way from a key frame wait
// as planes and become pictures only when due, and every frame due still
// shows, with its own picture, across GOPs and the loop's seam.
#include "platform/movie/Movie.h"
#include "platform/movie/MovieClock.h"
#include "platform/movie/MovieFrameReader.h"
#include "tests/support/Eventually.h"
#include "tests/support/TestMovie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {
constexpr int kPackedClipFrames = 48;  // four GOPs of twelve
constexpr int kPackedClipWidth = 320;
constexpr int kPackedClipHeight = 240;
constexpr int64_t kPackedPictureBytes = int64_t(kPackedClipWidth) * kPackedClipHeight * 4;

std::shared_ptr<Movie> openPackedMovie(MovieClock& clock, int64_t storeBytes) {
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
  return TestMovie::open(spec, &clock, options);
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
      ASSERT_TRUE(movie->preroll(5.0)) << step;
      const int64_t due = movie->frameIndexAt(clock.nowNanos());
      ASSERT_TRUE(waitFor([&] {
        reader.update(clock.nowNanos());
        return reader.frame() && reader.frame()->index() == due;
      })) << "frame "
          << due << " never showed";
      EXPECT_EQ(reader.frame()->format(), VideoFrame::Format::Bgra);
      EXPECT_EQ(TestClip::frameNumberIn(reader.frame()->toImage()), due);
      mostBytes = std::max(mostBytes, movie->frameStore().bytes());
      clock.advance(1.0 / 30.0);
    }
    EXPECT_LE(mostBytes, storeBytes);
    movie->release();
  }
}
