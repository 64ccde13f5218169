#pragma once

#include "platform/movie/VideoFrame.h"

#include <cstdint>
#include <memory>

class Movie;

// One consumer's view of a movie's pictures (a layer, a preview): asked once
// per display frame on the render thread whether a new picture is due, it
// keeps the picture it has until the next one is decoded. Never waits.
class MovieFrameReader {
 public:
  explicit MovieFrameReader(std::shared_ptr<Movie> movie = nullptr);

  void setMovie(std::shared_ptr<Movie> movie);
  const std::shared_ptr<Movie>& movie() const { return movie_; }

  // Takes the frame due at the display time; answers whether it differs from
  // the one held before.
  bool update(int64_t displayHostNanos);
  // The picture now held (null until the first one arrives, and once let go).
  const std::shared_ptr<const VideoFrame>& frame() const { return frame_; }
  // Lets go of the picture held (a texture holds it now); the next update
  // still answers whether the frame due differs from it.
  void letFrameGo() { frame_.reset(); }

 private:
  std::shared_ptr<Movie> movie_;
  std::shared_ptr<const VideoFrame> frame_;
  uint64_t serial_ = 0;  // the picture's last taken (0: none)
};
