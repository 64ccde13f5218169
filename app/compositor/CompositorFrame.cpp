/*
 * Turns the compositor's layers into one picture, walking layers_ backwards because its last
 * element lies lowest. In mode 0 each layer is folded into an accumulated image, which is drawn
 * onto the target once at the end; in mode 1 the layers draw themselves in turn into the bound
 * target. A completed drawContent runs the tap pass first and the previews last. A comp filter or
 * composition that gives no image leaves the picture below it unchanged, so one failing layer
 * doesn't blank the frame.
 */
#include "app/compositor/CompositorFrame.h"

#include "app/compositor/CaptureRenderer.h"
#include "app/compositor/CompModeContext.h"
#include "app/compositor/CompositorLayer.h"
#include "app/compositor/FrameDrawer.h"
#include "framework/taps/QKRTapStub.h"
#include "framework/taps/QKSTap.h"
#include "framework/taps/QKTapManager.h"
#include "platform/foundation/Log.h"
#include "platform/image/Filter.h"
#include "platform/image/FilterKeys.h"
#include "platform/image/ImageContext.h"

void CompositorFrame::render(const gl::DisplayLink::Frame& frame) {
  if (compositor_.capture_) compositor_.capture_->render(frame);
  for (const Compositor::LayerPtr& layer : compositor_.layers_) layer->render(frame);
}

// A contentsRenderingMode other than 0 or 1 composites nothing, but the taps and previews still
// draw.
void CompositorFrame::drawContent(const Compositor::FrameState& state, gl::RenderTarget& target,
                                  image::ImageContext& imageContext) {
  tapPass();
  if (state.contentsRenderingMode == 0) {
    if (!state.canvasSet) {
      Log::limited(QStringLiteral("Compositor.sizeDict"),
                   QStringLiteral("\t\terr: layer sizeDict was nil"));
      return;  // no canvas, no previews this frame
    }
    compositeWithFilters(state, target, imageContext);
  } else if (state.contentsRenderingMode == 1) {
    // compositeWithGL draws into whatever is bound, so the target has to be bound first.
    target.bind();
    if (gl::GLContext* context = gl::GLContext::current()) compositeWithGL(*context);
  }
  drawPreviews();
}

// Layers that feed taps render first, the deepest first, so that a layer
// showing another layer's tap sees this frame's picture.
void CompositorFrame::tapPass() {
  if (!compositor_.tapManager_) return;
  // Held for the whole walk, the layers' drawing included. A stub with no source, or one whose
  // source's layer isn't a CompositorLayer, is passed over.
  std::lock_guard<QKTapManager> lock(*compositor_.tapManager_);
  for (const QKTapManager::StubPtr& stub : compositor_.tapManager_->stubsDeepestFirst()) {
    QKSTap* source = stub->sTap();
    if (auto* layer = source ? dynamic_cast<CompositorLayer*>(source->layer()) : nullptr)
      layer->drawToBuffer();
  }
}

void CompositorFrame::compositeWithGL(gl::GLContext& context) {
  // With source alpha 0.25 a pixel becomes a quarter layer and three quarters what is already
  // there, so the layers must draw from the lowest up.
  context.setBlend(gl::GLContext::Blend{true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA});
  // Both callers clear the target to opaque black through its context: the
  // lowest layer's picture, opaque and pixel on pixel, is copied there
  // rather than drawn.
  for (auto it = compositor_.layers_.rbegin(); it != compositor_.layers_.rend(); ++it)
    (*it)->drawGLContent();
}

void CompositorFrame::compositeWithFilters(const Compositor::FrameState& state,
                                           gl::RenderTarget& target,
                                           image::ImageContext& imageContext) {
  image::Image accumulated;
  // Counts the output buffers handed out this frame; it is shared by the layers, so each
  // composition continues where the last one stopped.
  int rotation = 0;
  for (auto it = compositor_.layers_.rbegin(); it != compositor_.layers_.rend(); ++it)
    accumulated = compositeLayer(**it, accumulated, state, &rotation);
  // The emptiness check also keeps the scale below from dividing by zero.
  if (accumulated.isNull() || state.displaySize.isEmpty()) return;
  // Straight alpha over the black clear: the same as adding a premultiplied
  // image.
  target.setBlend(gl::GLContext::Blend{true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA});
  target.bind();
  const QSize pixels = target.attached().size();
  // Pixels per unit of display width: a target 1920 pixels wide over a display size of 960 gives
  // 2. Qt applies the left factor of a product first, so the canvas is placed in the window and
  // then scaled to pixels. The same factor serves both axes.
  const double scale = pixels.width() / state.displaySize.width();
  const QTransform toPixels = state.canvasToWindow * QTransform::fromScale(scale, scale);
  imageContext.drawImage(accumulated.byApplyingTransform(toPixels), QPointF(0, 0),
                         QRectF(QPointF(0, 0), QSizeF(pixels)));
}

image::Image CompositorFrame::compositeLayer(CompositorLayer& layer, const image::Image& below,
                                             const Compositor::FrameState& state, int* rotation) {
  // The layer draws before its opacity is looked at, so one at opacity 0 still does its drawing
  // but adds nothing to the picture.
  const image::Image layerImage = layer.drawAndGetCIContentForCanvas();
  const float opacity = layer.renderAlphaVal();
  if (layerImage.isNull() || opacity == 0.0f) return below;
  const BufferSetPool::SetPtr& set = state.canvasSet;
  return compositeLayerImage(layer, layerImage, opacity, below, state.canvasSize, [&] {
    const QKBufferHolderPtr holders[] = {set ? set->a : nullptr, set ? set->b : nullptr,
                                         set ? set->c : nullptr};
    // Compositions take a, b, c, then a again (3 % 3 is 0), so consecutive ones get different
    // slots and a composition needn't write into the buffer its background may still refer to.
    // Without a set, the handle is empty.
    const QKBufferHolderPtr& buffer = holders[(*rotation)++ % 3];
    return buffer ? buffer->bufferRef() : gl::TextureHandle();
  });
}

// Returns the new accumulated image, which replaces `below` entirely. In a mode that is neither
// composition nor filter, the layer's image is returned alone: its opacity isn't applied and
// everything beneath it is dropped.
image::Image CompositorFrame::compositeLayerImage(CompositorLayer& layer,
                                                  const image::Image& layerImage, float opacity,
                                                  const image::Image& below, QSizeF size,
                                                  const Compositor::NextBuffer& nextBuffer) {
  const int mode = layer.compRenderingMode();
  if (mode == CompositorLayer::kCompositionComp)
    return compositeThroughComposition(layer, layerImage, opacity, below, size, nextBuffer);
  if (mode != CompositorLayer::kFilterComp) return layerImage;

  image::Image faded = layerImage;
  // Without an alpha filter the layer goes on at full strength, whatever its opacity.
  if (image::Filter* alpha = layer.alphaFilter()) {
    alpha->setValue(QVariant::fromValue(layerImage), FilterKeys::kInputImage);
    alpha->setValue(double(opacity), QStringLiteral("alphaNumber"));
    faded = alpha->outputImage();
  }
  if (below.isNull()) return faded;  // the lowest visible layer skips its comp filter
  image::Filter* comp = layer.ciCompFilter();
  image::Image result;
  if (comp) {
    comp->setValue(QVariant::fromValue(below), FilterKeys::kInputBackgroundImage);
    comp->setValue(QVariant::fromValue(faded), FilterKeys::kInputImage);
    result = comp->outputImage();
  }
  // Reached both when there is no comp filter and when the filter fails; this layer is left out
  // and those beneath it stay.
  if (result.isNull()) {
    Log::limited(QStringLiteral("Compositor.compFilter"),
                 QStringLiteral("\t\terr: a layer's comp filter gave no image"));
    return below;
  }
  return result;
}

image::Image CompositorFrame::compositeThroughComposition(
    CompositorLayer& layer, const image::Image& layerImage, float opacity,
    const image::Image& below, QSizeF size, const Compositor::NextBuffer& nextBuffer) {
  CompModeContext* context = layer.qcCompContext();
  // A context without a renderer gets one render call as its chance to obtain one, and is then
  // checked again.
  if (context && !context->hasRenderer()) context->render();
  if (!context || !context->hasRenderer()) return layerImage;  // covers what lies below
  // Only inputs the composition lists are set, so one without an "opacity" input shows its layer
  // unfaded by the value passed here.
  const QStringList keys = context->inputKeys();
  if (keys.contains(QStringLiteral("background"))) {
    // The lowest visible composition gets a transparent background rather
    // than whatever it was given last frame.
    const image::Image background = below.isNull()
                                        ? image::ImageContext::constantColor(Qt::transparent)
                                              .byCropping(QRectF(QPointF(0, 0), size))
                                        : below;
    context->setImageInput(QStringLiteral("background"), background);
  }
  if (keys.contains(QStringLiteral("foreground")))
    context->setImageInput(QStringLiteral("foreground"), layerImage);
  if (keys.contains(QStringLiteral("opacity")))
    context->setNumberInput(QStringLiteral("opacity"), opacity);
  // The buffer is lent for this render and draw only, and is taken back before the result is read.
  // The early return above never reaches nextBuffer, so such a layer uses up no turn in the
  // rotation.
  context->setPBufferRef(nextBuffer());
  context->render();
  context->draw();
  context->setPBufferRef(gl::TextureHandle());
  const gl::TextureHandle texture = context->textureRef();
  if (!texture) {
    Log::limited(QStringLiteral("Compositor.compComposition"),
                 QStringLiteral("\t\terr: a comp-mode composition gave no image"));
    return below;
  }
  return image::Image::fromTexture(texture);
}

// The view compares this stamp with that of the picture on show to decide whether to composite at
// all, so anything that can change the picture has to be added here. It is taken again after
// drawing, to include what the frame itself wrote.
PictureStamp CompositorFrame::pictureStamp(const Compositor::FrameState& state) {
  PictureStamp stamp;
  stamp.add(state.displaySize).add(state.canvasSize).add(state.canvasToWindow);
  stamp.add(state.contentsRenderingMode).add(static_cast<const void*>(state.canvasSet.get()));
  for (const Compositor::LayerPtr& layer : compositor_.layers_)
    stamp.add(static_cast<const void*>(layer.get())).add(layer->pictureStamp());
  // Previews and the inspector count by address alone: opening or closing one causes a redraw,
  // while new content in one doesn't, since drawPreviews also runs on frames whose picture is
  // unchanged.
  for (FrameDrawer* window : compositor_.previewWindows_)
    stamp.add(static_cast<const void*>(window));
  stamp.add(static_cast<const void*>(compositor_.mediaInspector_));
  // A receiver that binds to a tap gets its first picture from a tap pass.
  if (compositor_.tapManager_) {
    std::lock_guard<QKTapManager> lock(*compositor_.tapManager_);
    for (const QKTapManager::StubPtr& stub : compositor_.tapManager_->stubsDeepestFirst())
      stamp.add(static_cast<const void*>(stub.get()));
  }
  return stamp;
}

// One true answer is enough to keep frames coming; if all are false, the render thread may sleep
// until something requests a frame. It is asked even when the stamp is unchanged, so a source that
// is due to move later must answer true.
bool CompositorFrame::wantsNextFrame() {
  if (compositor_.capture_ && compositor_.capture_->wantsNextFrame()) return true;
  for (const Compositor::LayerPtr& layer : compositor_.layers_)
    if (layer->wantsNextFrame()) return true;
  for (FrameDrawer* window : compositor_.previewWindows_)
    if (window->wantsFrames()) return true;
  return compositor_.mediaInspector_ && compositor_.mediaInspector_->wantsFrames();
}

// May run without a tap pass or any compositing before it in the same frame, so a preview can't
// count on either.
void CompositorFrame::drawPreviews() {
  for (FrameDrawer* window : compositor_.previewWindows_) window->draw();
  if (compositor_.mediaInspector_) compositor_.mediaInspector_->draw();
}
