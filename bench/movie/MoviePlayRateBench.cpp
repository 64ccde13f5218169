// Pictures a playing movie shows per second, beside the clip's own rate.
//   bench_movie --benchmark_filter=PlayRate
// One looping 1080p30 clip of two seconds per codec (made by the benchmark
// with this FFmpeg's encoders; a codec without one is skipped), played at
// rate 1 or -1 (argument) on the steady clock with the movie's default
// options, large blocks served as the application serves them; a render
// loop asks for the frame due 60 times a second for four seconds and counts
// the new pictures ("shown_per_s" beside "clip_fps").
//   bench_movie --benchmark_filter=IntraDecodeRate
// The intra-frame clips through the movie's decoder alone, with 1 or 4
// decoder threads: pictures made per second and the process's CPU per
// picture (every thread). On a machine other work loads, the rate follows
// the share of the cores the decoder gets; the CPU per picture much less.
#include "bench/ProcessCpu.h"
#include "bench/movie/MovieBenchSupport.h"
#include "platform/movie/Movie.h"
#include "platform/movie/MovieByteSource.h"
#include "platform/movie/MovieClock.h"
#include "platform/movie/VideoDecoder.h"
#include "tests/support/TestClip.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

namespace {
constexpr int kFps = 30;

const QString& playClip(TestClipSpec::Codec codec, TestClipSpec::Gop gop) {
  static std::map<std::pair<TestClipSpec::Codec, TestClipSpec::Gop>, QString> paths;
  auto it = paths.find({codec, gop});
  if (it != paths.end()) return it->second;
  TestClipSpec spec;
  spec.codec = codec;
  spec.gop = gop;
  spec.gopSize = 30;
  spec.width = 1920;
  spec.height = 1080;
  spec.frames = 2 * kFps;
  spec.fpsNum = kFps;
  spec.chromaNoise = 20;  // coded colour everywhere: packets of a real clip's size
  spec.quality = 22;
  QString error;
  const QString path = TestClip::create(spec, QStringLiteral("play.mov"), &error);
  if (!error.isEmpty()) std::fprintf(stderr, "clip: %s\n", qPrintable(error));
  return paths[{codec, gop}] = path;
}

void BM_PlayRate(benchmark::State& state, TestClipSpec::Codec codec, TestClipSpec::Gop gop) {
  if (!TestClip::canEncode(codec)) {
    state.SkipWithError("this FFmpeg has no encoder for the codec");
    return;
  }
  const QString& path = playClip(codec, gop);
  moviebench::likeTheApplication();
  const double rate = double(state.range(0));
  int64_t shown = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    Movie::Options options;
    options.audio = false;
    std::shared_ptr<Movie> movie = moviebench::openMovieOrSkip(state, path, options);
    if (!movie) return;
    movie->setLoops(true);
    movie->preroll(5.0);
    movie->setRate(rate);
    uint64_t last = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(4);
    for (auto next = start; next < end; next += std::chrono::microseconds(16'667)) {
      if (auto frame = movie->frameForDisplayTime(movie->clock().nowNanos());
          frame && frame->serial() != last) {
        last = frame->serial();
        ++shown;
      }
      std::this_thread::sleep_until(next);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    movie->release();
  }
  state.counters["shown_per_s"] = double(shown) / seconds;
  state.counters["clip_fps"] = kFps;
}

// The movie's decoder alone on the same clip, frame after frame as a
// playing movie asks for them, with the decoder threads of the argument:
// the pictures it makes per second ("decoded_per_s"), the ceiling of what
// a layer can show.
void BM_IntraDecodeRate(benchmark::State& state, TestClipSpec::Codec codec) {
  if (!TestClip::canEncode(codec)) {
    state.SkipWithError("this FFmpeg has no encoder for the codec");
    return;
  }
  const QString& path = playClip(codec, TestClipSpec::Gop::AllIntra);
  moviebench::likeTheApplication();
  QString error;
  std::shared_ptr<Movie> movie = Movie::openFile(path, &error);
  auto source = MovieByteSource::forFile(path, &error);
  VideoDecoder::Options options;
  options.threads = int(state.range(0));
  std::unique_ptr<VideoDecoder> decoder =
      movie && source ? VideoDecoder::create(source, movie->info(), nullptr, options, &error)
                      : nullptr;
  if (!decoder) {
    state.SkipWithError(qPrintable(error));
    return;
  }
  const int64_t frames = movie->frameCount();
  for (int64_t i = 0; i < frames; ++i) decoder->decode(i);  // the pools are made
  int64_t decoded = 0;
  const double cpuBefore = bench::processCpuSeconds();
  for (auto _ : state) {
    for (int64_t i = 0; i < frames; ++i) benchmark::DoNotOptimize(decoder->decode(i));
    decoded += frames;
  }
  state.counters["cpu_ms_per_frame"] =
      1000 * (bench::processCpuSeconds() - cpuBefore) / double(decoded);
  state.SetItemsProcessed(decoded);
  state.counters["decoded_per_s"] =
      benchmark::Counter(double(decoded), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(BM_PlayRate, Hap, TestClipSpec::Codec::Hap, TestClipSpec::Gop::AllIntra)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PlayRate, Mjpeg, TestClipSpec::Codec::Mjpeg, TestClipSpec::Gop::AllIntra)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PlayRate, ProRes, TestClipSpec::Codec::ProRes, TestClipSpec::Gop::AllIntra)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PlayRate, H264LongGop, TestClipSpec::Codec::H264, TestClipSpec::Gop::Long)
    ->Arg(1)
    ->Arg(-1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_CAPTURE(BM_IntraDecodeRate, Hap, TestClipSpec::Codec::Hap)
    ->Arg(1)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IntraDecodeRate, Mjpeg, TestClipSpec::Codec::Mjpeg)
    ->Arg(1)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IntraDecodeRate, ProRes, TestClipSpec::Codec::ProRes)
    ->Arg(1)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
