/*
 * Produces one layer's picture for a frame: it runs the source, or a group's children, through the
 * effect chain into `postFX_`, then draws that onto the current target or hands it out as an
 * image. A frame begins with `lockForRender` or a successful `tryLockForRender`, which copy
 * opacity, geometry and buffers so that later steps work from fixed values. `render` then advances
 * sources and prepares buffers, and `drawGLContent` or `drawAndGetCIContentForCanvas` calls
 * `drawToBuffer` and uses the result. `unlockRender` ends the frame. Groups recurse through their
 * children at each of these stages, and textures or contexts no longer needed go to the shared
 * deferred-release arrays instead of being freed on the spot.
 */
#include "app/compositor/LayerPicture.h"

#include "app/compositor/Compositor.h"
#include "app/compositor/LayerChainInterface.h"
#include "app/compositor/LayerSizeController.h"
#include "app/compositor/VidSourceObject.h"
#include "framework/render/DeferredReleaseArrays.h"
#include "framework/render/MutableTextureObject.h"
#include "framework/render/QKCIGLContext.h"
#include "framework/render/QKGLContext.h"
#include "framework/taps/QKRTapStub.h"
#include "framework/taps/QKSTap.h"
#include "platform/foundation/Log.h"
#include "platform/gl/QuadShader.h"
#include "platform/gl/TexturePool.h"

#include <utility>

namespace {

// A GL state the layer saves before drawing elsewhere and puts back.
struct BoundTarget {
  // Without a context nothing is saved, and `restore` does nothing either. There is no restoring
  // destructor, so each path that has changed the target must call `restore` itself.
  explicit BoundTarget(gl::GLContext* c) : context(c) {
    if (!context) return;
    framebuffer = context->boundFramebuffer();
    into = context->drawingInto();
    viewport = context->viewport();
    projection = context->projection();
  }
  void restore() const {
    if (!context) return;
    context->bindFramebuffer(framebuffer, into);
    context->setViewport(viewport);
    context->setProjection(projection);
  }
  gl::GLContext* context;
  GLuint framebuffer = 0;
  const gl::Texture* into = nullptr;
  QRect viewport;
  QMatrix4x4 projection;
};

}  // namespace

// Ownership of the textures and the two group contexts moves into the deferred arrays, so
// destroying the layer doesn't free what a frame still in progress may have drawn with. Empty
// handles are skipped.
LayerPicture::~LayerPicture() {
  // What a frame drew with goes after the frame.
  auto& arrays = DeferredReleaseArrays::shared();
  for (gl::TextureHandle* texture : {&bufferA_, &altA_, &bufferB_, &groupTexture_, &postFX_})
    if (*texture) arrays.addBuffer(std::make_shared<gl::TextureHandle>(std::move(*texture)));
  arrays.addRenderer(std::move(groupGLContext_));
  arrays.addRenderer(std::move(groupCIContext_));
}

// Gives up only the two contexts a group draws with; the layer's buffers stay. `render` creates
// contexts again when it finds the layer is a group and has none.
void LayerPicture::leaveGroup() {
  DeferredReleaseArrays::shared().addRenderer(std::move(groupGLContext_));
  DeferredReleaseArrays::shared().addRenderer(std::move(groupCIContext_));
}

// Runs with the render lock held. Later stages read `renderAlphaVal_`, `frame_` and
// `frameBuffers_` and not the live values, so a change of opacity or size made during the frame
// shows only from the next one.
void LayerPicture::takeFrameCopies() {
  renderAlphaVal_ = layer_.alphaVal_.load();
  std::lock_guard<std::mutex> lock(layer_.geometryMutex_);
  frame_ = layer_.geometry_;
  // The mode comes from the size controller and not from the stored geometry; a layer without a
  // controller gets 0.
  frame_.sizeMode = layer_.sizeController_ ? layer_.sizeController_->layerSizeMode() : 0;
  // The buffers go with the size under the same lock (a resize moves the
  // size and its pool entry together) and stay with the frame to its end.
  frameBuffers_ = layer_.compositor_->bufferPool().dictionaryFor(frame_.layerSize);
}

// Locks go from the layer to its chain and then down to its children, in the same order as
// `tryLockForRender`. Keep the two alike, since threads taking these locks in different orders
// could deadlock.
void LayerPicture::lockForRender() {
  layer_.renderLock_.lock();
  takeFrameCopies();
  if (layer_.chain_) layer_.chain_->lockForRender();
  for (const Layer::Ptr& child : layer_.children_) child->lockForRender();
}

// Takes all the locks or none: on a failure, whatever was already taken is released before
// returning false. The frame copies are made last, so a failed try leaves this layer's earlier
// copies as they were.
bool LayerPicture::tryLockForRender() {
  if (!layer_.renderLock_.try_lock()) return false;
  if (layer_.chain_ && !layer_.chain_->tryLockForRender()) {
    layer_.renderLock_.unlock();
    return false;
  }
  // If the child at index 2 refuses, the unwinding loop unlocks children 1 and 0, then the chain
  // and the layer's own lock follow. The refusing child is left out, having released its own locks
  // already.
  for (std::size_t i = 0; i < layer_.children_.size(); ++i) {
    if (layer_.children_[i]->tryLockForRender()) continue;
    while (i-- > 0) layer_.children_[i]->unlockRender();
    if (layer_.chain_) layer_.chain_->unlockRender();
    layer_.renderLock_.unlock();
    return false;
  }
  takeFrameCopies();
  return true;
}

// Releases in the reverse order of levels: children, chain, then the layer. The buffers are let go
// while the lock is still held, so the next frame's copy can't be cleared by this one.
void LayerPicture::unlockRender() {
  for (const Layer::Ptr& child : layer_.children_) child->unlockRender();
  if (layer_.chain_) layer_.chain_->unlockRender();
  frameBuffers_.clear();
  layer_.renderLock_.unlock();
}

// A tapped layer is processed even at zero opacity or inside a hidden group, because its picture
// is used elsewhere. Otherwise a layer needs its parent to be processed too, so a hidden group
// stops its untapped descendants.
bool LayerPicture::needsToBeProcessed() const {
  if (layer_.sTap_ && layer_.sTap_->stub()) return true;
  if (layer_.parent_ && !layer_.parent_->needsToBeProcessed()) return false;
  return renderAlphaVal_ != 0.0f;  // NaN passes
}

void LayerPicture::render(const gl::DisplayLink::Frame& frame) {
  groupTexture_.reset();
  if (layer_.deleted()) return;
  VidSourceObject* current = layer_.current_.load();
  // A hidden layer whose current source is the movie still tells it that a frame was skipped. In
  // other cases the children are visited, as one of them may be tapped and need rendering although
  // this layer doesn't.
  if (!needsToBeProcessed()) {
    if (current && current == layer_.sources_[Layer::MovieIdx].get()) {
      current->skippedRenderTask(frame);
      return;
    }
    for (const Layer::Ptr& child : layer_.children_) child->render(frame);
    return;
  }
  // Alternates the two textures, so a group draws this frame into the one it didn't use last time,
  // and the previous picture isn't overwritten while still in use.
  std::swap(bufferA_, altA_);
  if (layer_.groupFlag()) {
    gl::GLContext* context = gl::GLContext::current();
    if (!groupGLContext_)
      groupGLContext_ = QKGLContext::create(context, &gl::TexturePool::shared(), frame_.layerSize);
    if (!groupCIContext_)
      groupCIContext_ =
          QKCIGLContext::create(context, &gl::TexturePool::shared(), frame_.layerSize);
    initialized_ = true;
    if (needsReshape_.load()) remakeBuffers();
    for (const Layer::Ptr& child : layer_.children_) child->render(frame);
    return;
  }
  // The size change is dealt with before the source runs; a group did the same above, once its
  // contexts existed, so that they are resized along with the buffers.
  if (needsReshape_.load()) remakeBuffers();
  if (current) current->render(frame);
}

void LayerPicture::remakeBuffers() {
  // Cleared before the work, so a reshape asked for while the buffers are being made stays pending
  // for the next frame.
  needsReshape_.store(false);
  auto& arrays = DeferredReleaseArrays::shared();
  for (gl::TextureHandle* buffer : {&bufferA_, &altA_, &bufferB_})
    if (*buffer) arrays.addBuffer(std::make_shared<gl::TextureHandle>(std::move(*buffer)));
  // Fractions are cut off, not rounded: a layer 640.8 wide gets textures 640 wide. The group
  // contexts below are given the uncut size.
  const QSize size(int(frame_.layerSize.width()), int(frame_.layerSize.height()));
  bufferA_ = gl::TexturePool::shared().acquire(size);
  altA_ = gl::TexturePool::shared().acquire(size);
  bufferB_ = gl::TexturePool::shared().acquire(size);
  if (!bufferA_)
    Log::limited(QStringLiteral("Layer.bufferA"),
                 QStringLiteral("\t\terr while creating buffer A ref for layer %1 sized %2 x %3")
                     .arg(layer_.layerName(), QString::number(size.width()),
                          QString::number(size.height())));
  if (groupGLContext_) groupGLContext_->setSize(frame_.layerSize);
  if (groupCIContext_) groupCIContext_->setSize(frame_.layerSize);
  // The count is part of `pictureStamp`, so remade buffers change the stamp even when the size is
  // the same as before.
  ++bufferGeneration_;
}

// With no source, only a group has content. A tap or web source counts without a file, while the
// other sources need one; a source showing a black frame has none, whatever its kind.
bool LayerPicture::hasContent() const {
  VidSourceObject* current = layer_.current_.load();
  if (!current) return layer_.groupFlag();
  if (current->blackFrame()) return false;
  if (current == layer_.sources_[Layer::TapIdx].get() ||
      current == layer_.sources_[Layer::WebIdx].get())
    return true;
  return current->hasFile();
}

// Leaves the finished picture in `postFX_`. A group goes by its contents mode, 0 for the image
// path and 1 for the GL path; with another value nothing is drawn and `postFX_` stays.
void LayerPicture::drawToBuffer() {
  if (layer_.groupFlag()) {
    if (layer_.contentsRenderingMode() == 0)
      drawCIGroupToBuffer();
    else if (layer_.contentsRenderingMode() == 1)
      drawGLGroupToBuffer();
    return;
  }
  const std::shared_ptr<QKRTapStub> stub = layer_.sTap_ ? layer_.sTap_->stub() : nullptr;
  VidSourceObject* current = layer_.current_.load();
  // A movie or composition source without a file clears the picture, so the last image of a closed
  // file doesn't linger. This differs from a source that merely has no new texture yet, where the
  // old picture is kept.
  if (!current || ((current == layer_.sources_[Layer::MovieIdx].get() ||
                    current == layer_.sources_[Layer::QC].get()) &&
                   !current->hasFile())) {
    postFX_.reset();
    return;
  }
  const gl::TextureHandle texture = current->currentTexture();
  if (!texture) return;  // keeps last frame's image
  gl::TextureHandle previous = std::move(postFX_);
  const QVariantMap& dict = frameBuffers_;
  if (dict.isEmpty()) {
    Log::limited(QStringLiteral("Layer.sizeDict"),
                 QStringLiteral("\t\terr: layer sizeDict was nil"));
    return;
  }
  auto object = MutableTextureObject::create(texture, dict);
  if (!object) {
    Log::limited(QStringLiteral("Layer.handMeDown"),
                 QStringLiteral("\t\terr: layer handMeDown was nil"));
    return;
  }
  if (current == layer_.sources_[Layer::WebIdx].get()) object->setQuestionableColors(true);
  finishWithChain(object, stub, std::move(previous));
}

// `previous` is the picture to fall back on if the chain couldn't finish. When it is used, the
// tap's stub isn't touched and keeps the texture it was last given; with no previous picture, the
// unfinished one is taken as it is.
void LayerPicture::finishWithChain(const std::shared_ptr<MutableTextureObject>& object,
                                   const std::shared_ptr<QKRTapStub>& stub,
                                   gl::TextureHandle previous) {
  if (layer_.chain_) {
    // Effects may bind targets of their own, so the caller's target is put back before anything
    // else is drawn.
    BoundTarget bound(gl::GLContext::current());
    layer_.chain_->passPtrThruChain(*object);
    bound.restore();
  }
  // An effect busy with an edit left the image half done (perhaps in a
  // buffer other layers draw into next): the picture shown last stays, and
  // the effect asked for the next frame.
  if (object->unfinished() && previous) {
    postFX_ = std::move(previous);
    return;
  }
  postFX_ = object->textureRef();
  if (stub) {
    stub->setTextureRef(postFX_);
    stub->setQuestionableColors(object->questionableColors());
  }
}

void LayerPicture::drawGLGroupToBuffer() {
  groupTexture_.reset();
  if (!groupGLContext_ || !bufferA_) return;
  const std::shared_ptr<QKRTapStub> stub = layer_.sTap_ ? layer_.sTap_->stub() : nullptr;
  BoundTarget bound(gl::GLContext::current());
  groupGLContext_->setPBufferRef(bufferA_);
  groupGLContext_->render();
  if (!groupGLContext_->attachPBuffer()) {
    bound.restore();
    return;
  }
  groupGLContext_->context().clear(QVector4D(0, 0, 0, 0));
  // Children are drawn from last to first, so the first child ends up on top. Each one draws into
  // the group's buffer bound above, and restores that binding after making its own picture.
  for (auto it = layer_.children_.rbegin(); it != layer_.children_.rend(); ++it)
    (*it)->drawGLContent();
  groupGLContext_->setPBufferRef(gl::TextureHandle());
  bound.restore();
  groupTexture_ = bufferA_.withFlipped(false);
  const QVariantMap& dict = frameBuffers_;
  if (dict.isEmpty()) {
    Log::limited(QStringLiteral("Layer.groupSizeDict"),
                 QStringLiteral("\t\terr: group sizeDict was nil"));
    return;
  }
  auto object = MutableTextureObject::create(groupTexture_, dict);
  if (!object) {
    Log::limited(QStringLiteral("Layer.groupHandMeDown"),
                 QStringLiteral("\t\terr: handMeDown was nil"));
    return;
  }
  finishWithChain(object, stub, std::move(postFX_));
}

// Builds the group as one chained image and draws it into `bufferA_` at the end, where the GL path
// blends child by child into the buffer. Here too the first child ends up on top.
void LayerPicture::drawCIGroupToBuffer() {
  if (!groupCIContext_ || !bufferA_) return;
  const std::shared_ptr<QKRTapStub> stub = layer_.sTap_ ? layer_.sTap_->stub() : nullptr;
  const QVariantMap& dict = frameBuffers_;
  if (dict.isEmpty()) return;
  auto object = MutableTextureObject::create(gl::TextureHandle(), dict);
  if (!object) return;
  BoundTarget bound(gl::GLContext::current());
  image::Image accumulated;
  for (auto it = layer_.children_.rbegin(); it != layer_.children_.rend(); ++it) {
    Layer& child = **it;
    const float opacity = child.renderAlphaVal();
    const image::Image picture = child.drawAndGetCIContentForCanvas();
    // Opacity is tested as well as the picture, since a child at zero opacity can still hand back
    // the picture from an earlier frame.
    if (picture.isNull() || opacity == 0.0f) continue;
    // The result of each step is the backdrop of the next. The callback hands out the current A
    // buffer and then rotates, so that a later request isn't given the buffer just handed out.
    accumulated = Compositor::compositeLayerImage(child, picture, opacity, accumulated,
                                                  frame_.layerSize, [&object] {
                                                    gl::TextureHandle next = object->bufferARef();
                                                    object->rotateXBuffers(1);
                                                    return next;
                                                  });
  }
  groupCIContext_->setPBufferRef(bufferA_);
  groupCIContext_->render();
  groupCIContext_->drawImage(accumulated);
  groupCIContext_->setPBufferRef(gl::TextureHandle());
  bound.restore();
  object->setTextureRef(groupCIContext_->textureRef());
  finishWithChain(object, stub, std::move(postFX_));
}

void LayerPicture::drawGLContent() {
  if (renderAlphaVal_ == 0.0f || !hasContent()) return;
  gl::GLContext* context = gl::GLContext::current();
  if (!context) return;
  const BoundTarget bound(context);
  // A tapped layer isn't drawn here; its `postFX_` is used as it stands. For the others,
  // `drawToBuffer` may change the target, so it is restored before the quad is drawn.
  if (!(layer_.sTap_ && layer_.sTap_->stub())) {
    drawToBuffer();
    bound.restore();
  }
  if (!postFX_) return;
  gl::QuadShader* quad = gl::QuadShader::forCurrentContext();
  if (!quad) return;
  context->setBlend(gl::GLContext::Blend{true, GLenum(layer_.sFactor()), GLenum(layer_.dFactor())});
  // A top-level layer is placed by its window rectangle, one inside a group by its canvas
  // rectangle.
  const QRectF rect = layer_.depth() == 0 ? frame_.windowActiveRect : frame_.canvasActiveRect;
  // The rectangles have y upward; the targets' projections run downward.
  QMatrix4x4 upward;
  // Multiplying from the left negates y after projection, so a point that would land at 0.5 lands
  // at -0.5.
  upward.scale(1, -1, 1);
  context->setProjection(upward * bound.projection);
  // The picture's bottom row sits at the rectangle's lower edge.
  const float w = float(frame_.layerSize.width()), h = float(frame_.layerSize.height());
  // Coordinates are in pixels, not 0 to 1. For a 640 by 480 layer a flipped texture uses {0, 480,
  // 640, 0} and an unflipped one {0, 0, 640, 480}.
  const gl::QuadShader::TexCoords tex = postFX_.isFlipped() ? gl::QuadShader::TexCoords{0, h, w, 0}
                                                            : gl::QuadShader::TexCoords{0, 0, w, h};
  quad->draw(postFX_, rect, tex, QVector4D(1, 1, 1, renderAlphaVal_), false,
             frame_.sizeMode == LayerSizeController::OneToOne);
  context->setProjection(bound.projection);
}

// Gathers the values the picture depends on, so that two stamps can be compared to tell whether it
// may have changed. Opacity and geometry come from the frame copies, so they are those of the last
// locked frame. A new setting that affects the picture has to be added here.
PictureStamp LayerPicture::pictureStamp() {
  PictureStamp stamp;
  stamp.add(static_cast<const void*>(&layer_)).add(layer_.deleted()).add(layer_.groupFlag());
  stamp.add(double(renderAlphaVal_)).add(frame_.layerSize).add(frame_.canvasActiveRect);
  stamp.add(frame_.windowActiveRect).add(frame_.canvasPositionTransform).add(frame_.sizeMode);
  stamp.add(unsigned(layer_.sFactor()))
      .add(unsigned(layer_.dFactor()))
      .add(layer_.compRenderingMode());
  stamp.add(layer_.contentsRenderingMode()).add(layer_.groupRenderingMode()).add(bufferGeneration_);
  stamp.add(needsReshape_.load()).add(static_cast<const void*>(layer_.alphaFilter_.get()));
  stamp.add(static_cast<const void*>(layer_.ciCompFilter_.get()));
  stamp.add(static_cast<const void*>(layer_.qcCompContext_.get()));
  stamp.add(static_cast<const void*>(layer_.sTap_ ? layer_.sTap_->stub().get() : nullptr));
  // Marked live are the parts whose output can change while the stamped values stay the same:
  // composition compositing, a chain with effects and a loaded composition source.
  if (layer_.compRenderingMode() == Layer::kCompositionComp) stamp.markLive();
  if (layer_.chain_ && layer_.chain_->effectCount() > 0) stamp.markLive();
  VidSourceObject* current = layer_.current_.load();
  stamp.add(static_cast<const void*>(current));
  if (current) {
    stamp.add(current->blackFrame()).add(current->hasFile());
    if (current->qcFlag() && current->hasFile()) stamp.markLive();
    if (!layer_.groupFlag()) stamp.add(current->currentTexture());
  }
  // Nesting the children's stamps makes a change deep inside a group show in the stamp of the
  // group itself.
  for (const Layer::Ptr& child : layer_.children_) stamp.add(child->pictureStamp());
  return stamp;
}

// Asks whether the layer changes by itself from frame to frame. One child that does is enough for
// a group; opacity plays no part, and a deleted layer answers no without asking its children.
bool LayerPicture::wantsNextFrame() {
  if (layer_.deleted()) return false;
  if (layer_.compRenderingMode() == Layer::kCompositionComp) return true;
  if (layer_.chain_ && layer_.chain_->effectCount() > 0) return true;
  if (const VidSourceObject* current = layer_.current_.load(); current && current->wantsFrames())
    return true;
  for (const Layer::Ptr& child : layer_.children_)
    if (child->wantsNextFrame()) return true;
  return false;
}

// At zero opacity nothing new is drawn, but an existing `postFX_` is still returned, so callers
// must check the opacity themselves. The result is null without content or picture, and is
// otherwise already placed on the canvas.
image::Image LayerPicture::drawAndGetCIContentForCanvas() {
  if (!hasContent()) return {};
  if (!(layer_.sTap_ && layer_.sTap_->stub()) && renderAlphaVal_ != 0.0f) {
    const BoundTarget bound(gl::GLContext::current());
    drawToBuffer();
    bound.restore();
  }
  if (!postFX_) return {};
  return image::Image::fromTexture(postFX_).byApplyingTransform(frame_.canvasPositionTransform);
}
