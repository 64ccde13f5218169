// What movies cost in memory and threads once they stand or are let go, at
// 1080p long-GOP (the counters are the figures; the time is only the setup).
//   bench_movie --benchmark_filter=Memory
//   Parked:   ten movies played a second and stopped, after they settled
//   Released: ten movies played a second and released while another holder
//             (the render thread's last frame) still keeps each one
//   Playing: one looping 1080p movie (long GOP of a second) on the steady
//             clock, forwards, backwards, scratched (standing, its time
//             swung to and fro) or forwards after a loop backwards, asked
//             for its frame 60 times a second as the render thread does, as
//             YUV pictures or as BGRA ones with stores of 48 to 128 MB: what
//             it holds beyond the program before it (peak resident memory,
//             frame store, threads) beside the budget of 150 MB, and how
//             smooth it looks: pictures shown and due a second, the share of
//             refreshes showing the frame due, stalls (a picture behind for
//             over 100 ms) and the longest, the process's CPU and the
//             picture buffers made afresh a second (each a new mapping, its
//             pages faulted in). The run's second loop counts (the first
//             learns the key frames). On a loaded machine the decoder gets
//             less of the cores and every figure of smoothness drops:
//             compare the rows of one run.
//   StoreDecodeWork: the same (a scratch told it is one, as the scratch
//             control does) on the movie's own clock stepped a refresh at
//             a time, each due frame waited for: frames decoded per frame
//             shown and the most decoded before one, whatever the load
//   bench_movie --benchmark_filter=RamLoad
//   Keeping a whole clip in memory beside one plain read of its bytes, and
//   extending a kept first half to the whole: "read_per_byte" is how often
//   each byte kept was read from the file
#include "bench/ProcessCpu.h"
#include "bench/movie/MovieBenchSupport.h"
#include "platform/movie/Movie.h"
#include "platform/movie/MovieClock.h"
#include "platform/movie/PicturePool.h"
#include "tests/support/TestClip.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <QDir>
#include <QFile>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace {
constexpr int kMovies = 10;

// A 1080p clip of two seconds with coded colour in every block.
QString makeClip(TestClipSpec::Gop gop, const QString& name) {
  TestClipSpec spec;
  spec.width = 1920;
  spec.height = 1080;
  spec.frames = 60;
  spec.gop = gop;
  spec.gopSize = 30;
  spec.chromaNoise = 3;
  spec.quality = 22;
  QString error;
  const QString made = TestClip::create(spec, name, &error);
  if (!error.isEmpty()) std::fprintf(stderr, "clip: %s\n", qPrintable(error));
  return made;
}

const QString& clip1080() {
  static const QString path = makeClip(TestClipSpec::Gop::Long, QStringLiteral("memory.mov"));
  return path;
}

const QString& clipAllIntra() {
  static const QString path = makeClip(TestClipSpec::Gop::AllIntra, QStringLiteral("ram.mov"));
  return path;
}

// Resident bytes now, as they are.
double residentNowMegabytes() {
  long pages = 0;
  long resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Resident bytes after handing freed heap back to the system.
double residentMegabytes() {
  malloc_trim(0);
  return residentNowMegabytes();
}

int threadCount() {
  return int(
      QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// A second of playback at 30 frames a second, each frame decoded.
void playOneSecond(Movie& movie, ManualMovieClock& clock) {
  movie.play();
  for (int frame = 0; frame < 30; ++frame) {
    movie.preroll(10.0);
    clock.advance(1.0 / 30.0);
  }
  movie.stop();
  movie.preroll(10.0);
}

std::vector<std::shared_ptr<Movie>> playedMovies(ManualMovieClock& clock) {
  Movie::Options options;
  options.clock = &clock;
  options.audio = false;
  std::vector<std::shared_ptr<Movie>> movies;
  QString error;
  for (int i = 0; i < kMovies; ++i) {
    movies.push_back(Movie::openFile(clip1080(), &error, options));
    movies.back()->posterImage();  // as a movie file makes its thumbnail
    playOneSecond(*movies.back(), clock);
  }
  return movies;
}

void report(benchmark::State& state, double megabytes, int threads) {
  state.counters["MB_per_movie"] = megabytes / kMovies;
  state.counters["threads_per_movie"] = double(threads) / kMovies;
}

// Ten movies played, then left by `leave` until they settle; the counters
// are what they still cost.
void movieMemory(benchmark::State& state,
                 const std::function<void(ManualMovieClock&,
                                          const std::vector<std::shared_ptr<Movie>>&)>& leave) {
  clip1080();
  moviebench::likeTheApplication();
  for (auto _ : state) {
    ManualMovieClock clock;
    const double before = residentMegabytes();
    const int threadsBefore = threadCount();
    std::vector<std::shared_ptr<Movie>> movies = playedMovies(clock);
    leave(clock, movies);
    report(state, residentMegabytes() - before, threadCount() - threadsBefore);
  }
}

void BM_MemoryParkedMovies(benchmark::State& state) {
  movieMemory(state, [](ManualMovieClock& clock, const std::vector<std::shared_ptr<Movie>>&) {
    // Long enough on the movies' clock for them to settle, and for their
    // workers to notice.
    clock.advance(5.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
  });
}

// A looping 1080p clip of four seconds, long GOPs of a second.
const QString& playingClip() {
  static const QString path = [] {
    TestClipSpec spec;
    spec.width = 1920;
    spec.height = 1080;
    spec.frames = 120;
    spec.gop = TestClipSpec::Gop::Long;
    spec.gopSize = 30;
    spec.chromaNoise = 3;
    spec.quality = 22;
    QString error;
    const QString made = TestClip::create(spec, QStringLiteral("playing.mov"), &error);
    if (!error.isEmpty()) std::fprintf(stderr, "clip: %s\n", qPrintable(error));
    return made;
  }();
  return path;
}

// A movie's options for the benchmark's store (MB; 0: the default of its
// pictures), decoder threads (0: the default; -1: as many as the machine
// has) and pictures (BGRA or YUV).
Movie::Options playingOptions(int64_t storeMegabytes, int64_t threads, bool bgra) {
  Movie::Options options;
  options.audio = false;
  if (bgra) {
    options.frameFormat = VideoFrame::Format::Bgra;
    options.cacheBytes = Movie::Options::kPackedCacheBytes;
  }
  if (storeMegabytes > 0) options.cacheBytes = storeMegabytes << 20;
  if (threads != 0) options.decoderThreads = std::max(0, int(threads));
  return options;
}

// A performer's scratch: the movie stands and its time swings half a second
// either way of 1.5 s once a second (three times the clip's speed at the
// middle), inside one GOP and across its frames again and again.
QKTime scratchTime(const Movie& movie, double seconds) {
  constexpr double kPi = 3.14159265358979;
  const double at = 1.5 + 0.5 * std::sin(2.0 * kPi * seconds);
  return QKTime{int64_t(at * movie.timeScale()), movie.timeScale(), 0};
}

// Pictures made so far in the process (decoded frames made into pictures):
// each new picture takes the next serial number.
uint64_t picturesMadeSoFar() {
  return VideoFrame(av_frame_alloc(), VideoFrame::Format::Yuv420, 0, QKTime{}, false).serial();
}

// What a render loop sees of a playing or scratched movie: the pictures it
// shows, how often the one shown is the one due, and its longest wait for
// a new one while new ones are due.
struct Smoothness {
  int64_t ticks = 0;
  int64_t onTime = 0;
  int64_t shown = 0;
  int64_t due = 0;  // changes of the frame due
  int64_t stalls = 0;
  double longestHold = 0.0;

  void tick(const std::shared_ptr<const VideoFrame>& frame, int64_t dueIndex, double seconds) {
    if (ticks++ == 0) heldSince_ = seconds;
    if (dueIndex != lastDue_) ++due;
    lastDue_ = dueIndex;
    if (frame && frame->serial() != lastSerial_) {
      lastSerial_ = frame->serial();
      lastIndex_ = frame->index();
      ++shown;
      heldSince_ = seconds;
      stalled_ = false;
    }
    if (lastIndex_ == dueIndex) {
      ++onTime;
      heldSince_ = seconds;
      stalled_ = false;
      return;
    }
    // A picture behind the one due for longer than three of the clip's
    // frames is a stall the audience sees.
    const double held = seconds - heldSince_;
    longestHold = std::max(longestHold, held);
    if (held > 0.1 && !stalled_) {
      stalled_ = true;
      ++stalls;
    }
  }

 private:
  uint64_t lastSerial_ = 0;
  int64_t lastIndex_ = -1;
  int64_t lastDue_ = -1;
  double heldSince_ = 0.0;
  bool stalled_ = false;
};

constexpr std::chrono::seconds kPlaySeconds{4};

// Four seconds of play of a looping clip of four seconds (or of scratching
// it), its frame asked for 60 times a second as the render thread does.
// Rate 2: the first loop plays backwards and the measured one forwards.
void BM_MemoryPlayingMovie(benchmark::State& state) {
  const QString& path = playingClip();
  moviebench::likeTheApplication();
  const bool scratching = state.range(2) == 0;
  const bool turning = state.range(2) == 2;
  for (auto _ : state) {
    const double before = residentMegabytes();
    const int threadsBefore = threadCount();
    const Movie::Options options =
        playingOptions(state.range(0), state.range(1), state.range(3) != 0);
    std::shared_ptr<Movie> movie = moviebench::openMovieOrSkip(state, path, options);
    if (!movie) return;
    movie->setLoops(true);
    if (scratching) {
      movie->setCurrentTime(scratchTime(*movie, 0.0));
      movie->preroll(5.0);
      movie->setScratching(true);
    } else {
      movie->setRate(turning ? -1.0 : double(state.range(2)));
    }
    // The first loop learns the clip's key frames (a movie seeks only to
    // those it knows): the second is the one a performer meets.
    double peak = 0.0;
    Smoothness smooth;
    double cpuBefore = 0.0;
    int64_t buffersBefore = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + 2 * kPlaySeconds;
    for (auto next = start; next < end; next += std::chrono::microseconds(16'667)) {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (scratching) movie->setCurrentTime(scratchTime(*movie, seconds));
      if (turning && next >= start + kPlaySeconds && smooth.ticks == 0) movie->setRate(1.0);
      const int64_t now = movie->clock().nowNanos();
      const auto frame = movie->frameForDisplayTime(now);
      if (next >= start + kPlaySeconds) {
        if (smooth.ticks == 0) {
          cpuBefore = bench::processCpuSeconds();
          buffersBefore = PicturePool::buffersMadeInProcess();
        }
        smooth.tick(frame, movie->frameIndexAt(now), seconds);
        if (smooth.ticks % 15 == 0) peak = std::max(peak, residentNowMegabytes());
      }
      std::this_thread::sleep_until(next);
    }
    const double played =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() -
        std::chrono::duration<double>(kPlaySeconds).count();
    peak = std::max(peak, residentNowMegabytes());
    state.counters["resident_MB"] = peak - before;
    state.counters["store_MB"] = double(movie->frameStore().bytes()) / (1024.0 * 1024.0);
    state.counters["store_frames"] = double(movie->frameStore().size());
    state.counters["threads"] = threadCount() - threadsBefore;
    state.counters["budget_MB"] = 150;
    state.counters["store_limit_MB"] = double(options.cacheBytes >> 20);
    state.counters["shown_per_s"] = double(smooth.shown) / played;
    state.counters["due_per_s"] = double(smooth.due) / played;
    state.counters["on_time_pct"] = 100.0 * double(smooth.onTime) / double(smooth.ticks);
    state.counters["stalls"] = double(smooth.stalls);
    state.counters["longest_hold_ms"] = 1000.0 * smooth.longestHold;
    state.counters["cpu_pct"] = 100.0 * (bench::processCpuSeconds() - cpuBefore) / played;
    state.counters["new_buffers_per_s"] =
        double(PicturePool::buffersMadeInProcess() - buffersBefore) / played;
    movie->release();
    movie.reset();
  }
}

// The same play and scratch on the movie's clock, stepped a display period
// at a time and each frame due waited for: what the frame store saves the
// decoder whatever the machine's load. "decoded_per_shown": frames decoded
// for each frame shown (1 when nothing is decoded twice); "longest_wait":
// the most frames decoded before a due frame could show (a stall of that
// many decodes in real time); "made_per_shown": decoded frames made into
// pictures (converted) for each; "cpu_ms_per_shown": the process's CPU for
// each (every thread).
void BM_MemoryStoreDecodeWork(benchmark::State& state) {
  const QString& path = playingClip();
  moviebench::likeTheApplication();
  const bool scratching = state.range(1) == 0;
  for (auto _ : state) {
    ManualMovieClock clock;
    Movie::Options options = playingOptions(state.range(0), 0, state.range(2) != 0);
    options.clock = &clock;
    std::shared_ptr<Movie> movie = moviebench::openMovieOrSkip(state, path, options);
    if (!movie) return;
    movie->setLoops(true);
    if (scratching) movie->setCurrentTime(scratchTime(*movie, 0.0));
    movie->preroll(10.0);
    movie->setScratching(scratching);
    if (!scratching) movie->setRate(double(state.range(1)));
    // As above, the first loop learns the key frames.
    constexpr int kTicks = 4 * 60;
    int64_t decodedBefore = 0;
    int64_t shown = 0;
    int64_t longestWait = 0;
    int64_t decodedAtLastShown = 0;
    uint64_t lastSerial = 0;
    double cpuBefore = 0.0;
    uint64_t madeBefore = 0;
    for (int tick = 1; tick <= 2 * kTicks; ++tick) {
      clock.advance(1.0 / 60.0);
      if (scratching) movie->setCurrentTime(scratchTime(*movie, tick / 60.0));
      movie->preroll(10.0);
      const auto frame = movie->frameForDisplayTime(clock.nowNanos());
      if (tick == kTicks) {
        decodedBefore = decodedAtLastShown = movie->framesDecoded();
        cpuBefore = bench::processCpuSeconds();
        madeBefore = picturesMadeSoFar();
      }
      if (tick <= kTicks || !frame || frame->serial() == lastSerial) continue;
      lastSerial = frame->serial();
      ++shown;
      longestWait = std::max(longestWait, movie->framesDecoded() - decodedAtLastShown);
      decodedAtLastShown = movie->framesDecoded();
    }
    state.counters["decoded_per_shown"] =
        double(movie->framesDecoded() - decodedBefore) / double(std::max<int64_t>(shown, 1));
    state.counters["longest_wait"] = double(longestWait);
    state.counters["made_per_shown"] =
        double(picturesMadeSoFar() - madeBefore - 1) / double(std::max<int64_t>(shown, 1));
    state.counters["cpu_ms_per_shown"] =
        1000.0 * (bench::processCpuSeconds() - cpuBefore) / double(std::max<int64_t>(shown, 1));
    state.counters["shown"] = double(shown);
    state.counters["store_limit_MB"] = double(options.cacheBytes >> 20);
    movie->release();
  }
}

void BM_MemoryReleasedMovies(benchmark::State& state) {
  movieMemory(state, [](ManualMovieClock&, const std::vector<std::shared_ptr<Movie>>& movies) {
    for (const auto& movie : movies) movie->release();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
}

QKTimeRange frames(const Movie& movie, int64_t first, int64_t count) {
  const int64_t unit = movie.frameDuration().value;
  return QKTimeRange{QKTime{first * unit, movie.timeScale(), 0},
                     QKTime{count * unit, movie.timeScale(), 0}};
}

// The baseline: the file's bytes read once into memory.
void BM_RamLoadBareRead(benchmark::State& state) {
  QFile file(clipAllIntra());
  for (auto _ : state) {
    file.open(QIODevice::ReadOnly);
    benchmark::DoNotOptimize(file.readAll());
    file.close();
  }
  state.SetBytesProcessed(state.iterations() * QFile(clipAllIntra()).size());
}

// `firstHalf`: half is kept already, the load extends it to the whole.
void ramLoad(benchmark::State& state, bool firstHalf) {
  Movie::Options options;
  options.audio = false;
  QString error;
  double readPerByte = 0.0;
  int64_t kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::shared_ptr<Movie> movie = Movie::openFile(clipAllIntra(), &error, options);
    const int64_t count = movie->frameCount();
    if (firstHalf) movie->loadIntoRam(frames(*movie, 0, count / 2));
    const int64_t readBefore = movie->fileBytesRead();
    const int64_t keptBefore = movie->ramBytes();
    state.ResumeTiming();
    movie->loadIntoRam(frames(*movie, 0, count));
    state.PauseTiming();
    kept = movie->ramBytes() - keptBefore;
    readPerByte = double(movie->fileBytesRead() - readBefore) / double(std::max<int64_t>(kept, 1));
    movie.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kept);
  state.counters["read_per_byte"] = readPerByte;
  state.counters["kept_MB"] = double(kept) / (1024.0 * 1024.0);
}
void BM_RamLoadWholeClip(benchmark::State& state) { ramLoad(state, false); }
void BM_RamLoadExtendHalfToWhole(benchmark::State& state) { ramLoad(state, true); }
}  // namespace

BENCHMARK(BM_RamLoadBareRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RamLoadWholeClip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RamLoadExtendHalfToWhole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemoryParkedMovies)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// Arguments: the frame store's limit in MB (0: the movie's default, or for
// BGRA the store ZAPH gives them where the GL draws on the CPU), the
// decoder's threads (0: the movie's default; -1: as many as the machine
// has, as before), the rate (0: scratching; 2: forwards after a loop
// backwards) and BGRA pictures (1).
void playingRuns(benchmark::internal::Benchmark* b) {
  for (const int rate : {1, -1, 0}) b->Args({0, 0, rate, 0});
  b->Args({128, -1, 1, 0});
  for (const int storeMegabytes : {48, 64, 80, 96, 128})
    for (const int rate : {1, -1, 0, 2}) b->Args({storeMegabytes, 0, rate, 1});
  b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_MemoryPlayingMovie)->Apply(playingRuns);
// Arguments: the store's limit in MB (0: the default), the rate (0:
// scratching) and BGRA pictures (1).
void workRuns(benchmark::internal::Benchmark* b) {
  for (const int rate : {1, -1, 0}) b->Args({0, rate, 0});
  for (const int storeMegabytes : {48, 64, 80, 96, 128})
    for (const int rate : {1, -1, 0}) b->Args({storeMegabytes, rate, 1});
  b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_MemoryStoreDecodeWork)->Apply(workRuns);
BENCHMARK(BM_MemoryReleasedMovies)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
