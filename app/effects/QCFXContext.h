#pragma once

#include "app/effects/PanelFXContext.h"
#include "app/effects/QKQCFXGLAttribContext.h"
#include "framework/params/QCAttributeLoader.h"

#include <QString>

#include <memory>

class QCFXLoader;

// The render context of a composition effect: the composition played with
// the effect's input on its image input, the layer's file path on
// "layerFilePath" (when it publishes that input, once per change) and its
// other inputs driven by its panel, which gives the snapshot.
class QCFXContext : public PanelFXContext<QKQCFXGLAttribContext, QCAttributeLoader> {
 public:
  // Null without a render thread context (main thread: makes the panel).
  static std::shared_ptr<QCFXContext> create(const QString& path, QSizeF size, QCFXLoader* loader);

  void renderEffect(const gl::TextureHandle& input) override;

 private:
  QCFXContext(std::shared_ptr<QKQCFXGLAttribContext> context, QCFXLoader* loader);

  QCFXLoader* loader_;  // owns this context
};
