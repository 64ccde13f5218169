/*
 * Builds a filter's drawing context in two steps, either of which can end in null, then draws each
 * input through it.
 */
#include "app/effects/FilterFXContext.h"

#include "platform/gl/RenderThread.h"
#include "platform/gl/TexturePool.h"
#include "platform/image/FilterRegistry.h"
#include "platform/image/Image.h"

std::shared_ptr<FilterFXContext> FilterFXContext::create(const QString& filterName, QSizeF size) {
  if (!image::FilterRegistry::shared().filterWithName(filterName)) return nullptr;
  std::shared_ptr<QKCIFXGLAttrContext> context = QKCIFXGLAttrContext::create(
      gl::RenderThread::instance().mainContext(), &gl::TexturePool::shared(), size, filterName);
  if (!context) return nullptr;
  return std::shared_ptr<FilterFXContext>(new FilterFXContext(std::move(context)));
}

void FilterFXContext::renderEffect(const gl::TextureHandle& input) {
  context_->render();
  // An empty handle becomes an empty image, so drawImage is still called when the effect has no
  // input.
  context_->drawImage(input ? image::Image::fromTexture(input) : image::Image());
}
