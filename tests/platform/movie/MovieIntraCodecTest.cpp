#include "platform/movie/Movie.h"
#include "platform/movie/MovieClock.h"
#include "tests/support/TestClip.h"
#include "tests/support/TestMovie.h"
#include "tests/support/UnderSanitizer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

void PrintTo(TestClipSpec::Codec codec, std::ostream* os) { *os << TestClip::encoderName(codec); }

namespace {
constexpr int kFps = 30;

// How many new pictures a watch counts says how fast the decoder is and
// whether it aims ahead. Under a sanitizer every decode takes many times as
// long (under ThreadSanitizer mostly mapping, clearing and unmapping the
// pictures' memory) and the count follows the machine's load: a 720p clip
// shows 1 to 4 pictures in two seconds, a slow decode 30 to 190 in 1.5 s.
// There the tests play the movie through the checked code and read the
// pictures they saw, uncounted.
constexpr bool kCountsPictures = !kUnderSanitizer;

// What a render thread sees of a playing movie: it asks for the frame due
// every `poll` of wall time and counts the pictures that are new.
struct Watched {
  int newPictures = 0;
  std::set<int64_t> indices;
  int misread = 0;  // pictures whose pattern does not read as their number
};

Watched watch(Movie& movie, std::chrono::steady_clock::duration span,
              std::chrono::steady_clock::duration poll) {
  Watched seen;
  // Reading a pattern costs time (several milliseconds in a sanitizer
  // build), which the watch must not take from looking: the first picture of
  // each frame is read once the watch is over.
  std::map<int64_t, std::shared_ptr<const VideoFrame>> firstPictures;
  uint64_t lastSerial = 0;
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    if (auto frame = movie.frameForDisplayTime(movie.clock().nowNanos());
        frame && frame->serial() != lastSerial) {
      lastSerial = frame->serial();
      ++seen.newPictures;
      firstPictures.emplace(frame->index(), frame);
    }
    std::this_thread::sleep_for(poll);
  }
  for (const auto& [index, frame] : firstPictures) {
    seen.indices.insert(index);
    if (TestClip::frameNumberIn(frame->toImage()) != index) ++seen.misread;
  }
  return seen;
}

// How long the process's threads together have stood ready to run while
// the machine gave them no processor (the second field of each one's
// schedstat), in milliseconds.
int64_t processWaitedForProcessorMs() {
  int64_t waitedNs = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream stat(task.path() / "schedstat");
    int64_t ranNs = 0, ns = 0;
    if (stat >> ranNs >> ns) waitedNs += ns;
  }
  return waitedNs / 1'000'000;
}

// Intra-frame codecs performers play (every frame a key frame): a looping
// clip shows new pictures at its own rate.
class MovieIntraCodec : public ::testing::TestWithParam<TestClipSpec::Codec> {
 protected:
  void SetUp() override {
    if (!TestClip::canEncode(GetParam()))
      GTEST_SKIP() << "this build of FFmpeg has no " << TestClip::encoderName(GetParam())
                   << " encoder to make the clip with";
  }
};
}  // namespace

TEST_P(MovieIntraCodec, LoopingClipShowsItsFramesAtItsRate) {
  TestClipSpec spec;
  spec.codec = GetParam();
  spec.width = 1280;
  spec.height = 720;
  spec.frames = kFps;  // a second: the watch crosses the loop point
  spec.fpsNum = kFps;
  spec.chromaNoise = 20;  // pictures that do not shrink to nothing
  Movie::Options options;
  options.audio = false;
  std::shared_ptr<Movie> movie = TestMovie::open(spec, nullptr, options);
  ASSERT_TRUE(movie);
  movie->setLoops(true);
  ASSERT_TRUE(movie->preroll(5.0));
  movie->play();
  // Two seconds at 30 frames a second: 60 new pictures. A loaded machine
  // may drop some; a stall in the scheduling shows next to none. A watch
  // that fell short while the machine starved the process (its threads
  // stood ready without a processor for more than a quarter of it, in sum)
  // is made again: there the load, not the decoder, dropped the frames.
  constexpr int kEnough = 40;
  Watched seen;
  int64_t starvedMs = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int64_t waitedBefore = processWaitedForProcessorMs();
    seen = watch(*movie, std::chrono::seconds(2), std::chrono::milliseconds(4));
    starvedMs = processWaitedForProcessorMs() - waitedBefore;
    if (!kCountsPictures || seen.newPictures >= kEnough || starvedMs < 500) break;
  }
  EXPECT_GT(seen.newPictures, 0);
  EXPECT_EQ(seen.misread, 0);
  if (!kCountsPictures) return;
  EXPECT_GE(seen.newPictures, kEnough)
      << "new pictures in two seconds; the threads waited " << starvedMs << " ms for a processor";
  // Around the loop point: the last frames and the first ones again.
  EXPECT_TRUE(seen.indices.count(0) || seen.indices.count(1) || seen.indices.count(2));
  EXPECT_GT(*seen.indices.rbegin(), kFps - 4);
}

INSTANTIATE_TEST_SUITE_P(Codecs, MovieIntraCodec,
                         ::testing::Values(TestClipSpec::Codec::Hap, TestClipSpec::Codec::Mjpeg,
                                           TestClipSpec::Codec::ProRes),
                         [](const auto& info) {
                           return std::string(TestClip::encoderName(info.param));
                         });

namespace {
// Movie time running `speedUp` times faster than the wall clock: every
// decode, however quick, takes several of the movie's frames.
class FastClock : public MovieClock {
 public:
  explicit FastClock(int speedUp) : speedUp_(speedUp) {}
  int64_t nowNanos() const override {
    return 1'000'000'000 + speedUp_ * std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now() - start_)
                                          .count();
  }

 private:
  int speedUp_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};
}  // namespace

// A decoder slower than the frames go by cannot show them all, but it must
// show some: frames it finishes after their time are never seen, so it
// decodes those that will be due when it is done.
TEST(MovieSlowDecode, ShowsNewPicturesWhenEachDecodeTakesLongerThanAFrame) {
  TestClipSpec spec;
  spec.width = 320;
  spec.height = 240;
  spec.frames = 4 * kFps;
  FastClock clock(2000);
  Movie::Options options;
  options.audio = false;
  options.decoderThreads = 1;
  options.cacheBytes = 1 << 20;  // a few frames: the loop is not all kept
  std::shared_ptr<Movie> movie = TestMovie::open(spec, &clock, options);
  ASSERT_TRUE(movie);
  movie->setLoops(true);
  ASSERT_TRUE(movie->preroll(5.0));
  movie->play();
  // A movie frame lasts 1/60000 s of wall time here: the render thread looks
  // as often as it can. Aiming at the frame due now, about one decode in 30
  // is seen (the ones the watch catches by chance); aiming ahead, one in 6 to
  // 12, however much of the processor the decoder gets (alone about 4,000 of
  // 23,000; beside eleven copies of the test, 350 of 3,300). So the share of
  // decodes shown is checked, not a count that a starved machine lowers.
  const int64_t decodedBefore = movie->framesDecoded();
  const Watched seen =
      watch(*movie, std::chrono::milliseconds(1500), std::chrono::microseconds(20));
  const int64_t decoded = movie->framesDecoded() - decodedBefore;
  if (kCountsPictures) {
    EXPECT_GE(seen.newPictures * 20, decoded)
        << seen.newPictures << " new pictures of " << decoded << " decoded in 1.5 s";
  }
  EXPECT_GT(seen.newPictures, 0);
  EXPECT_EQ(seen.misread, 0);
}
