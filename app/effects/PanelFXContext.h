#pragma once

#include "app/effects/LayerFXRenderContext.h"

#include <memory>
#include <utility>

// The part a filter effect and a composition effect share: a render context
// over a panel-driven context (`Context`, whose panel is a `Panel`), which
// takes the size and target buffer, gives the output and the snapshot and
// shows the panel. A subclass draws the effect.
template <class Context, class Panel>
class PanelFXContext : public LayerFXRenderContext {
 public:
  void setSize(QSizeF size) override { context_->setSize(size); }
  void setPBufferRef(const gl::TextureHandle& buffer) override { context_->setPBufferRef(buffer); }
  gl::TextureHandle textureRef() const override { return context_->textureRef(); }
  std::optional<QVariantMap> createSnapshot() const override { return context_->createSnapshot(); }
  void loadSnapshot(const QVariantMap& snapshot) override { context_->loadSnapshot(snapshot); }
  void prepareToBeDeleted() override { context_->prepareToBeDeleted(); }
  QWidget* parameterView() const override { return attributeLoader(); }

  // The panel (main thread).
  Panel* attributeLoader() const { return context_->attributeLoader(); }

 protected:
  explicit PanelFXContext(std::shared_ptr<Context> context) : context_(std::move(context)) {}

  const std::shared_ptr<Context> context_;
};
