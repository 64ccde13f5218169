// A long show's memory: a set of 24 clips (1920 × 1080, two seconds, H.264
// long GOP, generated, every clip pre-rolled) opened as File ▸ Open does,
// then four layers triggered in turn, four clips a second in all; the set's
// preset recalled every 20 s; every layer's effect chain swapped between two
// chain presets every 30 s; four OSC faders moved 20 times a second (as the
// OSC port's thread hands them on). Printed each minute: the process's
// resident memory, the heap's bytes in use, the least in use at any second
// of that minute (its floor: what stays held whatever pictures are in flight
// then) and the decode threads. At the end every layer is left with no
// source; printed 30 s later: the decode threads still alive (none should
// be) and the memory. Every half minute: where the resident memory lies
// (anonymous, the heap in use, the heap's arenas with what is free in them
// and of that what lies at their tops, the pictures' pools, the threads),
// and the resident memory by mapping (the main heap, the other arenas'
// heaps, the heap's blocks mapped on their own, the rest). The memory is
// read on a thread of its own. The counters are the growth a minute over
// the second half of the show. The show lasts ZAPH_SHOW_MINUTES minutes
// (default 6).
//
// Half the clips are played without pre-roll, as a performer sets clips
// played seldom: their eject lets the movie go. Beside the show run a stall
// sampler (a 10 ms timer on the main thread; a watcher samples the main
// thread's stack once a turn of its loop is over ZAPH_STALL_MS late, 250 ms
// by default) and a plain 10 ms timer on a thread of its own. Printed: the
// worst main-loop gap and the plain timer's worst lateness of each minute,
// the spread of the main loop's gaps, and the sampled stalls grouped by
// where the main thread stood. Run alone, under Xvfb:
//
//   bash scripts/with-xvfb.sh env QT_QPA_PLATFORM=xcb build/bin/bench_show
#include "bench/PlainTimerPeer.h"
#include "bench/ProgramBenchMain.h"
#include "bench/StallSampler.h"
#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/effects/LayerChainManager.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "app/sources/MovieSource.h"
#include "framework/datasource/QKOSCManager.h"
#include "framework/media/MovieProps.h"
#include "framework/media/QKQTFile.h"
#include "framework/render/TheApplication.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/movie/PicturePool.h"
#include "platform/osc/OSCMessage.h"
#include "platform/web/WebEngineSetup.h"
#include "tests/support/GeneratedSet.h"
#include "tests/support/MainLoopWatch.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ThreadCensus.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLayers = 4;
constexpr double kTriggersPerSecond = 4.0;
constexpr double kRecallEverySeconds = 20.0;
constexpr double kChainSwapEverySeconds = 30.0;
constexpr double kFaderHz = 20.0;
constexpr int kFaders = 4;

double loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return -1.0;
  return file.readAll().split(' ').value(0).toDouble();
}

double residentMegabytes() { return MainLoopWatch::statusField("VmRSS:") / 1024.0; }

double heapInUseMegabytes() {
  const struct mallinfo2 info = mallinfo2();
  return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// The heap's arenas as malloc_info states them: how many, the memory they
// hold from the system (free or in use; the blocks mapped on their own
// aside) and of that what is free.
struct Arenas {
  int count = 0;
  double systemMb = 0;
  double freeMb = 0;
  double mappedBlocksMb = 0;  // blocks the heap mapped on their own
  double topsMb = 0;          // of the free, what lies at the arenas' tops
};

// The size stated by the last element of `xml` before `end` that starts
// with `element`.
double lastAttribute(const QByteArray& xml, const QByteArray& element, qsizetype end) {
  const qsizetype at = xml.lastIndexOf(element, end);
  if (at < 0) return 0;
  const qsizetype from = xml.indexOf("size=\"", at) + 6;
  return xml.mid(from, xml.indexOf('"', from) - from).toDouble();
}

Arenas heapArenas() {
  char* text = nullptr;
  size_t length = 0;
  FILE* stream = open_memstream(&text, &length);
  if (!stream) return {};
  malloc_info(0, stream);
  std::fclose(stream);
  const QByteArray xml(text, qsizetype(length));
  std::free(text);
  Arenas arenas;
  arenas.count = int(xml.count("<heap nr="));
  // The totals follow the last arena's own figures.
  const qsizetype totals = xml.lastIndexOf("</heap>");
  const qsizetype end = xml.size();
  if (totals < 0) return arenas;
  constexpr double kMb = 1024.0 * 1024.0;
  arenas.systemMb = lastAttribute(xml, "<system type=\"current\"", end) / kMb;
  arenas.freeMb = (lastAttribute(xml, "<total type=\"fast\"", end) +
                   lastAttribute(xml, "<total type=\"rest\"", end)) /
                  kMb;
  arenas.mappedBlocksMb = lastAttribute(xml, "<total type=\"mmap\"", end) / kMb;
  // The free chunks in the arenas' bins are listed size by size; what is
  // free beyond them is the arenas' tops.
  double binned = 0;
  for (const QByteArray& tag : {QByteArray("<size from="), QByteArray("<unsorted from=")}) {
    for (qsizetype at = xml.indexOf(tag); at >= 0; at = xml.indexOf(tag, at + 1)) {
      const qsizetype from = xml.indexOf("total=\"", at) + 7;
      binned += xml.mid(from, xml.indexOf('"', from) - from).toDouble();
    }
  }
  arenas.topsMb = std::max(0.0, arenas.freeMb - binned / kMb);
  return arenas;
}

// Resident memory that is anonymous (the heap, the pictures' own mappings,
// stacks, the GL driver's), from the kernel's summary.
double anonymousResidentMegabytes() {
  QFile file(QStringLiteral("/proc/self/smaps_rollup"));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : file.readAll().split('\n'))
    if (line.startsWith("Anonymous:"))
      return line.mid(10).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return -1;
}

// The resident memory by kind of mapping, from /proc/self/smaps: the main
// heap, the other arenas' heaps (glibc maps each at a 64 MB boundary, 64 MB
// with its reserve), other anonymous memory (blocks mapped on their own,
// the pictures' pools, stacks, the GL driver's), files and shared memory.
struct Mappings {
  double mainHeapMb = 0;
  double arenaHeapsMb = 0;
  int arenaHeaps = 0;
  double otherAnonymousMb = 0;
  double fileMb = 0;
  double sharedMb = 0;
};

Mappings residentByMapping() {
  Mappings result;
  QFile file(QStringLiteral("/proc/self/smaps"));
  if (!file.open(QIODevice::ReadOnly)) return result;
  constexpr quint64 kArenaHeapBytes = 64ull * 1024 * 1024;
  struct Range {
    quint64 from = 0, to = 0;
    bool anonymous = false, writable = false, shared = false, mainHeap = false;
    double rssKb = 0;
  };
  std::vector<Range> ranges;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.isEmpty()) continue;
    const char first = line.at(0);
    const bool header = (first >= '0' && first <= '9') || (first >= 'a' && first <= 'f');
    if (header && line.contains('-') && line.indexOf('-') < line.indexOf(' ')) {
      const QList<QByteArray> fields = line.simplified().split(' ');
      Range range;
      const QList<QByteArray> span = fields.value(0).split('-');
      range.from = span.value(0).toULongLong(nullptr, 16);
      range.to = span.value(1).toULongLong(nullptr, 16);
      const QByteArray perms = fields.value(1);
      range.writable = perms.contains('w');
      range.shared = perms.endsWith('s');
      const QByteArray name = fields.size() > 5 ? fields.value(5) : QByteArray();
      range.anonymous = name.isEmpty() || name == "[stack]" || name.startsWith("[anon");
      range.mainHeap = name == "[heap]";
      ranges.push_back(range);
    } else if (line.startsWith("Rss:") && !ranges.empty()) {
      ranges.back().rssKb = line.mid(4).trimmed().split(' ').value(0).toDouble();
    }
  }
  for (size_t i = 0; i < ranges.size(); ++i) {
    const Range& r = ranges[i];
    const double mb = r.rssKb / 1024.0;
    if (r.mainHeap) {
      result.mainHeapMb += mb;
    } else if (r.shared) {
      result.sharedMb += mb;
    } else if (!r.anonymous) {
      result.fileMb += mb;
    } else if (r.writable && r.from % kArenaHeapBytes == 0 &&
               (r.to - r.from == kArenaHeapBytes ||
                (i + 1 < ranges.size() && ranges[i + 1].from == r.to && !ranges[i + 1].writable &&
                 ranges[i + 1].to - r.from == kArenaHeapBytes))) {
      result.arenaHeapsMb += mb;
      ++result.arenaHeaps;
    } else {
      result.otherAnonymousMb += mb;
    }
  }
  return result;
}

int decodeThreads() { return int(ThreadCensus::named(QStringLiteral("movie decode")).size()); }

struct Sample {
  double minute;
  double residentMb;
  double heapMb;
  double heapFloorMb;
  int decodeThreads;
  double worstMainGapMs;
  double worstPeerLatenessMs;
};

// Where the resident memory lies, read every half minute.
struct MemorySample {
  double minute;
  double residentMb;
  double anonymousMb;
  double heapMb;
  Arenas arenas;
  double poolsMb;
  int threads;
  Mappings mappings;
};

MemorySample memorySample(double minute) {
  return {minute,
          residentMegabytes(),
          anonymousResidentMegabytes(),
          heapInUseMegabytes(),
          heapArenas(),
          double(PicturePool::bytesInProcess()) / (1024.0 * 1024.0),
          int(MainLoopWatch::statusField("Threads:")),
          residentByMapping()};
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Reads the memory from a thread of its own, never the main thread's: the
// heap's statistics lock every arena in turn, and on a loaded machine one
// held by a thread that waits for a processor stood the main loop for up to
// two seconds, which the main loop's gaps then counted as the program's.
// Every second the heap in use (for the minute's floor), every half minute
// where the resident memory lies, every minute the minute's figures.
class MemoryReader {
 public:
  MemoryReader() : start_(Clock::now()), thread_([this] { run(); }) {}
  ~MemoryReader() { stop(); }
  MemoryReader(const MemoryReader&) = delete;
  MemoryReader& operator=(const MemoryReader&) = delete;

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  // Read once the reader stopped.
  const std::vector<Sample>& minutes() const { return minutes_; }
  const std::vector<MemorySample>& halfMinutes() const { return halfMinutes_; }

 private:
  void run() {
    const double startHeap = heapInUseMegabytes();
    double floor = startHeap;
    minutes_.push_back({0, residentMegabytes(), startHeap, startHeap, decodeThreads(), 0, 0});
    double nextFloorReading = 1.0, nextMemoryReading = 0, nextMinute = 60.0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      const double now = std::chrono::duration<double>(Clock::now() - start_).count();
      if (now >= nextMemoryReading) {
        halfMinutes_.push_back(memorySample(nextMemoryReading / 60.0));
        nextMemoryReading += 30.0;
      }
      if (now >= nextFloorReading) {
        floor = std::min(floor, heapInUseMegabytes());
        nextFloorReading += 1.0;
      }
      if (now >= nextMinute) {
        const double heap = heapInUseMegabytes();
        minutes_.push_back({nextMinute / 60.0, residentMegabytes(), heap, std::min(floor, heap),
                            decodeThreads(), 0, 0});
        floor = heap;
        nextMinute += 60.0;
      }
      const double next = std::min({nextFloorReading, nextMemoryReading, nextMinute});
      wake_.wait_until(lock, start_ + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(next)));
    }
  }

  const Clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::vector<Sample> minutes_;
  std::vector<MemorySample> halfMinutes_;
  std::thread thread_;
};

// Clips played seldom go without pre-roll: their eject lets the movie go.
void turnPrerollOffForEveryOther(const std::vector<std::shared_ptr<QKQTFile>>& files) {
  for (size_t i = 1; i < files.size(); i += 2) {
    files[i]->setMovieProp(MovieProps::kDoMoviePreroll, 0);
    files[i]->unPreRollOnMainThread();
  }
}

void printStalls(const bench::StallSampler& sampler) {
  const std::vector<double> gaps = sampler.gapsOver50Ms();
  const auto over = [&](double ms) {
    return std::count_if(gaps.begin(), gaps.end(), [ms](double gap) { return gap > ms; });
  };
  std::printf(
      "  main-loop gaps over 50 ms: %zu; over 100 ms: %ld, 250 ms: %ld, 500 ms: %ld, 1 s: %ld, "
      "2 s: %ld\n",
      gaps.size(), long(over(100)), long(over(250)), long(over(500)), long(over(1000)),
      long(over(2000)));
  sampler.printStalls();
}

// Four faders moved as the OSC port's thread hands their messages on.
class Faders {
 public:
  explicit Faders(QKOSCManager* manager) : manager_(manager) {
    if (!manager_) return;
    thread_ = std::thread([this] { run(); });
  }
  ~Faders() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    const auto period = std::chrono::duration<double>(1.0 / kFaderHz);
    auto next = Clock::now();
    for (int step = 0; !stop_; ++step) {
      for (int fader = 0; fader < kFaders; ++fader) {
        OSCMessage message(QStringLiteral("/show/fader%1").arg(fader + 1));
        message.addFloat(float(0.5 + 0.5 * std::sin(step * 0.05 + fader)));
        manager_->receivedOSCMessage(message);
      }
      next += std::chrono::duration_cast<Clock::duration>(period);
      std::this_thread::sleep_until(next);
    }
  }

  QKOSCManager* manager_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void saveChainPresets(LayerChainManager& chains) {
  chains.savePreset(QStringLiteral("Show A"),
                    {QVariantMap{{QStringLiteral("fxNameString"), QStringLiteral("Bright")}}});
  chains.savePreset(QStringLiteral("Show B"),
                    {QVariantMap{{QStringLiteral("fxNameString"), QStringLiteral("Contrast")}},
                     QVariantMap{{QStringLiteral("fxNameString"), QStringLiteral("Bright")}}});
}

void BM_ShowMemory(benchmark::State& state) {
  const Log::Sink sink = Log::setSink([](const QString&) {});
  GeneratedSetSpec spec;
  spec.clips = 24;
  spec.pages = 2;
  spec.layers = kLayers;
  spec.clip.width = 1920;
  spec.clip.height = 1080;
  AppController controller;
  QString error;
  const QString project = GeneratedSet::write(
      controller, TestEnvironment::makeTempDir(QStringLiteral("show")), spec, &error);
  if (project.isEmpty()) {
    Log::setSink(sink);
    state.SkipWithError(qPrintable(error));
    return;
  }
  const double minutes = qEnvironmentVariableIsSet("ZAPH_SHOW_MINUTES")
                             ? qEnvironmentVariable("ZAPH_SHOW_MINUTES").toDouble()
                             : 6.0;
  PresetManager* presets = controller.presetManager();
  Compositor* compositor = controller.compositorObject();
  std::vector<Sample> samples;
  std::vector<MemorySample> memory;
  int decodeThreadsAfter = -1;
  double residentAfter = 0, heapAfter = 0;
  const double loadBefore = loadAverage();
  const double stallMs = qEnvironmentVariableIsSet("ZAPH_STALL_MS")
                             ? qEnvironmentVariable("ZAPH_STALL_MS").toDouble()
                             : 250.0;
  std::unique_ptr<bench::StallSampler> sampler;
  for (auto _ : state) {
    presets->loadDidEnd(true, project);
    MainThread::processUntil(
        [&] { return int(compositor->topLevelLayers().size()) >= kLayers && !presets->busy(); },
        120);
    MainThread::processUntil([] { return false; }, 5.0);
    saveChainPresets(*controller.layerChainManager());
    const auto files = GeneratedSet::movieFiles(*controller.pageController());
    turnPrerollOffForEveryOther(files);
    const QVariantList records = presets->arrangedPresets();
    Faders faders(controller.oscManager());
    bench::PlainTimerPeer peer;
    sampler = std::make_unique<bench::StallSampler>(stallMs);
    const Clock::time_point start = Clock::now();
    const auto seconds = [&] {
      return std::chrono::duration<double>(Clock::now() - start).count();
    };
    double nextTrigger = 0, nextRecall = kRecallEverySeconds, nextSwap = kChainSwapEverySeconds;
    double nextSample = 0;
    int triggers = 0, swaps = 0;
    std::vector<std::pair<double, double>> worstPerMinute;  // main-loop gap, plain timer's lateness
    MemoryReader reader;
    while (seconds() < minutes * 60.0) {
      const double now = seconds();
      const auto layers = compositor->topLevelLayers();
      if (now >= nextTrigger && !layers.empty() && !files.empty()) {
        const auto& layer = layers[size_t(triggers) % layers.size()];
        layer->unlockedTriggerFile(files[size_t(triggers * 7) % files.size()]);
        ++triggers;
        nextTrigger += 1.0 / kTriggersPerSecond;
      }
      if (now >= nextRecall && !records.isEmpty()) {
        presets->triggerPreset(records.front().toMap());
        nextRecall += kRecallEverySeconds;
      }
      if (now >= nextSwap) {
        for (const auto& layer : compositor->topLevelLayers())
          layer->useFXChainPresetNamed(swaps % 2 ? QStringLiteral("Show B")
                                                 : QStringLiteral("Show A"));
        ++swaps;
        nextSwap += kChainSwapEverySeconds;
      }
      if (now >= nextSample + 60.0) {
        nextSample += 60.0;
        worstPerMinute.emplace_back(sampler->takeWorstGapMs(), peer.takeWorstLatenessMs());
      }
      MainThread::processUntil([] { return false; }, 0.02);
    }
    sampler->stopWatching();
    reader.stop();
    samples = reader.minutes();
    memory = reader.halfMinutes();
    for (size_t i = 1; i < samples.size() && i <= worstPerMinute.size(); ++i) {
      samples[i].worstMainGapMs = worstPerMinute[i - 1].first;
      samples[i].worstPeerLatenessMs = worstPerMinute[i - 1].second;
    }
    for (const auto& layer : compositor->topLevelLayers()) layer->useSourceNamed(Layer::kNil);
    MainThread::processUntil([] { return false; }, 30.0);
    decodeThreadsAfter = decodeThreads();
    memory.push_back(memorySample(seconds() / 60.0));
    residentAfter = residentMegabytes();
    heapAfter = heapInUseMegabytes();
    state.SetIterationTime(seconds());
  }
  const double loadAfter = loadAverage();
  controller.applicationWillTerminate();
  Log::setSink(sink);

  std::printf(
      "\nA show of %.0f minutes: %d clips %dx%d (H.264, GOP %d), %d layers, %.0f triggers a "
      "second, a recall every %.0f s, chain presets swapped every %.0f s, %d OSC faders at "
      "%.0f Hz; %u cores, load %.1f before and %.1f after\n",
      minutes, spec.clips, spec.clip.width, spec.clip.height, spec.clip.gopSize, kLayers,
      kTriggersPerSecond, kRecallEverySeconds, kChainSwapEverySeconds, kFaders, kFaderHz,
      std::thread::hardware_concurrency(), loadBefore, loadAfter);
  std::printf(
      "  minute   resident MB   heap in use MB   its floor MB   decode threads   worst main-loop "
      "gap ms   plain timer's worst lateness ms\n");
  std::vector<double> worstGaps, worstLateness;
  for (const Sample& s : samples) {
    std::printf("  %6.0f   %11.0f   %14.0f   %12.0f   %14d   %22.0f   %31.0f\n", s.minute,
                s.residentMb, s.heapMb, s.heapFloorMb, s.decodeThreads, s.worstMainGapMs,
                s.worstPeerLatenessMs);
    if (s.minute > 0) {
      worstGaps.push_back(s.worstMainGapMs);
      worstLateness.push_back(s.worstPeerLatenessMs);
    }
  }
  std::printf(
      "  median of the worst main-loop gap a minute: %.0f ms; of the plain timer's worst "
      "lateness: %.0f ms\n",
      median(worstGaps), median(worstLateness));
  std::printf(
      "  where the resident memory lies, every half minute (the last row: 30 s after the layers "
      "emptied):\n"
      "  minute   resident MB   anonymous MB   heap in use MB   arenas   arenas' MB   free in "
      "them MB   at their tops MB   pictures' pools MB   threads\n");
  for (const MemorySample& m : memory)
    std::printf(
        "  %6.1f   %11.0f   %12.0f   %14.0f   %6d   %10.0f   %16.0f   %16.0f   %18.0f   %7d\n",
        m.minute, m.residentMb, m.anonymousMb, m.heapMb, m.arenas.count, m.arenas.systemMb,
        m.arenas.freeMb, m.arenas.topsMb, m.poolsMb, m.threads);
  std::printf(
      "  the resident memory by mapping, every half minute: the main heap, the other arenas' "
      "heaps (how many), other anonymous memory (blocks mapped on their own, the pools, stacks, "
      "the GL driver's), files, shared memory\n"
      "  minute   main heap MB   arenas' heaps MB   heaps   other anonymous MB   of it the heap's "
      "mapped blocks MB   the rest beside the pools MB   files MB   shared MB\n");
  for (const MemorySample& m : memory)
    std::printf("  %6.1f   %12.0f   %16.0f   %5d   %18.0f   %32.0f   %28.0f   %8.0f   %9.0f\n",
                m.minute, m.mappings.mainHeapMb, m.mappings.arenaHeapsMb, m.mappings.arenaHeaps,
                m.mappings.otherAnonymousMb, m.arenas.mappedBlocksMb,
                m.mappings.otherAnonymousMb - m.arenas.mappedBlocksMb - m.poolsMb,
                m.mappings.fileMb, m.mappings.sharedMb);
  if (sampler) printStalls(*sampler);
  std::printf(
      "  layers left with no source, 30 s later: %d decode threads, %.0f MB resident, %.0f MB "
      "heap in use\n\n",
      decodeThreadsAfter, residentAfter, heapAfter);
  // The resident memory swings by hundreds of MB with the pictures in
  // flight (the pools, the heap's blocks mapped on their own), so whether
  // it grows is read as a trend over every half-minute reading from the
  // third minute on, and as the median of each ten minutes; beside it the
  // same of what stays resident beside the pictures in flight.
  std::vector<std::pair<double, double>> resident, settled;
  for (size_t i = 0; i + 1 < memory.size(); ++i) {
    const MemorySample& m = memory[i];
    if (m.minute < 3.0) continue;
    resident.emplace_back(m.minute, m.residentMb);
    settled.emplace_back(m.minute, m.residentMb - m.poolsMb - m.arenas.mappedBlocksMb);
  }
  const auto trend = [](const std::vector<std::pair<double, double>>& points) {
    if (points.size() < 2) return 0.0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : points) {
      sx += x;
      sy += y;
      sxx += x * x;
      sxy += x * y;
    }
    const double n = double(points.size());
    const double d = n * sxx - sx * sx;
    return d > 0 ? (n * sxy - sx * sy) / d : 0.0;
  };
  const auto printMedians = [](const char* what,
                               const std::vector<std::pair<double, double>>& points) {
    std::printf("  %s, median of each ten minutes from the third:", what);
    for (double from = 3.0; !points.empty() && from <= points.back().first; from += 10.0) {
      std::vector<double> window;
      for (const auto& [x, y] : points)
        if (x >= from && x < from + 10.0) window.push_back(y);
      std::printf(" %.0f", median(window));
    }
    std::printf(" MB\n");
  };
  if (!resident.empty()) {
    std::printf(
        "  from the third minute on: the resident memory's trend %+.2f MB a minute; beside the "
        "pictures in flight %+.2f MB a minute (least squares over %zu readings)\n",
        trend(resident), trend(settled), resident.size());
    printMedians("the resident memory", resident);
    printMedians("beside the pictures in flight", settled);
    state.counters["resident_trend_MB_per_min"] = trend(resident);
    state.counters["settled_trend_MB_per_min"] = trend(settled);
  }
  if (samples.size() >= 3) {
    const Sample& mid = samples[samples.size() / 2];
    const Sample& last = samples.back();
    const double span = std::max(last.minute - mid.minute, 1.0);
    state.counters["resident_MB_per_min"] = (last.residentMb - mid.residentMb) / span;
    state.counters["heap_MB_per_min"] = (last.heapMb - mid.heapMb) / span;
    state.counters["heap_floor_MB_per_min"] = (last.heapFloorMb - mid.heapFloorMb) / span;
  }
  state.counters["decode_threads_after"] = decodeThreadsAfter;
  if (!worstGaps.empty()) {
    state.counters["main_gap_ms_median_of_worst_per_min"] = median(worstGaps);
    state.counters["peer_lateness_ms_median_of_worst_per_min"] = median(worstLateness);
  }
  state.counters["load"] = loadAfter;
}

BENCHMARK(BM_ShowMemory)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return bench::runInTheProgram(argc, argv); }
