/*
 * Previews a composition in an ordinary widget by copying the rendered pixels into an image.
 * Resize and show events leave the pixel size in atomics and raise a flag; on the render thread
 * drawTexture applies that through render, draws into a pooled texture, reads it back and stores
 * the result. A posted repaint then lets paintEvent stretch the latest image over the widget.
 */
#include "app/inspector/QKQCView.h"

#include "platform/foundation/MainThread.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/QuadShader.h"
#include "platform/gl/TexturePool.h"

#include <QPainter>
#include <QResizeEvent>

#include <cmath>

QKQCView::QKQCView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(80, 60);
}

// Ended first, so that a repaint still queued by askForRepaint does not reach a dying widget.
QKQCView::~QKQCView() { lifetime_.end(); }

void QKQCView::setCompositor(Compositor* compositor) {
  if (compositor) compositor_ = compositor;
}

void QKQCView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  reshape();
}

void QKQCView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  showing_.store(true);
  reshape();
}

void QKQCView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  showing_.store(false);
}

void QKQCView::reshape() {
  const qreal ratio = devicePixelRatioF();
  pixelWidth_.store(int(std::lround(width() * ratio)));
  pixelHeight_.store(int(std::lround(height() * ratio)));
  // Raised after both sizes are stored, so a render thread that sees the flag reads the new ones.
  // A widget 200 wide at ratio 1.5 gives 300 pixels.
  needsReshape_.store(true);
}

void QKQCView::render() {
  // Cleared before the sizes are read: a reshape that comes in between raises it again for the
  // next draw.
  if (!needsReshape_.exchange(false)) return;
  const QSize pixels(pixelWidth_.load(), pixelHeight_.load());
  if (pixels.isEmpty()) {
    releaseTarget();
    return;
  }
  if (targetTexture_ && targetTexture_.size() == pixels) return;
  target_.detach();
  targetTexture_ = gl::TexturePool::shared().acquire(pixels);
  target_.setViewport(QRect(QPoint(0, 0), pixels));
  target_.setProjection(gl::RenderTarget::topDownOrtho(QSizeF(pixels)));
  target_.setBlend({true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA});
  showsBlack_ = false;
}

void QKQCView::releaseTarget() {
  target_.detach();
  targetTexture_.reset();
  showsBlack_ = false;
}

void QKQCView::drawTexture(const gl::TextureHandle& texture) {
  render();
  gl::GLContext* context = gl::GLContext::current();
  if (!context || !targetTexture_) return;
  // Black is drawn and read back once, then skipped until a texture or a new target comes.
  if (!texture && showsBlack_) return;
  gl::QuadShader* quad = texture ? gl::QuadShader::forCurrentContext() : nullptr;
  if (texture && !quad) return;
  // Kept so the caller's framebuffer can be bound again after the read-back.
  const GLuint previous = context->boundFramebuffer();
  const gl::Texture* previousColour = context->drawingInto();
  if (!target_.bind(targetTexture_)) return;
  target_.clear(QVector4D(0, 0, 0, 1));
  const QSize pixels = targetTexture_.size();
  if (texture) quad->drawUpright(texture, QRectF(QPointF(0, 0), QSizeF(pixels)));
  // The rows come bottom first; the alpha is left out (the picture lies on black).
  QImage rows(pixels, QImage::Format_RGBX8888);
  gl::GLFunctions& f = context->functions();
  f.glPixelStorei(GL_PACK_ALIGNMENT, 4);
  f.glReadPixels(0, 0, pixels.width(), pixels.height(), GL_RGBA, GL_UNSIGNED_BYTE, rows.bits());
  context->bindFramebuffer(previous, previousColour);
  showsBlack_ = !texture;
  drawCount_.fetch_add(1);
  storePicture(rows.mirrored(false, true));
}

void QKQCView::storePicture(QImage picture) {
  std::unique_lock<std::mutex> lock(pictureMutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  picture_ = std::move(picture);
  lock.unlock();
  askForRepaint();
}

void QKQCView::askForRepaint() {
  if (repaintPending_.exchange(true)) return;
  MainThread::post(lifetime_, [this] {
    // Lowered before update(), so a picture stored from now on posts its own repaint.
    repaintPending_.store(false);
    update();
  });
}

QImage QKQCView::picture() const {
  std::lock_guard<std::mutex> lock(pictureMutex_);
  return picture_;
}

void QKQCView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The lock is held only for this implicitly shared copy, not while painting.
  const QImage shown = picture();
  if (shown.isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  painter.drawImage(rect(), shown);
}
