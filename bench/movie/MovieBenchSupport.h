// What the movie benchmarks share.

#pragma once

#include "platform/foundation/HeapSetup.h"
#include "platform/movie/Movie.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <memory>

namespace moviebench {

// As the application runs, on its heap set-up. Set the environment's
// MALLOC_MMAP_THRESHOLD_ to see the allocator's own policy.
inline void likeTheApplication() {
  if (!qEnvironmentVariableIsSet("MALLOC_MMAP_THRESHOLD_")) HeapSetup::apply();
}

// The movie of the file at `path`; null, with the benchmark skipped and the
// reason given, when it cannot be opened.
inline std::shared_ptr<Movie> openMovieOrSkip(benchmark::State& state, const QString& path,
                                              const Movie::Options& options = {}) {
  QString error;
  std::shared_ptr<Movie> movie = Movie::openFile(path, &error, options);
  if (!movie) state.SkipWithError(qPrintable(error));
  return movie;
}

}  // namespace moviebench
