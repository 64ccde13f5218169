#pragma once

#include "app/effects/PanelFXContext.h"
#include "app/effects/QKCIFXGLAttrContext.h"
#include "framework/params/CIAttributeLoader.h"

#include <QString>

#include <memory>

// The render context of a filter effect: the filter of that name drawn over
// the effect's input into the target buffer, through the filter-panel
// context, whose panel drives the filter and gives the snapshot.
class FilterFXContext : public PanelFXContext<QKCIFXGLAttrContext, CIAttributeLoader> {
 public:
  // Null when the filter is unknown or there is no render thread context.
  static std::shared_ptr<FilterFXContext> create(const QString& filterName, QSizeF size);

  void renderEffect(const gl::TextureHandle& input) override;

 private:
  using PanelFXContext::PanelFXContext;
};
