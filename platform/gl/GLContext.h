#pragma once

#include <QMatrix4x4>
#include <QOpenGLFunctions_3_3_Core>
#include <QRect>
#include <QString>
#include <QSurfaceFormat>
#include <QVector4D>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QOpenGLContext;
class QSurface;

namespace gl {

class Texture;
using GLFunctions = QOpenGLFunctions_3_3_Core;

// One OpenGL 3.3 core context of the render thread: the main context, which
// renders into framebuffer objects, or the context of a presenting window,
// which shares textures (and programs) with the main one. Created, made
// current and destroyed on the thread that uses it.
//
// The context keeps a small cache of the state our code sets (framebuffer,
// viewport, blending, projection) so that render targets can switch cheaply
// and so that a kernel can put back the target it found. Code that changes
// that state with raw GL calls calls invalidateStateCache().
class GLContext {
 public:
  struct Blend {
    bool enabled = false;
    GLenum source = GL_SRC_ALPHA;
    GLenum destination = GL_ONE_MINUS_SRC_ALPHA;
    bool operator==(const Blend& other) const {
      return enabled == other.enabled && source == other.source && destination == other.destination;
    }
  };

  // RGBA 8 bits, 16-bit depth, OpenGL 3.3 core, swap interval 0.
  static QSurfaceFormat defaultFormat();
  // The same without the depth buffer, for the windows that show frames: no
  // draw tests depth, and where the GL draws on the CPU (llvmpipe) a depth
  // buffer bars its fast path for quads copied or blended into the window.
  static QSurfaceFormat windowFormat();

  // Makes a context for `surface` on the calling thread (in the window
  // format for a window); null (with `error` filled in) when the platform
  // has no OpenGL or refuses the format.
  static std::unique_ptr<GLContext> create(QSurface* surface, GLContext* shareWith,
                                           QString* error = nullptr);
  ~GLContext();
  GLContext(const GLContext&) = delete;
  GLContext& operator=(const GLContext&) = delete;

  // The context current on the calling thread (made current through us).
  static GLContext* current();

  bool makeCurrent();
  bool makeCurrent(QSurface* surface);
  void doneCurrent();
  void swapBuffers(QSurface* surface);

  GLFunctions& functions() { return *functions_; }
  QOpenGLContext* qtContext() const { return context_.get(); }
  QSurface* surface() const { return surface_; }
  // The context textures are shared with (this one for the main context).
  GLContext* shareRoot() { return shareRoot_ ? shareRoot_ : this; }
  bool sharesWith(const GLContext* other) const;

  // Liveness of this context's own objects (framebuffers, vertex arrays)
  // and of the objects of its share group (textures, buffers, programs).
  std::weak_ptr<void> lifetime() const { return lifetime_; }
  std::weak_ptr<void> shareGroupLifetime() { return shareRoot()->lifetime_; }

  QString rendererName();
  GLint maxTextureSize();

  // State cache. `colour` is the texture the framebuffer draws into, so
  // that drawing code can refuse to sample the texture it writes.
  void bindFramebuffer(GLuint framebuffer, const Texture* colour = nullptr);
  GLuint boundFramebuffer() const { return framebuffer_; }
  const Texture* drawingInto() const { return drawingInto_; }
  void setViewport(const QRect& viewport);
  QRect viewport() const { return viewport_; }
  void setBlend(const Blend& blend);
  Blend blend() const { return blend_; }
  void setProjection(const QMatrix4x4& projection) { projection_ = projection; }
  const QMatrix4x4& projection() const { return projection_; }
  void invalidateStateCache();

  // What the framebuffer bound for drawing holds. The last clear to opaque
  // black made through clear() is remembered for its framebuffer until
  // something writes into that one (a swap too): every draw of ours and
  // every new attachment calls noteWriting() first; writing into another
  // framebuffer meanwhile leaves it. While it holds, an opaque picture drawn
  // there with any blending that adds the source whole gives the picture
  // itself, and may be copied (see QuadShader). A clear made with raw GL
  // calls is not known.
  void clear(const QVector4D& colour);
  void noteWriting();
  bool drawTargetHoldsOpaqueBlack();
  // The same clear to opaque black of a window's own framebuffer (bound for
  // drawing, `pixels` its size), made only when something first writes
  // there (noteWriting) or at the swap; a copy that covers every pixel
  // instead makes it moot (forgoClearCoveredBy), sparing a pass over the
  // whole window, which on a renderer that runs on the CPU costs as much as
  // a picture. Made at once anywhere else (a texture's framebuffer may be
  // read by any draw) or under a scissor. Whoever reads the window's pixels
  // with raw GL calls makeOwedClear() first.
  void clearWindowToBlackWhenWritten(QSize pixels);
  // Drops the clear owed to the framebuffer bound for drawing when
  // `covered` (in its pixels) is all of it, and makes it otherwise; true
  // when dropped.
  bool forgoClearCoveredBy(const QRect& covered);
  void makeOwedClear();

  // A per-context object (program, vertex array …) made on first use and
  // destroyed with the context (while it is current).
  template <class T>
  T& cached(const QString& key, const std::function<std::shared_ptr<T>()>& make) {
    auto it = cache_.find(key);
    if (it == cache_.end()) it = cache_.emplace(key, make()).first;
    return *static_cast<T*>(it->second.get());
  }
  // The empty vertex array that attribute-less quads are drawn with.
  GLuint emptyVertexArray();

 private:
  GLContext() = default;

  std::unique_ptr<QOpenGLContext> context_;
  QSurface* surface_ = nullptr;
  GLContext* shareRoot_ = nullptr;
  GLFunctions* functions_ = nullptr;
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
  std::map<QString, std::shared_ptr<void>> cache_;
  GLuint emptyVertexArray_ = 0;
  GLint maxTextureSize_ = 0;

  bool framebufferKnown_ = false;
  bool viewportKnown_ = false;
  bool blendKnown_ = false;
  GLuint framebuffer_ = 0;
  const Texture* drawingInto_ = nullptr;
  QRect viewport_;
  Blend blend_;
  QMatrix4x4 projection_;
  std::optional<GLuint> blackFramebuffer_;  // cleared to opaque black, nothing written since
  struct OwedClear {
    GLuint framebuffer = 0;
    QSize pixels;
  };
  std::optional<OwedClear> owedClear_;  // a window's clear to black, not made yet
};

}  // namespace gl
