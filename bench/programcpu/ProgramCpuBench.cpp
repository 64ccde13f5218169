// The real program beside its stage: what ZAPH itself (its AppController,
// every window it opens, its timers and previews) spends playing a set, to
// set beside `bench_outputcpu`'s Playing/N, which plays the same clips
// through the bare compositor and output window.
//
// ProgramPlaying/layers:N: a generated set of N clips (1920 x 1080, 30 fps,
// four seconds, H.264 long GOP, the playback benchmarks' coding), N layers
// playing them in its one preset, opened as `ZAPH Set.zaph` opens it; the
// output window shown at 1920 x 1080 with a 1920 x 1080 canvas, as a
// performer's output on a projector ("default_canvas:1": the canvas left at
// the program's default, 640 x 480, shown scaled in that window). After 3 s
// to settle, for 6 s: CPU per new picture of the top layer (the process's
// user and system time over all its threads, and the X server's, as
// `bench_outputcpu` counts it: "ms_per_picture", "x_server_ms_per_picture"),
// each thread's share of it by name ("ms_per_picture.<thread>": the main
// thread "main", the GL driver's "llvmpipe", unnamed ones "other"), and the
// resident memory once playing ("resident_MB"), and where it lies: the
// movies' picture pools ("pools_MB"), the heap's blocks in use and free in
// its arenas ("heap_in_use_MB", "heap_free_MB"), the large blocks mapped on
// their own ("heap_mapped_MB"), the process's anonymous memory
// ("anonymous_MB") and its threads ("threads"); the buffers the pools made
// afresh and freed while measured ("pool_buffers_made",
// "pool_buffers_freed": each made afresh faults its pages in). Memory per added playing
// layer is the difference of the runs at 4 and 1 layers over 3. Run each
// alone, under Xvfb:
//
//   bash scripts/with-xvfb.sh env QT_QPA_PLATFORM=xcb
//       build/bin/bench_programcpu --benchmark_filter='layers:1/default_canvas:0'
#include "bench/ProcessCpu.h"
#include "bench/XServerPid.h"
#include "bench/ProgramBenchMain.h"
#include "app/compositor/Compositor.h"
#include "app/compositor/CompositorGLView.h"
#include "app/compositor/Layer.h"
#include "app/compositor/PictureStamp.h"
#include "app/shell/AppController.h"
#include "app/sources/MovieSource.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/movie/PicturePool.h"
#include "platform/gl/PresentingWindow.h"
#include "platform/gl/RenderThread.h"
#include "tests/support/GeneratedSet.h"
#include "tests/support/MainLoopWatch.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

namespace {

constexpr double kSettleSeconds = 3.0;
constexpr double kMeasureSeconds = 6.0;

void serveFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

// CPU seconds (user + system) of a process or thread directory in /proc;
// -1 when gone.
double cpuSecondsAt(const std::string& dir) {
  std::ifstream stat(dir + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  long long ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stoll(field);
  return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

// Calls `visit` with each thread's name ("main", "llvmpipe", "other" for
// unnamed ones, others as the kernel has them, cut to 15 characters) and
// its folder in /proc.
template <typename Visit>
void forEachThread(Visit visit) {
  const std::string self = std::to_string(getpid());
  for (const QString& id :
       QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const std::string dir = "/proc/self/task/" + id.toStdString();
    std::ifstream comm(dir + "/comm");
    std::string name;
    std::getline(comm, name);
    if (id.toStdString() == self)
      name = "main";
    else if (name == "bench_programcp" || name.rfind("llvmpipe", 0) == 0 || name.empty())
      name = name.rfind("llvmpipe", 0) == 0 ? "llvmpipe" : "other";
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    visit(name, dir);
  }
}

// Each thread's CPU seconds by its name (summed over threads of one name).
std::map<std::string, double> threadCpuByName() {
  std::map<std::string, double> byName;
  forEachThread([&](const std::string& name, const std::string& dir) {
    const double seconds = cpuSecondsAt(dir);
    if (seconds >= 0) byName[name] += seconds;
  });
  return byName;
}

// Each thread's context switches (voluntary and not) by its name.
std::map<std::string, long long> threadWakesByName() {
  std::map<std::string, long long> byName;
  forEachThread([&](const std::string& name, const std::string& dir) {
    std::ifstream status(dir + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        byName[name] += std::stoll(line.substr(line.find(':') + 1));
  });
  return byName;
}

// A field of /proc/self/smaps_rollup in kB ("Anonymous:"), or -1.
long smapsRollupField(const std::string& field) {
  std::ifstream rollup("/proc/self/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  return -1;
}

void countMemory(benchmark::State& state) {
  constexpr double kMB = 1024.0 * 1024.0;
  const struct mallinfo2 heap = mallinfo2();
  state.counters["resident_MB"] = MainLoopWatch::statusField("VmRSS:") / 1024.0;
  state.counters["anonymous_MB"] = smapsRollupField("Anonymous:") / 1024.0;
  state.counters["pools_MB"] = double(PicturePool::bytesInProcess()) / kMB;
  state.counters["heap_in_use_MB"] = double(heap.uordblks) / kMB;
  state.counters["heap_free_MB"] = double(heap.fordblks) / kMB;
  state.counters["heap_mapped_MB"] = double(heap.hblkhd) / kMB;
  state.counters["threads"] = double(MainLoopWatch::statusField("Threads:"));
}

double loadAverage() {
  double load = -1;
  return getloadavg(&load, 1) == 1 ? load : -1;
}

// Counts the new pictures of one source, on the render thread after the
// output's frame.
struct PictureCounter {
  std::atomic<VidSourceObject*> watched{nullptr};
  std::atomic<long long> newPictures{0};
  std::optional<PictureStamp> last;  // render thread
  int handler = 0;

  void start() {
    handler = gl::RenderThread::instance().addFrameHandler([this](const auto&) {
      VidSourceObject* source = watched.load();
      if (!source) return;
      PictureStamp picture;
      picture.add(source->currentTexture());
      if (last && picture == *last) return;
      last = picture;
      newPictures.fetch_add(1);
    });
  }
  void stop() {
    if (handler) gl::RenderThread::instance().removeFrameHandler(std::exchange(handler, 0));
  }
};

MovieSource* topMovieSource(Compositor& compositor) {
  for (const auto& layer : compositor.topLevelLayers()) {
    auto* source = dynamic_cast<MovieSource*>(layer->currentSource());
    if (source && source->currentFile() && source->movie()) return source;
  }
  return nullptr;
}

int playingLayers(Compositor& compositor) {
  int playing = 0;
  for (const auto& layer : compositor.topLevelLayers()) {
    auto* source = dynamic_cast<MovieSource*>(layer->currentSource());
    if (source && source->currentFile() && source->movie()) ++playing;
  }
  return playing;
}

// Writes the set of `spec` into a new folder named `folder` and opens it
// as `ZAPH Set.zaph` starts (the project named on the command line opens
// once the program has finished launching), until every layer plays; false,
// with the benchmark skipped and the program quit, when it cannot.
bool openPlaying(AppController& controller, const GeneratedSetSpec& spec, const QString& folder,
                 benchmark::State& state) {
  QString error;
  const QString project =
      GeneratedSet::write(controller, TestEnvironment::makeTempDir(folder), spec, &error);
  if (project.isEmpty()) {
    state.SkipWithError(qPrintable(error));
    return false;
  }
  Compositor& compositor = *controller.compositorObject();
  controller.applicationOpenFiles({project});
  controller.applicationDidFinishLaunching();
  if (!MainThread::processUntil([&] { return playingLayers(compositor) >= spec.layers; }, 60.0)) {
    controller.applicationWillTerminate();
    state.SkipWithError("the set's layers did not play");
    return false;
  }
  return true;
}

void BM_ProgramPlaying(benchmark::State& state) {
  const Log::Sink sink = Log::setSink([](const QString&) {});
  const bool outputSizedCanvas = state.range(1) == 0;
  GeneratedSetSpec spec;
  spec.layers = int(state.range(0));
  spec.clips = spec.layers;
  spec.pages = 1;
  spec.distinctClips = 1;
  spec.prerollEvery = false;
  spec.clip.width = 1920;
  spec.clip.height = 1080;
  spec.clip.frames = 120;
  spec.clip.gopSize = 30;
  AppController controller;
  if (!openPlaying(controller, spec, QStringLiteral("programcpu%1").arg(spec.layers), state)) {
    Log::setSink(sink);
    return;
  }
  Compositor& compositor = *controller.compositorObject();
  CompositorGLView* output = controller.outputView();
  output->setConstrainOutputWindow(false);
  if (outputSizedCanvas) output->setCanvasSize(QSizeF(1920, 1080));
  output->window()->setGeometry(QRect(0, 0, 1920, 1080));
  output->window()->show();
  PictureCounter counter;
  counter.watched.store(topMovieSource(compositor));
  counter.start();
  serveFor(kSettleSeconds);
  const long xServer = bench::xServerPid();
  const std::string xDir = "/proc/" + std::to_string(xServer);
  for (auto _ : state) {
    const double load = loadAverage();
    const long long pictures = counter.newPictures.load();
    const double cpu = bench::processCpuSeconds();
    const double xCpu = xServer > 0 ? cpuSecondsAt(xDir) : 0;
    const std::map<std::string, double> threadsBefore = threadCpuByName();
    const int64_t made = PicturePool::buffersMadeInProcess();
    const int64_t freed = PicturePool::buffersFreedInProcess();
    serveFor(kMeasureSeconds);
    state.counters["pool_buffers_made"] = double(PicturePool::buffersMadeInProcess() - made);
    state.counters["pool_buffers_freed"] = double(PicturePool::buffersFreedInProcess() - freed);
    const std::map<std::string, double> threadsAfter = threadCpuByName();
    const double spent = bench::processCpuSeconds() - cpu;
    const double xSpent = xServer > 0 ? cpuSecondsAt(xDir) - xCpu : 0;
    const double shown = double(counter.newPictures.load() - pictures);
    state.SetIterationTime(kMeasureSeconds);
    const auto perPicture = [&](double seconds) { return shown > 0 ? 1000 * seconds / shown : 0; };
    state.counters["ms_per_picture"] = perPicture(spent + xSpent);
    state.counters["x_server_ms_per_picture"] = perPicture(xSpent);
    state.counters["new_pictures_per_s"] = shown / kMeasureSeconds;
    countMemory(state);
    state.counters["load"] = load;
    for (const auto& [name, seconds] : threadsAfter) {
      const auto before = threadsBefore.find(name);
      const double used = seconds - (before == threadsBefore.end() ? 0 : before->second);
      if (used > 0.001 * kMeasureSeconds)
        state.counters["ms_per_picture." + name] = perPicture(used);
    }
  }
  counter.stop();
  counter.watched.store(nullptr);
  controller.applicationWillTerminate();
  Log::setSink(sink);
}

// ProgramStill: the same program with one layer whose clip is paused, the
// output window shown, nothing else changing (no input, no pointer): % of
// one core over 20 s once settled, the X server's beside it, each
// thread's share and wakes per second by name.
void BM_ProgramStill(benchmark::State& state) {
  constexpr double kStillSeconds = 20.0;
  const Log::Sink sink = Log::setSink([](const QString&) {});
  GeneratedSetSpec spec;
  spec.layers = 1;
  spec.clips = 1;
  spec.pages = 1;
  spec.distinctClips = 1;
  spec.prerollEvery = false;
  AppController controller;
  if (!openPlaying(controller, spec, QStringLiteral("programstill"), state)) {
    Log::setSink(sink);
    return;
  }
  Compositor& compositor = *controller.compositorObject();
  topMovieSource(compositor)->setPausedMainThread(true);
  controller.outputView()->window()->show();
  serveFor(2 * kSettleSeconds);
  const long xServer = bench::xServerPid();
  const std::string xDir = "/proc/" + std::to_string(xServer);
  for (auto _ : state) {
    const double load = loadAverage();
    const double cpu = bench::processCpuSeconds();
    const double xCpu = xServer > 0 ? cpuSecondsAt(xDir) : 0;
    const std::map<std::string, double> threadsBefore = threadCpuByName();
    const std::map<std::string, long long> wakesBefore = threadWakesByName();
    serveFor(kStillSeconds);
    const std::map<std::string, double> threadsAfter = threadCpuByName();
    const std::map<std::string, long long> wakesAfter = threadWakesByName();
    state.SetIterationTime(kStillSeconds);
    state.counters["cpu_percent"] = 100 * (bench::processCpuSeconds() - cpu) / kStillSeconds;
    state.counters["x_server_cpu_percent"] =
        xServer > 0 ? 100 * (cpuSecondsAt(xDir) - xCpu) / kStillSeconds : 0;
    state.counters["budget_percent"] = 1.0;
    state.counters["load"] = load;
    for (const auto& [name, seconds] : threadsAfter) {
      const auto before = threadsBefore.find(name);
      const double used = seconds - (before == threadsBefore.end() ? 0 : before->second);
      if (used > 0.0005 * kStillSeconds)
        state.counters["cpu_percent." + name] = 100 * used / kStillSeconds;
    }
    for (const auto& [name, wakes] : wakesAfter) {
      const auto before = wakesBefore.find(name);
      const double woken = double(wakes - (before == wakesBefore.end() ? 0 : before->second));
      if (woken >= 1) state.counters["wakes_per_s." + name] = woken / kStillSeconds;
    }
  }
  controller.applicationWillTerminate();
  Log::setSink(sink);
}

}  // namespace

BENCHMARK(BM_ProgramPlaying)
    ->ArgNames({"layers", "default_canvas"})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_ProgramStill)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) { return bench::runInTheProgram(argc, argv); }
