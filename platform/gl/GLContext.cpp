/*
 * Creates OpenGL contexts through Qt, makes them current, and spares GL calls by remembering the
 * state last set. A thread-local pointer, kept by makeCurrent, doneCurrent and the destructor,
 * tells which context the calling thread uses. A second mechanism tracks whether a framebuffer
 * still holds opaque black and lets a window's clear be put off. That clear is recorded first,
 * then either dropped by a copy that covers the window or made by noteWriting or swapBuffers. The
 * methods that reach GL need this context to be current.
 */
#include "platform/gl/GLContext.h"

#include <QOpenGLContext>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurface>

namespace gl {

namespace {
// One pointer per thread, so current() answers for the calling thread alone.
thread_local GLContext* currentContext = nullptr;
}

QSurfaceFormat GLContext::defaultFormat() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  format.setRedBufferSize(8);
  format.setGreenBufferSize(8);
  format.setBlueBufferSize(8);
  format.setAlphaBufferSize(8);
  format.setDepthBufferSize(16);
  // With interval 0 a swap does not wait for the display's vertical refresh.
  format.setSwapInterval(0);
  format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  return format;
}

QSurfaceFormat GLContext::windowFormat() {
  QSurfaceFormat format = defaultFormat();
  format.setDepthBufferSize(0);
  return format;
}

std::unique_ptr<GLContext> GLContext::create(QSurface* surface, GLContext* shareWith,
                                             QString* error) {
  // Returning through this destroys the half-made context, so the destructor has to cope with
  // members not set yet.
  auto fail = [error](const QString& why) {
    if (error) *error = why;
    return std::unique_ptr<GLContext>();
  };
  if (!surface) return fail(QStringLiteral("no surface"));
  std::unique_ptr<GLContext> context(new GLContext);
  context->context_ = std::make_unique<QOpenGLContext>();
  context->context_->setFormat(surface->surfaceClass() == QSurface::Window ? windowFormat()
                                                                           : defaultFormat());
  if (shareWith) {
    // Sharing goes to the root, not to `shareWith` itself, so every context is one step from its
    // root and sharesWith can compare roots alone.
    context->shareRoot_ = shareWith->shareRoot();
    context->context_->setShareContext(context->shareRoot_->qtContext());
  }
  if (!context->context_->create())
    return fail(QStringLiteral("the platform has no OpenGL context"));
  // Qt can create the context yet fail to share it; shareContext() is null then.
  if (shareWith && !context->context_->shareContext())
    return fail(QStringLiteral("the context cannot share textures"));
  // After create() the format is what the platform really gave, which may be less than was asked
  // for.
  const QSurfaceFormat got = context->context_->format();
  if (got.profile() != QSurfaceFormat::CoreProfile || got.version() < qMakePair(3, 3))
    return fail(QStringLiteral("OpenGL 3.3 core is not available (got %1.%2)")
                    .arg(got.majorVersion())
                    .arg(got.minorVersion()));
  // Set before makeCurrent(), which answers false without a surface; the function table below in
  // turn needs the context current.
  context->surface_ = surface;
  if (!context->makeCurrent()) return fail(QStringLiteral("the context cannot be made current"));
  context->functions_ =
      QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context->context_.get());
  if (!context->functions_ || !context->functions_->initializeOpenGLFunctions())
    return fail(QStringLiteral("OpenGL 3.3 core functions are missing"));
  return context;
}

GLContext::~GLContext() {
  // Objects in the cache are released while their context is current. A context that failed early
  // has no surface and skips this block; one without functions has no vertex array either, so the
  // null pointer is not used.
  if (context_ && makeCurrent()) {
    cache_.clear();
    if (emptyVertexArray_) functions_->glDeleteVertexArrays(1, &emptyVertexArray_);
    context_->doneCurrent();
  }
  // Ends after the cache is cleared: with the lifetime already expired, a GLObject held there
  // would forget its name instead of deleting it.
  lifetime_.reset();
  if (currentContext == this) currentContext = nullptr;
}

GLContext* GLContext::current() { return currentContext; }

bool GLContext::makeCurrent() { return makeCurrent(surface_); }

bool GLContext::makeCurrent(QSurface* surface) {
  if (!context_ || !surface) return false;
  // Qt's own current context is compared too, because code that switches contexts directly through
  // Qt does not update our pointer.
  if (currentContext == this && context_->surface() == surface &&
      QOpenGLContext::currentContext() == context_.get())
    return true;
  if (!context_->makeCurrent(surface)) return false;
  currentContext = this;
  return true;
}

void GLContext::doneCurrent() {
  if (context_) context_->doneCurrent();
  if (currentContext == this) currentContext = nullptr;
}

void GLContext::swapBuffers(QSurface* surface) {
  // The clear must reach the back buffer before the swap shows it.
  makeOwedClear();
  blackFramebuffer_.reset();  // a swapped back buffer holds anything
  if (context_) context_->swapBuffers(surface);
}

bool GLContext::sharesWith(const GLContext* other) const {
  if (!other) return false;
  const GLContext* mine = shareRoot_ ? shareRoot_ : this;
  const GLContext* theirs = other->shareRoot_ ? other->shareRoot_ : other;
  return mine == theirs;
}

QString GLContext::rendererName() {
  const GLubyte* name = functions_->glGetString(GL_RENDERER);
  return name ? QString::fromLatin1(reinterpret_cast<const char*>(name)) : QString();
}

GLint GLContext::maxTextureSize() {
  // Zero stands for not asked yet; later calls answer without asking GL.
  if (!maxTextureSize_) functions_->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
  return maxTextureSize_;
}

void GLContext::bindFramebuffer(GLuint framebuffer, const Texture* colour) {
  // Updated before the early return, as the same framebuffer may now draw into another texture.
  // Framebuffer 0 has no texture, so `colour` is ignored for it.
  drawingInto_ = framebuffer ? colour : nullptr;
  if (framebufferKnown_ && framebuffer_ == framebuffer) return;
  functions_->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  framebuffer_ = framebuffer;
  framebufferKnown_ = true;
}

void GLContext::setViewport(const QRect& viewport) {
  if (viewportKnown_ && viewport_ == viewport) return;
  functions_->glViewport(viewport.x(), viewport.y(), viewport.width(), viewport.height());
  viewport_ = viewport;
  viewportKnown_ = true;
}

void GLContext::setBlend(const Blend& blend) {
  if (blendKnown_ && blend_ == blend) return;
  // The factors are sent only when blending is on. Turning it on again after a disabled blend
  // differs in `enabled`, so it passes the check above and sends them then.
  if (blend.enabled) {
    functions_->glEnable(GL_BLEND);
    functions_->glBlendFunc(blend.source, blend.destination);
  } else {
    functions_->glDisable(GL_BLEND);
  }
  blend_ = blend;
  blendKnown_ = true;
}

void GLContext::invalidateStateCache() {
  // Only the flags fall: the stored values stay readable, but the next setter calls GL even for an
  // equal value. The projection is no GL state here and stays.
  drawingInto_ = nullptr;
  framebufferKnown_ = false;
  viewportKnown_ = false;
  blendKnown_ = false;
}

// The binding is asked of GL: code that binds with raw calls leaves the
// cache unknown, and the mark must follow the framebuffer GL draws into.
static GLuint drawFramebufferBinding(GLFunctions& f) {
  GLint bound = 0;
  f.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  return GLuint(bound);
}

void GLContext::clear(const QVector4D& colour) {
  if (owedClear_ && owedClear_->framebuffer == drawFramebufferBinding(*functions_))
    owedClear_.reset();  // this clear replaces it
  functions_->glClearColor(colour.x(), colour.y(), colour.z(), colour.w());
  functions_->glClear(GL_COLOR_BUFFER_BIT);
  const GLuint bound = drawFramebufferBinding(*functions_);
  // With the mark on framebuffer 5, a red clear of 7 leaves it, a black clear of 7 moves it to 7,
  // and a red clear of 5 drops it.
  if (colour == QVector4D(0, 0, 0, 1))
    blackFramebuffer_ = bound;
  else if (blackFramebuffer_ == bound)
    blackFramebuffer_.reset();
}

// A window's context draws into its own window only, so the clear owed
// stays with the surface it was owed to.
void GLContext::clearWindowToBlackWhenWritten(QSize pixels) {
  const GLuint bound = drawFramebufferBinding(*functions_);
  if (drawingInto_ || bound != context_->defaultFramebufferObject() || pixels.isEmpty() ||
      functions_->glIsEnabled(GL_SCISSOR_TEST)) {
    clear(QVector4D(0, 0, 0, 1));
    return;
  }
  owedClear_ = OwedClear{bound, pixels};
  blackFramebuffer_ = bound;  // as it will be when anything is written
}

bool GLContext::forgoClearCoveredBy(const QRect& covered) {
  if (!owedClear_ || owedClear_->framebuffer != drawFramebufferBinding(*functions_)) return false;
  // The match is exact: for a window of 800 × 600 only the rectangle at (0, 0) of that size drops
  // the clear; one of 799 × 600 gets it made first.
  if (covered != QRect(QPoint(0, 0), owedClear_->pixels)) {
    makeOwedClear();
    return false;
  }
  owedClear_.reset();
  return true;
}

// Whatever the state the write found: the whole framebuffer, every channel.
void GLContext::makeOwedClear() {
  if (!owedClear_) return;
  const GLuint framebuffer = owedClear_->framebuffer;
  // The state touched below is read first and put back after, so neither the cache nor the
  // caller's drawing notices. Only the draw binding is switched, which leaves the read binding
  // alone.
  owedClear_.reset();
  GLFunctions& f = *functions_;
  const GLuint bound = drawFramebufferBinding(f);
  if (bound != framebuffer) f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  const GLboolean scissor = f.glIsEnabled(GL_SCISSOR_TEST);
  GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  f.glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  GLfloat colour[4] = {0, 0, 0, 0};
  f.glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
  if (scissor) f.glDisable(GL_SCISSOR_TEST);
  f.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  f.glClearColor(0, 0, 0, 1);
  f.glClear(GL_COLOR_BUFFER_BIT);
  f.glClearColor(colour[0], colour[1], colour[2], colour[3]);
  f.glColorMask(mask[0], mask[1], mask[2], mask[3]);
  if (scissor) f.glEnable(GL_SCISSOR_TEST);
  if (bound != framebuffer) f.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, bound);
}

void GLContext::noteWriting() {
  // The owed clear comes first, so that the write lands on top of it; then the black mark goes,
  // since the write is about to end it.
  if (owedClear_ && owedClear_->framebuffer == drawFramebufferBinding(*functions_)) makeOwedClear();
  if (blackFramebuffer_ && *blackFramebuffer_ == drawFramebufferBinding(*functions_))
    blackFramebuffer_.reset();
}

bool GLContext::drawTargetHoldsOpaqueBlack() {
  return blackFramebuffer_ && *blackFramebuffer_ == drawFramebufferBinding(*functions_);
}

GLuint GLContext::emptyVertexArray() {
  // A core profile draws nothing without a vertex array bound, even when no attributes are read.
  // The destructor deletes this one.
  if (!emptyVertexArray_) functions_->glGenVertexArrays(1, &emptyVertexArray_);
  return emptyVertexArray_;
}

}  // namespace gl
