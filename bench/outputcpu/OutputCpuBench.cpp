// What the output costs the machine, as a performer meets it (Xvfb 1920x1080,
// Mesa llvmpipe: the GL work runs on the CPU too; CPU is the process's user
// and system time over all its threads, the X server's not counted):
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
//   1920x1080 output window at 60 Hz: CPU per new picture (a new picture of
//   the first layer's movie) for 6 s, beside FFmpeg's libraries doing the
//   same decode and blend on the CPU (N decoders with FFmpeg's default
//   threads, swscale to RGBA, a blend at half opacity into a 1920x1080
//   picture) for 180 pictures, run right after ours. "every_refresh" draws
//   and presents on every refresh, as the output did before it learnt to
//   skip unchanged pictures; "yuv_frames" plays the movies as YUV pictures
//   the output's shader converts, as it did before the program chose BGRA
//   frames copied into the window where the GL draws on the CPU. The layers
//   fill the canvas, which is the window's size. load_ours and load_ffmpeg:
//   the machine's load average (1 min) as each run began; the machine may
//   be shared, so compare a run with its own peer.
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
#include "bench/StageCompositor.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/filters/QKFilterAlpha.h"
#include "framework/media/QKQTFile.h"
#include "framework/media/QKQTMovie.h"
#include "framework/render/TheApplication.h"
#include "framework/taps/QKTapManager.h"
#include "platform/foundation/MainThread.h"
#include "platform/gl/RenderThread.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kClipFrames = 120;
constexpr double kPlaySeconds = 6.0;
constexpr int kFfmpegPictures = 180;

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

struct Scene {
  DataSourceController dsc{DataSourceController::TickThread::Manual};
  std::unique_ptr<Compositor> compositor;
  std::unique_ptr<CompositorGLView> view;
  std::vector<std::shared_ptr<Layer>> layers;
  std::vector<std::shared_ptr<QKQTFile>> files;
  QTemporaryDir copies;
  int watcher = 0;
  std::atomic<bool> everyRefresh{false};
  std::atomic<VidSourceObject*> watched{nullptr};  // the first layer's movie source
  std::atomic<long long> newPictures{0};
  std::optional<PictureStamp> lastPicture;  // render thread
};
Scene* scene = nullptr;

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
  // Counts the first layer's new pictures and, in "every_refresh", asks the
  // view to draw every frame; runs after the view's frame.
  scene->watcher = gl::RenderThread::instance().addFrameHandler([](const auto&) {
    if (scene->everyRefresh.load()) scene->view->setNeedsDisplay();
    VidSourceObject* source = scene->watched.load();
    if (!source) return;
    PictureStamp picture;
    picture.add(source->currentTexture());
    if (scene->lastPicture && picture == *scene->lastPicture) return;
    scene->lastPicture = picture;
    scene->newPictures.fetch_add(1);
  });
  return true;
}

void dropScene() {
  if (!scene) return;
  gl::RenderThread::instance().removeFrameHandler(scene->watcher);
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
  if (index == 0) scene->watched.store(&source);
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

// --- FFmpeg's decode and blend ---------------------------------------------------------

struct FfmpegLayer {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwsContext* scale = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  std::vector<uint8_t> rgba;

  ~FfmpegLayer() {
    sws_freeContext(scale);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
  bool open(const QString& path) {
    if (avformat_open_input(&format, path.toUtf8().constData(), nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(format, nullptr) < 0) return false;
    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) return false;
    codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    codec->thread_count = 0;  // FFmpeg's default: as many as the machine has
    if (avcodec_open2(codec, decoder, nullptr) < 0) return false;
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    rgba.resize(size_t(kWidth) * kHeight * 4);
    return true;
  }
  // The next picture in RGBA, looping at the end.
  bool next() {
    for (;;) {
      const int got = avcodec_receive_frame(codec, frame);
      if (got == 0) break;
      if (got == AVERROR_EOF) {
        av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codec);
        continue;
      }
      const int read = av_read_frame(format, packet);
      if (read < 0) {
        avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
      av_packet_unref(packet);
    }
    scale = sws_getCachedContext(scale, frame->width, frame->height, AVPixelFormat(frame->format),
                                 kWidth, kHeight, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr,
                                 nullptr);
    uint8_t* planes[1] = {rgba.data()};
    const int strides[1] = {kWidth * 4};
    sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
    av_frame_unref(frame);
    return true;
  }
};

// One picture: each layer's next frame, the upper ones blended at half
// opacity over the lower.
void ffmpegPicture(std::vector<std::unique_ptr<FfmpegLayer>>& layers, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < layers.size(); ++i) {
    layers[i]->next();
    const uint8_t* src = layers[i]->rgba.data();
    if (i == 0) {
      std::copy(src, src + out.size(), out.begin());
      continue;
    }
    for (size_t p = 0; p < out.size(); ++p) out[p] = uint8_t((out[p] + src[p] + 1) >> 1);
  }
  benchmark::DoNotOptimize(out.data());
}

double ffmpegMsPerPicture(int layerCount) {
  std::vector<std::unique_ptr<FfmpegLayer>> layers;
  for (int i = 0; i < layerCount; ++i) {
    layers.push_back(std::make_unique<FfmpegLayer>());
    if (!layers.back()->open(clipPath)) return -1;
  }
  std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4);
  for (int i = 0; i < 10; ++i) ffmpegPicture(layers, out);  // the decoders' threads warm up
  const double cpu = bench::processCpuSeconds();
  for (int i = 0; i < kFfmpegPictures; ++i) ffmpegPicture(layers, out);
  return 1000.0 * (bench::processCpuSeconds() - cpu) / kFfmpegPictures;
}

// --- Playing ---------------------------------------------------------------------------

// The machine's load (runnable threads over the last minute): the machine
// is shared, and a busy one slows a real-time player more than a batch.
double loadAverage() {
  double load = -1;
  return getloadavg(&load, 1) == 1 ? load : -1;
}

void BM_Playing(benchmark::State& state) {
  const int layerCount = int(state.range(0));
  const bool everyRefresh = state.range(1) != 0;
  // The frame format the program chooses for this renderer, or the one it
  // chooses for a GPU: YUV pictures converted by the output's shader.
  const bool yuvFrames = state.range(2) != 0;
  AppController::chooseMovieFrameFormat(!yuvFrames && gl::RenderThread::instance().drawsOnCpu());
  if (!makeScene(QSize(kWidth, kHeight))) {
    state.SkipWithError("the output could not be shown");
    dropScene();
    return;
  }
  for (int i = 0; i < layerCount; ++i) {
    if (!addPlayingLayer(i)) {
      state.SkipWithError("a movie did not load");
      dropScene();
      return;
    }
  }
  scene->everyRefresh.store(everyRefresh);
  serveFor(2.0);
  for (auto _ : state) {
    const long long pictures = scene->newPictures.load();
    const std::uint64_t presents = scene->view->window()->presentedCount();
    const double ourLoad = loadAverage();
    const double cpu = bench::processCpuSeconds();
    serveFor(kPlaySeconds);
    const double spent = bench::processCpuSeconds() - cpu;
    const double shown = double(scene->newPictures.load() - pictures);
    const double presented = double(scene->view->window()->presentedCount() - presents);
    dropScene();
    const double peerLoad = loadAverage();
    const double ffmpeg = ffmpegMsPerPicture(layerCount);
    state.SetIterationTime(kPlaySeconds);
    state.counters["new_pictures_per_s"] = shown / kPlaySeconds;
    state.counters["presents_per_s"] = presented / kPlaySeconds;
    state.counters["ours_ms_per_picture"] = shown > 0 ? 1000.0 * spent / shown : 0;
    state.counters["ffmpeg_ms_per_picture"] = ffmpeg;
    state.counters["load_ours"] = ourLoad;
    state.counters["load_ffmpeg"] = peerLoad;
    state.counters["ours_vs_ffmpeg"] =
        shown > 0 && ffmpeg > 0 ? 1000.0 * spent / shown / ffmpeg : 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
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
  benchmark::AddCustomContext("conditions",
                              "Xvfb 1920x1080, render thread paced at 60 Hz with frames on demand, "
                              "1080p30 H.264 clip");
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
    for (const int layers : {1, 2, 4})
      playing->Args({layers, 0, 0})->Args({layers, 1, 0})->Args({layers, 0, 1});
    playing->ArgNames({"layers", "every_refresh", "yuv_frames"})
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  gl::RenderThread::instance().stop();
  benchmark::Shutdown();
  return 0;
}
