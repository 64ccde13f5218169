// Helpers of benchmarks that time GL work on the render thread beside a
// bare loop: the program around them, the timing on the render thread and
// the check that both make the same pixels.

#pragma once

#include "bench/SideBySide.h"
#include "framework/render/TheApplication.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/RenderThread.h"
#include "platform/gl/ShaderProgram.h"

#include <QCoreApplication>
#include <QImage>
#include <QSize>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace bench {

// The seconds `loop` takes, timed on the render thread (without the
// hand-over to it).
inline double onRenderThread(void (*loop)()) {
  double seconds = 0;
  gl::RenderThread::instance().invokeAndWait([&] { seconds = secondsOf(loop); });
  return seconds;
}

// Both loops side by side (see sideBySide), each timed on the render
// thread after the untimed `prepare`; answers each one's total seconds.
inline SideBySideSeconds sideBySideOnRenderThread(benchmark::State& state, void (*first)(),
                                                  void (*second)(),
                                                  const std::function<void()>& prepare = {}) {
  SideBySideSeconds own;
  sideBySide(
      state, [&] { own.first += onRenderThread(first); },
      [&] { own.second += onRenderThread(second); }, prepare);
  return own;
}

// Reports `ours` beside `bare` (seconds of all iterations): each one's
// milliseconds per iteration ("<name>_ms", "bare_ms") and their ratio
// ("<name>_vs_bare").
inline void reportBesideBare(benchmark::State& state, const std::string& name, double ours,
                             double bare) {
  const double n = double(state.iterations());
  state.counters[name + "_ms"] = 1000 * ours / n;
  state.counters["bare_ms"] = 1000 * bare / n;
  state.counters[name + "_vs_bare"] = ours / bare;
}

// `ours` timed beside `bare` on the render thread, once their pixels were
// compared: `agreement` is their largest channel difference, and above
// `tolerance` the benchmark is skipped with an error. Reports each loop's
// milliseconds per iteration ("<name>_ms", "bare_ms"), their ratio
// ("<name>_vs_bare") and the agreement ("lsb").
inline void besideBareOnRenderThread(benchmark::State& state, const std::string& name,
                                     void (*ours)(), void (*bare)(), int agreement, int tolerance) {
  if (agreement > tolerance) {
    state.SkipWithError("the two loops do not make the same pixels");
    return;
  }
  const SideBySideSeconds own = sideBySideOnRenderThread(state, ours, bare);
  reportBesideBare(state, name, own.first, own.second);
  state.counters["lsb"] = agreement;
}

// The largest channel difference of two RGBA8888 images (255 when they
// cannot be compared).
inline int largestDifference(const QImage& a, const QImage& b) {
  if (a.isNull() || a.size() != b.size()) return 255;
  int largest = 0;
  for (int y = 0; y < a.height(); ++y) {
    const uchar* p = a.constScanLine(y);
    const uchar* q = b.constScanLine(y);
    for (int i = 0; i < 4 * a.width(); ++i) largest = std::max(largest, std::abs(p[i] - q[i]));
  }
  return largest;
}

// A test picture of `size` pixels, RGBA8888 uploaded top row first: ramps
// and an xor pattern that `seed` shifts, opaque or with an alpha that
// checkers 128 and 255 in 16-pixel squares (their phase shifted by `seed`).
enum class PictureAlpha { Opaque, Checkered };
inline QImage patternPicture(QSize size, int seed, PictureAlpha alpha) {
  QImage image(size, QImage::Format_RGBA8888);
  for (int y = 0; y < size.height(); ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < size.width(); ++x) {
      row[4 * x + 0] = uchar((x + 37 * seed) & 255);
      row[4 * x + 1] = uchar((y + 11 * seed) & 255);
      row[4 * x + 2] = uchar((x ^ y) + seed);
      row[4 * x + 3] =
          alpha == PictureAlpha::Opaque ? 255 : uchar(128 + ((x / 16 + y / 16 + seed) % 2) * 127);
    }
  }
  return image;
}

// Builds the bare loop's shader program (render thread) once ours was
// `made`; false, with the reason on stderr, when either failed.
inline bool bareProgramBuilt(bool made, gl::ShaderProgram& bare, const QByteArray& vertexSource,
                             const QByteArray& fragmentSource) {
  QString error;
  if (made && bare.build(*gl::GLContext::current(), vertexSource, fragmentSource, &error))
    return true;
  std::fprintf(stderr, "set-up failed %s\n", qPrintable(error));
  return false;
}

// One loop of ours and a bare loop that makes the same pixels, as one
// benchmark: each is run once and its pixels read (`readOurs`, `readBare`,
// render thread) before any timing.
struct BesideBare {
  const char* benchmarkName;
  std::string name;      // the counters' "<name>_ms" and "<name>_vs_bare"
  const char* compared;  // "the mixer and the bare blend", for stderr
  void (*ours)();
  void (*bare)();
  std::function<QImage()> readOurs;
  std::function<QImage()> readBare;
  int tolerance = 0;  // the largest channel difference still counted as the same
};

// Compares the loops of `b` (main thread), says how far apart they are on
// stderr and registers its benchmark, which runs as besideBareOnRenderThread.
inline void registerBesideBare(const BesideBare& b) {
  int agreement = 255;
  gl::RenderThread::instance().invokeAndWait([&] {
    b.ours();
    b.bare();
    agreement = largestDifference(b.readOurs(), b.readBare());
  });
  std::fprintf(stderr, "largest difference between %s: %d\n", b.compared, agreement);
  benchmark::RegisterBenchmark(b.benchmarkName,
                               [b, agreement](benchmark::State& state) {
                                 besideBareOnRenderThread(state, b.name, b.ours, b.bare, agreement,
                                                          b.tolerance);
                               })
      ->UseManualTime()
      ->MinTime(2.0)
      ->Unit(benchmark::kMillisecond);
}

// Runs the main loop until `ready` answers true, 3 s at the most; answers
// whether it did.
inline bool waitUntil(const std::function<bool()>& ready) {
  for (int i = 0; i < 300 && !ready(); ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
  return ready();
}

// The program around a benchmark that draws with GL: the application object
// and an unpaced render thread (the caller runs under Xvfb) around `run`,
// which answers the exit status; 1 without a GL context.
inline int withRenderThread(int argc, char** argv, const std::function<int()>& run) {
  benchmark::Initialize(&argc, argv);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  TheApplication app(argc, argv);
  gl::RenderThread::Options options;
  options.paced = false;
  if (!gl::RenderThread::instance().start(options)) {
    std::fprintf(stderr, "no OpenGL 3.3 core context: run under Xvfb\n");
    return 1;
  }
  const int status = run();
  gl::RenderThread::instance().stop();
  benchmark::Shutdown();
  return status;
}

// Names the GL renderer in the report and runs the registered benchmarks.
inline void runBenchmarksNamingRenderer() {
  benchmark::AddCustomContext("GL_RENDERER",
                              gl::RenderThread::instance().rendererName().toStdString());
  benchmark::RunSpecifiedBenchmarks();
}

// The main() of such a benchmark: `setUp` on the render thread, then
// `registerAll` (on the main thread) and the run, then `tearDown` on the
// render thread. Answers the exit status.
inline int runOnRenderThread(int argc, char** argv, const std::function<bool()>& setUp,
                             const std::function<void()>& registerAll,
                             const std::function<void()>& tearDown) {
  return withRenderThread(argc, argv, [&] {
    bool built = false;
    gl::RenderThread::instance().invokeAndWait([&] { built = setUp(); });
    if (built) {
      registerAll();
      runBenchmarksNamingRenderer();
    }
    gl::RenderThread::instance().invokeAndWait(tearDown);
    return built ? 0 : 1;
  });
}

// runOnRenderThread for a benchmark whose scene starts as a new `Scene` on
// the render thread and is then made on the main thread by `makeScene`;
// nothing is registered when that fails.
template <class Scene>
int runOnRenderThreadWithScene(int argc, char** argv, Scene*& scene,
                               const std::function<bool()>& makeScene,
                               const std::function<void()>& registerAll,
                               const std::function<void()>& tearDown) {
  return runOnRenderThread(
      argc, argv,
      [&scene] {
        scene = new Scene;
        return true;
      },
      [&] {
        if (!makeScene()) {
          std::fprintf(stderr, "the scene could not be made\n");
          return;
        }
        registerAll();
      },
      tearDown);
}

}  // namespace bench
