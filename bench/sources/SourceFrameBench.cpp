// The composition source's frame beside the composition render context
// drawing the same composition straight into a buffer (the source's own
// overhead: its lock, the hand-off of its panel and the layer's buffer),
// and a frame of a layer showing another 1920 × 1080 layer's tap beside
// the producer plus a bare GL draw of its texture. Both sides are checked
// to make the same pixels first and end with one glFinish per frame. Also
// the image source's uploads over 100 frames (one per load). Run under
// Xvfb:
//
//   bash scripts/with-xvfb.sh build/bin/bench_sources
#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/compositor/LayerSizeController.h"
#include "framework/controls/QKButton.h"
#include "app/sources/ImageSource.h"
#include "app/sources/QCSource.h"
#include "app/sources/SourceFactories.h"
#include "app/sources/TapSource.h"
#include "bench/RenderThreadBench.h"
#include "bench/StageCompositor.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/filters/QKFilterAlpha.h"
#include "framework/media/QKImageFile.h"
#include "framework/media/QKQCFile.h"
#include "framework/render/QKQCGLContext.h"
#include "platform/foundation/MainThread.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/QuadShader.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/TexturePool.h"
#include "platform/gl/TextureReader.h"
#include "platform/image/ImageContext.h"
#include "tests/support/ShaderComposition.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// The canvas, both render targets, the bare context and the test picture all use this size, so the
// two sides of a comparison match pixel for pixel without scaling.
constexpr QSize kSize(1920, 1080);

// A composition of a few sine bands, so that the frame has work to do.
QString writeComposition(const QString& folder) {
  // The sine is moved from -1..1 to 0..1 before level scales it, so at a level of 0.8 red runs
  // from 0 to 0.8. Green and blue carry the coordinates, which makes a flipped or shifted frame
  // show up as a pixel difference.
  return writeShaderComposition(
      folder, QStringLiteral("Bands.qtz"),
      QStringLiteral("uniform float level;\n"
                     "vec4 shaderMain() {\n"
                     "  float v = 0.5 + 0.5 * sin(40.0 * texCoord.x + 20.0 * texCoord.y);\n"
                     "  return vec4(v * level, texCoord.x, texCoord.y, 1.0);\n"
                     "}\n"),
      QStringLiteral("level"), QStringLiteral("QCNumberPort"), 0.8);
}

// Holds what the frame functions share. makeScene fills the upper members on its own thread and
// the lower ones inside a render-thread call.
struct Scene {
  QTemporaryDir folder;
  std::unique_ptr<Compositor> compositor;
  std::shared_ptr<QKFile> file;
  std::shared_ptr<QKFile> image;
  std::shared_ptr<Layer> producer, viewer, imageLayer;
  // Render thread:
  std::shared_ptr<QKQCGLContext> bare;
  gl::TextureHandle bareBuffer, canvas, bareCanvas;
  std::unique_ptr<gl::RenderTarget> target, bareTarget;
  std::unique_ptr<image::ImageContext> imageContext;
};
Scene* scene = nullptr;

// The lookup's result is dereferenced unchecked, so the layer must already have its composition
// source.
QCSource& qcOf(Layer& layer) {
  return static_cast<QCSource&>(*layer.sourceOfKind(VidSourceObject::kQCSource));
}

// GL queues its commands, so without this wait a frame's time would cover little more than
// submitting them. Needs a current GL context.
void finish() { gl::GLContext::current()->functions().glFinish(); }

// --- The composition source beside the bare context -----------------------------

void sourceFrame() {
  scene->producer->render(gl::DisplayLink::Frame{});
  benchmark::DoNotOptimize(qcOf(*scene->producer).currentTexture());
  finish();
}

void bareContextFrame() {
  QKQCGLContext& context = *scene->bare;
  // The buffer is lent for one frame and replaced by an empty handle afterwards. scene->bareBuffer
  // keeps its own handle, through which agreementOf reads the pixels.
  context.setPBufferRef(scene->bareBuffer);
  context.render();
  context.draw();
  context.setPBufferRef({});
  benchmark::DoNotOptimize(context.textureRef());
  finish();
}

// --- A tap beside the producer and a bare draw of its texture ----------------------

void tapFrame() {
  Compositor::FrameState state;
  // Fills the state that drawContent needs. The locks are held until the function returns, so they
  // span rendering, drawing and the final wait; if they can't be had, the frame is skipped whole.
  auto locks = scene->compositor->tryLockForFrame(&state);
  if (!locks) return;
  scene->compositor->render(gl::DisplayLink::Frame{});
  scene->target->bind(scene->canvas);
  // Starting from opaque black keeps the previous frame out of this one and gives both sides the
  // same background.
  scene->target->clear(QVector4D(0, 0, 0, 1));
  scene->compositor->drawContent(state, *scene->target, *scene->imageContext);
  scene->target->detach();
  finish();
}

void producerAndBareDraw() {
  Compositor::FrameState state;
  // Takes the same locks as tapFrame, so their cost counts on both sides and the difference is
  // down to the tap.
  auto locks = scene->compositor->tryLockForFrame(&state);
  if (!locks) return;
  scene->producer->render(gl::DisplayLink::Frame{});
  scene->producer->drawToBuffer();
  scene->bareTarget->bind(scene->bareCanvas);
  scene->bareTarget->clear(QVector4D(0, 0, 0, 1));
  // The quad fills the whole canvas, as the stretched viewer layer does in tapFrame; otherwise the
  // pixels could not agree.
  gl::QuadShader::forCurrentContext()->drawUpright(scene->producer->postFXTextureRef(),
                                                   QRectF(QPointF(0, 0), QSizeF(kSize)));
  scene->bareTarget->detach();
  finish();
}

// Returns the largest pixel difference between the two sides. When own is set it supplies our
// texture and oursTexture may be null; when it is empty, oursTexture must point to a valid handle.
int agreementOf(void (*ours)(), void (*bare)(), const gl::TextureHandle* oursTexture,
                const gl::TextureHandle* bareTexture,
                const std::function<gl::TextureHandle()>& own) {
  int largest = 255;
  // The call blocks until the render thread is done, which is what makes capturing the locals by
  // reference valid.
  gl::RenderThread::instance().invokeAndWait([&] {
    tapFrame();  // the layers take their sizes
    for (int i = 0; i < 3; ++i) {
      ours();
      bare();
    }
    // own is called only after the frames are drawn, so it returns the texture of the last one.
    const QImage a = gl::TextureReader::read(own ? own() : *oursTexture);
    const QImage b = gl::TextureReader::read(*bareTexture);
    largest = bench::largestDifference(a, b);
    if (qEnvironmentVariableIsSet("ZAPH_BENCH_DEBUG"))
      std::fprintf(stderr, "%dx%d %dx%d %s %s\n", a.width(), a.height(), b.width(), b.height(),
                   qPrintable(a.pixelColor(100, 100).name(QColor::HexArgb)),
                   qPrintable(b.pixelColor(100, 100).name(QColor::HexArgb)));
  });
  return largest;
}

// Both start at the worst difference for an 8-bit channel and are replaced in main before the
// benchmarks are registered.
int sourceAgreement = 255, tapAgreement = 255;

void BM_CompositionSourceFrame(benchmark::State& state) {
  bench::besideBareOnRenderThread(state, "source", sourceFrame, bareContextFrame, sourceAgreement,
                                  1);
}

void BM_TapLayerFrame(benchmark::State& state) {
  bench::besideBareOnRenderThread(state, "tap", tapFrame, producerAndBareDraw, tapAgreement, 2);
}

// Each iteration reloads the picture off the clock, then times 100 renders made in a single trip
// to the render thread.
void BM_ImageSourceUploads(benchmark::State& state) {
  // Made here, after the frame benchmarks, whose pixels it would cover.
  if (!scene->imageLayer) {
    // The layer stays in the scene because the library may call this function more than once.
    scene->imageLayer = scene->compositor->createNewLayer();
    scene->imageLayer->unlockedTriggerFile(scene->image);
    // The condition never holds, so events are processed for the full time limit, giving the
    // triggered file time to load.
    MainThread::processUntil([] { return false; }, 0.2);
  }
  auto& source =
      static_cast<ImageSource&>(*scene->imageLayer->sourceOfKind(VidSourceObject::kImageSource));
  for (auto _ : state) {
    state.PauseTiming();
    source.loadThisFile(scene->image);
    // Waits for decoding to end, within a limit, so that the timed part holds rendering and
    // uploading rather than decoding.
    MainThread::processUntil([&] { return !source.decoding(); }, 5);
    // Read after the load and before the renders, so the difference counts only uploads made while
    // rendering: 4 before and 5 after gives 1 per 100 frames.
    const int before = source.uploadCount();
    state.ResumeTiming();
    gl::RenderThread::instance().invokeAndWait([&] {
      for (int i = 0; i < 100; ++i) scene->imageLayer->render(gl::DisplayLink::Frame{});
      finish();
    });
    // Assigned rather than added up, so the report shows the last iteration's count.
    state.counters["uploads_per_100_frames"] = source.uploadCount() - before;
  }
}

// Must run off the render thread, since it processes main-thread work and then blocks on a
// render-thread call.
void makeScene() {
  QKFilterAlpha::registerFilter();
  scene->compositor = bench::makeStageCompositor(nullptr);
  Compositor& compositor = *scene->compositor;
  compositor.layerSizeChangedFrom(QSizeF(), QSizeF(kSize));
  compositor.canvasSizeChanged(QSizeF(kSize));
  compositor.setDisplaySize(QSizeF(kSize));
  compositor.setCanvasPresentationMode(2);
  const QString path = writeComposition(scene->folder.path());
  scene->file = QKQCFile::createWithPath(path, "Bands.qtz", &compositor);
  scene->file->setMovieProp("useCustomResForQtz", 0);  // the canvas size
  scene->producer = compositor.createNewLayer();
  scene->producer->unlockedTriggerFile(scene->file);
  scene->viewer = compositor.createNewLayer();
  // The source is switched with the render lock held. Keep the pair matched: a return in between
  // would leave the lock taken.
  compositor.spinRenderLock();
  scene->viewer->useSourceNamed(Layer::kVideoTap);
  compositor.unlockRenderLock();
  // The tap refers to the producer by layer name, so the producer has to exist first.
  scene->viewer->useTapNamed(scene->producer->layerName());
  LayerSizeController* size = scene->viewer->layerSizeController();
  // Stretched and onscreen, the viewer covers the canvas, which the comparison with a full-canvas
  // quad relies on.
  size->sizeButton(LayerSizeController::Stretch)->setIntValue(1, true);
  size->posButton(LayerSizeController::Onscreen)->setIntValue(1, true);
  QImage picture(kSize, QImage::Format_ARGB32);
  picture.fill(Qt::darkCyan);
  picture.save(scene->folder.path() + "/picture.png");
  scene->image =
      QKImageFile::createWithFilePath(scene->folder.path() + "/picture.png", &compositor);
  MainThread::processUntil([] { return false; }, 0.2);
  // GL objects need a current context, so they are made on the render thread. Both targets get the
  // same top-down projection, so their images have the same orientation.
  gl::RenderThread::instance().invokeAndWait([path] {
    scene->bare = QKQCGLContext::create(path, gl::RenderThread::instance().mainContext(),
                                        &gl::TexturePool::shared(), QSizeF(kSize));
    scene->bareBuffer = gl::TexturePool::shared().acquire(kSize);
    scene->canvas = gl::TexturePool::shared().acquire(kSize);
    scene->bareCanvas = gl::TexturePool::shared().acquire(kSize);
    scene->target = std::make_unique<gl::RenderTarget>();
    scene->target->setProjection(gl::RenderTarget::topDownOrtho(QSizeF(kSize)));
    scene->bareTarget = std::make_unique<gl::RenderTarget>();
    scene->bareTarget->setProjection(gl::RenderTarget::topDownOrtho(QSizeF(kSize)));
    scene->imageContext = std::make_unique<image::ImageContext>();
  });
}

}  // namespace

int main(int argc, char** argv) {
  return bench::runOnRenderThread(
      argc, argv,
      [] {
        scene = new Scene;
        return true;
      },
      [] {
        makeScene();
        // The producer shows only through the tap; the viewer covers the canvas.
        scene->producer->alphaSlider()->setValueWithRangedValue(0.0f, true);
        // No texture pointer is passed here because the source's current texture is only known
        // after a frame; the lambda fetches it then.
        sourceAgreement = agreementOf(sourceFrame, bareContextFrame, nullptr, &scene->bareBuffer,
                                      [] { return qcOf(*scene->producer).currentTexture(); });
        tapAgreement =
            agreementOf(tapFrame, producerAndBareDraw, &scene->canvas, &scene->bareCanvas, {});
        if (qEnvironmentVariableIsSet("ZAPH_BENCH_DEBUG"))
          std::fprintf(stderr, "layer %gx%g render %gx%g\n", scene->producer->layerSize().width(),
                       scene->producer->layerSize().height(),
                       qcOf(*scene->producer).renderSize().width(),
                       qcOf(*scene->producer).renderSize().height());
        std::fprintf(stderr, "largest differences: source %d, tap %d\n", sourceAgreement,
                     tapAgreement);
        // With manual time, the library reports the durations the benchmark sets itself, not the
        // whole loop, in which both sides are drawn.
        benchmark::RegisterBenchmark("CompositionSourceFrame", BM_CompositionSourceFrame)
            ->UseManualTime()
            ->MinTime(2.0)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("TapLayerFrame", BM_TapLayerFrame)
            ->UseManualTime()
            ->MinTime(2.0)
            ->Unit(benchmark::kMillisecond);
        // Fixed at 5 iterations, that is 5 loads and 500 frames. Registered last because its layer
        // would cover the viewer in the tap frames.
        benchmark::RegisterBenchmark("ImageSourceUploads", BM_ImageSourceUploads)
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
      },
      [] {
        // The scene is null if the first callback never ran.
        if (!scene) return;
        // Releases what makeScene created on the render thread; a GL member added there needs its
        // reset here too.
        scene->bare.reset();
        scene->bareBuffer.reset();
        scene->canvas.reset();
        scene->bareCanvas.reset();
        scene->target.reset();
        scene->bareTarget.reset();
        scene->imageContext.reset();
      });
}
