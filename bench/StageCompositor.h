// The compositor of the benchmarks that play sources on a stage of their
// own: the program's environment on a trusted GPU vendor, source-over
// compositing, filter names as they are, and the built-in source kinds.

#pragma once

#include "app/compositor/Compositor.h"
#include "app/sources/SourceFactories.h"
#include "framework/taps/QKTapManager.h"

#include <memory>

class DataSourceController;

namespace bench {

// Ticked by `dsc` when one is given.
inline std::unique_ptr<Compositor> makeStageCompositor(DataSourceController* dsc) {
  Compositor::Environment environment;
  environment.gpuVendors = {"NVIDIA"};
  environment.compositeFilterNames = {"CISourceOverCompositing"};
  environment.localizedFilterName = [](const QString& name) { return name; };
  auto compositor = std::make_unique<Compositor>(std::make_unique<QKTapManager>(), environment);
  if (dsc) compositor->setDataSourceController(dsc);
  SourceFactories::install(*compositor);
  return compositor;
}

}  // namespace bench
