// What the movie benchmarks share.

#pragma once

#include "platform/movie/Movie.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <memory>

namespace moviebench {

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
