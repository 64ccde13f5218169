// One whole output frame (restore gate, locks, tap pass, composite into the
// canvas, present into the output window and swap) of N pre-uploaded
// 1920x1080 layer textures, in GL mode and in filter mode, beside a bare GL
// loop that draws the same N textures with the same blend straight into the
// presenting window and swaps. In GL mode ours draws straight into the window
// too (counter "straight_into_window"), as nothing reads the canvas. One
// glFinish per frame on each side; nothing is uploaded or read back. Run
// under Xvfb (its screen is 1920x1080).
//
// FadedAddedFrame/N: as a performer's output plays N clips, the lowest
// whole and the ones above at half opacity, each added by the window's
// alpha ("OpenGL Add", 770 / 772, the default), opaque 1080p pictures
// straight into the window: the CPU of the whole process (the GL's threads
// where it draws on the CPU) per frame of ours, beside the bare loop that
// copies the lowest picture as ours does and draws the faded ones through
// the tinted shader, as any picture not known to be opaque (the same
// pixels), and the machine's load average (1 min) as the benchmark began.

#include "app/compositor/Compositor.h"
#include "app/compositor/CompositorGLView.h"
#include "app/compositor/CompositorLayer.h"
#include "bench/ProcessCpu.h"
#include "bench/RenderThreadBench.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/QuadShader.h"
#include "platform/gl/RenderThread.h"
#include "platform/image/Filter.h"
#include "platform/image/FilterRegistry.h"
#include "tests/support/GLTest.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr QSize kSize(1920, 1080);
constexpr int kMaxLayers = 8;

// A layer showing one texture over the canvas, half opaque, composited with
// GL_SRC_ALPHA / GL_ONE_MINUS_SRC_ALPHA (GL mode) or "CISourceOverCompositing"
// (filter mode; the filter catalogue has no "QKFilterAlpha" yet, so the
// image goes unfaded there).
class BenchLayer : public CompositorLayer {
 public:
  explicit BenchLayer(gl::TextureHandle texture, float opacity = 1,
                      gl::GLContext::Blend blend = {true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA})
      : texture_(std::move(texture)),
        opacity_(opacity),
        blend_(blend),
        comp_(image::FilterRegistry::shared().filterWithName("CISourceOverCompositing")) {}
  QString layerName() const override { return {}; }
  QSizeF layerSize() const override { return QSizeF(kSize); }
  int depth() const override { return 0; }
  int orderedLayerIndex() const override { return 0; }
  void lockForRender() override { mutex_.lock(); }
  bool tryLockForRender() override { return mutex_.try_lock(); }
  void unlockRender() override { mutex_.unlock(); }
  void render(const gl::DisplayLink::Frame&) override {}
  void drawToBuffer() override {}
  image::Image drawAndGetCIContentForCanvas() override {
    return image::Image::fromTexture(texture_);
  }
  int compRenderingMode() const override { return kFilterComp; }
  float renderAlphaVal() const override { return 1.0f; }
  image::Filter* alphaFilter() override { return nullptr; }
  image::Filter* ciCompFilter() override { return comp_.get(); }
  CompModeContext* qcCompContext() override { return nullptr; }
  void drawGLContent() override {
    gl::GLContext* context = gl::GLContext::current();
    context->setBlend(blend_);
    gl::QuadShader::forCurrentContext()->drawUpright(
        texture_, QRectF(QPointF(0, 0), QSizeF(context->viewport().size())),
        QVector4D(1, 1, 1, opacity_));
  }

 private:
  gl::TextureHandle texture_;
  float opacity_;
  gl::GLContext::Blend blend_;
  std::shared_ptr<image::Filter> comp_;
  std::mutex mutex_;
};

struct Bench {
  std::unique_ptr<Compositor> compositor;
  std::unique_ptr<CompositorGLView> view;
  std::vector<gl::TextureHandle> textures;
  std::vector<gl::TextureHandle> opaquePictures;  // said opaque, as a movie's are
  std::vector<gl::TextureHandle> samePixels;      // the same, not said so
};

constexpr gl::GLContext::Blend kAdd{true, GL_SRC_ALPHA, GL_DST_ALPHA};  // "OpenGL Add"

float addedOpacity(int lowestFirst) { return lowestFirst == 0 ? 1.0f : 0.5f; }
Bench* bench_ = nullptr;

void finishOutput() { gl::RenderThread::instance().mainContext()->functions().glFinish(); }

void bareOutputFrame(int layers) {
  gl::PresentingWindow* window = bench_->view->window();
  gl::GLContext* context = window->beginFrame();
  if (!context) return;
  context->functions().glClearColor(0, 0, 0, 1);
  context->functions().glClear(GL_COLOR_BUFFER_BIT);
  context->setBlend(gl::GLContext::Blend{true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA});
  gl::QuadShader* quad = gl::QuadShader::forCurrentContext();
  for (int i = layers - 1; i >= 0; --i)
    quad->drawUpright(bench_->textures[i], QRectF(QPointF(0, 0), QSizeF(window->pixelSize())));
  context->functions().glFinish();
  window->endFrame();
}

// The lowest picture copied over black, the faded ones drawn as the tinted
// shader draws any picture.
void bareAddedFrame(int layers) {
  gl::PresentingWindow* window = bench_->view->window();
  gl::GLContext* context = window->beginFrame();
  if (!context) return;
  context->clearWindowToBlackWhenWritten(window->pixelSize());
  context->setBlend(kAdd);
  gl::QuadShader* quad = gl::QuadShader::forCurrentContext();
  for (int i = 0; i < layers; ++i)
    quad->drawUpright(i == 0 ? bench_->opaquePictures[i] : bench_->samePixels[i],
                      QRectF(QPointF(0, 0), QSizeF(window->pixelSize())),
                      QVector4D(1, 1, 1, addedOpacity(i)));
  context->functions().glFinish();
  window->endFrame();
}

void ourOutputFrame() {
  bench_->view->displayLinkOutputCallback(gl::DisplayLink::Frame{});
  finishOutput();
}

void BM_OutputFrame(benchmark::State& state) {
  const int layers = int(state.range(0));
  const int mode = int(state.range(1));
  std::vector<Compositor::LayerPtr> stack;
  for (int i = 0; i < layers; ++i)
    stack.push_back(std::make_shared<BenchLayer>(bench_->textures[i]));
  bench_->compositor->setLayerArray(stack);
  bench_->compositor->setContentsRenderingMode(mode);
  const auto timed = [](const std::function<void()>& work) {
    double seconds = 0;
    gl::RenderThread::instance().invokeAndWait([&] { seconds = bench::secondsOf(work); });
    return seconds;
  };
  double ours = 0, bare = 0;
  timed(ourOutputFrame);  // a first frame learns the window's format after a mode change
  bench::sideBySide(
      state, [&] { bare += timed([&] { bareOutputFrame(layers); }); },
      [&] { ours += timed(ourOutputFrame); });
  bench::reportBesideBare(state, "ours", ours, bare);
  state.counters["straight_into_window"] = bench_->view->drewStraightIntoWindow() ? 1 : 0;
  state.SetLabel(mode == 1 ? "GL mode" : "filter mode");
  bench_->compositor->setLayerArray({});
}

void BM_FadedAddedFrame(benchmark::State& state) {
  const int layers = int(state.range(0));
  std::vector<Compositor::LayerPtr> stack;  // the top first
  for (int i = layers - 1; i >= 0; --i)
    stack.push_back(std::make_shared<BenchLayer>(bench_->opaquePictures[i], addedOpacity(i), kAdd));
  bench_->compositor->setLayerArray(stack);
  bench_->compositor->setContentsRenderingMode(1);
  double load = -1;
  getloadavg(&load, 1);
  const auto cpuOf = [](const std::function<void()>& work) {
    double seconds = 0;
    gl::RenderThread::instance().invokeAndWait([&] {
      const double before = bench::processCpuSeconds();
      work();
      seconds = bench::processCpuSeconds() - before;
    });
    return seconds;
  };
  double ours = 0, bare = 0;
  cpuOf(ourOutputFrame);  // a first frame learns the window's format
  bench::sideBySide(
      state, [&] { bare += cpuOf([&] { bareAddedFrame(layers); }); },
      [&] { ours += cpuOf(ourOutputFrame); });
  const double n = double(state.iterations());
  state.counters["ours_cpu_ms"] = 1000 * ours / n;
  state.counters["bare_cpu_ms"] = 1000 * bare / n;
  state.counters["ours_vs_bare_cpu"] = ours / bare;
  state.counters["load"] = load;
  state.counters["straight_into_window"] = bench_->view->drewStraightIntoWindow() ? 1 : 0;
  bench_->compositor->setLayerArray({});
}

bool setUp() {
  for (int i = 0; i < kMaxLayers; ++i) {
    QColor colour = QColor::fromHsv(i * 40, 255, 255, 128);
    bench_->textures.push_back(GLTest::solidTexture(kSize, colour));
    colour.setAlpha(255);
    bench_->opaquePictures.push_back(GLTest::solidTexture(kSize, colour));
    bench_->opaquePictures.back().storage()->setOpaque(true);
    bench_->samePixels.push_back(GLTest::solidTexture(kSize, colour));
  }
  return true;
}

}  // namespace

// LayerFrameBench.cpp
void setUpLayerBench();
void tearDownLayerBench();

BENCHMARK(BM_OutputFrame)
    ->ArgsProduct({{1, 2, 4, 8}, {1, 0}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FadedAddedFrame)
    ->ArgName("layers")
    ->Arg(2)
    ->Arg(4)
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The windows are made and destroyed on the main thread while the
// application lives.
int main(int argc, char** argv) {
  return bench::withRenderThread(argc, argv, [] {
    Bench state;
    bench_ = &state;
    state.compositor = std::make_unique<Compositor>(
        nullptr, Compositor::Environment{.gpuVendors = {QStringLiteral("NVIDIA")}});
    state.compositor->awake();
    state.view = std::make_unique<CompositorGLView>(state.compositor.get());
    state.view->awake(-1);
    state.view->setConstrainOutputWindow(false);
    state.view->window()->setFullscreenStyle(true);
    state.view->window()->setGeometry(QRect(QPoint(0, 0), kSize));
    state.view->window()->show();
    state.view->setCanvasSize(QSizeF(kSize));
    bench::waitUntil([&] { return state.view->window()->exposedForDrawing(); });
    state.view->reshape();
    state.view->startDisplayLink();
    gl::RenderThread::instance().invokeAndWait([] { setUp(); });
    setUpLayerBench();
    bench::runBenchmarksNamingRenderer();
    tearDownLayerBench();
    gl::RenderThread::instance().invokeAndWait([] {
      bench_->textures.clear();
      bench_->opaquePictures.clear();
      bench_->samePixels.clear();
    });
    state.view.reset();
    state.compositor.reset();
    bench_ = nullptr;
    return 0;
  });
}
