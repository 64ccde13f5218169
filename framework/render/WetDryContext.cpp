/*
 * Mixes a back (dry) and a front (wet) texture by one of three means: a GL blend, a composition
 * file or an image filter. Two mode numbers choose between them, and createCompContext() builds
 * the matching context whenever one of them changes. In a frame the buffer is set, render() runs,
 * then draw() looks at the type of the context in place, hands it the textures and the wet/dry
 * amount, and textureRef() gives the result. There may be no context at all, so the forwarding
 * methods check for it. Snapshots save and restore the modes, the names and the blend factor.
 */
#include "framework/render/WetDryContext.h"

#include "framework/filters/QKFilterAlpha.h"
#include "framework/render/QCUtils.h"
#include "framework/render/QKCIGLContext.h"
#include "framework/render/QKGL2LayerContext.h"
#include "framework/render/QKQCGLContext.h"
#include "framework/render/DeferredReleaseArrays.h"
#include "platform/composition/QCRenderer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/VariantNumbers.h"
#include "platform/gl/QuadShader.h"
#include "platform/image/FilterKeys.h"
#include "platform/image/FilterRegistry.h"

#include <cmath>

const QString WetDryContext::kContentsRenderingMode = QStringLiteral("contentsRenderingMode");
const QString WetDryContext::kCompRenderingMode = QStringLiteral("compRenderingMode");
const QString WetDryContext::kCIFilterName = QStringLiteral("CIFilterName");
const QString WetDryContext::kQCFilterName = QStringLiteral("QCFilterName");
const QString WetDryContext::kDFactor = QStringLiteral("dFactor");
const QString WetDryContext::kDefaultCIFilterName = QStringLiteral("CISourceAtopCompositing");

namespace {

const QString kBackground = QStringLiteral("background");
const QString kForeground = QStringLiteral("foreground");
const QString kOpacity = QStringLiteral("opacity");

std::shared_ptr<image::Filter> filterNamed(const QString& name) {
  return image::FilterRegistry::shared().filterWithName(name);
}

// A string of a snapshot, or empty.
QString stringIn(const QVariantMap& snapshot, const QString& key) {
  // Only a real string counts: a number such as 5, which QVariant would turn into "5", gives an
  // empty string just as a missing key does.
  const QVariant value = snapshot.value(key);
  return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

}  // namespace

std::shared_ptr<WetDryContext> WetDryContext::create(gl::GLContext* sharedContext,
                                                     gl::TexturePool* textureCache, QSizeF size) {
  if (!sharedContext || !textureCache) return nullptr;
  return std::shared_ptr<WetDryContext>(new WetDryContext(sharedContext, textureCache, size));
}

WetDryContext::WetDryContext(gl::GLContext* sharedContext, gl::TexturePool* textureCache,
                             QSizeF size)
    : CIFilterName_(kDefaultCIFilterName),
      QCFilterName_(QCUtils::defaultQCCompModePath()),
      sharedContext_(sharedContext),
      textureCache_(textureCache),
      size_(size) {
  // The alpha filter is registered before the constructor looks it up by name below.
  QKFilterAlpha::registerFilter();
  compContext_ = QKGL2LayerContext::create(sharedContext_, textureCache_, size_);
  // Front and back each have their own alpha filter, so the wet and the dry opacity are set
  // independently within one draw.
  frontAlphaFilter_ = filterNamed(QKFilterAlpha::kName);
  backAlphaFilter_ = filterNamed(QKFilterAlpha::kName);
  ciCompFilter_ = filterNamed(CIFilterName_);
}

WetDryContext::~WetDryContext() {
  if (!deleted_) prepareToBeDeleted();
  // prepareToBeDeleted() leaves the context in place, so it is handed to the deferred release here
  // even when that method ran earlier.
  releaseCompContext();
}

void WetDryContext::prepareToBeDeleted() {
  deleted_ = true;
  if (compContext_) compContext_->prepareToBeDeleted();
}

QString WetDryContext::CIFilterName() const { return deleted_ ? QString() : CIFilterName_; }
QString WetDryContext::QCFilterName() const { return deleted_ ? QString() : QCFilterName_; }

void WetDryContext::setWetDryValue(float wetDry) {
  // An infinite or undefined amount is dropped and the previous one stays; finite values are
  // stored without clamping, so 1.5 is kept as 1.5.
  if (!std::isfinite(wetDry)) {
    Log::limited(QStringLiteral("WetDryContext.amount"),
                 QStringLiteral("\t\terr: wet/dry amount is not a number"));
    return;
  }
  wetDryValue_ = wetDry;
}

void WetDryContext::releaseCompContext() {
  // The frame under way may still draw with it or read its texture.
  if (compContext_) DeferredReleaseArrays::shared().addRenderer(std::move(compContext_));
  compContext_.reset();
}

// The contents mode wins over the comp mode: (1, 0) and (1, 1) give the GL blend, (0, 1) the
// composition and (0, 0) the filter. A composition name without a path leaves no context. The new
// context receives the size but not the buffer of the old one, so setPBufferRef() has to be called
// again before it is drawn.
void WetDryContext::createCompContext() {
  releaseCompContext();
  if (contentsRenderingMode_ != 0) {
    compContext_ = QKGL2LayerContext::create(sharedContext_, textureCache_, size_);
  } else if (compRenderingMode_ != 0) {
    const QString path = QCUtils::pathForQCCompModeNamed(QCFilterName_);
    if (!path.isEmpty())
      compContext_ = QKQCGLContext::create(path, sharedContext_, textureCache_, size_);
  } else {
    compContext_ = QKCIGLContext::create(sharedContext_, textureCache_, size_);
  }
}

void WetDryContext::setContentsRenderingMode(int mode) {
  if (mode == contentsRenderingMode_) return;
  contentsRenderingMode_ = mode;
  createCompContext();
}

void WetDryContext::setCompRenderingMode(int mode) {
  if (mode == compRenderingMode_) return;
  compRenderingMode_ = mode;
  createCompContext();
}

void WetDryContext::useGLCompMode(GLenum dFactor) {
  // Does nothing when the mode is already 1, so changing just the factor keeps the context and its
  // buffer. The factor is passed on afterwards because the switch may have replaced the context.
  setContentsRenderingMode(1);
  dFactor_ = dFactor;
  if (auto* blend = dynamic_cast<QKGL2LayerContext*>(compContext_.get()))
    blend->setDFactor(dFactor);
}

void WetDryContext::useCICompMode(const QString& filterName) {
  if (filterName.isEmpty()) return;
  // Coming from (1, 1), the first call builds a composition context and the second replaces it
  // with the filter context; from (1, 0) the first call is enough.
  setContentsRenderingMode(0);
  setCompRenderingMode(0);
  CIFilterName_ = filterName;
  ciCompFilter_ = filterNamed(filterName);
}

void WetDryContext::useQCCompMode(const QString& compModeName) {
  if (compModeName.isEmpty()) return;
  const QString path = QCUtils::pathForQCCompModeNamed(compModeName);
  if (contentsRenderingMode_ == 0 && compRenderingMode_ == 1) {
    // Choosing the composition in use again must not reach useFile(), which would make a new
    // renderer and restart its time at 0.
    if (compModeName == QCFilterName_) return;
    QCFilterName_ = compModeName;
    if (auto* composition = dynamic_cast<QKQCGLContext*>(compContext_.get()))
      composition->useFile(path);
    else
      createCompContext();
    return;
  }
  // The name has to be stored before the modes change, because createCompContext() reads it to
  // find the file. From (1, 0) the first setter makes a filter context that the second replaces;
  // from (1, 1) the first already builds the composition and the second returns early.
  QCFilterName_ = compModeName;
  setContentsRenderingMode(0);
  setCompRenderingMode(1);
}

void WetDryContext::setSize(QSizeF size) {
  // Remembered as well as passed on, since contexts built by a later mode change start with this
  // size.
  size_ = size;
  if (compContext_) compContext_->setSize(size);
}

void WetDryContext::setPBufferRef(const gl::TextureHandle& buffer) {
  if (compContext_) compContext_->setPBufferRef(buffer);
}

void WetDryContext::render() {
  if (compContext_) compContext_->render();
}

gl::TextureHandle WetDryContext::textureRef() const {
  return compContext_ ? compContext_->textureRef() : gl::TextureHandle();
}

void WetDryContext::draw() {
  if (!compContext_) return;
  if (auto* blend = dynamic_cast<QKGL2LayerContext*>(compContext_.get()))
    drawBlend(*blend);
  else if (auto* composition = dynamic_cast<QKQCGLContext*>(compContext_.get()))
    drawComposition(*composition);
  else if (auto* filter = dynamic_cast<QKCIGLContext*>(compContext_.get()))
    drawFilter(*filter);
}

void WetDryContext::drawBlend(QKGL2LayerContext& context) {
  context.setBackTextureRef(back_);
  context.setFrontTextureRef(front_);
  context.setWetDryValue(wetDryValue_);
  context.draw();
}

void WetDryContext::drawComposition(QKQCGLContext& context) {
  // There is no renderer until render() has made one from the file. Inputs are set only where the
  // composition has the key, so a file without an opacity input still plays.
  if (const std::shared_ptr<composition::QCRenderer>& renderer = context.renderer()) {
    if (back_ && renderer->hasInputKey(kBackground)) renderer->setImage(kBackground, back_);
    if (front_ && renderer->hasInputKey(kForeground)) renderer->setImage(kForeground, front_);
    if (renderer->hasInputKey(kOpacity)) renderer->setNumber(kOpacity, wetDryValue_);
  }
  context.draw();
}

image::Image WetDryContext::faded(image::Filter* alphaFilter, const image::Image& image,
                                  float opacity) {
  // Without the alpha filter the image goes through at full strength instead of vanishing.
  if (!alphaFilter || image.isNull()) return image;
  alphaFilter->setValue(QVariant::fromValue(image), FilterKeys::kInputImage);
  alphaFilter->setValue(opacity, QKFilterAlpha::kAlphaNumber);
  const image::Image result = alphaFilter->outputImage();
  // The input is emptied once the output has been taken, so the filter does not hold on to the
  // image until the next draw.
  alphaFilter->setValue(QVariant(), FilterKeys::kInputImage);
  return result;
}

void WetDryContext::drawFilter(QKCIGLContext& context) {
  using FilterKeys::kInputBackgroundImage;
  using FilterKeys::kInputImage;
  if (!ciCompFilter_) return;
  const QKGL2LayerContext::Opacities opacities = QKGL2LayerContext::opacitiesFor(wetDryValue_);
  const image::Image wet = faded(frontAlphaFilter_.get(), filterInput(front_), opacities.wet);
  const image::Image dry = faded(backAlphaFilter_.get(), filterInput(back_), opacities.dry);
  // With just one side present, that side is shown alone with its own opacity and the compositing
  // filter is skipped; with neither, the result is null and nothing is drawn.
  image::Image result = wet ? wet : dry;
  if (wet && dry) {
    // The dry image is the background and the wet one the input, so with the default source-atop
    // filter the wet image lies over the dry one.
    ciCompFilter_->setValue(QVariant::fromValue(dry), kInputBackgroundImage);
    ciCompFilter_->setValue(QVariant::fromValue(wet), kInputImage);
    result = ciCompFilter_->outputImage();
    ciCompFilter_->setValue(QVariant(), kInputBackgroundImage);
    ciCompFilter_->setValue(QVariant(), kInputImage);
  }
  if (result) context.drawImage(result);
}

image::Image WetDryContext::filterInput(const gl::TextureHandle& texture) {
  if (!texture) return {};
  if (!texture.isRectangle()) return image::Image::fromTexture(texture);
  // The filter engine reads 2D textures only: draw it into one of the pool.
  const QSize size = texture.size();
  gl::TextureHandle copy = textureCache_->acquire(size);
  gl::QuadShader* shader = gl::QuadShader::forCurrentContext();
  // Every failure here gives a null image, which drawFilter() treats like a side that is not set.
  if (!copy || !shader) return {};
  if (!copyTarget_) copyTarget_ = std::make_unique<gl::RenderTarget>();
  copyTarget_->setProjection(gl::RenderTarget::topDownOrtho(QSizeF(size)));
  if (!copyTarget_->bind(copy)) return {};
  shader->drawUpright(texture, QRectF(QPointF(0, 0), QSizeF(size)));
  // The copy has to leave the render target before the filters read it, as GL does not define
  // sampling from a texture that is being drawn to.
  copyTarget_->detach();
  return image::Image::fromTexture(copy.withFlipped(false));
}

QVariantMap WetDryContext::createSnapshot() const {
  QVariantMap snapshot{{kContentsRenderingMode, contentsRenderingMode_},
                       {kCompRenderingMode, compRenderingMode_},
                       {kDFactor, int(dFactor_)}};
  if (!CIFilterName_.isEmpty()) snapshot.insert(kCIFilterName, CIFilterName_);
  if (!QCFilterName_.isEmpty()) snapshot.insert(kQCFilterName, QCFilterName_);
  return snapshot;
}

void WetDryContext::loadSnapshot(const QVariantMap& snapshot) {
  const QVariant contents = snapshot.value(kContentsRenderingMode);
  // Without a numeric contents mode the snapshot is ignored and the present state stays as it is.
  if (!VariantNumbers::isNumber(contents)) return;
  const QVariant dFactor = snapshot.value(kDFactor);
  const bool hasDFactor = VariantNumbers::isNumber(dFactor);
  const QString ciName = stringIn(snapshot, kCIFilterName);
  const QString qcName = stringIn(snapshot, kQCFilterName);
  if (contents.toInt() != 0) {
    if (hasDFactor) useGLCompMode(GLenum(dFactor.toInt()));
    // The names of the two other modes are only noted here; going through their use methods would
    // switch away from the GL blend.
    if (!ciName.isEmpty()) CIFilterName_ = ciName;
    if (!qcName.isEmpty()) QCFilterName_ = qcName;
    return;
  }
  const QVariant comp = snapshot.value(kCompRenderingMode);
  if (!VariantNumbers::isNumber(comp)) return;
  if (comp.toInt() != 0) {
    // An empty name makes this call return at once, so the present mode is kept.
    useQCCompMode(qcName);
    if (!ciName.isEmpty()) CIFilterName_ = ciName;
  } else {
    useCICompMode(ciName);
    if (!qcName.isEmpty()) QCFilterName_ = qcName;
  }
  // Stored directly, because useGLCompMode() would set the contents mode to 1 and undo the choice
  // just made.
  if (hasDFactor) dFactor_ = GLenum(dFactor.toInt());
}
