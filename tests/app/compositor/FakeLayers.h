#pragma once

#include "app/compositor/CaptureRenderer.h"
#include "app/compositor/CompModeContext.h"
#include "app/compositor/CompositorLayer.h"
#include "app/compositor/FrameDrawer.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/QuadShader.h"
#include "platform/gl/TexturePool.h"
#include "platform/image/Filter.h"
#include "platform/image/FilterRegistry.h"
#include "tests/support/GLTest.h"

#include <QColor>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

// Everything the fakes do, in order, as short words ("render:A",
// "alpha:A(A)", "comp:A(B,A)", "gl:A", …), shared by the fakes of a test.
class CallLog {
 public:
  void add(const QString& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_ << call;
  }
  QStringList calls() const {
    // Returns a copy taken under the lock, so a test can examine it while another thread goes on
    // logging.
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  QStringList callsStartingWith(const QString& prefix) const {
    // The prefix is used as a regular expression, so brackets in it need escaping. calls() takes
    // the lock itself; holding the mutex here as well would deadlock.
    return calls().filter(QRegularExpression("^" + prefix));
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Labels are kept, so images made before the clearing can still be named afterwards.
    calls_.clear();
  }

  // Images are told apart by their texture: each gets a label.
  image::Image labelled(const QString& label) {
    gl::TextureHandle texture = gl::TexturePool::shared().acquire(QSize(4, 4));
    // If the pool hands out the same storage again, the new label replaces the old one.
    labels_.insert(texture.storage(), label);
    return image::Image::withTexture(texture, QSizeF(4, 4), true);
  }
  gl::TextureHandle labelledTexture(const QString& label) { return labelled(label).texture(); }
  QString labelOf(const image::Image& image) const {
    if (image.isNull()) return QStringLiteral("null");
    // A question mark stands for an image whose texture was not made by labelled().
    return labels_.value(image.texture().storage(), QStringLiteral("?"));
  }

 private:
  mutable std::mutex mutex_;
  QStringList calls_;
  QMap<const void*, QString> labels_;
};

// A filter that logs its inputs' labels and answers a new labelled image
// (or none when told to fail).
class RecordingFilter : public image::Filter {
 public:
  // The base class is initialised first and copies the tag and keys; only then are they moved into
  // the members.
  RecordingFilter(CallLog& log, QString tag, QStringList keys)
      : Filter(tag, keys), log_(log), tag_(std::move(tag)), keys_(std::move(keys)) {}
  image::Image outputImage() override {
    QStringList inputs;
    for (const QString& key : keys_) {
      const QVariant value = input(key);
      // An input that was never set is no image and reads as 0. With image A and number 0.5,
      // "alpha:A" logs "alpha:A(A,0.5)", and compositing that over B gives
      // "comp:A(B,alpha:A(A,0.5))".
      inputs << (value.canConvert<image::Image>() ? log_.labelOf(value.value<image::Image>())
                                                  : QString::number(value.toDouble()));
    }
    const QString call = tag_ + "(" + inputs.join(",") + ")";
    log_.add(call);
    // The call is logged before this, so a filter told to fail still shows up in the log.
    return fail ? image::Image() : log_.labelled(call);
  }
  bool fail = false;

 private:
  CallLog& log_;
  QString tag_;
  QStringList keys_;
};

class FakeCompContext : public CompModeContext {
 public:
  FakeCompContext(CallLog& log, QString name, bool canMakeRenderer = true)
      : log_(log), name_(std::move(name)), canMake_(canMakeRenderer) {}
  bool hasRenderer() const override { return has_; }
  // The first call only makes the renderer.
  void render() override {
    if (!has_) {
      // When the context can't make a renderer this stays false, and every later call ends here
      // too, without a log entry or output.
      has_ = canMake_;
      return;
    }
    log_.add("qc:render(" + inputs_.join(",") + ")");
    // Emptied after each render, so the next entry lists only the inputs set since this one.
    inputs_.clear();
    output_ = log_.labelledTexture("qc:" + name_);
  }
  QStringList inputKeys() const override { return {"background", "foreground", "opacity"}; }
  void setImageInput(const QString& key, const image::Image& image) override {
    inputs_ << key + "=" + log_.labelOf(image);
  }
  void setNumberInput(const QString& key, double value) override {
    inputs_ << key + "=" + QString::number(value);
  }
  void setPBufferRef(const gl::TextureHandle& buffer) override {
    // Null buffers are skipped, so the list holds just the storage of real ones.
    if (buffer) buffers_ << buffer.storage();
  }
  void draw() override {}
  gl::TextureHandle textureRef() const override { return output_; }
  QList<const void*> buffers_;

 private:
  CallLog& log_;
  QString name_;
  bool canMake_;
  bool has_ = false;
  QStringList inputs_;
  gl::TextureHandle output_;
};

class FakeLayer : public CompositorLayer {
 public:
  FakeLayer(CallLog& log, QString name, int depth = 0)
      : log_(log),
        name_(std::move(name)),
        depth_(depth),
        alpha_(log, "alpha:" + name_, {"inputImage", "alphaNumber"}),
        comp_(log, "comp:" + name_, {"inputBackgroundImage", "inputImage"}) {
    // The starting image carries the layer's own name as its label; tests may replace it.
    image = log.labelled(name_);
  }

  // LayerInterface
  QString layerName() const override { return name_; }
  QSizeF layerSize() const override { return QSizeF(8, 8); }
  int depth() const override { return depth_; }
  int orderedLayerIndex() const override { return 0; }

  void lockForRender() override {
    mutex_.lock();
    // Raised after the mutex is taken and lowered before it is released, so the count is 1 while
    // held and 0 otherwise. A test can read it to see whether every lock was let go.
    ++locks;
  }
  bool tryLockForRender() override {
    // Setting busy imitates a layer held elsewhere without having to lock it from another thread.
    if (busy.load() || !mutex_.try_lock()) return false;
    ++locks;
    return true;
  }
  void unlockRender() override {
    --locks;
    mutex_.unlock();
  }
  void render(const gl::DisplayLink::Frame&) override {
    log_.add("render:" + name_);
    // Logged before throwing, so the log shows that rendering was attempted.
    if (throwInRender) throw std::runtime_error("layer " + name_.toStdString() + " broke");
  }
  void drawToBuffer() override { log_.add("buffer:" + name_); }
  image::Image drawAndGetCIContentForCanvas() override { return image; }
  int compRenderingMode() const override { return compMode; }
  float renderAlphaVal() const override { return opacity; }
  image::Filter* alphaFilter() override { return &alpha_; }
  image::Filter* ciCompFilter() override { return &comp_; }
  CompModeContext* qcCompContext() override { return compContext.get(); }
  bool idleCallback() override {
    log_.add("idle:" + name_);
    return false;
  }
  // Fills the target with `colour` through the GL blend; or, given a
  // `picture`, draws it texel on pixel (magnified by `pictureZoom`) over the
  // left `pictureWidth` (a fraction) of the target at the layer's opacity.
  void drawGLContent() override {
    log_.add("gl:" + name_);
    // With neither colour nor picture the call is only logged, and no current GL context is
    // needed.
    if (!colour.isValid() && !picture) return;
    gl::GLContext* context = gl::GLContext::current();
    gl::GLContext::Blend blend{true, blendSource, blendDestination};
    context->setBlend(blend);
    if (picture) {
      const QSize size = context->viewport().size();
      // Rounded to whole pixels: half of a target 101 wide is 50.5 and becomes 51. At zoom 2, 100
      // pixels of width take 50 texels of the picture.
      const float w = float(std::round(size.width() * pictureWidth)), h = float(size.height());
      const float zoom = float(pictureZoom);
      gl::QuadShader::forCurrentContext()->draw(picture, QRectF(0, 0, w, h),
                                                gl::QuadShader::TexCoords{0, 0, w / zoom, h / zoom},
                                                QVector4D(1, 1, 1, opacity));
      return;
    }
    const gl::TextureHandle white = whiteTexture();
    const QRectF all(QPointF(0, 0), QSizeF(context->viewport().size()));
    // The white texel is tinted with the colour, and the alphas multiply: a colour of alpha 0.5 at
    // opacity 0.5 is drawn at 0.25.
    gl::QuadShader::forCurrentContext()->draw(
        white, all, gl::QuadShader::TexCoords{0, 0, 1, 1},
        QVector4D(colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF() * opacity));
  }

  RecordingFilter& comp() { return comp_; }
  static gl::TextureHandle whiteTexture() { return GLTest::solidTexture(QSize(1, 1), Qt::white); }

  image::Image image;
  int compMode = 0;
  float opacity = 1.0f;
  std::unique_ptr<FakeCompContext> compContext;
  QColor colour;
  gl::TextureHandle picture;
  double pictureWidth = 1.0;
  double pictureZoom = 1.0;
  GLenum blendSource = GL_SRC_ALPHA, blendDestination = GL_ONE_MINUS_SRC_ALPHA;
  // These three are atomic so that a test can set or read them while another thread renders.
  std::atomic<bool> busy{false};
  std::atomic<bool> throwInRender{false};
  std::atomic<int> locks{0};

 private:
  CallLog& log_;
  // Must stay declared before the two filters, whose initialisers read it to build their tags.
  QString name_;
  int depth_;
  RecordingFilter alpha_;
  RecordingFilter comp_;
  std::mutex mutex_;
};

class FakeCapture : public CaptureRenderer {
 public:
  explicit FakeCapture(CallLog& log) : log_(log) {}
  // Nothing is really locked: the counter only shows whether calls are balanced, and tryLock()
  // always succeeds.
  void lock() override { ++locks; }
  bool tryLock() override {
    ++locks;
    return true;
  }
  void unlock() override { --locks; }
  void render(const gl::DisplayLink::Frame&) override { log_.add("capture"); }
  std::atomic<int> locks{0};

 private:
  CallLog& log_;
};

class FakePreview : public FrameDrawer {
 public:
  FakePreview(CallLog& log, QString name) : log_(log), name_(std::move(name)) {}
  void draw() override { log_.add("draw:" + name_); }

 private:
  CallLog& log_;
  QString name_;
};

// A layer of one colour over the whole canvas at opacity 1, composited by
// the real "CISourceOverCompositing" (the catalogue has no "QKFilterAlpha"
// yet: the image goes unfaded).
class PixelLayer : public FakeLayer {
 public:
  PixelLayer(CallLog& log, QString name, QColor fill)
      : FakeLayer(log, std::move(name)),
        fill_(fill),
        compFilter_(image::FilterRegistry::shared().filterWithName("CISourceOverCompositing")) {}
  image::Image drawAndGetCIContentForCanvas() override {
    // Made on first use rather than in the constructor, then kept, so later frames draw the same
    // texture.
    if (!texture_) texture_ = GLTest::solidTexture(QSize(8, 8), fill_);
    return image::Image::fromTexture(texture_);
  }
  // Without a filter there is no fading step, and the image goes to the composite as it is.
  image::Filter* alphaFilter() override { return nullptr; }
  image::Filter* ciCompFilter() override { return compFilter_.get(); }

 private:
  QColor fill_;
  gl::TextureHandle texture_;
  std::shared_ptr<image::Filter> compFilter_;
};

// The colour without its alpha (the output is opaque).
inline QColor opaque(QColor colour) {
  colour.setAlpha(255);
  return colour;
}
