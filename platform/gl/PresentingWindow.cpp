/*
 * Draws frames into a window from the render thread, while window events arrive on the main
 * thread. The events leave size and exposure in atomics and ask for a frame; beginFrame reads them
 * and refuses a hidden or empty window. Each successful beginFrame needs its endFrame, which swaps
 * and makes the main context current again.
 */
#include "platform/gl/PresentingWindow.h"

#include "platform/gl/QuadShader.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/RenderThread.h"

#include <QExposeEvent>
#include <QResizeEvent>

namespace gl {

PresentingWindow::PresentingWindow(QWindow* parent) : QWindow(parent) {
  setSurfaceType(QSurface::OpenGLSurface);
  setFormat(GLContext::windowFormat());
}

PresentingWindow::~PresentingWindow() {
  // Comes first, so that beginFrame refuses the window from here on.
  exposed_.store(false);
  RenderThread::instance().forgetWindow(this);
}

void PresentingWindow::notePixelSize() {
  // Device pixels: 400 × 300 at a ratio of 2 gives 800 × 600.
  const QSize pixels = size() * devicePixelRatio();
  pixelWidth_.store(pixels.width());
  pixelHeight_.store(pixels.height());
}

void PresentingWindow::exposeEvent(QExposeEvent*) {
  // The size is stored before the flag, so a frame that sees the window exposed also finds its
  // size.
  notePixelSize();
  exposed_.store(isExposed());
  exposures_.fetch_add(1);
  RenderThread::requestFrame();
}

void PresentingWindow::hideUntilExposed() {
  exposed_.store(false);
  hide();
}

void PresentingWindow::resizeEvent(QResizeEvent*) {
  notePixelSize();
  RenderThread::requestFrame();
}

GLContext* PresentingWindow::beginFrame() {
  const QSize pixels = pixelSize();
  if (!exposed_.load() || pixels.isEmpty()) return nullptr;
  GLContext* context = RenderThread::instance().contextForWindow(this);
  if (!context || !context->makeCurrent(this)) return nullptr;
  // Makes the setters below reach GL even where the cached values match.
  context->invalidateStateCache();
  context->bindFramebuffer(context->qtContext()->defaultFramebufferObject());
  context->setViewport(QRect(QPoint(0, 0), pixels));
  context->setBlend(GLContext::Blend{});
  context->setProjection(RenderTarget::topDownOrtho(pixels));
  drawing_ = context;
  return context;
}

void PresentingWindow::endFrame() {
  if (!drawing_) return;
  // Other windows may have drawn since beginFrame (their contexts made current).
  if (GLContext::current() != drawing_ && !drawing_->makeCurrent(this)) {
    // Nothing was swapped, so the frame is not counted.
    drawing_ = nullptr;
    if (GLContext* main = RenderThread::instance().mainContext()) main->makeCurrent();
    return;
  }
  drawing_->swapBuffers(this);
  drawing_ = nullptr;
  presented_.fetch_add(1);
  if (GLContext* main = RenderThread::instance().mainContext()) main->makeCurrent();
}

bool PresentingWindow::present(const TextureHandle& texture, const QVector4D& background) {
  GLContext* context = beginFrame();
  if (!context) return false;
  context->clear(background);
  // Without a texture or shader the background is still shown, and the answer is true.
  if (texture) {
    if (QuadShader* quad = QuadShader::forCurrentContext())
      quad->drawUpright(texture, QRectF(QPointF(0, 0), QSizeF(pixelSize())));
  }
  endFrame();
  return true;
}

}  // namespace gl
