#pragma once

#include "app/compositor/Compositor.h"

// The compositor's frame: steps the live input and the layers, has the
// layers that feed taps draw first, composites the layers onto the canvas
// (through their comp filters and comp-mode compositions, or by GL blending
// straight into the window), draws the previews, and says what the picture
// is drawn from and whether it may move by itself.
//
// Render thread, with every lock of the frame held (`Compositor::tryLockForFrame`).
class CompositorFrame {
 public:
  explicit CompositorFrame(Compositor& compositor) : compositor_(compositor) {}

  void render(const gl::DisplayLink::Frame& frame);
  void drawContent(const Compositor::FrameState& state, gl::RenderTarget& target,
                   image::ImageContext& imageContext);
  void tapPass();
  void compositeWithGL(gl::GLContext& context);
  void drawPreviews();
  PictureStamp pictureStamp(const Compositor::FrameState& state);
  bool wantsNextFrame();

  // `Compositor::compositeLayerImage`.
  static image::Image compositeLayerImage(CompositorLayer& layer, const image::Image& layerImage,
                                          float opacity, const image::Image& below, QSizeF size,
                                          const Compositor::NextBuffer& nextBuffer);

 private:
  void compositeWithFilters(const Compositor::FrameState& state, gl::RenderTarget& target,
                            image::ImageContext& imageContext);
  image::Image compositeLayer(CompositorLayer& layer, const image::Image& below,
                              const Compositor::FrameState& state, int* rotation);
  static image::Image compositeThroughComposition(CompositorLayer& layer,
                                                  const image::Image& layerImage, float opacity,
                                                  const image::Image& below, QSizeF size,
                                                  const Compositor::NextBuffer& nextBuffer);

  Compositor& compositor_;
};
