#pragma once

#include "framework/media/QKQTFile.h"
#include "platform/movie/Movie.h"

class MovieClock;

// Plays the movies opened during the life of the object on `clock` and
// without sound, then gives back the options that were set before, so a
// test that stops at a failed assertion does not hand its clock to the
// tests that run after it in the same process.
class ScopedMovieOptions {
 public:
  explicit ScopedMovieOptions(MovieClock& clock) : previous_(QKQTFile::movieOptions()) {
    Movie::Options options = previous_;
    options.clock = &clock;
    options.audio = false;
    QKQTFile::setMovieOptions(options);
  }
  ~ScopedMovieOptions() { QKQTFile::setMovieOptions(previous_); }
  ScopedMovieOptions(const ScopedMovieOptions&) = delete;
  ScopedMovieOptions& operator=(const ScopedMovieOptions&) = delete;

 private:
  Movie::Options previous_;
};
