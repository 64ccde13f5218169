// The decoder's frames on the way to a target: those a call does not want are
// decoded but never made into pictures, and the decoder still lands exactly
// wherever it is sent next.
#include "platform/movie/Movie.h"
#include "platform/movie/MovieByteSource.h"
#include "platform/movie/MovieClock.h"
#include "platform/movie/VideoDecoder.h"
#include "tests/support/Eventually.h"
#include "tests/support/TestMovie.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {
constexpr int kDecoderClipFrames = 24;  // two GOPs of twelve

struct Decoding {
  std::shared_ptr<Movie> movie;
  std::unique_ptr<VideoDecoder> decoder;
};

// A small clip of two twelve-frame GOPs.
TestClipSpec twoGops() {
  TestClipSpec spec;
  spec.width = 64;
  spec.height = 48;
  spec.frames = kDecoderClipFrames;
  spec.gop = TestClipSpec::Gop::Long;
  spec.gopSize = 12;
  return spec;
}

Decoding openDecoder(bool bFrames, VideoFrame::Format format, bool planesOnTheWay = false) {
  TestClipSpec spec = twoGops();
  spec.bFrames = bFrames;
  QString path;
  Decoding d;
  d.movie = TestMovie::open(spec, nullptr, {}, &path);
  if (!d.movie) return d;
  QString error;
  VideoDecoder::Options options;
  options.format = format;
  options.threads = 1;
  options.planesOnTheWay = planesOnTheWay;
  d.decoder = VideoDecoder::create(MovieByteSource::forFile(path, &error), d.movie->info(), nullptr,
                                   options, &error);
  EXPECT_TRUE(d.decoder) << qPrintable(error);
  return d;
}

std::set<int64_t> indices(int64_t from, int64_t to) {
  std::set<int64_t> all;
  for (int64_t i = from; i <= to; ++i) all.insert(i);
  return all;
}
}  // namespace

TEST(VideoDecoder, FramesOnTheWayAreMadeOnlyWhenWanted) {
  struct Case {
    const char* name;
    VideoDecoder::Wanted wanted;
    std::set<int64_t> handed;  // the frames the sink sees on the way to frame 9
  };
  const Case cases[] = {
      {"no choice: every frame", {}, indices(0, 9)},
      {"none wanted: the one before the target stands by it",
       [](int64_t) { return false; },
       {8, 9}},
      {"even ones wanted", [](int64_t i) { return i % 2 == 0; }, {0, 2, 4, 6, 8, 9}},
  };
  for (const bool bFrames : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (bFrames ? ", B-frames" : ""));
      Decoding d = openDecoder(bFrames, VideoFrame::Format::Rgba);
      ASSERT_TRUE(d.decoder);
      std::set<int64_t> handed;
      const auto sink = [&](const std::shared_ptr<const VideoFrame>& f) {
        handed.insert(f->index());
        EXPECT_EQ(TestClip::frameNumberIn(f->toImage()), f->index());
      };
      auto frame = d.decoder->decode(9, sink, c.wanted);
      ASSERT_TRUE(frame);
      EXPECT_EQ(TestClip::frameNumberIn(frame->toImage()), 9);
      EXPECT_EQ(handed, c.handed);
      EXPECT_GE(d.decoder->picturesDecoded(),
                10);  // the frames passed by were decoded all the same
      // From there, on, back over frames passed by, and into the next GOP.
      for (const int64_t next : {10, 5, 4, 20, 11}) {
        frame = d.decoder->decode(next, {}, c.wanted);
        ASSERT_TRUE(frame) << next;
        EXPECT_EQ(frame->index(), next);
        EXPECT_EQ(TestClip::frameNumberIn(frame->toImage()), next);
      }
    }
}

// A decoder of four-byte pictures hands the frames on the way over as planes
// (at 1080p under half the bytes), each made into its picture when asked.
TEST(VideoDecoder, FramesOnTheWayStayPlanesUntilMadeIntoPictures) {
  for (const VideoFrame::Format format : {VideoFrame::Format::Bgra, VideoFrame::Format::Rgba}) {
    SCOPED_TRACE(format == VideoFrame::Format::Bgra ? "BGRA" : "RGBA");
    Decoding d = openDecoder(true, format, true);
    ASSERT_TRUE(d.decoder);
    std::vector<std::shared_ptr<const VideoFrame>> onTheWay;
    const auto frame = d.decoder->decode(9, [&](const std::shared_ptr<const VideoFrame>& f) {
      if (f->index() != 9) onTheWay.push_back(f);
    });
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->format(), format);
    EXPECT_EQ(d.decoder->picture(frame), frame);
    ASSERT_EQ(onTheWay.size(), 9u);
    for (const auto& planes : onTheWay) {
      EXPECT_EQ(planes->format(), VideoFrame::Format::Yuv420);
      const auto picture = d.decoder->picture(planes);
      ASSERT_TRUE(picture);
      EXPECT_EQ(picture->format(), format);
      EXPECT_EQ(picture->index(), planes->index());
      EXPECT_NE(picture->serial(), planes->serial());
      EXPECT_EQ(TestClip::frameNumberIn(picture->toImage()), planes->index());
    }
  }
}

// What a movie keeps of a jump into a GOP: playing onward, the frames on the
// way are past and not kept; backwards they are the next ones shown.
TEST(VideoDecoder, AMoviesJumpKeepsTheFramesOnTheWayOnlyWhereTheyComeNext) {
  struct Case {
    const char* name;
    double rate;
    bool keepsTheWay;
  };
  const Case cases[] = {
      {"forward", 1.0, false},
      {"backward", -1.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualMovieClock clock;
    const TestClipSpec spec = twoGops();
    Movie::Options options;
    options.frameFormat = VideoFrame::Format::Bgra;
    std::shared_ptr<Movie> movie = TestMovie::open(spec, &clock, options);
    ASSERT_TRUE(movie);
    movie->setLoops(true);
    movie->setRate(c.rate);
    movie->setCurrentTime(movie->info().time(movie->info().frameStart(10)));
    ASSERT_TRUE(movie->preroll(5.0));
    EXPECT_TRUE(movie->frameStore().contains(10));
    EXPECT_TRUE(movie->frameStore().contains(9));
    EXPECT_EQ(movie->frameStore().contains(4), c.keepsTheWay);
    std::shared_ptr<const VideoFrame> frame;
    waitFor([&] { return (frame = movie->frameForDisplayTime(clock.nowNanos())) != nullptr; });
    ASSERT_TRUE(frame);
    EXPECT_EQ(TestClip::frameNumberIn(frame->toImage()), 10);
  }
}
