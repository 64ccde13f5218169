#include "framework/media/MovieOpening.h"

#include "framework/media/MovieProps.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKQTMovie.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/WorkerPool.h"

std::shared_ptr<MovieOpening> MovieOpening::start(const QString& path, const QVariantMap& snapshot,
                                                  const Movie::Options& options,
                                                  std::function<void()> whenDone) {
  auto opening = std::make_shared<MovieOpening>(path, std::move(whenDone));
  // The pool holds the opening only while it runs: one the loader dropped
  // (a cancelled load) is still opened, then let go. One the pool drops
  // unrun (at quit) is done all the same, with nothing to take.
  const bool posted = WorkerPool::shared().post(
      WorkerPool::Priority::Loading, 0,
      [opening, snapshot, options] { opening->run(snapshot, options); },
      [opening] { opening->finish(std::nullopt); });
  return posted ? opening : nullptr;
}

void MovieOpening::run(const QVariantMap& snapshot, const Movie::Options& options) {
  Result result;
  try {
    result.movie = QKQTMovie::movieWithFile(path_, &result.error, options);
    if (result.movie) {
      Movie& movie = result.movie->movie();
      result.poster = movie.posterImage(QKFile::kThumbnailSize);
      const QVariantMap props = snapshot.value(QStringLiteral("movieProps")).toMap();
      if (props.contains(MovieProps::kInstancePosterTime)) {
        const QKTime time = MovieProps::time(props.value(MovieProps::kInstancePosterTime));
        result.instancePosterTime = time;
        result.instancePoster = movie.frameImage(time, QKFile::kThumbnailSize);
      }
      movie.dropImageDecoder();
    }
  } catch (...) {
    result = Result{};
    result.error = QStringLiteral("the movie could not be opened");
  }
  finish(std::move(result));
}

void MovieOpening::finish(std::optional<Result> result) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    result_ = std::move(result);
  }
  done_ = true;
  if (whenDone_) MainThread::post(whenDone_);
}

std::optional<MovieOpening::Result> MovieOpening::take() {
  if (!done_) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(result_, std::nullopt);
}
