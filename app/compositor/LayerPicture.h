#pragma once

#include "app/compositor/Layer.h"
#include "app/compositor/PictureStamp.h"
#include "platform/gl/DisplayLink.h"
#include "platform/gl/TextureHandle.h"
#include "platform/image/Image.h"

#include <QVariantMap>

#include <atomic>
#include <memory>

class MutableTextureObject;
class QKCIGLContext;
class QKGLContext;
class QKRTapStub;

// A layer's picture of the frame: what the frame copies when it locks the
// layer (the opacity, the geometry and the pool's buffers of its size), the
// layer's buffers and a group's contexts, and the drawing of the source or
// the members through the effect chain into the finished picture.
//
// Render thread, with the compositor's render lock held (the lock calls
// take the layer's lock, its chain's and its members'), but for
// `askForReshape` and `leaveGroup` (main thread; a group's contexts go to
// the deferred release, as the buffers do when the picture goes).
class LayerPicture {
 public:
  explicit LayerPicture(Layer& layer) : layer_(layer) {}
  ~LayerPicture();
  LayerPicture(const LayerPicture&) = delete;
  LayerPicture& operator=(const LayerPicture&) = delete;

  void lockForRender();
  bool tryLockForRender();
  void unlockRender();
  bool needsToBeProcessed() const;
  void render(const gl::DisplayLink::Frame& frame);
  void drawToBuffer();
  void drawGLContent();
  image::Image drawAndGetCIContentForCanvas();
  PictureStamp pictureStamp();
  bool wantsNextFrame();

  float renderAlphaVal() const { return renderAlphaVal_; }
  const gl::TextureHandle& postFXTextureRef() const { return postFX_; }
  const gl::TextureHandle& pBufferARef() const { return bufferA_; }
  const gl::TextureHandle& altABufferRef() const { return altA_; }
  const gl::TextureHandle& pBufferBRef() const { return bufferB_; }
  int bufferGeneration() const { return bufferGeneration_; }

  // The next frame makes the buffers again (the size or the kind changed).
  void askForReshape() { needsReshape_.store(true); }
  // The layer became a group.
  void enterGroup() { initialized_ = false; }
  // The layer stopped being a group: its contexts go.
  void leaveGroup();

 private:
  void takeFrameCopies();
  bool hasContent() const;
  void remakeBuffers();
  void drawCIGroupToBuffer();
  void drawGLGroupToBuffer();
  // The image through the chain becomes the layer's picture; `previous` (the
  // picture shown last) stays instead when an effect left the pass unfinished.
  void finishWithChain(const std::shared_ptr<MutableTextureObject>& object,
                       const std::shared_ptr<QKRTapStub>& stub, gl::TextureHandle previous);

  Layer& layer_;
  float renderAlphaVal_ = 1.0f;  // fixed at lock
  Layer::Geometry frame_;
  QVariantMap frameBuffers_;  // the pool's buffers of frame_.layerSize
  std::atomic<bool> needsReshape_{true};
  bool initialized_ = false;
  int bufferGeneration_ = 0;
  gl::TextureHandle bufferA_, altA_, bufferB_;
  gl::TextureHandle groupTexture_;
  gl::TextureHandle postFX_;
  std::shared_ptr<QKGLContext> groupGLContext_;
  std::shared_ptr<QKCIGLContext> groupCIContext_;
};
