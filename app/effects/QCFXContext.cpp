/*
 * Draws each frame of a composition effect in order: panel values, then the inputs the loader
 * supplies, then the drawing. The wrapped context gives the renderer and the panel, while the
 * loader holds the file path and the image port's name. A frame with no new path sets nothing on
 * the path input.
 */
#include "app/effects/QCFXContext.h"

#include "app/effects/QCFXLoader.h"
#include "platform/composition/QCRenderer.h"
#include "platform/foundation/Log.h"
#include "platform/gl/RenderThread.h"
#include "platform/gl/TexturePool.h"

std::shared_ptr<QCFXContext> QCFXContext::create(const QString& path, QSizeF size,
                                                 QCFXLoader* loader) {
  std::shared_ptr<QKQCFXGLAttribContext> context = QKQCFXGLAttribContext::create(
      path, gl::RenderThread::instance().mainContext(), &gl::TexturePool::shared(), size, loader);
  if (!context) return nullptr;
  return std::shared_ptr<QCFXContext>(new QCFXContext(std::move(context), loader));
}

QCFXContext::QCFXContext(std::shared_ptr<QKQCFXGLAttribContext> context, QCFXLoader* loader)
    : PanelFXContext(std::move(context)), loader_(loader) {}

void QCFXContext::renderEffect(const gl::TextureHandle& input) {
  // The panel's changes reach the renderer first, so the layer's image
  // wins on the image input.
  context_->render();
  const std::shared_ptr<composition::QCRenderer>& renderer = context_->renderer();
  if (renderer) {
    // Taking the path comes before the key test, so a composition without that input still uses up
    // the pending path instead of meeting it again every frame.
    if (std::optional<QString> path = loader_->takeLayerFilePath();
        path && renderer->hasInputKey(QCFXLoader::kLayerFilePathKey))
      renderer->setString(QCFXLoader::kLayerFilePathKey, *path);
    const QString& port = loader_->inputImagePortName();
    if (input && renderer->hasInputKey(port))
      renderer->setImage(port, input);
    else if (input)
      Log::limited(QStringLiteral("QCFX port ") + port,
                   QStringLiteral("\t\terr: %1 doesn't contain %2")
                       .arg(renderer->inputKeys().join(QStringLiteral(", ")), port));
  }
  context_->draw();
}
