// A playing movie whose decoder runs late (a loaded machine, a slow disk)
// still moves its picture on: the newest picture it has stands in for the
// frame due, no picture stands for more than three frame periods while the
// decoder puts out frames, and the decoder makes pictures only of frames
// that are shown (at most one in ten made is never shown). The decode is
// held back on the movie's own clock: each picture the codec puts out
// "takes" some display periods, during which the test moves the clock and
// asks for the frame due as the render thread does.
#include "platform/movie/Movie.h"
#include "platform/movie/MovieClock.h"
#include "platform/movie/MovieFrameReader.h"
#include "tests/support/Eventually.h"
#include "tests/support/TestClip.h"
#include "tests/support/TestMovie.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace {
constexpr int kLateFps = 30;
constexpr int64_t kLateFrameNanos = 1'000'000'000 / kLateFps;
constexpr int64_t kLatePeriodNanos = kLateFrameNanos / 2;  // a 60 Hz display

// Holds the decode thread at each picture the codec puts out until the
// test lets it go (while holding; before, pictures pass at once).
class HeldDecode {
 public:
  void decoded() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!holding_) return;
    const int64_t mine = ++arrivals_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !holding_ || released_ >= mine; });
  }
  // The worker waits with nothing to do, having looked at the clock at `host`.
  void idles(int64_t host) {
    std::lock_guard<std::mutex> lock(mutex_);
    idleAt_ = std::max(idleAt_, host);
    changed_.notify_all();
  }
  // Waits for the decode to reach its next picture: false once the worker
  // has looked at the clock's time `now` and waits with nothing to do (or,
  // on a machine too loaded to tell, after some seconds). A decode starved
  // of the CPU is waited for, not taken for a worker with nothing to do.
  bool arrives(int64_t now) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5),
                      [&] { return arrivals_ > released_ || idleAt_ >= now; });
    return arrivals_ > released_;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++released_;
    changed_.notify_all();
  }
  void hold(bool holding) {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = holding;
    released_ = arrivals_;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  int64_t arrivals_ = 0;
  int64_t released_ = 0;
  int64_t idleAt_ = -1;
};

// A looping movie of `spec` on `clock`, pre-rolled, its first picture taken
// by `reader`; null (the failure noted) when it does not get that far.
std::shared_ptr<Movie> openLoopingAndShow(const TestClipSpec& spec, ManualMovieClock& clock,
                                          const Movie::Options& options, MovieFrameReader& reader) {
  std::shared_ptr<Movie> movie = TestMovie::open(spec, &clock, options);
  if (!movie) {
    ADD_FAILURE() << "the clip did not open";
    return nullptr;
  }
  movie->setLoops(true);
  if (!movie->preroll(5.0)) {
    ADD_FAILURE() << "the pre-roll did not end";
    return nullptr;
  }
  reader.setMovie(movie);
  // The render thread's ask never waits for the movie's locks: one that
  // finds the worker holding them gets nothing and asks again.
  if (!waitFor([&] { return reader.update(clock.nowNanos()); })) {
    ADD_FAILURE() << "no first picture";
    return nullptr;
  }
  return movie;
}

struct LateCase {
  std::string name;
  VideoFrame::Format format;
  int periodsPerPicture;  // what each picture the codec puts out takes
  int stalledPicture;     // this one takes a second (-1: none)
  int askEvery;           // the render thread asks every so many display periods
  int askJitter;          // every other ask comes so many periods sooner, the next as much later
  int seconds;            // how long the movie plays
  bool catchesUp;  // the decoder is faster than the frames: by the end it shows the frame due
};

void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class MovieLateDecode : public ::testing::TestWithParam<LateCase> {};

TEST_P(MovieLateDecode, PictureMovesOnAndOnlyShownFramesAreConverted) {
  const LateCase& c = GetParam();
  TestClipSpec spec;
  spec.width = 320;
  spec.height = 240;
  spec.frames = 4 * kLateFps;
  spec.gop = TestClipSpec::Gop::Long;
  spec.gopSize = 12;
  ManualMovieClock clock;
  HeldDecode held;
  Movie::Options options;
  options.audio = false;
  options.frameFormat = c.format;
  options.pictureDecoded = [&](int64_t) { held.decoded(); };
  options.workerIdles = [&](int64_t host) { held.idles(host); };
  MovieFrameReader reader;
  std::shared_ptr<Movie> movie = openLoopingAndShow(spec, clock, options, reader);
  ASSERT_TRUE(movie);
  const int64_t convertedBefore = movie->picturesConverted();
  const int64_t shownBefore = movie->picturesShown();

  held.hold(true);
  movie->play();
  const int64_t start = clock.nowNanos();
  int64_t lastChange = start;
  int64_t stallEnd = start;
  bool stalled = false;
  int64_t longestStand = 0;
  int64_t standsAt = -1;
  int newPictures = 0;
  int periods = 0;
  const int totalPeriods = c.seconds * 2 * kLateFps;
  int asks = 0;
  int nextAsk = c.askEvery - c.askJitter;
  const auto step = [&] {
    clock.advance(double(kLatePeriodNanos) / 1e9);
    if (++periods < nextAsk) return;
    nextAsk += c.askEvery + (++asks % 2 == 0 ? -c.askJitter : c.askJitter);
    const int64_t now = clock.nowNanos();
    if (reader.update(now)) {
      ++newPictures;
      lastChange = now;
    }
    // A decoder that puts out nothing (the stall) keeps the picture it had.
    if (stalled) return;
    if (const int64_t stand = now - std::max(lastChange, stallEnd); stand > longestStand) {
      longestStand = stand;
      standsAt = now - start;
    }
  };
  for (int picture = 0; periods < totalPeriods;) {
    if (!held.arrives(clock.nowNanos())) {
      step();
      continue;
    }
    stalled = picture++ == c.stalledPicture;
    const int cost = stalled ? 2 * kLateFps : c.periodsPerPicture;
    for (int i = 0; i < cost && periods < totalPeriods; ++i) step();
    if (std::exchange(stalled, false)) stallEnd = clock.nowNanos();
    held.release();
  }
  const int64_t due = movie->frameIndexAt(clock.nowNanos());
  const int64_t shownLast = reader.frame()->index();
  held.hold(false);
  movie->release();

  EXPECT_LE(longestStand, 3 * kLateFrameNanos)
      << "the picture stood " << longestStand / 1'000'000 << " ms, " << standsAt / 1'000'000
      << " ms into the play";
  EXPECT_GE(newPictures, c.seconds * kLateFps / 3) << "new pictures in " << c.seconds << " s";
  if (c.catchesUp) {
    EXPECT_LE((due - shownLast + spec.frames) % spec.frames, 1) << "due " << due;
  }
  const int64_t converted = movie->picturesConverted() - convertedBefore;
  const int64_t shown = movie->picturesShown() - shownBefore;
  if (c.format != VideoFrame::Format::Yuv420) {
    EXPECT_GT(converted, 0);
    EXPECT_LE(10 * (converted - shown), converted)
        << converted << " pictures converted, " << shown << " shown";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Decodes, MovieLateDecode,
    ::testing::Values(
        // Each picture takes one and a half frames: the decoder never keeps up.
        LateCase{"SlowerThanTheFramesBgra", VideoFrame::Format::Bgra, 3, -1, 1, 0, 3, false},
        LateCase{"SlowerThanTheFramesYuv", VideoFrame::Format::Yuv420, 3, -1, 1, 0, 3, false},
        // Twice as fast as the frames, but one picture stalls for a second.
        LateCase{"StalledForASecond", VideoFrame::Format::Bgra, 1, 20, 1, 0, 4, true},
        // The decoder keeps up; the render thread asks every three periods.
        LateCase{"RenderSlowerThanTheFrames", VideoFrame::Format::Bgra, 1, -1, 3, 0, 2, true},
        // The decoder keeps up; a loaded render thread asks now after one
        // period, now after five: the asks it will make are not known ahead
        // (the picture it takes may be the one made for the ask before).
        LateCase{"RenderAsksIrregularly", VideoFrame::Format::Bgra, 1, -1, 3, 2, 3, false},
        // The same over the loop's seam (the clip plays four seconds, and
        // the store holds all its pictures): a picture made for an ask that
        // came only after the seam is left in the lap before, and one the
        // render thread passed by for a newer picture of the lap before is
        // never taken; the pictures after them are made all the same.
        LateCase{"RenderAsksIrregularlyOverTheLoop", VideoFrame::Format::Bgra, 1, -1, 3, 2, 6,
                 false},
        // Both late: a picture every three periods, an ask every two or four.
        LateCase{"SlowerDecoderAndIrregularAsks", VideoFrame::Format::Bgra, 3, -1, 3, 1, 3, false}),
    [](const auto& info) { return info.param.name; });

// The frames of an H.264 clip that no other frame depends on, read from its
// slices' own headers (every slice's reference level is zero), by the
// movie's frame numbers.
std::set<int64_t> unreferencedFrames(const QString& path, const MovieInfo& info) {
  std::set<int64_t> frames;
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.toLocal8Bit().constData(), nullptr, nullptr) < 0) return {};
  avformat_find_stream_info(fc, nullptr);
  const int stream = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodecParameters* par = stream >= 0 ? fc->streams[stream]->codecpar : nullptr;
  // Length-prefixed units: the prefix's size is in the stream's header.
  const int prefix = par && par->extradata_size > 4 ? (par->extradata[4] & 3) + 1 : 0;
  AVPacket* packet = av_packet_alloc();
  while (prefix > 0 && av_read_frame(fc, packet) >= 0) {
    if (packet->stream_index == stream) {
      bool slices = false;
      bool referenced = false;
      for (int at = 0; at + prefix < packet->size;) {
        int64_t length = 0;
        for (int i = 0; i < prefix; ++i) length = (length << 8) | packet->data[at + i];
        const uint8_t header = packet->data[at + prefix];
        const int type = header & 0x1f;
        if (type == 1 || type == 5) {
          slices = true;
          referenced = referenced || (header >> 5) != 0;
        }
        at += prefix + int(length);
      }
      if (slices && !referenced) frames.insert(info.frameIndexForPts(packet->pts));
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&fc);
  return frames;
}

// A decoder slower than the frames decodes only what it must to reach the
// frame due: the frames behind it that no other frame depends on are never
// decoded. Each picture the codec puts out takes three frame periods on the
// movie's clock, and the render thread asks at every display period.
TEST(MovieLateDecodeSkips, LateDecoderPassesFramesNoOtherDependsOn) {
  TestClipSpec spec;
  spec.width = 320;
  spec.height = 240;
  spec.frames = 6 * kLateFps;
  spec.gop = TestClipSpec::Gop::Long;
  spec.gopSize = 150;
  ManualMovieClock clock;
  HeldDecode held;
  std::mutex decodesMutex;
  std::vector<std::pair<int64_t, int64_t>> decodes;  // (frame, frame due then)
  std::shared_ptr<Movie> movie;
  Movie::Options options;
  options.audio = false;
  options.frameFormat = VideoFrame::Format::Bgra;
  options.pictureDecoded = [&](int64_t index) {
    {
      std::lock_guard<std::mutex> lock(decodesMutex);
      if (movie && movie->rate() != 0.0)
        decodes.emplace_back(index, movie->frameIndexAt(clock.nowNanos()));
    }
    held.decoded();
  };
  options.workerIdles = [&](int64_t host) { held.idles(host); };
  QString path;
  {
    std::shared_ptr<Movie> opened = TestMovie::open(spec, &clock, options, &path);
    ASSERT_TRUE(opened);
    std::lock_guard<std::mutex> lock(decodesMutex);
    movie = opened;
  }
  const std::set<int64_t> unreferenced = unreferencedFrames(path, movie->info());
  // The clip has such frames to pass.
  ASSERT_GE(int(unreferenced.size()), spec.frames / 6);
  ASSERT_TRUE(movie->preroll(5.0));
  MovieFrameReader reader(movie);
  ASSERT_TRUE(waitFor([&] { return reader.update(clock.nowNanos()); }));

  held.hold(true);
  movie->play();
  const int totalPeriods = 4 * 2 * kLateFps;
  int newPictures = 0;
  for (int periods = 0; periods < totalPeriods;) {
    const bool arrived = held.arrives(clock.nowNanos());
    for (int i = 0; i < (arrived ? 6 : 1) && periods < totalPeriods; ++i, ++periods) {
      clock.advance(double(kLatePeriodNanos) / 1e9);
      if (reader.update(clock.nowNanos())) ++newPictures;
    }
    if (arrived) held.release();
  }
  held.hold(false);
  movie->stop();
  movie->release();

  // A frame put in to the codec while not yet late may come out late: the
  // codec's threads hold a few frames each.
  constexpr int64_t kInFlight = 16;
  std::lock_guard<std::mutex> lock(decodesMutex);
  int late = 0;
  int lateUnreferenced = 0;
  for (const auto& [frame, due] : decodes) {
    if (frame + kInFlight >= due) continue;
    ++late;
    if (unreferenced.count(frame)) ++lateUnreferenced;
  }
  EXPECT_GT(late, 10) << "the decoder never ran late: " << decodes.size() << " decodes";
  EXPECT_EQ(lateUnreferenced, 0) << "of " << late << " frames decoded late";
  EXPECT_GE(newPictures, 4 * kLateFps / 6) << "new pictures in 4 s";
}

// A layer whose output asks for frames less often than they come decodes
// only what it shows or what other frames need: of the frames no other
// frame depends on, none that no ask shows, nor one an ask lands on where
// the nearest frame before it that is decoded, standing in, still moves the
// picture on; where it would not, that frame is decoded and shown. The
// decodes take no time (a machine with time to spare passes them over all
// the same), and the clock moves on a display period at a time, waiting for
// the worker to have nothing to do, so that no frame is ever late. A layer
// whose output asks at every frame decodes and shows every one.
struct OutputPaceCase {
  std::string name;
  VideoFrame::Format format;
  int askEvery;         // the render thread asks every so many display periods
  int64_t offsetNanos;  // where the asks fall, after the play started
  bool keepsUp;         // an ask at every frame
};

void PrintTo(const OutputPaceCase& c, std::ostream* os) { *os << c.name; }

class MovieSkipAhead : public ::testing::TestWithParam<OutputPaceCase> {};

TEST_P(MovieSkipAhead, DecodesOnlyWhatItShowsOrOtherFramesNeed) {
  const OutputPaceCase& c = GetParam();
  TestClipSpec spec;
  spec.width = 320;
  spec.height = 240;
  spec.frames = 6 * kLateFps;
  spec.gop = TestClipSpec::Gop::Long;
  spec.gopSize = kLateFps;
  ManualMovieClock clock;
  HeldDecode idle;  // never holds: it tells when the worker has nothing to do
  std::mutex decodesMutex;
  std::vector<int64_t> decodes;
  std::atomic<bool> counting{false};
  Movie::Options options;
  options.audio = false;
  options.frameFormat = c.format;
  options.pictureDecoded = [&](int64_t index) {
    if (!counting.load()) return;
    std::lock_guard<std::mutex> lock(decodesMutex);
    decodes.push_back(index);
  };
  options.workerIdles = [&](int64_t host) { idle.idles(host); };
  QString path;
  std::shared_ptr<Movie> movie = TestMovie::open(spec, &clock, options, &path);
  ASSERT_TRUE(movie);
  const std::set<int64_t> unreferenced = unreferencedFrames(path, movie->info());
  ASSERT_GE(int(unreferenced.size()), spec.frames / 6);
  ASSERT_TRUE(movie->preroll(5.0));
  MovieFrameReader reader(movie);
  ASSERT_TRUE(waitFor([&] { return reader.update(clock.nowNanos()); }));

  counting = true;
  movie->play();
  constexpr int kAsks = 70;
  // The render thread's pace is learnt as it plays.
  constexpr int kWarmUpAsks = 20;
  struct Ask {
    int64_t due;
    int64_t shown;
  };
  std::vector<Ask> asks;
  const int64_t start = clock.nowNanos();
  // The asks fall between the frames' edges.
  const auto askTime = [&](int ask) {
    return start + c.offsetNanos + int64_t(c.askEvery) * ask * kLatePeriodNanos;
  };
  for (int ask = 1; ask <= kAsks; ++ask) {
    // A display period at a time to the ask, each time until the worker has
    // seen the time and has nothing to do: it keeps up.
    while (clock.nowNanos() < askTime(ask)) {
      clock.set(std::min(clock.nowNanos() + kLatePeriodNanos, askTime(ask)));
      idle.arrives(clock.nowNanos());
    }
    const int64_t now = clock.nowNanos();
    // The ask never waits for the movie's locks: one that finds the worker
    // holding them gets nothing and comes again.
    ASSERT_TRUE(waitFor([&] {
      reader.update(now);
      return reader.frame() != nullptr;
    }));
    if (ask > kWarmUpAsks) asks.push_back({movie->frameIndexAt(now), reader.frame()->index()});
  }
  counting = false;
  movie->stop();
  movie->release();

  std::lock_guard<std::mutex> lock(decodesMutex);
  const std::set<int64_t> decoded(decodes.begin(), decodes.end());
  std::set<int64_t> shown;
  for (const Ask& ask : asks) shown.insert(ask.shown);
  // Each ask's picture: the frame due, or the nearest frame before it that
  // was decoded. The picture moves on at nearly every ask (the asks to come
  // are foreseen from the pace learnt, not known).
  int standIns = 0;
  int stands = 0;
  for (size_t i = 0; i < asks.size(); ++i) {
    const Ask& ask = asks[i];
    EXPECT_LE(ask.shown, ask.due) << "ask " << i;
    for (int64_t frame = ask.shown + 1; frame <= ask.due; ++frame) {
      EXPECT_EQ(decoded.count(frame), 0u)
          << "ask " << i << " due " << ask.due << " shows " << ask.shown << ", not " << frame;
    }
    stands += i > 0 && ask.shown <= asks[i - 1].shown ? 1 : 0;
    standIns += ask.shown != ask.due ? 1 : 0;
  }
  EXPECT_LE(10 * stands, int(asks.size())) << "the picture stood at " << stands << " asks";
  // The frames whose decode the asks counted chose (those the decoder put in
  // once the pace was learnt, a few asks on).
  const int64_t first = asks[4].due;
  const int64_t last = asks.back().due;
  int unreferencedDecoded = 0;
  std::string unshownDecoded;
  std::string neededNot;
  for (int64_t frame = first; frame <= last; ++frame) {
    if (!unreferenced.count(frame) || !decoded.count(frame)) continue;
    ++unreferencedDecoded;
    if (!shown.count(frame)) unshownDecoded += " " + std::to_string(frame);
  }
  // A frame no other depends on, shown at an ask: the frame that would
  // have stood in for it was shown already (by the ask before), so the
  // picture would have stood.
  for (size_t i = 1; i < asks.size(); ++i) {
    const int64_t frame = asks[i].shown;
    if (frame < first || !unreferenced.count(frame)) continue;
    int64_t standIn = frame - 1;
    while (standIn > asks[i - 1].shown && !decoded.count(standIn)) --standIn;
    if (standIn > asks[i - 1].shown) neededNot += " " + std::to_string(frame);
  }
  EXPECT_EQ(unshownDecoded, "") << "frames no other depends on, decoded and never shown";
  if (c.keepsUp) {
    EXPECT_EQ(standIns, 0);
    EXPECT_GT(unreferencedDecoded, 10) << "every frame is decoded";
  } else {
    EXPECT_EQ(neededNot, "") << "decoded where the frame before it would have moved the picture on";
    EXPECT_GT(standIns, 0) << "no ask landed on a frame passed over";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paces, MovieSkipAhead,
    ::testing::Values(
        // 20 asks a second, a frame and a half apart.
        OutputPaceCase{"TwoThirdsOfTheFramesBgra", VideoFrame::Format::Bgra, 3, 10'000'000, false},
        OutputPaceCase{"TwoThirdsOfTheFramesYuv", VideoFrame::Format::Yuv420, 3, 10'000'000, false},
        // Half the clip's rate, the asks on even frames or on odd ones.
        OutputPaceCase{"HalfTheFramesEven", VideoFrame::Format::Bgra, 4, 10'000'000, false},
        OutputPaceCase{"HalfTheFramesOdd", VideoFrame::Format::Bgra, 4,
                       10'000'000 + kLateFrameNanos, false},
        OutputPaceCase{"EveryFrame", VideoFrame::Format::Bgra, 2, 10'000'000, true}),
    [](const auto& info) { return info.param.name; });

constexpr int kSeamClipFrames = 3 * kLateFps;
constexpr int kFramesCheckedAfterTheSeam = 10;

// A looping 3-second long-GOP clip on the movie's manual clock, its first
// picture taken, counting each frame the codec puts out from the play on.
class MovieLoopSeam : public ::testing::Test {
 protected:
  // Plays it with a frame store of `cacheBytes` (0: the movie's own);
  // `passesAhead` false: the decoder passes over no frame ahead of the play
  // head that the asks' pace would not need (asks for every frame due
  // would have such a frame decoded again).
  void openAndPlay(int64_t cacheBytes = 0, bool passesAhead = true) {
    TestClipSpec spec;
    spec.width = 640;
    spec.height = 360;
    spec.frames = kSeamClipFrames;
    spec.gop = TestClipSpec::Gop::Long;
    spec.gopSize = kLateFps;
    Movie::Options options;
    options.audio = false;
    options.frameFormat = VideoFrame::Format::Bgra;
    if (cacheBytes > 0) options.cacheBytes = cacheBytes;
    options.passesUnseenAhead = passesAhead;
    options.pictureDecoded = [this](int64_t index) {
      if (!counting_.load()) return;
      std::lock_guard<std::mutex> lock(decodesMutex_);
      ++decodes_[index];
    };
    movie = openLoopingAndShow(spec, clock, options, reader);
    if (!movie) return;
    counting_ = true;
    movie->play();
  }

  void TearDown() override {
    if (!movie) return;
    movie->stop();
    movie->release();
    // A release does not wait for a decode under way, whose count reaches
    // this fixture: the movie goes, joining its worker, before the count.
    reader.setMovie(nullptr);
    movie.reset();
  }

  std::map<int64_t, int> decodes() {
    std::lock_guard<std::mutex> lock(decodesMutex_);
    return decodes_;
  }

  // Moves the clock on to the frame due at `host` and asks for it as the
  // render thread does until it is shown.
  bool showsFrameDueAt(int64_t host) {
    clock.advance(double(host - clock.nowNanos()) / 1e9);
    const int64_t due = movie->frameIndexAt(clock.nowNanos());
    const bool shown = waitFor([&] {
      reader.update(clock.nowNanos());
      return reader.frame() && reader.frame()->index() == due;
    });
    EXPECT_TRUE(shown) << "frame " << due << " never shown";
    return shown;
  }

  ManualMovieClock clock;
  MovieFrameReader reader;
  std::shared_ptr<Movie> movie;

 private:
  std::atomic<bool> counting_{false};
  std::mutex decodesMutex_;
  std::map<int64_t, int> decodes_;
};

// A looping movie whose decoder keeps up goes on over the loop's seam ahead
// of the play head: the next lap's first frames are decoded while the old
// lap's last ones are still due. That decoder is in the next lap, not far
// behind the frame due, so it decodes each of those frames once a lap
// instead of seeking back to the start again (on a loaded machine every
// seek at the seam is a stand of the picture). The clip is longer than the
// two seconds a decoder may lag before it seeks.
TEST_F(MovieLoopSeam, EachLapDecodesItsFirstFramesOnce) {
  openAndPlay();
  ASSERT_TRUE(movie);
  // Two seams, each frame due shown before the clock moves on.
  std::map<int64_t, int> shown;
  int64_t lastShown = reader.frame()->index();
  for (int period = 0; period < 2 * 2 * kSeamClipFrames + kLateFps; ++period) {
    ASSERT_TRUE(showsFrameDueAt(clock.nowNanos() + kLatePeriodNanos));
    const int64_t due = reader.frame()->index();
    if (due != lastShown) ++shown[due];
    lastShown = due;
  }
  movie->stop();

  // A frame the store still held from a lap before is not decoded again.
  std::map<int64_t, int> decoded = decodes();
  for (int64_t index = 0; index < kFramesCheckedAfterTheSeam; ++index)
    EXPECT_LE(decoded[index], shown[index]) << "frame " << index << " decoded, against shown";
}

// A render thread that asks at its own pace has the movie foresee the frames
// it will take, and a decoder that keeps up goes on to the next lap's first
// frames over a last frame no ask is foreseen to take. An ask that comes
// sooner than foreseen lands on that frame: the decoder has it, decoded on
// its way over the seam, instead of seeking back from the next lap to the
// lap's last key frame and decoding its whole GOP again (on a loaded machine
// a stand of the picture at every loop). Nor does the store let go of the
// next lap's first frames, decoded early, as frames the play head has
// passed: the asks after the sooner one take one of them that none was
// foreseen to take. The asks fall between the frames' edges (the store is
// too small to keep a lap, as with a full-size clip).
constexpr int64_t kPacedAskNanos = 50'000'000;  // 20 asks a second
constexpr int64_t kPacedAskOffsetNanos = 10'000'000;
constexpr int64_t kSoonerAskNanos = 25'000'000;
constexpr int64_t kSmallStoreBytes = int64_t(12) << 20;

TEST_F(MovieLoopSeam, AnAskSoonerThanForeseenAtTheSeamSendsNoDecoderBack) {
  openAndPlay(kSmallStoreBytes, false);
  ASSERT_TRUE(movie);
  const int64_t start = clock.nowNanos();
  const int64_t lapNanos = kSeamClipFrames * kLateFrameNanos;
  const int lastForeseen = int((lapNanos - kPacedAskOffsetNanos) / kPacedAskNanos);
  std::map<int64_t, int> decodesInTheFirstLap;
  for (int ask = 1; ask <= lastForeseen; ++ask) {
    showsFrameDueAt(start + kPacedAskOffsetNanos + ask * kPacedAskNanos);
    if (ask == lastForeseen / 2) decodesInTheFirstLap = decodes();
  }
  // The next ask foreseen falls in the next lap; the decoder goes on there.
  EXPECT_TRUE(waitFor([&] { return decodes()[0] > 0; })) << "the decoder stayed in the lap";
  const int64_t sooner =
      start + kPacedAskOffsetNanos + lastForeseen * kPacedAskNanos + kSoonerAskNanos;
  showsFrameDueAt(sooner);
  EXPECT_EQ(movie->frameIndexAt(clock.nowNanos()), kSeamClipFrames - 1);
  for (int ask = 1; ask <= 10; ++ask) showsFrameDueAt(sooner + ask * kPacedAskNanos);
  const int64_t lastDue = movie->frameIndexAt(clock.nowNanos());
  movie->stop();

  std::map<int64_t, int> decoded = decodes();
  std::string decodedAgain;
  for (int64_t index = kSeamClipFrames - kLateFps; index < kSeamClipFrames; ++index)
    if (decoded[index] > 1) decodedAgain += " " + std::to_string(index);
  EXPECT_EQ(decodedAgain, "") << "frames of the lap's last GOP decoded again";
  std::string nextLapDecodedAgain;
  for (int64_t index = 0; index <= lastDue; ++index)
    if (decoded[index] - decodesInTheFirstLap[index] > 1)
      nextLapDecodedAgain += " " + std::to_string(index);
  EXPECT_EQ(nextLapDecodedAgain, "") << "frames of the next lap decoded again";
}

}  // namespace
