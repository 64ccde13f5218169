// A composition clip triggered onto a layer while the output presents, as a
// performer meets it: ZAPH's own AppController and output window, a movie
// looping on the lower layer at 40 % (so the output presents every
// refresh), and a shader composition (a noise generator drawing full green)
// loaded into the media bin, then triggered onto a new layer on top with
// `unlockedTriggerFile`, the call the media bin's trigger road ends in on
// the main thread. The layers add up (the new layer's comp mode), so the
// window's centre is full green exactly while the composition shows.
//
// Per trigger: "picture_ms", the time from the trigger to the first present
// whose picture shows the composition (read back from the screen);
// "gap_ms", the longest time between two presents from 0.3 s before the
// trigger to 0.5 s after that picture; and "call_ms", how long the trigger
// call held the main thread. "first_" is the first trigger of a
// composition the process has never drawn (each iteration writes a new
// one: its shader text differs, so nothing of it is cached); "second_"
// triggers the same file again after an eject. "worst_gap_without_trigger"
// is the longest gap in the half second before a first trigger: the
// machine's own noise. Presents are timed by a thread that polls the
// window's present count every 0.25 ms.
//
//   bash scripts/with-xvfb.sh build/bin/bench_compositiontrigger
#include "app/compositor/Compositor.h"
#include "app/compositor/CompositorGLView.h"
#include "app/compositor/Layer.h"
#include "app/compositor/VidSourceObject.h"
#include "app/shell/AppController.h"
#include "bench/PresentLog.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "framework/render/TheApplication.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/gl/PresentingWindow.h"
#include "platform/gl/RenderThread.h"
#include "tests/support/ShaderComposition.h"
#include "tests/support/TestClip.h"
#include "tests/support/TestEnvironment.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// A generator of the kind performers play: a few octaves of value noise
// warped by time, full green on top so that the picture is recognised; %1
// makes each composition's text its own.
QString generatorShader() {
  return QStringLiteral(R"(uniform float level;
uniform float time;
float hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float noise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), u.x),
             mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), u.x), u.y);
}
float fbm(vec2 p) {
  float sum = 0.0;
  float amplitude = 0.5;
  for (int octave = 0; octave < 5; ++octave) {
    sum += amplitude * noise(p);
    p = p * 2.03 + vec2(1.7, 9.2);
    amplitude *= 0.5;
  }
  return sum;
}
vec4 shaderMain() {
  vec2 p = texCoord * 4.0;
  float warp = fbm(p + vec2(fbm(p + time * 0.1), fbm(p - time * 0.13)));
  float shade = 0.5 + 0.5 * sin(6.2831 * warp + time);
  return vec4(0.2 * shade, 1.0, %1 * level + 0.3 * shade, 1.0);
}
)");
}

bool centreIsGreen(CompositorGLView& view) {
  const QImage image =
      QGuiApplication::primaryScreen()->grabWindow(view.window()->winId()).toImage();
  const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
  return c.green() >= 250;
}

struct Trigger {
  double pictureMs = -1;
  double gapMs = -1;
  double callMs = -1;
};

class Stage {
 public:
  Stage() {
    UserDefaults::standard().resetForTesting();
    controller_ = std::make_unique<AppController>();
    view_ = controller_->outputView();
  }
  ~Stage() {
    log_.reset();
    movieLayer_.reset();
    compositionLayer_.reset();
    if (!controller_) return;
    controller_->compositorObject()->deleteAllLayers();
    controller_->applicationWillTerminate();
  }

  bool start() {
    if (!view_ ||
        !MainThread::processUntil(
            [&] { return view_->displayLinkRunning() && view_->window()->presentedCount() > 0; },
            10.0))
      return false;
    folder_ = TestEnvironment::makeTempDir("trigger");
    const QString clip = folder_ + QStringLiteral("/clip.mov");
    TestClipSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.frames = 3600;
    spec.gop = TestClipSpec::Gop::Long;
    spec.gopSize = 60;
    if (!TestClip::write(clip, spec).isEmpty()) return false;
    const std::shared_ptr<QKFile> movie = load(clip);
    if (!movie) return false;
    movieLayer_ = controller_->compositorObject()->createNewLayer();
    movieLayer_->unlockedTriggerFile(movie);
    // The layers add up (the new layer's comp mode): at 40 % the movie's
    // grey cells never reach full green, the composition always does.
    movieLayer_->alphaSlider()->setValueWithRangedValue(0.4f, true);
    compositionLayer_ = controller_->compositorObject()->createNewLayer();
    log_ = std::make_unique<bench::PresentLog>(view_->window());
    serve(1.0);
    return true;
  }

  // A new composition never drawn in this process, triggered, ejected and
  // triggered again.
  std::pair<Trigger, Trigger> run(int number) {
    const QString source = generatorShader().arg(0.0001 * number, 0, 'f', 6);
    const QString path =
        writeShaderComposition(folder_, QStringLiteral("green%1.qtz").arg(number), source,
                               QStringLiteral("level"), QStringLiteral("QCNumberPort"), 0.0);
    const std::shared_ptr<QKFile> file = load(path);
    if (!file) return {};
    const Clock::time_point quietFrom = Clock::now();
    serve(0.5);
    quietGapMs = log_->longestGapMs(quietFrom, Clock::now());
    const Trigger first = trigger(*compositionLayer_, file);
    compositionLayer_->currentSource()->eject();
    serve(0.5);
    const Trigger second = trigger(*compositionLayer_, file);
    compositionLayer_->currentSource()->eject();
    serve(0.3);
    return {first, second};
  }

  double quietGapMs = -1;  // the longest gap in the half second before the last run

  QString conditions() const {
    const QSize window = view_->window()->size();
    const QSizeF canvas = controller_->compositorObject()->canvasSize();
    return QStringLiteral(
               "output window %1x%2, canvas %3x%4, render thread paced, a 64x48 "
               "movie looping on the layer below")
        .arg(window.width())
        .arg(window.height())
        .arg(canvas.width())
        .arg(canvas.height());
  }

 private:
  std::shared_ptr<QKFile> load(const QString& path) {
    QKFileLoader* loader = controller_->fileLoaderObject();
    loader->addTheseFilesToQueue({path}, nullptr, 0, false);
    if (!MainThread::processUntil([&] { return !loader->loading(); }, 30)) return nullptr;
    for (const auto& page : controller_->pageController()->pages())
      for (const auto& file : page->contents())
        if (file && file->fullPath() == path) return file;
    return nullptr;
  }

  static void serve(double seconds) {
    MainThread::processUntil([] { return false; }, seconds);
  }

  Trigger trigger(Layer& layer, const std::shared_ptr<QKFile>& file) {
    Trigger result;
    // The picture of the composition played last may still be on show: the
    // trigger starts from a picture without it.
    if (!MainThread::processUntil([&] { return !centreIsGreen(*view_); }, 5.0)) {
      std::fprintf(stderr, "the output kept showing the last composition\n");
      return result;
    }
    std::uint64_t lastWithout = log_->count();
    const Clock::time_point start = Clock::now();
    layer.unlockedTriggerFile(file);
    result.callMs = msBetween(start, Clock::now());
    const Clock::time_point deadline = start + std::chrono::seconds(10);
    std::optional<std::uint64_t> shown;
    while (!shown && Clock::now() < deadline) {
      QCoreApplication::processEvents();
      const std::uint64_t count = log_->count();
      if (centreIsGreen(*view_))
        shown = lastWithout + 1;
      else
        lastWithout = count;
    }
    if (!shown) return result;
    std::optional<Clock::time_point> at;
    while (!(at = log_->timeOf(*shown)) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!at) return result;
    result.pictureMs = msBetween(start, *at);
    serve(0.5);
    result.gapMs = log_->longestGapMs(start - std::chrono::milliseconds(300),
                                      *at + std::chrono::milliseconds(500));
    return result;
  }

  std::unique_ptr<AppController> controller_;
  CompositorGLView* view_ = nullptr;
  std::shared_ptr<Layer> movieLayer_;
  std::shared_ptr<Layer> compositionLayer_;
  std::unique_ptr<bench::PresentLog> log_;
  QString folder_;
};

Stage* stage = nullptr;

void BM_TriggerComposition(benchmark::State& state) {
  static int number = 0;
  double sums[6] = {};
  double quiet = 0;
  double worst[4] = {};
  for (auto _ : state) {
    const auto [first, second] = stage->run(++number);
    if (first.pictureMs < 0 || second.pictureMs < 0) {
      state.SkipWithError("the composition never showed");
      return;
    }
    std::fprintf(stderr,
                 "trigger %d: first %.0f ms to picture, gap %.0f ms, call %.1f ms; second %.0f ms, "
                 "gap %.0f ms, call %.1f ms; without a trigger, gap %.0f ms\n",
                 number, first.pictureMs, first.gapMs, first.callMs, second.pictureMs, second.gapMs,
                 second.callMs, stage->quietGapMs);
    quiet = std::max(quiet, stage->quietGapMs);
    const double values[6] = {first.pictureMs,  first.gapMs,  first.callMs,
                              second.pictureMs, second.gapMs, second.callMs};
    for (int i = 0; i < 6; ++i) sums[i] += values[i];
    worst[0] = std::max(worst[0], first.pictureMs);
    worst[1] = std::max(worst[1], first.gapMs);
    worst[2] = std::max(worst[2], second.pictureMs);
    worst[3] = std::max(worst[3], second.gapMs);
    state.SetIterationTime((first.pictureMs + second.pictureMs) / 1000.0);
  }
  const double n = double(state.iterations());
  const char* names[6] = {"first_picture_ms",  "first_gap_ms",  "first_call_ms",
                          "second_picture_ms", "second_gap_ms", "second_call_ms"};
  for (int i = 0; i < 6; ++i) state.counters[names[i]] = sums[i] / n;
  state.counters["worst_gap_without_trigger_ms"] = quiet;
  state.counters["worst_first_picture_ms"] = worst[0];
  state.counters["worst_first_gap_ms"] = worst[1];
  state.counters["worst_second_picture_ms"] = worst[2];
  state.counters["worst_second_gap_ms"] = worst[3];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  TestEnvironment::prepareProcess();
  TestEnvironment::keepGLDriverLoaded();
  int status = 1;
  {
    TheApplication app(argc, argv);
    Stage own;
    stage = &own;
    if (own.start()) {
      benchmark::AddCustomContext("GL_RENDERER",
                                  gl::RenderThread::instance().rendererName().toStdString());
      benchmark::AddCustomContext("conditions", own.conditions().toStdString());
      benchmark::RegisterBenchmark("TriggerComposition", BM_TriggerComposition)
          ->UseManualTime()
          ->Iterations(5)
          ->Unit(benchmark::kMillisecond);
      benchmark::RunSpecifiedBenchmarks();
      status = 0;
    } else {
      std::fprintf(stderr, "the stage could not be set up: run under Xvfb\n");
    }
    stage = nullptr;
  }
  benchmark::Shutdown();
  TestEnvironment::cleanUpProcess();
  return status;
}
