#include "framework/media/MovieOpening.h"

#include "framework/media/QKQTMovie.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/WorkerPool.h"

std::shared_ptr<MovieOpening> MovieOpening::start(const QString& path,
                                                  const Movie::Options& options,
                                                  std::function<void()> whenDone) {
  return start(
      path,
      [options](const QString& file, QString* error) {
        return QKQTMovie::movieWithFile(file, error, options);
      },
      std::move(whenDone));
}

std::shared_ptr<MovieOpening> MovieOpening::start(const QString& path, Opener open,
                                                  std::function<void()> whenDone) {
  auto opening = std::make_shared<MovieOpening>(path, std::move(whenDone));
  // The pool holds the opening only while it runs: one the loader dropped
  // (a cancelled load) is still opened, then let go. One the pool drops
  // unrun (at quit) is done all the same, with nothing to take.
  const bool posted = WorkerPool::shared().post(
      WorkerPool::Priority::Loading, 0, [opening, open = std::move(open)] { opening->run(open); },
      [opening] { opening->finish(std::nullopt); });
  return posted ? opening : nullptr;
}

void MovieOpening::run(const Opener& open) {
  Result result;
  try {
    if (open) result.movie = open(path_, &result.error);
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
