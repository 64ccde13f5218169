// A render thread that asks less often than the display refreshes gets the
// frame due at each of its asks, with that frame's own picture, however its
// pace changes and after a decode that took long. The movie plays four-byte
// pictures (where the GL draws on the CPU), whose frames a playing movie
// makes into pictures only when they are due; the clock stands between two
// asks while the test asks again and again, as a frame-exact test of the
// program does.
#include "platform/movie/Movie.h"
#include "platform/movie/MovieClock.h"
#include "platform/movie/MovieFrameReader.h"
#include "tests/support/Eventually.h"
#include "tests/support/TestClip.h"
#include "tests/support/TestMovie.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {
constexpr int kPaceFps = 30;

struct PaceCase {
  std::string name;
  TestClipSpec::Gop gop;
  double rate;
  int firstAsks;  // asks made every `firstEvery` frames of the clip's rate
  int firstEvery;
  int thenAsks;       // then asks made every frame
  int stalledDecode;  // this picture decoded after the start takes two seconds (-1: none)
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }

class MovieAskPace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(MovieAskPace, EveryAskGetsTheFrameDueWithItsOwnPicture) {
  const PaceCase& c = GetParam();
  TestClipSpec spec;
  spec.width = 160;
  spec.height = 120;
  spec.frames = 3 * kPaceFps;
  spec.gop = c.gop;
  ManualMovieClock clock;
  std::atomic<int> decodedSinceStart{-1};
  Movie::Options options;
  options.audio = false;
  options.frameFormat = VideoFrame::Format::Bgra;
  // A decode that takes two seconds of the movie's time (a disk or machine
  // that stalled), after which the decoder is fast again.
  options.pictureDecoded = [&](int64_t) {
    if (decodedSinceStart.load() >= 0 && decodedSinceStart++ == c.stalledDecode) clock.advance(2.0);
  };
  std::shared_ptr<Movie> movie = TestMovie::open(spec, &clock, options);
  ASSERT_TRUE(movie);
  movie->setLoops(true);
  ASSERT_TRUE(movie->preroll(5.0));
  MovieFrameReader reader(movie);
  decodedSinceStart = 0;
  movie->setRate(c.rate);

  const auto ask = [&](int step) {
    int64_t due = -1;
    const bool shown = waitFor([&] {
      const int64_t now = clock.nowNanos();
      due = movie->frameIndexAt(now);
      reader.update(now);
      return reader.frame() && reader.frame()->index() == due;
    });
    EXPECT_TRUE(shown) << "ask " << step << ": frame " << due << " never showed, "
                       << (reader.frame() ? reader.frame()->index() : -1) << " stands";
    if (shown) {
      EXPECT_EQ(TestClip::frameNumberIn(reader.frame()->toImage()), due);
    }
  };
  int step = 0;
  for (int i = 0; i < c.firstAsks; ++i, ++step) {
    clock.advance(double(c.firstEvery) / kPaceFps);
    ask(step);
  }
  for (int i = 0; i < c.thenAsks; ++i, ++step) {
    clock.advance(1.0 / kPaceFps);
    ask(step);
  }
  movie->release();
}

// Asks every frame of a 30 fps clip come at half the 60 Hz display's rate:
// the movie makes the pictures of the frames due at the asks only.
INSTANTIATE_TEST_SUITE_P(
    Paces, MovieAskPace,
    ::testing::Values(
        // The render thread asks every other frame, then every frame: frames
        // it passed over were decoded and wait as planes.
        PaceCase{"KeyFramesOnlyAsksQuicken", TestClipSpec::Gop::AllIntra, 1.0, 12, 2, 20, -1},
        PaceCase{"LongGopAsksQuicken", TestClipSpec::Gop::Long, 1.0, 12, 2, 20, -1},
        // At twice its speed, one decode takes two seconds; then every one
        // is quick again, and the decoder's running estimate says slow for a
        // while: it aims ahead of the frame due, yet that frame comes.
        PaceCase{"KeyFramesOnlyAfterAStalledDecode", TestClipSpec::Gop::AllIntra, 2.0, 0, 1, 30, 6},
        PaceCase{"LongGopAfterAStalledDecode", TestClipSpec::Gop::Long, 2.0, 0, 1, 30, 6}),
    [](const auto& info) { return info.param.name; });

}  // namespace
