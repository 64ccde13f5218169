#pragma once

#include "platform/movie/Movie.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QKQTMovie;

// A movie file's movie opened ahead, off the main thread, in the worker
// pool's loading work: the file loader starts one for each movie of a
// project it will restore, each movie relinked and each file imported that
// may be a movie, so that the main thread never opens a movie as files come
// in. Only the movie is opened: its poster is made later, in the
// pool's background work (`QKQTFile`), so a set's loading waits for no
// decoding.
//
// Threads: `start` and the taking are on the main thread; the open runs on a
// pool thread. The result is handed over under the opening's own mutex. When
// the opening is done (opened, failed, or dropped by the pool at quit) its
// `whenDone` is posted to the main thread, so no one polls for it.
class MovieOpening {
 public:
  struct Result {
    std::shared_ptr<QKQTMovie> movie;  // null: the reason is in `error`
    QString error;
  };

  // How the movie is opened (on the pool): null with the reason in `error`.
  using Opener = std::function<std::shared_ptr<QKQTMovie>(const QString& path, QString* error)>;

  // Opens the movie at `path` on the pool. Null when the pool refused.
  static std::shared_ptr<MovieOpening> start(const QString& path, const Movie::Options& options,
                                             std::function<void()> whenDone = {});
  static std::shared_ptr<MovieOpening> start(const QString& path, Opener open,
                                             std::function<void()> whenDone = {});

  const QString& path() const { return path_; }
  bool done() const { return done_.load(); }
  // Once done: the result, handed over once (later calls answer nothing; an
  // opening the pool dropped has none).
  std::optional<Result> take();

  MovieOpening(const QString& path, std::function<void()> whenDone)
      : path_(path), whenDone_(std::move(whenDone)) {}

 private:
  void run(const Opener& open);
  void finish(std::optional<Result> result);

  const QString path_;
  const std::function<void()> whenDone_;
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::optional<Result> result_;
};
