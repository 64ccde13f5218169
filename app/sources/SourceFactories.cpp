/*
 * Pairs each source class key with a function that builds that source for a layer, and registers
 * the pairs with a compositor.
 */
#include "app/sources/SourceFactories.h"

#include "app/sources/ImageSource.h"
#include "app/sources/MovieSource.h"
#include "app/sources/QCSource.h"
#include "app/sources/TapSource.h"
#include "app/compositor/VidSourceObject.h"
#include "app/sources/WebSource.h"

std::vector<SourceFactories::Entry> SourceFactories::entries() {
  return {{VidSourceObject::kQCSource, make<QCSource>()},
          {VidSourceObject::kMovieSource,
           [](const QString& classKey, Layer& layer) -> std::shared_ptr<VidSourceObject> {
             // MovieSource is built through its own create function, so the make template does not
             // fit it.
             return MovieSource::create(classKey, &layer);
           }},
          {VidSourceObject::kTapSource, make<TapSource>()},
          {VidSourceObject::kImageSource, make<ImageSource>()},
          {VidSourceObject::kWebSource, make<WebSource>()}};
}

void SourceFactories::install(Compositor& compositor) {
  // The list is a temporary made for this loop, so its factories can be moved out.
  for (auto& [classKey, factory] : entries())
    compositor.registerSourceFactory(classKey, std::move(factory));
}
