/*
 * Points the current context at a framebuffer that draws into a given texture, then applies this
 * target's own viewport, blending and projection. The framebuffer is made on first use and kept,
 * and the texture is attached again only when its name or target changes. Clearing goes to
 * whatever the context has bound, so bind first.
 */
#include "platform/gl/RenderTarget.h"

#include "platform/foundation/Log.h"

namespace gl {

bool RenderTarget::bind(const TextureHandle& colour) {
  GLContext* context = GLContext::current();
  if (!context) {
    Log::limited(QStringLiteral("RenderTarget.context"),
                 QStringLiteral("\t\terr: render target bound without a GL context"));
    return false;
  }
  const GLuint texture = colour.name();
  if (!texture) {
    Log::limited(QStringLiteral("RenderTarget.texture"),
                 QStringLiteral("\t\terr: render target has no texture to draw into"));
    return false;
  }
  colour.storage()->aboutToWrite();
  GLFunctions& f = context->functions();
  // Another context's framebuffer name means nothing here, so it is dropped and a new one made.
  if (framebuffer_.alive() && !framebuffer_.ownedBy(context->lifetime())) framebuffer_.reset();
  if (!framebuffer_.alive()) {
    GLuint name = 0;
    f.glGenFramebuffers(1, &name);
    framebuffer_ = GLObject(GLObject::Kind::Framebuffer, name, context->lifetime());
    // A new framebuffer has no attachment; zero forces the attach below.
    attachedName_ = 0;
  }
  context->bindFramebuffer(framebuffer_.name(), colour.storage());
  if (attachedName_ != texture || attachedTarget_ != colour.target()) {
    context->noteWriting();  // what it held is not the new texture's
    f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, colour.target(), texture, 0);
    attachedName_ = texture;
    attachedTarget_ = colour.target();
    const GLenum status = f.glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      Log::limited(QStringLiteral("RenderTarget.incomplete"),
                   QStringLiteral("\t\terr: framebuffer incomplete (0x%1)").arg(status, 0, 16));
      // Forgetting the name makes the next bind attach and check again instead of accepting the
      // incomplete framebuffer.
      attachedName_ = 0;
      context->bindFramebuffer(0);
      return false;
    }
  }
  // Reached only on success, so after a failure the argumentless bind() retries the earlier
  // texture.
  attached_ = colour;
  const QRect whole(QPoint(0, 0), colour.size());
  context->setViewport(viewport_.isEmpty() ? whole : viewport_);
  context->setBlend(blend_);
  context->setProjection(projection_);
  return true;
}

void RenderTarget::clear(const QVector4D& colour) {
  if (GLContext* context = GLContext::current()) context->clear(colour);
}

QMatrix4x4 RenderTarget::topDownOrtho(const QSizeF& size) {
  QMatrix4x4 m;
  // Bottom is the height and top is 0: with height 600, y = 150 lands at 0.5 in clip space.
  m.ortho(0.0f, float(size.width()), float(size.height()), 0.0f, -1.0f, 1.0f);
  return m;
}

QMatrix4x4 RenderTarget::bottomUpOrtho(const QSizeF& size) {
  QMatrix4x4 m;
  m.ortho(0.0f, float(size.width()), 0.0f, float(size.height()), -1.0f, 1.0f);
  return m;
}

}  // namespace gl
