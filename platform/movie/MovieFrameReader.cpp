/*
 * Polls the movie for the due frame and tells a new picture by its serial, which is kept even
 * after the frame is let go.
 */
#include "platform/movie/MovieFrameReader.h"

#include "platform/movie/Movie.h"

MovieFrameReader::MovieFrameReader(std::shared_ptr<Movie> movie) : movie_(std::move(movie)) {}

void MovieFrameReader::setMovie(std::shared_ptr<Movie> movie) {
  if (movie == movie_) return;
  movie_ = std::move(movie);
  frame_.reset();
  serial_ = 0;
}

bool MovieFrameReader::update(int64_t displayHostNanos) {
  if (!movie_) return false;
  std::shared_ptr<const VideoFrame> due = movie_->frameForDisplayTime(displayHostNanos);
  // With nothing due, the picture held stays.
  if (!due || due->serial() == serial_) return false;
  // Read before the move below empties `due`.
  serial_ = due->serial();
  frame_ = std::move(due);
  return true;
}
