// A filter panel's render context (QKCIGLAttrContext) drawing a blur over a
// background at 1920 × 1080, both images coming from tap choosers, beside
// the bare filter engine applying the same filters to the same textures
// and drawing the result into a target of its own. The context goes through
// everything it does per frame (the panel's hand-off, the taps' frames read
// through their receivers, the inputs set, the result read once and drawn,
// the output texture).
//
// Before timing, the two are checked to make the same pixels; otherwise
// nothing is reported. Both run on the render thread and end with glFinish;
// run under Xvfb:
//
//   bash scripts/with-xvfb.sh build/bin/bench_params
#include "bench/RenderThreadBench.h"
#include "framework/params/CIAttributeLoader.h"
#include "framework/params/CITapElement.h"
#include "framework/params/QKCIGLAttrContext.h"
#include "framework/render/QKBufferHolder.h"
#include "framework/taps/QKRTapMenuController.h"
#include "framework/taps/QKRTapStub.h"
#include "framework/taps/QKSTap.h"
#include "framework/taps/QKTapManager.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/PixelUploader.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/TexturePool.h"
#include "platform/gl/TextureReader.h"
#include "platform/image/FilterKeys.h"
#include "platform/image/FilterRegistry.h"
#include "platform/image/ImageContext.h"

#include <QImage>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using namespace FilterKeys;

// One size for the sources, the panel's buffer, the context and the bare target, so that neither
// side has to scale and the two results can be compared pixel by pixel.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// The panel's radius is never set here: it comes from the default that registerFilter declares,
// which is this constant. bareLoop passes the same constant, so a change here moves both sides
// together.
constexpr double kRadius = 6;
const QString kFilterName = QStringLiteral("ZAPHBenchBlurOver");
const QString kBlur = QStringLiteral("CIGaussianBlur");
const QString kOver = QStringLiteral("CISourceOverCompositing");

// The blurred image over the background: two filters of the engine.
image::Image blurOver(image::Filter& blur, image::Filter& over, const image::Image& front,
                      const image::Image& back, double radius) {
  // The blur must have its image and radius before its output is taken for the compositing filter.
  // Both sides go through this function, so they differ only in what surrounds the two filters.
  blur.setValue(QVariant::fromValue(front), kInputImage);
  blur.setValue(radius, QStringLiteral("inputRadius"));
  over.setValue(QVariant::fromValue(blur.outputImage()), kInputImage);
  over.setValue(QVariant::fromValue(back), kInputBackgroundImage);
  return over.outputImage();
}

// Makes the two-filter chain look like one filter, because the context is created from a single
// filter name. Each instance has its own blur and compositing filters, apart from the pair in
// Scene that bareLoop uses.
class BlurOverFilter : public image::Filter {
 public:
  explicit BlurOverFilter(const QString& name)
      : image::Filter(name, {kInputImage, kInputBackgroundImage, QStringLiteral("inputRadius")}),
        blur_(image::FilterRegistry::shared().filterWithName(kBlur)),
        over_(image::FilterRegistry::shared().filterWithName(kOver)) {}
  image::Image outputImage() override {
    return blurOver(*blur_, *over_, imageInput(kInputImage), imageInput(kInputBackgroundImage),
                    number(QStringLiteral("inputRadius"), kRadius));
  }

 private:
  std::shared_ptr<image::Filter> blur_;
  std::shared_ptr<image::Filter> over_;
};

// Has to run before the context is created, which names this filter. The two attributes of image
// type match the two taps that setUpPanel insists on, and the radius is declared as a number from
// 0 to 100.
void registerFilter() {
  const QVariantMap image{{kClass, kClassImage}, {kType, kTypeImage}};
  image::FilterRegistry::shared().registerFilterName(
      kFilterName, [](const QString& name) { return std::make_shared<BlurOverFilter>(name); },
      {{kInputImage, image},
       {kInputBackgroundImage, image},
       {QStringLiteral("inputRadius"), QVariantMap{{kClass, kClassNumber},
                                                   {kType, kTypeDistance},
                                                   {kMin, 0},
                                                   {kMax, 100},
                                                   {kDefault, kRadius},
                                                   {kUIParameterSet, kUISetBasic}}}});
}

// A source tap of a live input.
class BenchTap : public QKSTap {
 public:
  explicit BenchTap(const QString& name) : QKSTap(nullptr, name) {}
  QSizeF imageSize() const override { return QSizeF(kWidth, kHeight); }
  void start() { announce(); }
};

// Made by setUpTextures and deleted by tearDown, so the GL handles it holds are released there and
// not at process exit. The fields are grouped by the thread that sets them up.
struct Scene {
  // Render thread.
  gl::TextureHandle front;
  gl::TextureHandle back;
  // The live input given to drawImage in panelLoop; bareLoop has no counterpart. It is made from
  // another pattern number than front and back, so a panel that drew it in place of a tap's frame
  // would not match the bare result.
  gl::TextureHandle input;
  QKBufferHolderPtr buffer;
  gl::TextureHandle bareBuffer;
  gl::RenderTarget bareTarget;
  std::shared_ptr<image::Filter> bareBlur;
  std::shared_ptr<image::Filter> bareOver;
  image::ImageContext bareContext;
  // Main thread.
  std::unique_ptr<QKTapManager> tapManager;
  std::vector<std::shared_ptr<BenchTap>> sources;
  std::shared_ptr<QKCIGLAttrContext> context;
};
Scene* scene = nullptr;

bool setUpTextures() {
  scene = new Scene;
  gl::PixelUploader uploader;
  const QSize size(kWidth, kHeight);
  // The front picture is not opaque throughout, so the background shows in the result and a wrong
  // or missing one changes the pixels. An opaque front would hide nearly all of it.
  scene->front = uploader.upload(bench::patternPicture(size, 1, bench::PictureAlpha::Checkered));
  scene->back = uploader.upload(bench::patternPicture(size, 2, bench::PictureAlpha::Opaque));
  scene->input = uploader.upload(bench::patternPicture(size, 3, bench::PictureAlpha::Opaque));
  scene->buffer = QKBufferHolder::create(QSizeF(kWidth, kHeight));
  scene->bareBuffer = gl::TexturePool::shared().acquire(QSize(kWidth, kHeight));
  scene->bareBlur = image::FilterRegistry::shared().filterWithName(kBlur);
  scene->bareOver = image::FilterRegistry::shared().filterWithName(kOver);
  return scene->bareBlur && scene->bareOver;
}

image::Image upright(const gl::TextureHandle& texture) {
  // The last argument is the opposite of the handle's own flag: a texture that is not flipped
  // passes true, a flipped one false.
  return image::Image::withTexture(texture, QSizeF(kWidth, kHeight), !texture.isFlipped());
}

// Main thread: the context, its two tap choosers bound to the sources.
bool setUpPanel() {
  registerFilter();
  scene->tapManager = std::make_unique<QKTapManager>();
  gl::GLContext* shared = nullptr;
  // The context is asked for on the render thread. The call waits, so the local variable is filled
  // before the next line uses it.
  gl::RenderThread::instance().invokeAndWait(
      [&] { shared = gl::RenderThread::instance().mainContext(); });
  scene->context = QKCIGLAttrContext::create(shared, &gl::TexturePool::shared(),
                                             QSizeF(kWidth, kHeight), kFilterName);
  // The loop below indexes taps 0 and 1, so any other number ends the set-up.
  if (!scene->context || scene->context->attributeLoader()->tapArray().size() != 2) return false;
  const QStringList names{QStringLiteral("Front"), QStringLiteral("Back")};
  const auto& taps = scene->context->attributeLoader()->tapArray();
  // Source i is bound to tap i: "Front" to the first and "Back" to the second, the order of
  // blurOver's images. Each source is announced before its name is selected in the chooser, and
  // tapSourceChanged comes after the selection.
  for (int i = 0; i < 2; ++i) {
    auto source = std::make_shared<BenchTap>(names[i]);
    source->start();
    scene->sources.push_back(source);
    auto chooser = std::dynamic_pointer_cast<CITapElement>(taps[i]);
    chooser->menuController()->setLastSelectedName(names[i]);
    chooser->tapSourceChanged();
  }
  bool fed = true;
  // Waiting here keeps the captured locals valid and gives both taps their texture before any
  // frame is drawn. One missing stub leaves fed false, whatever the other source does.
  gl::RenderThread::instance().invokeAndWait([&] {
    for (int i = 0; i < 2; ++i) {
      auto stub = scene->sources[i]->stub();
      fed = fed && stub;
      if (stub) stub->setTextureRef(i == 0 ? scene->front : scene->back);
    }
  });
  return fed;
}

void panelLoop() {
  QKCIGLAttrContext& context = *scene->context;
  context.setPBufferRef(scene->buffer->bufferRef());
  context.render();
  context.drawImage(upright(scene->input));
  benchmark::DoNotOptimize(context.textureRef());
  // GL only queues the drawing; without waiting for it to finish, the time would be mostly that of
  // issuing commands. bareLoop ends the same way.
  gl::GLContext::current()->functions().glFinish();
}

void bareLoop() {
  const image::Image result = blurOver(*scene->bareBlur, *scene->bareOver, upright(scene->front),
                                       upright(scene->back), kRadius);
  scene->bareTarget.bind(scene->bareBuffer);
  // The target is reused by every iteration, so it is emptied first and nothing of the previous
  // frame can show through.
  scene->bareTarget.clear(QVector4D(0, 0, 0, 0));
  scene->bareContext.drawImage(result, QPointF(0, 0), QRectF(0, 0, kWidth, kHeight));
  scene->bareTarget.detach();
  gl::GLContext::current()->functions().glFinish();
}

void tearDown() {
  if (!scene) return;
  scene->bareBlur.reset();
  scene->bareOver.reset();
  delete scene;
  scene = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::runOnRenderThread(
      argc, argv, setUpTextures,
      [] {
        if (!setUpPanel()) {
          std::fprintf(stderr, "the filter panel could not be set up\n");
          return;
        }
        // The two readers fetch each side's last output for the pixel comparison: the context's
        // output texture and the bare buffer, the latter taken as not flipped.
        bench::registerBesideBare(
            {"FilterPanelBlurOverTwoTaps", "panel", "the panel and the bare filters", panelLoop,
             bareLoop, [] { return gl::TextureReader::read(scene->context->textureRef()); },
             [] { return gl::TextureReader::read(scene->bareBuffer.withFlipped(false)); }, 1});
      },
      [] {
        if (!scene) return;
        // The sources are told first, while the context and its choosers still exist; then the
        // context goes, and tearDown frees the tap manager and the textures last.
        for (auto& source : scene->sources) source->prepareToBeDeleted();
        scene->context.reset();
        tearDown();
      });
}
