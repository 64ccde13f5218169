// What the output costs the machine, as a performer meets it (Xvfb 1920x1080,
// Mesa llvmpipe: the GL work runs on the CPU too; CPU is the process's user
// and system time over all its threads):
//
// - IdleProgram: ZAPH itself (build/bin/ZAPH, a fresh home folder, the empty
//   project it starts with) left alone: % of one core over 30 s once it has
//   settled, beside the budget of 2 %, and each thread's share and wakes per
//   second (by the threads' names, which the kernel cuts at 15 characters:
//   "main", "render_thread", "data_source_tic", "master_clock", ...).
// - IdleOutput: the output alone (the real compositor without layers and its
//   view, 640x360, on the render thread paced at 60 Hz with frames on
//   demand): % of one core and presents per second.
// - Playing/N: N layers (1, 2, 4), each looping its own copy of a 1080p30
//   H.264 clip at rate 1, the upper ones at half opacity, in GL mode into a
//   1920x1080 output window at 60 Hz, for 6 s: CPU per new picture (a new
//   picture of the first layer's movie), the X server's CPU counted in
//   ("ours_ms_per_picture"; "x_server_ms_per_picture" is its part), beside
//   FFmpeg's own command-line tool running the same graph for 6 s right
//   after ours: the same clips, each read at its rate (-re, looping), scaled
//   to 1920x1080, turned to RGB and blended at half opacity with its `blend`
//   filter into the null output ("ffmpeg_ms_per_picture"; its CPU is the
//   tool's own, every thread). "ffmpeg_yuv_ms_per_picture" is the same graph
//   blending the YUV planes, FFmpeg's cheapest way (a weighted mix in YUV
//   gives the same picture for an opacity blend), our figure beside it as
//   "ours_vs_ffmpeg_yuv" and "ours_per_present_vs_ffmpeg_yuv" (within the
//   budget of 1.5 as well). "out_of_phase" starts
//   every other layer half a frame later, so that some layer's picture
//   changes at every refresh (60 presents a second) rather than all
//   together at every other one; FFmpeg's clips start so too, but its
//   `blend` puts out a picture at its first input's pace only (30 a second),
//   a newer picture of an upper clip waiting for the next, so
//   "ours_ms_per_present" and "ours_per_present_vs_ffmpeg" set the CPU per
//   picture put out beside its. The fair peer out of phase is
//   "ffmpeg_yuv_each_refresh_ms_per_picture": the YUV graph with each clip
//   paced at the output's refresh (its `fps` filter), so that its blends put
//   out a picture at every refresh from each clip's newest picture, the
//   pictures our output puts out; still per new picture of the first clip,
//   our figure beside it as "ours_vs_ffmpeg_yuv_each_refresh" (within the
//   budget of 1.5 as well). "yuv_frames" plays the movies as YUV
//   pictures the output's shader converts, as it did before the program
//   chose BGRA frames copied into the window where the GL draws on the CPU.
//   "passes_ahead" 0 plays the movies as they did before their decoders
//   passed over, ahead of the play head, the frames no other frame depends
//   on that the output's pace passes over (only late ones were passed).
//   What the movies did: "converted_unshown_percent" (pictures made of
//   decoded planes the output never took), "decoded_unshown_percent"
//   (decoded frames never shown), split into "decoded_unshown_needed_percent"
//   (frames other frames need, read from the clip's slice headers: an
//   output slower than the frames leaves many of them unshown whatever the
//   decoder does) and "decoded_unshown_unneeded_percent" (frames no other
//   frame needs: the decoder's own choice), both of the frames decoded (a
//   frame counts as shown when its movie handed it to the render thread
//   within two seconds after its decode), "longest_stand_ms" (the longest time the
//   first layer's picture stood still), split by cause: of each stand, the
//   time its movie's decoder put out frames (at most three frame periods
//   apart) and the render thread ran its frames (as often)
//   ("longest_stand_decoding_presenting_ms": a picture that could have
//   moved on and did not); of the longest stand, the frames decoded,
//   the render thread's frames and presents in it, how long a newer
//   picture due waited untaken in the store and when it began in the
//   measure ("longest_stand.*"; the clip loops every 4 s);
//   "longest_render_gap_ms", the longest time between two frames of the
//   render thread (a compositor too slow to present); "pool_buffers_made"
//   (picture buffers the decoders' pools made afresh while measured, each a
//   fresh mapping whose pages fault in; none once the pools have grown).
//   With ZAPH_BENCH_NO_PEER set, FFmpeg's runs are left out (-1).
//   load_ours and load_ffmpeg: the
//   machine's load average (1 min) as each run began; the machine may be
//   shared, so compare a run with its own peer.
//
//   bash scripts/with-xvfb.sh build/bin/bench_outputcpu
#include "app/compositor/Compositor.h"
#include "app/compositor/CompositorGLView.h"
#include "app/compositor/Layer.h"
#include "app/compositor/PictureStamp.h"
#include "app/shell/AppController.h"
#include "app/sources/MovieSource.h"
#include "app/sources/SourceFactories.h"
#include "bench/PlaybackClip.h"
#include "bench/ProcessCpu.h"
#include "bench/XServerPid.h"
#include "bench/StageCompositor.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/filters/QKFilterAlpha.h"
#include "framework/media/QKQTFile.h"
#include "framework/media/QKQTMovie.h"
#include "framework/render/TheApplication.h"
#include "framework/taps/QKTapManager.h"
#include "platform/foundation/HeapSetup.h"
#include "platform/foundation/MainThread.h"
#include "platform/gl/RenderThread.h"
#include "platform/movie/Movie.h"
#include "platform/movie/MovieClock.h"
#include "platform/movie/PicturePool.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QCoreApplication>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kClipFrames = 120;
constexpr double kPlaySeconds = 6.0;

// The main thread's event loop for that long (no polling: it wakes only
// for its events, as the program's does).
void serveFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

QString clipPath;  // the 1080p30 clip, written once

// --- Idle: the whole program -------------------------------------------------------

// CPU ticks (user + system) and context switches of one thread or process
// from /proc; ticks -1 when gone.
struct Usage {
  long long ticks = -1;
  long long switches = 0;
};

Usage usageAt(const std::string& dir) {
  Usage usage;
  std::ifstream stat(dir + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return usage;
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  usage.ticks = utime + stime;
  std::ifstream status(dir + "/status");
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
        line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
      usage.switches += std::stoll(line.substr(line.find(':') + 1));
  }
  return usage;
}

// Each thread of a process by id: its name and usage.
std::map<std::string, std::pair<std::string, Usage>> threadsOf(qint64 pid) {
  std::map<std::string, std::pair<std::string, Usage>> threads;
  const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
  for (const QString& id : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const std::string dir = (tasks + QLatin1Char('/') + id).toStdString();
    std::ifstream comm(dir + "/comm");
    std::string name;
    std::getline(comm, name);
    threads[id.toStdString()] = {name, usageAt(dir)};
  }
  return threads;
}

// A counter's name from a thread's name: "render thread" -> "render_thread".
std::string counterName(std::string name) {
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// The whole program idle, with the empty project it starts with (its start
// window open), for 30 s after 12 s to settle: % of one core in all, and
// per thread (by name; the main thread as "main", the unnamed
// ones of Qt and the GL driver summed as "other") its % of a core and
// wakes per second.
void BM_IdleProgram(benchmark::State& state) {
  const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/ZAPH");
  if (!QFileInfo(program).isExecutable()) {
    state.SkipWithError("build/bin/ZAPH is not built");
    return;
  }
  for (auto _ : state) {
    QTemporaryDir home;
    QProcess zaph;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    zaph.setProcessEnvironment(environment);
    zaph.setStandardOutputFile(QProcess::nullDevice());
    zaph.setStandardErrorFile(QProcess::nullDevice());
    zaph.start(program, {});
    if (!zaph.waitForStarted(10000)) {
      state.SkipWithError("ZAPH did not start");
      return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(12));  // start-up and its first windows
    const double measured = 30.0;
    const qint64 pid = zaph.processId();
    const std::string self = "/proc/" + std::to_string(pid);
    const Usage before = usageAt(self);
    const auto threadsBefore = threadsOf(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(measured));
    const Usage after = usageAt(self);
    const auto threadsAfter = threadsOf(pid);
    zaph.kill();
    zaph.waitForFinished(10000);
    if (before.ticks < 0 || after.ticks < 0) {
      state.SkipWithError("ZAPH ended early");
      return;
    }
    const double tick = double(sysconf(_SC_CLK_TCK));
    const double percent = 100.0 * double(after.ticks - before.ticks) / tick / measured;
    state.SetIterationTime(measured);
    state.counters["cpu_percent"] = percent;
    state.counters["budget_percent"] = 2.0;
    std::map<std::string, std::pair<double, double>> perThread;  // % and wakes/s
    for (const auto& [id, entry] : threadsAfter) {
      const auto was = threadsBefore.find(id);
      if (was == threadsBefore.end()) continue;
      const double cpu =
          100.0 * double(entry.second.ticks - was->second.second.ticks) / tick / measured;
      const double wakes = double(entry.second.switches - was->second.second.switches) / measured;
      std::string name = counterName(entry.first);
      if (id == std::to_string(pid))
        name = "main";
      else if (entry.first == "ZAPH" || entry.first.rfind("llvmpipe", 0) == 0)
        name = "other";
      auto& sum = perThread[name];
      sum.first += cpu;
      sum.second += wakes;
    }
    for (const auto& [name, figures] : perThread) {
      state.counters["cpu_percent." + name] = figures.first;
      state.counters["wakes_per_s." + name] = figures.second;
    }
  }
}

// --- The output scene ----------------------------------------------------------------

// What the render thread saw at each of its frames while the first layer
// played: when, whether that layer's picture changed, how many frames its
// movie had decoded, whether a newer picture due waited in its store, and
// how many times the window had presented.
struct FrameSample {
  int64_t nanos = 0;
  bool changed = false;
  int64_t decoded = 0;
  bool newerWaits = false;
  std::uint64_t presented = 0;
};

struct Scene {
  DataSourceController dsc{DataSourceController::TickThread::Manual};
  std::unique_ptr<Compositor> compositor;
  std::unique_ptr<CompositorGLView> view;
  std::vector<std::shared_ptr<Layer>> layers;
  std::vector<std::shared_ptr<QKQTFile>> files;
  QTemporaryDir copies;
  int watcher = 0;
  std::atomic<VidSourceObject*> watched{nullptr};  // the first layer's movie source
  std::atomic<long long> newPictures{0};
  std::atomic<int64_t> longestStandNanos{0};
  std::optional<PictureStamp> lastPicture;  // render thread
  int64_t lastPictureNanos = 0;             // render thread
  std::shared_ptr<Movie> watchedMovie;      // set before the watcher runs
  // Written by the render thread from the start of a measure (each time the
  // main thread moves `samplesFrom` on), read once the watcher is gone.
  std::atomic<int> samplesFrom{0};
  int samplesSeen = 0;
  std::vector<FrameSample> samples;
};
Scene* scene = nullptr;

// Render thread: notes a frame of the first layer (its samples are kept
// from the start of the measure; the room is made before it).
void sampleFrame(const PictureStamp& picture) {
  const std::shared_ptr<Movie>& movie = scene->watchedMovie;
  if (!movie) return;
  if (const int from = scene->samplesFrom.load(); from != scene->samplesSeen) {
    scene->samplesSeen = from;
    scene->samples.clear();
  }
  if (scene->samples.size() == scene->samples.capacity()) return;
  FrameSample sample;
  sample.nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count();
  sample.changed = !scene->lastPicture || picture != *scene->lastPicture;
  sample.decoded = movie->framesDecoded();
  sample.newerWaits = movie->newerPictureWaits(movie->clock().nowNanos());
  sample.presented = scene->view->window()->presentedCount();
  scene->samples.push_back(sample);
}

bool makeScene(QSize window) {
  scene = new Scene;
  scene->compositor = bench::makeStageCompositor(&scene->dsc);
  Compositor& compositor = *scene->compositor;
  scene->view = std::make_unique<CompositorGLView>(&compositor);
  scene->view->awake(-1);
  scene->view->setConstrainOutputWindow(false);
  if (!scene->view->setCanvasSize(QSizeF(window))) return false;
  // The program's compositor, once awake, learns the canvas size from the
  // view's notice; this stage's is told, or its layers would lie in a 640 x
  // 480 canvas shown scaled in the window.
  compositor.lockForRender();
  compositor.canvasSizeChanged(QSizeF(window));
  compositor.unlockRender();
  scene->view->window()->setGeometry(QRect(QPoint(0, 0), window));
  scene->view->window()->show();
  if (!MainThread::processUntil([] { return scene->view->window()->exposedForDrawing(); }, 5.0))
    return false;
  scene->view->startDisplayLink();
  scene->samples.reserve(16384);
  // Counts the first layer's new pictures and the longest time its picture
  // stood; runs after the view's frame.
  scene->watcher = gl::RenderThread::instance().addFrameHandler([](const auto&) {
    VidSourceObject* source = scene->watched.load();
    if (!source) return;
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    PictureStamp picture;
    picture.add(source->currentTexture());
    sampleFrame(picture);
    if (scene->lastPicture && picture == *scene->lastPicture) {
      if (now - scene->lastPictureNanos > scene->longestStandNanos.load())
        scene->longestStandNanos.store(now - scene->lastPictureNanos);
      return;
    }
    scene->lastPicture = picture;
    scene->lastPictureNanos = now;
    scene->newPictures.fetch_add(1);
  });
  return true;
}

void dropScene() {
  if (!scene) return;
  if (scene->watcher) gl::RenderThread::instance().removeFrameHandler(scene->watcher);
  scene->watched.store(nullptr);
  for (const auto& layer : scene->layers) scene->compositor->deleteThisLayer(layer.get());
  scene->layers.clear();
  scene->files.clear();
  scene->view.reset();
  serveFor(0.5);
  scene->compositor.reset();
  delete scene;
  scene = nullptr;
}

bool addPlayingLayer(int index) {
  const QString copy = scene->copies.filePath(QStringLiteral("clip%1.mov").arg(index));
  if (!QFile::exists(copy) && !QFile::copy(clipPath, copy)) return false;
  QString error;
  auto movie = QKQTMovie::movieWithFile(copy, &error, QKQTFile::movieOptions());
  if (!movie) {
    std::fprintf(stderr, "movie: %s\n", qPrintable(error));
    return false;
  }
  Compositor& compositor = *scene->compositor;
  auto file = QKQTFile::createQTWithPath(copy, QFileInfo(copy).fileName(), movie, &compositor);
  auto layer = compositor.createNewLayer();
  layer->unlockedTriggerFile(file);
  auto& source = static_cast<MovieSource&>(*layer->sourceOfKind(VidSourceObject::kMovieSource));
  if (!MainThread::processUntil([&] { return source.movie() && !source.loading(); }, 30.0))
    return false;
  if (index > 0) layer->alphaSlider()->setValueWithRangedValue(0.5f, true);
  if (index == 0) {
    scene->watchedMovie = source.movie();
    scene->watched.store(&source);
  }
  scene->layers.insert(scene->layers.begin(), layer);
  scene->files.push_back(file);
  return true;
}

void BM_IdleOutput(benchmark::State& state) {
  if (!makeScene(QSize(640, 360))) {
    state.SkipWithError("the output could not be shown");
    dropScene();
    return;
  }
  serveFor(1.0);
  for (auto _ : state) {
    const std::uint64_t presents = scene->view->window()->presentedCount();
    const double cpu = bench::processCpuSeconds();
    const double measured = 5.0;
    serveFor(measured);
    state.SetIterationTime(measured);
    state.counters["cpu_percent"] = 100.0 * (bench::processCpuSeconds() - cpu) / measured;
    state.counters["presents_per_s"] =
        double(scene->view->window()->presentedCount() - presents) / measured;
  }
  dropScene();
}

// --- FFmpeg's own graph -----------------------------------------------------------------

// The refresh our output is paced at (60 Hz under Xvfb), and so the most
// pictures a second it puts out.
int outputRefreshHz() { return int(std::lround(gl::RenderThread::instance().refreshRate())); }

// Which graph FFmpeg runs: RGB or YUV blends at its first clip's pace, or
// YUV blends at each refresh, each taking every clip's newest picture (what
// our output puts out when its layers' pictures change at different
// refreshes).
enum class PeerGraph { Rgb, Yuv, YuvEachRefresh };

// The filter graph that does the layers' work in FFmpeg: each clip scaled to
// the output, in RGB (planar, what `blend` takes) or left in YUV, the upper
// ones blended at half opacity over the lower.
QString ffmpegGraph(int layerCount, PeerGraph graph) {
  QString format =
      graph == PeerGraph::Rgb ? QStringLiteral(",format=gbrp") : QStringLiteral(",format=yuv420p");
  if (graph == PeerGraph::YuvEachRefresh)
    format += QStringLiteral(",fps=%1").arg(outputRefreshHz());
  QStringList parts;
  for (int i = 0; i < layerCount; ++i)
    parts << QStringLiteral("[%1:v]scale=%2:%3%4[s%1]").arg(i).arg(kWidth).arg(kHeight).arg(format);
  QString below = QStringLiteral("s0");
  for (int i = 1; i < layerCount; ++i) {
    const QString out = QStringLiteral("b%1").arg(i);
    parts << QStringLiteral("[%1][s%2]blend=all_mode=normal:all_opacity=0.5[%3]")
                 .arg(below)
                 .arg(i)
                 .arg(out);
    below = out;
  }
  parts.last().replace(QRegularExpression(QStringLiteral("\\[[a-z0-9]+\\]$")),
                       QStringLiteral("[out]"));
  return parts.join(QLatin1Char(';'));
}

// CPU seconds of the waited-for children so far (user and system).
double childrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// FFmpeg's tool playing the layers' graph in real time for kPlaySeconds:
// its CPU per new picture of the first clip in ms, or -1 when it cannot run.
// Out of phase, every other clip starts half a frame later, as ours do.
double ffmpegMsPerPicture(int layerCount, PeerGraph graph, bool outOfPhase) {
  QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                        QStringLiteral("-loglevel"), QStringLiteral("error")};
  for (int i = 0; i < layerCount; ++i) {
    if (outOfPhase && i % 2 == 1)
      arguments << QStringLiteral("-itsoffset") << QString::number(0.5 / 30, 'f', 6);
    arguments << QStringLiteral("-re") << QStringLiteral("-stream_loop") << QStringLiteral("-1")
              << QStringLiteral("-i") << clipPath;
  }
  const int pictures = int(kPlaySeconds * 30);
  const int putOut =
      graph == PeerGraph::YuvEachRefresh ? int(kPlaySeconds * outputRefreshHz()) : pictures;
  arguments << QStringLiteral("-filter_complex") << ffmpegGraph(layerCount, graph)
            << QStringLiteral("-map") << QStringLiteral("[out]") << QStringLiteral("-frames:v")
            << QString::number(putOut) << QStringLiteral("-f") << QStringLiteral("null")
            << QStringLiteral("-");
  const double before = childrenCpuSeconds();
  QProcess ffmpeg;
  ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  ffmpeg.setStandardOutputFile(QProcess::nullDevice());
  ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
  if (!ffmpeg.waitForStarted(10000)) return -1;
  if (!ffmpeg.waitForFinished(int(kPlaySeconds * 10 * 1000)) ||
      ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
    return -1;
  return 1000.0 * (childrenCpuSeconds() - before) / pictures;
}

// --- The X server -----------------------------------------------------------------------

double xServerCpuSeconds(qint64 pid) {
  if (pid < 0) return 0;
  const Usage usage = usageAt("/proc/" + std::to_string(pid));
  return usage.ticks < 0 ? 0 : double(usage.ticks) / double(sysconf(_SC_CLK_TCK));
}

// --- Playing ---------------------------------------------------------------------------

// The machine's load (runnable threads over the last minute): the machine
// is shared, and a busy one slows a real-time player more than a batch.
double loadAverage() {
  double load = -1;
  return getloadavg(&load, 1) == 1 ? load : -1;
}

// Starts every layer's movie at once from its first frame, every other one
// half a frame later when out of phase.
void startTogether(bool outOfPhase) {
  std::vector<std::shared_ptr<Movie>> movies;
  for (const auto& layer : scene->layers)
    movies.push_back(
        static_cast<MovieSource&>(*layer->sourceOfKind(VidSourceObject::kMovieSource)).movie());
  for (const auto& movie : movies) movie->stop();
  for (size_t i = 0; i < movies.size(); ++i) {
    const MovieInfo& info = movies[i]->info();
    const int64_t offset = outOfPhase && i % 2 == 1 ? info.frameDuration / 2 : 0;
    movies[i]->setCurrentTime(info.time(offset));
    movies[i]->preroll(5.0);
  }
  for (const auto& movie : movies) movie->play();
}

// The frames of an H.264 clip that no other frame depends on (every slice's
// reference level is zero, read from the slices' own headers), by the
// movie's frame numbers.
std::set<int64_t> unreferencedFrames(const QString& path, const MovieInfo& info) {
  std::set<int64_t> frames;
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.toLocal8Bit().constData(), nullptr, nullptr) < 0) return {};
  avformat_find_stream_info(fc, nullptr);
  const int stream = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodecParameters* par = stream >= 0 ? fc->streams[stream]->codecpar : nullptr;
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

// Which frames each layer's movie decoded and showed while measured, and
// when (its decode thread tells each frame the codec puts out; the render
// thread, after each of its frames, the frame each movie last handed it).
struct FrameLog {
  std::mutex mutex;
  std::atomic<bool> measuring{false};
  // Per layer: (steady-clock ns, frame number).
  std::map<int, std::vector<std::pair<int64_t, int64_t>>> decoded;
  std::map<int, std::vector<std::pair<int64_t, int64_t>>> shown;
  std::map<int, int64_t> lastShown;  // render thread
  int handler = 0;
};
FrameLog frameLog;

int64_t steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void noteDecoded(int layer, int64_t index) {
  if (!frameLog.measuring.load()) return;
  std::lock_guard<std::mutex> lock(frameLog.mutex);
  frameLog.decoded[layer].emplace_back(steadyNanos(), index);
}

// Of the frames decoded while measured that were never shown (none shown
// within two seconds after its decode), those other frames need and those
// none needs, in % of the frames decoded.
std::pair<double, double> unshownSplit(const std::set<int64_t>& unreferenced) {
  std::lock_guard<std::mutex> lock(frameLog.mutex);
  int64_t decoded = 0;
  int64_t unshownNeeded = 0;
  int64_t unshownUnneeded = 0;
  for (const auto& [layer, frames] : frameLog.decoded) {
    const auto& shows = frameLog.shown[layer];
    for (const auto& [at, index] : frames) {
      ++decoded;
      const bool shown = std::any_of(shows.begin(), shows.end(), [&](const auto& show) {
        return show.second == index && show.first >= at && show.first - at <= 2'000'000'000;
      });
      if (shown) continue;
      (unreferenced.count(index) ? unshownUnneeded : unshownNeeded) += 1;
    }
  }
  if (decoded == 0) return {0, 0};
  return {100.0 * double(unshownNeeded) / double(decoded),
          100.0 * double(unshownUnneeded) / double(decoded)};
}

struct MovieWork {
  int64_t converted = 0;
  int64_t decoded = 0;
  int64_t shown = 0;
};

MovieWork movieWork() {
  MovieWork work;
  for (const auto& layer : scene->layers) {
    const std::shared_ptr<Movie> movie =
        static_cast<MovieSource&>(*layer->sourceOfKind(VidSourceObject::kMovieSource)).movie();
    work.converted += movie->picturesConverted();
    work.decoded += movie->framesDecoded();
    work.shown += movie->picturesShown();
  }
  return work;
}

// The first layer's stands (times its picture stood still) split by cause.
// The decoder produced frames through a stretch of a stand when it put out
// frames at most three frame periods apart around it, and the render
// thread presented when its frames came within three frame periods of each
// other (a frame whose picture did not change presents nothing new, so its
// frames are what counts); the rest of a stand is the decoder's or the
// compositor's stall, not a picture held back.
struct StandSplit {
  double longestMs = 0;
  // Of each stand, the time both the decoder and the render thread worked;
  // the longest such time.
  double longestWorkingMs = 0;
  // The longest stand: what the decoder put out, the render thread's frames
  // and presents, and how long a newer picture due waited in the store.
  double decodes = 0;
  double frames = 0;
  double presents = 0;
  double newerWaitingMs = 0;
  double atSeconds = 0;           // when it began, from the start of the measure
  double longestRenderGapMs = 0;  // between two frames of the render thread
};

StandSplit splitStands(const std::vector<FrameSample>& samples, int64_t framePeriodNanos) {
  const int64_t reach = 3 * framePeriodNanos;
  std::vector<int64_t> decodes;  // when a decoded frame was first seen
  for (size_t i = 1; i < samples.size(); ++i)
    if (samples[i].decoded > samples[i - 1].decoded) decodes.push_back(samples[i].nanos);
  // A stretch lies in the decoder's stall when it put out no frame in it
  // and the frames before and after it came more than three periods apart.
  const auto decoding = [&](int64_t from, int64_t to) {
    const auto next = std::upper_bound(decodes.begin(), decodes.end(), from);
    if (next != decodes.end() && *next <= to) return true;
    return next != decodes.end() && next != decodes.begin() && *next - *(next - 1) <= reach;
  };
  StandSplit split;
  size_t start = samples.size();  // the sample that began the stand
  int64_t working = 0;
  int64_t newer = 0;
  const auto close = [&](size_t end) {
    const double ms = double(samples[end].nanos - samples[start].nanos) / 1e6;
    split.longestWorkingMs = std::max(split.longestWorkingMs, double(working) / 1e6);
    if (ms <= split.longestMs) return;
    split.longestMs = ms;
    split.decodes = double(samples[end].decoded - samples[start].decoded);
    split.frames = double(end - start);
    split.presents = double(samples[end].presented - samples[start].presented);
    split.newerWaitingMs = double(newer) / 1e6;
    split.atSeconds = double(samples[start].nanos - samples.front().nanos) / 1e9;
  };
  // A stand lasts from the frame that showed the picture to the last frame
  // that showed it still.
  for (size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].changed) {
      if (start < samples.size()) close(i - 1);
      start = i;
      working = 0;
      newer = 0;
    }
    if (i + 1 == samples.size()) break;
    const int64_t from = samples[i].nanos;
    const int64_t to = samples[i + 1].nanos;
    split.longestRenderGapMs = std::max(split.longestRenderGapMs, double(to - from) / 1e6);
    if (start == samples.size() || samples[i + 1].changed) continue;
    if (to - from <= reach && decoding(from, to)) working += to - from;
    if (samples[i].newerWaits) newer += to - from;
  }
  if (start < samples.size()) close(samples.size() - 1);
  return split;
}

void BM_Playing(benchmark::State& state) {
  const int layerCount = int(state.range(0));
  const bool outOfPhase = state.range(1) != 0;
  // The frame format the program chooses for this renderer, or the one it
  // chooses for a GPU: YUV pictures converted by the output's shader.
  const bool yuvFrames = state.range(2) != 0;
  AppController::chooseMovieFrameFormat(!yuvFrames && gl::RenderThread::instance().drawsOnCpu());
  // The decoders pass over, ahead, the frames no other frame depends on that
  // the output's pace passes over (1, as the program plays), or only those
  // already late (0: as they did before).
  Movie::Options options = QKQTFile::movieOptions();
  options.passesUnseenAhead = state.range(3) != 0;
  QKQTFile::setMovieOptions(options);
  if (!makeScene(QSize(kWidth, kHeight))) {
    state.SkipWithError("the output could not be shown");
    dropScene();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(frameLog.mutex);
    frameLog.decoded.clear();
    frameLog.shown.clear();
    frameLog.lastShown.clear();
  }
  for (int i = 0; i < layerCount; ++i) {
    Movie::Options layerOptions = options;
    layerOptions.pictureDecoded = [i](int64_t index) { noteDecoded(i, index); };
    QKQTFile::setMovieOptions(layerOptions);
    const bool added = addPlayingLayer(i);
    QKQTFile::setMovieOptions(options);
    if (!added) {
      state.SkipWithError("a movie did not load");
      dropScene();
      return;
    }
  }
  startTogether(outOfPhase);
  std::vector<std::shared_ptr<Movie>> movies;  // by layer, as added
  for (auto it = scene->layers.rbegin(); it != scene->layers.rend(); ++it)
    movies.push_back(
        static_cast<MovieSource&>(*(*it)->sourceOfKind(VidSourceObject::kMovieSource)).movie());
  const std::set<int64_t> unreferenced = unreferencedFrames(clipPath, movies.front()->info());
  frameLog.handler = gl::RenderThread::instance().addFrameHandler([movies](const auto&) {
    if (!frameLog.measuring.load()) return;
    std::lock_guard<std::mutex> lock(frameLog.mutex);
    for (size_t i = 0; i < movies.size(); ++i) {
      const int64_t shown = movies[i]->lastShownFrame();
      auto [last, fresh] = frameLog.lastShown.try_emplace(int(i), -1);
      if (shown < 0 || shown == last->second) continue;
      last->second = shown;
      frameLog.shown[int(i)].emplace_back(steadyNanos(), shown);
    }
  });
  serveFor(2.0);
  const qint64 xServer = bench::xServerPid();
  for (auto _ : state) {
    const long long pictures = scene->newPictures.load();
    const std::uint64_t presents = scene->view->window()->presentedCount();
    const MovieWork workBefore = movieWork();
    scene->longestStandNanos.store(0);
    scene->samplesFrom.fetch_add(1);
    const double ourLoad = loadAverage();
    const double cpu = bench::processCpuSeconds();
    const double xCpu = xServerCpuSeconds(xServer);
    const int64_t buffersBefore = PicturePool::buffersMadeInProcess();
    frameLog.measuring = true;
    serveFor(kPlaySeconds);
    frameLog.measuring = false;
    gl::RenderThread::instance().removeFrameHandler(std::exchange(frameLog.handler, 0));
    const auto [unshownNeeded, unshownUnneeded] = unshownSplit(unreferenced);
    const double buffersMade = double(PicturePool::buffersMadeInProcess() - buffersBefore);
    const double spent = bench::processCpuSeconds() - cpu;
    const double xSpent = xServerCpuSeconds(xServer) - xCpu;
    const double shown = double(scene->newPictures.load() - pictures);
    const double presented = double(scene->view->window()->presentedCount() - presents);
    const MovieWork work = movieWork();
    const double longestStand = double(scene->longestStandNanos.load()) / 1e6;
    gl::RenderThread::instance().removeFrameHandler(std::exchange(scene->watcher, 0));
    const MovieInfo& info = scene->watchedMovie->info();
    const StandSplit stands =
        splitStands(scene->samples, int64_t(1e9 * double(info.frameDuration) / info.timeScale));
    movies.clear();  // the layers let go of them
    dropScene();
    const double peerLoad = loadAverage();
    // ZAPH_BENCH_NO_PEER: the movies' figures only (on a loaded machine the
    // peer's runs take minutes); the peer's figures are then -1.
    const bool peer = !qEnvironmentVariableIsSet("ZAPH_BENCH_NO_PEER");
    const double ffmpeg = peer ? ffmpegMsPerPicture(layerCount, PeerGraph::Rgb, outOfPhase) : -1;
    const double ffmpegYuv = peer ? ffmpegMsPerPicture(layerCount, PeerGraph::Yuv, outOfPhase) : -1;
    const double ffmpegYuvEachRefresh =
        !outOfPhase ? 0
        : peer      ? ffmpegMsPerPicture(layerCount, PeerGraph::YuvEachRefresh, outOfPhase)
                    : -1;
    state.SetIterationTime(kPlaySeconds);
    const double ours = shown > 0 ? 1000.0 * (spent + xSpent) / shown : 0;
    const double converted = double(work.converted - workBefore.converted);
    const double decoded = double(work.decoded - workBefore.decoded);
    const double taken = double(work.shown - workBefore.shown);
    state.counters["new_pictures_per_s"] = shown / kPlaySeconds;
    state.counters["presents_per_s"] = presented / kPlaySeconds;
    state.counters["longest_stand_ms"] = longestStand;
    state.counters["longest_stand_decoding_presenting_ms"] = stands.longestWorkingMs;
    state.counters["longest_stand.decodes"] = stands.decodes;
    state.counters["longest_stand.render_frames"] = stands.frames;
    state.counters["longest_stand.presents"] = stands.presents;
    state.counters["longest_stand.newer_picture_waiting_ms"] = stands.newerWaitingMs;
    state.counters["longest_stand.at_s"] = stands.atSeconds;
    state.counters["longest_render_gap_ms"] = stands.longestRenderGapMs;
    state.counters["pool_buffers_made"] = buffersMade;
    state.counters["converted_unshown_percent"] =
        converted > 0 ? 100.0 * std::max(0.0, converted - taken) / converted : 0;
    state.counters["decoded_unshown_percent"] =
        decoded > 0 ? 100.0 * std::max(0.0, decoded - taken) / decoded : 0;
    state.counters["decoded_unshown_needed_percent"] = unshownNeeded;
    state.counters["decoded_unshown_unneeded_percent"] = unshownUnneeded;
    state.counters["ours_ms_per_picture"] = ours;
    state.counters["x_server_ms_per_picture"] = shown > 0 ? 1000.0 * xSpent / shown : 0;
    state.counters["x_server_counted"] = xServer >= 0 ? 1 : 0;
    state.counters["ffmpeg_ms_per_picture"] = ffmpeg;
    state.counters["ffmpeg_yuv_ms_per_picture"] = ffmpegYuv;
    state.counters["load_ours"] = ourLoad;
    state.counters["load_ffmpeg"] = peerLoad;
    state.counters["ours_vs_ffmpeg"] = ours > 0 && ffmpeg > 0 ? ours / ffmpeg : 0;
    const double perPresent = presented > 0 ? 1000.0 * (spent + xSpent) / presented : 0;
    state.counters["ours_ms_per_present"] = perPresent;
    state.counters["ours_per_present_vs_ffmpeg"] =
        perPresent > 0 && ffmpeg > 0 ? perPresent / ffmpeg : 0;
    state.counters["ours_vs_ffmpeg_yuv"] = ours > 0 && ffmpegYuv > 0 ? ours / ffmpegYuv : 0;
    state.counters["ours_per_present_vs_ffmpeg_yuv"] =
        perPresent > 0 && ffmpegYuv > 0 ? perPresent / ffmpegYuv : 0;
    if (outOfPhase) {
      state.counters["ffmpeg_yuv_each_refresh_ms_per_picture"] = ffmpegYuvEachRefresh;
      state.counters["ours_vs_ffmpeg_yuv_each_refresh"] =
          ours > 0 && ffmpegYuvEachRefresh > 0 ? ours / ffmpegYuvEachRefresh : 0;
    }
    state.counters["budget_vs_ffmpeg"] = 1.5;
  }
}

}  // namespace

int main(int argc, char** argv) {
  HeapSetup::apply();  // the program's heap; FFmpeg's own, as it runs
  benchmark::Initialize(&argc, argv);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  TheApplication app(argc, argv);
  if (!gl::RenderThread::instance().start()) {
    std::fprintf(stderr, "no OpenGL 3.3 core context: run under Xvfb\n");
    return 1;
  }
  QKFilterAlpha::registerFilter();
  Movie::Options options;
  options.audio = false;
  QKQTFile::setMovieOptions(options);
  clipPath = bench::writePlaybackClip(QSize(kWidth, kHeight), kClipFrames);
  benchmark::AddCustomContext("GL_RENDERER",
                              gl::RenderThread::instance().rendererName().toStdString());
  benchmark::AddCustomContext(
      "conditions",
      QStringLiteral("Xvfb 1920x1080, render thread paced at %1 Hz with frames on demand, "
                     "1080p30 H.264 clip; peer: the ffmpeg tool's blend graph, -re (out of phase "
                     "also paced at the output's refresh)")
          .arg(outputRefreshHz())
          .toStdString());
  benchmark::RegisterBenchmark("IdleProgram", BM_IdleProgram)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark("IdleOutput", BM_IdleOutput)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  if (!clipPath.isEmpty()) {
    auto* playing = benchmark::RegisterBenchmark("Playing", BM_Playing);
    for (const int layers : {1, 2, 4}) {
      playing->Args({layers, 0, 0, 1});
      if (layers > 1) playing->Args({layers, 1, 0, 1});
      playing->Args({layers, 0, 1, 1});
    }
    // Four layers as the decoders played before they passed over, ahead,
    // the frames the output's pace passes over.
    playing->Args({4, 0, 0, 0});
    playing->Args({4, 1, 0, 0});
    playing->ArgNames({"layers", "out_of_phase", "yuv_frames", "passes_ahead"})
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  gl::RenderThread::instance().stop();
  benchmark::Shutdown();
  return 0;
}
