/*
 * Plays one movie. Transport calls change a timeline under `stateMutex_`; the render thread reads
 * from it which frame is due and takes that frame from the store without waiting for a lock. A
 * worker thread, started through the pool and parked when it is not needed, does the decoding and
 * is woken through `workCv_`, while a preroll waits on `readyCv_`. The sound reads its position
 * from the same timeline. Still images use a decoder of their own, and RAM loading works out which
 * bytes of the source a time range needs and pins them.
 */
#include "platform/movie/Movie.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/ThreadName.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/gl/RenderThread.h"
#include "platform/movie/KeyframeIndex.h"
#include "platform/movie/MovieAudio.h"
#include "platform/movie/MovieByteSource.h"
#include "platform/movie/MovieClock.h"
#include "platform/movie/MovieDecodeWork.h"
#include "platform/movie/MovieDemuxer.h"
#include "platform/movie/MovieTimeMap.h"
#include "platform/movie/QKTimeMath.h"
#include "platform/movie/VideoDecoder.h"
#include "platform/threading/WorkerRelease.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include <malloc.h>

std::shared_ptr<Movie> Movie::openFile(const QString& path, QString* error,
                                       const Options& options) {
  QString why;
  auto movie = openSource(MovieByteSource::forFile(path, &why), &why, options);
  if (!movie && error)
    *error = QStringLiteral("Cannot open “%1”: %2").arg(QFileInfo(path).fileName(), why);
  return movie;
}

std::shared_ptr<Movie> Movie::openData(const QByteArray& bytes, QString* error,
                                       const Options& options) {
  QString why;
  auto movie = openSource(MovieByteSource::forData(bytes, &why), &why, options);
  if (!movie && error) *error = QStringLiteral("Cannot open the movie held in memory: %1").arg(why);
  return movie;
}

std::shared_ptr<Movie> Movie::openSource(std::shared_ptr<MovieByteSource> source, QString* error,
                                         const Options& options) {
  // `error` stays untouched here, so a reason written while the source was being made still
  // reaches the caller.
  if (!source) return nullptr;
  // This demuxer lives only as long as the opening. The movie keeps the source, the facts read
  // from it and the byte spans the opening read, which `loadIntoRam()` pins later.
  std::unique_ptr<MovieDemuxer> demuxer = MovieDemuxer::open(source, error);
  if (!demuxer) return nullptr;
  const MovieInfo info = MovieInfo::from(*demuxer);
  // A picture codec without a decoder fails the opening, rather than the worker later on; a movie
  // with sound alone skips this check.
  if (info.hasVideo) {
    const AVCodecParameters* par = demuxer->context()->streams[demuxer->videoStream()]->codecpar;
    if (!avcodec_find_decoder(par->codec_id)) {
      if (error) *error = MovieDemuxer::unsupportedCodec(par) + QLatin1Char('.');
      return nullptr;
    }
  }
  return std::shared_ptr<Movie>(
      new Movie(std::move(source), info, options, demuxer->openingReads()));
}

namespace {
void answerOnMainThread(Movie::OpenHandler done, std::shared_ptr<Movie> movie,
                        const QString& error) {
  // The lambda is `mutable` so that the movie can be moved out of it: the handler then receives
  // the reference itself, and the posted closure keeps none. An empty handler is allowed.
  MainThread::post([movie = std::move(movie), error, done = std::move(done)]() mutable {
    if (done) done(std::move(movie), error);
  });
}
}  // namespace

void Movie::openFileAsync(const QString& path, OpenHandler done, const Options& options) {
  const auto notOpened = [done] {
    answerOnMainThread(done, nullptr, QStringLiteral("The movie could not be opened."));
  };
  const bool posted = WorkerPool::shared().post(
      WorkerPool::Priority::Loading, 0,
      [path, options, done] {
        std::shared_ptr<Movie> movie;
        QString error;
        // Whatever is thrown becomes a null movie with a general text, so the answer after the
        // catches is still sent.
        try {
          movie = openFile(path, &error, options);
        } catch (const std::exception& e) {
          Log::line(QStringLiteral("\t\terr: caught exception opening a movie: %1")
                        .arg(QString::fromUtf8(e.what())));
          error = QStringLiteral("The movie could not be opened.");
        } catch (...) {
          Log::line("\t\terr: caught exception opening a movie");
          error = QStringLiteral("The movie could not be opened.");
        }
        answerOnMainThread(done, std::move(movie), error);
      },
      notOpened);
  // A refused post answers through the same path, so `done` hears of it on the main thread too and
  // not from inside this call.
  if (!posted) notOpened();
}

Movie::Movie(std::shared_ptr<MovieByteSource> source, const MovieInfo& info, const Options& options,
             std::vector<std::pair<int64_t, int64_t>> headerSpans)
    : source_(std::move(source)),
      headerSpans_(std::move(headerSpans)),
      info_(info),
      options_(options),
      clock_(options.clock ? options.clock : &MovieClock::steady()),
      keyframes_(std::make_shared<KeyframeIndex>()),
      store_(options.cacheBytes, MovieDecodeWork::backwardCacheBytes(options),
             MovieDecodeWork::planeShareBytes(options)) {
  timeline_.scale = info_.timeScale;
  timeline_.anchorHost = now();
  lastTransportHost_ = timeline_.anchorHost;
  selection_ = QKTimeRange{info_.time(0), info_.time(0)};
  posterTime_ = info_.time(0);
  // The selection is still empty, so this sets the bounds to the whole movie, 0 to
  // `info_.duration`.
  updateBounds();
  // The sound is handed the movie itself, so it is made only once the timeline and its bounds
  // stand.
  if (info_.hasAudio && options_.audio) audio_ = std::make_unique<MovieAudio>(*this);
  if (options_.made) options_.made();
}

Movie::~Movie() {
  if (options_.destroying) options_.destroying();
  // A start under way on a worker finishes first; one still queued does
  // nothing.
  lifetime_.end();
  // Queued starts capture `this` and may call into `audio_`, so it can go only after `lifetime_`
  // has ended.
  audio_.reset();
  {
    // A preroll checks `quit_` under this lock. Setting it under the same lock keeps a waiter from
    // slipping into its wait between that check and the notify below.
    std::lock_guard<std::mutex> lock(workMutex_);
    quit_ = true;
  }
  workCv_.notify_all();
  readyCv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

// Gives up frames, sound and decoders while others may still hold the movie. `quit_` is not
// cleared again, so `ensureWorker()` starts no further thread and `frameImage()` answers an empty
// image. The worker is only told to stop; the destructor joins it.
void Movie::release() {
  {
    std::lock_guard<std::mutex> lock(workMutex_);
    quit_ = true;
  }
  workCv_.notify_all();
  readyCv_.notify_all();
  // The worker frees its decoder itself on its way out; the frames go here
  // (and again there, for one it was decoding just now).
  store_.clear();
  if (audio_) audio_->release();
  // Freeing it closes its codec and its demuxer: the main thread lets go of
  // a movie it showed through here.
  WorkerRelease::letGo(std::shared_ptr<VideoDecoder>(takeImageDecoder()));
}

// The decoder returned is freed right here, on the calling thread, where `release()` passes it to
// `WorkerRelease`.
void Movie::dropImageDecoder() { takeImageDecoder(); }

std::unique_ptr<VideoDecoder> Movie::takeImageDecoder() {
  // `frameImage()` holds this lock for a whole decode, so the caller only tries it. Null therefore
  // means either that there is no decoder or that it is in use; one in use stays with the movie.
  std::unique_lock<std::mutex> image(imageMutex_, std::try_to_lock);
  if (!image.owns_lock()) return nullptr;
  return std::move(imageDecoder_);
}

QString Movie::path() const { return source_->path(); }

int64_t Movie::now() const { return clock_->nowNanos(); }

QKTime Movie::posterTime() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return posterTime_;
}

void Movie::setPosterTime(const QKTime& time) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  posterTime_ = QKTimeMath::convert(time, info_.timeScale);
}

QImage Movie::frameImage(const QKTime& time, QSize scaledTo) {
  if (!info_.hasVideo) return QImage();
  {
    std::lock_guard<std::mutex> lock(workMutex_);
    if (quit_) return QImage();  // released
  }
  int64_t value = QKTimeMath::valueIn(time, info_.timeScale);
  // `time` is playing time. Under a time map it is first turned into the movie's own time, which
  // is what frame numbers are counted in.
  if (const std::shared_ptr<const MovieTimeMap> map = timeMap()) value = map->originalAt(value);
  // Held until the image is made, so still images are decoded one at a time and
  // `takeImageDecoder()` cannot take the decoder away meanwhile.
  std::lock_guard<std::mutex> lock(imageMutex_);
  if (!imageDecoder_) {
    VideoDecoder::Options o;
    // The call that creates the decoder settles its format. Later calls reuse it whatever size
    // they ask for, until the decoder is dropped.
    o.format = scaledTo.isValid() ? VideoFrame::Format::Yuv420 : VideoFrame::Format::Rgba;
    o.threads = 1;
    QString error;
    imageDecoder_ = VideoDecoder::create(source_, info_, keyframes_, o, &error);
    if (!imageDecoder_) {
      Log::line(QStringLiteral("\t\terr: frame image of %1: %2").arg(path(), error));
      return QImage();
    }
  }
  // Only the picture asked for is made.
  std::shared_ptr<const VideoFrame> frame =
      imageDecoder_->decode(info_.frameIndexAt(value), {}, [](int64_t) { return false; });
  return frame ? frame->toImage(scaledTo) : QImage();
}

// --- transport ------------------------------------------------------------

void Movie::settleLocked(int64_t host) {
  if (timeline_.rate == 0.0) return;
  const MovieTimeline::Position p = timeline_.at(host);
  if (!p.ended) return;
  timeline_.setAnchor(p.value, host);
  timeline_.rate = 0.0;
  didEndPending_ = true;
}

MovieTimeline Movie::timelineSnapshot(int64_t host) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  settleLocked(host);
  return timeline_;
}

// Sets the part that plays, in units of `info_.timeScale`. With a duration of 1000, a selection
// from 800 lasting 400 gives 800 to 1000. One starting at 1200 gives 1000 to 1000: the lower limit
// of the second clamp keeps the end from falling before the start. An empty selection counts as
// none.
void Movie::updateBounds() {
  const bool useSelection = playsSelectionOnly_ && selection_.duration.value > 0;
  int64_t start = 0;
  int64_t end = info_.duration;
  if (useSelection) {
    start = std::clamp<int64_t>(QKTimeMath::valueIn(selection_.start, info_.timeScale), 0,
                                info_.duration);
    end =
        std::clamp<int64_t>(QKTimeMath::valueIn(QKTimeMath::rangeEnd(selection_), info_.timeScale),
                            start, info_.duration);
  }
  timeline_.boundStart = start;
  timeline_.boundEnd = end;
}

void Movie::setPositionLocked(int64_t value, int64_t host) {
  // The limit is the whole movie, not the bounds, so a position outside the selection can be set.
  timeline_.setAnchor(std::clamp<int64_t>(value, 0, info_.duration), host);
}

// Besides moving, this clears `returning`. The steps use `setPositionLocked()` instead and leave
// it as it is.
void Movie::jumpLocked(int64_t value, int64_t host) {
  setPositionLocked(value, host);
  timeline_.returning = false;
}

QKTime Movie::currentTime() {
  const int64_t host = now();
  std::lock_guard<std::mutex> lock(stateMutex_);
  settleLocked(host);
  return info_.time(timeline_.at(host).value);
}

// The shared path of the transport calls. The timeline is settled first, so `change` sees a movie
// that has run out as standing, and both work with the same `host`. The rest must run after
// `stateMutex_` is let go: `wakeWorker()` takes `workMutex_`, and `prerollFor()` takes
// `stateMutex_` while holding that one, so nesting them here the other way round could deadlock.
void Movie::changeTimeline(Sound sound, const std::function<void(int64_t host)>& change) {
  const int64_t host = now();
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    settleLocked(host);
    change(host);
  }
  lastTransportHost_ = host;
  // No frame has the number -1, so `frameForDisplayTime()` will ask the worker again even for a
  // frame that rested in a texture.
  restedInTexture_ = -1;
  ++transportSerial_;
  if (audio_ && sound != Sound::Unchanged && audio_->positionChanged(sound == Sound::Plays))
    startOnAWorker([this] { audio_->start(); }, [this] { audio_->startAbandoned(); });
  wakeWorker();
  pictureMayChange();
}

void Movie::pictureMayChange() {
  ++pictureChanges_;
  gl::RenderThread::requestFrame();
}

void Movie::setCurrentTime(const QKTime& time) {
  changeTimeline(Sound::Follows, [&](int64_t host) {
    jumpLocked(QKTimeMath::valueIn(time, info_.timeScale), host);
  });
}

double Movie::rate() {
  const int64_t host = now();
  std::lock_guard<std::mutex> lock(stateMutex_);
  settleLocked(host);
  return timeline_.rate;
}

void Movie::setRate(double rate) {
  if (!std::isfinite(rate)) rate = 0.0;
  // The rate it plays at already leaves the sound as it goes: what is queued
  // is what comes next (a loop's turn, a slider set to where it stands).
  const Sound sound = rate == this->rate() ? Sound::Unchanged
                      : rate != 0.0        ? Sound::Plays
                                           : Sound::Follows;
  changeTimeline(sound, [&](int64_t host) {
    // The position reached at the old rate is fixed before the rate changes; otherwise the new
    // rate would also apply to time already played. Two seconds after the anchor at rate 1, a
    // change to rate 2 would jump from 2 s to 4 s.
    timeline_.reanchor(host);
    timeline_.rate = rate;
    // Started where there is nothing left to play, the movie comes to rest again at once, and that
    // end is reported as well.
    settleLocked(host);
  });
}

void Movie::setVolume(float volume) {
  // NaN and infinity become silence, and negative values become 0. There is no upper limit, so
  // values above 1 pass through.
  volume_ = std::isfinite(volume) ? std::max(0.0f, volume) : 0.0f;
  if (audio_) audio_->wake();
}

void Movie::setMuted(bool muted) {
  muted_ = muted;
  if (audio_) audio_->wake();
}

void Movie::setScratching(bool scratching) {
  scratching_ = scratching;
  if (audio_) audio_->wake();
}

QKTimeRange Movie::selection() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return selection_;
}

void Movie::setSelection(const QKTimeRange& range) {
  changeTimeline(Sound::Unchanged, [&](int64_t host) {
    // The position is fixed under the old bounds before they move. The setters for the bounds and
    // loop modes keep this order, since the timeline works out its position from those settings.
    timeline_.reanchor(host);
    selection_.start = QKTimeMath::convert(range.start, info_.timeScale);
    selection_.duration = QKTimeMath::convert(range.duration, info_.timeScale);
    // A negative length becomes 0, which `updateBounds()` treats as no selection.
    if (selection_.duration.value < 0) selection_.duration.value = 0;
    updateBounds();
  });
}

bool Movie::playsSelectionOnly() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return playsSelectionOnly_;
}

void Movie::setPlaysSelectionOnly(bool only) {
  changeTimeline(Sound::Unchanged, [&](int64_t host) {
    timeline_.reanchor(host);
    playsSelectionOnly_ = only;
    updateBounds();
  });
}

bool Movie::loops() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return timeline_.loops;
}

void Movie::setLoops(bool loops) {
  changeTimeline(Sound::Unchanged, [&](int64_t host) {
    timeline_.reanchor(host);
    timeline_.loops = loops;
  });
}

bool Movie::loopsBackAndForth() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return timeline_.backAndForth;
}

void Movie::setLoopsBackAndForth(bool backAndForth) {
  changeTimeline(Sound::Unchanged, [&](int64_t host) {
    timeline_.reanchor(host);
    timeline_.backAndForth = backAndForth;
  });
}

// Steps by frame, not by a length of time. With frames of 20 units, position 50 shows frame 2, so
// the step lands on 60, the start of frame 3. The last frame is the one holding `boundEnd - 1`,
// since the end itself is outside: with an end of 100 that is frame 4, and further steps stay
// there.
void Movie::stepForward() {
  changeTimeline(Sound::Follows, [&](int64_t host) {
    timeline_.reanchor(host);
    timeline_.rate = 0.0;
    const int64_t current = frameFor(timeline_, host);
    const int64_t last = info_.frameIndexAt(std::max<int64_t>(timeline_.boundEnd - 1, 0));
    const int64_t next = std::min(current + 1, last);
    setPositionLocked(std::max(playingValueOf(info_.frameStart(next)), timeline_.boundStart), host);
  });
}

void Movie::stepBackward() {
  changeTimeline(Sound::Follows, [&](int64_t host) {
    timeline_.reanchor(host);
    timeline_.rate = 0.0;
    const int64_t current = frameFor(timeline_, host);
    const int64_t first = info_.frameIndexAt(timeline_.boundStart);
    const int64_t previous = std::max(current - 1, first);
    // Frame starts are movie time and are turned back into playing time here. A selection may
    // begin inside a frame: with a bound at 50 and a frame from 40 to 60, the step stops at 50 and
    // not at 40, outside the selection.
    setPositionLocked(std::max(playingValueOf(info_.frameStart(previous)), timeline_.boundStart),
                      host);
  });
}

void Movie::gotoBeginning() {
  changeTimeline(Sound::Follows, [&](int64_t host) { jumpLocked(timeline_.boundStart, host); });
}

void Movie::gotoEnd() {
  // `boundEnd` lies just past the last unit that plays; `frameShownAt()` pulls it back by one, so
  // the last frame is shown.
  changeTimeline(Sound::Follows, [&](int64_t host) { jumpLocked(timeline_.boundEnd, host); });
}

void Movie::idle() {
  if (!idling_) return;
  // Retries a thread start the pool did not take. Reading and clearing the flag in one step means
  // each refusal leads to one retry.
  if (startRefused_.exchange(false)) wakeWorker();
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    settleLocked(now());
  }
  // The exchange consumes the flag, so an end is told once even if it was noticed by another call
  // on another thread.
  if (!didEndPending_.exchange(false)) return;
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    // Copied, then called with no lock held, so the handler may use the transport or replace
    // itself through `setDidEndHandler()`.
    handler = didEndHandler_;
  }
  if (handler) handler();
}

void Movie::setDidEndHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(handlerMutex_);
  didEndHandler_ = std::move(handler);
}

// Answers in the movie's own time, which the sound is stored in, not in playing time. Both
// pointers must be valid.
void Movie::soundPosition(double* seconds, double* rate) {
  const int64_t host = now();
  std::lock_guard<std::mutex> lock(stateMutex_);
  settleLocked(host);
  const int64_t value = timeline_.at(host).value;
  int64_t original = value;
  double stretch = 1.0;
  if (timeline_.timeMap) {
    original = timeline_.timeMap->originalAt(value);
    // The warp's slope over one frame around the play head.
    const int64_t step = std::max<int64_t>(info_.frameDuration, 1);
    // If one frame of 20 playing units covers 30 units of the movie, the slope is 1.5, and at rate
    // 1 the sound runs at 1.5. The step is at least 1, so the division is defined.
    stretch = double(timeline_.timeMap->originalAt(value + step) - original) / double(step);
  }
  *seconds = double(original) / info_.timeScale;
  *rate = timeline_.rate * stretch;
}

// --- frames ---------------------------------------------------------------

int64_t Movie::frameFor(const MovieTimeline& timeline, int64_t host) const {
  return frameShownAt(timeline, timeline.at(host).value);
}

int64_t Movie::frameShownAt(const MovieTimeline& timeline, int64_t value) const {
  // The end is exclusive: with bounds 0 to 100, a value of 100 becomes 99. In an empty range the
  // start is used, which keeps the clamp's limits in order. Clamping comes before the map because
  // the bounds are playing time.
  const int64_t last = std::max(timeline.boundEnd - 1, timeline.boundStart);
  value = std::clamp(value, timeline.boundStart, last);
  if (timeline.timeMap) value = timeline.timeMap->originalAt(value);
  return info_.frameIndexAt(value);
}

// The way back from `originalAt()`. It reads `timeline_`, so `stateMutex_` must be held.
int64_t Movie::playingValueOf(int64_t movieValue) const {
  return timeline_.timeMap ? timeline_.timeMap->warpedAt(movieValue) : movieValue;
}

void Movie::setTimeMap(std::shared_ptr<const MovieTimeMap> map) {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // The anchor is left alone: the play head keeps its playing time, though another frame of the
    // movie may now lie under it.
    timeline_.timeMap = std::move(map);
  }
  if (audio_) audio_->positionChanged();
  wakeWorker();
  pictureMayChange();
}

std::shared_ptr<const MovieTimeMap> Movie::timeMap() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return timeline_.timeMap;
}

int64_t Movie::frameIndexAt(int64_t displayHostNanos) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return frameFor(timeline_, displayHostNanos);
}

// Gives the render thread the frame for a display time without waiting. Null means that the
// timeline or the store was busy, or that no frame near enough is held. The timeline is read
// without being settled, so a movie's end is noticed by other calls.
std::shared_ptr<const VideoFrame> Movie::frameForDisplayTime(int64_t displayHostNanos) {
  if (!info_.hasVideo) return nullptr;
  int64_t index;
  int direction;
  bool still;
  // Cleared first, so that a call returning early does not leave the previous answer standing.
  lastAskStill_ = false;
  {
    std::unique_lock<std::mutex> lock(stateMutex_, std::try_to_lock);
    if (!lock.owns_lock()) return nullptr;
    const MovieTimeline::Position p = timeline_.at(displayHostNanos);
    index = frameShownAt(timeline_, p.value);
    // With a time map the direction counts as 0, for which the store answers only the exact frame;
    // no earlier picture stands in.
    direction = timeline_.timeMap ? 0 : p.direction;
    still = timeline_.rate == 0.0;
  }
  MovieDecodeWork::noteAsk(*this, displayHostNanos);
  // Playing, a decoder that finishes frames after their time still moves
  // the picture on: the newest picture before the frame due stands in.
  std::shared_ptr<const VideoFrame> frame = store_.tryFindLatest(
      index, direction, MovieDecodeWork::lateReach(*this), !MovieDecodeWork::showsPlanes(*this));
  // Ask the worker without taking its lock (and never start a thread here:
  // the transport calls and pre-roll start it); a frame at rest that only a
  // texture holds is not wanted again.
  if ((!frame || frame->index() != index) && index != restedInTexture_.load()) {
    wakeRequested_ = true;
    workCv_.notify_one();
  }
  // Compared by serial, so the same picture handed out on several refreshes counts once.
  if (frame && lastShownSerial_.exchange(frame->serial()) != frame->serial()) {
    lastShownIndex_ = frame->index();
    ++picturesShown_;
  }
  // A frame standing in for the one due does not count as still, even at rate 0.
  lastAskStill_ = still && frame && frame->index() == index;
  return frame;
}

// Tells whether the store holds a picture later than the last one shown but not past the frame
// due. With 10 shown last, 12 due and 11 held within reach, the answer is yes. Standing or playing
// backwards, or when a lock is busy, it is no.
bool Movie::newerPictureWaits(int64_t displayHostNanos) {
  if (!info_.hasVideo) return false;
  int64_t index;
  {
    std::unique_lock<std::mutex> lock(stateMutex_, std::try_to_lock);
    if (!lock.owns_lock() || timeline_.rate <= 0.0) return false;
    index = frameFor(timeline_, displayHostNanos);
  }
  const std::shared_ptr<const VideoFrame> frame = store_.tryFindLatest(
      index, 1, MovieDecodeWork::lateReach(*this), !MovieDecodeWork::showsPlanes(*this));
  return frame && frame->index() > lastShownIndex_.load();
}

bool Movie::preroll(double timeoutSeconds) {
  parksAfterPreroll_ = false;
  return prerollFor(timeoutSeconds);
}

bool Movie::prerollToPark(double timeoutSeconds) {
  parksAfterPreroll_ = true;
  const bool done = prerollFor(timeoutSeconds);
  // Done even when the preroll timed out, so the worker is not kept waiting for a start that may
  // not come.
  parkNow();
  return done;
}

bool Movie::prerollFor(double timeoutSeconds) {
  if (!info_.hasVideo) return true;
  lastTransportHost_ = now();
  restedInTexture_ = -1;
  ++prerolls_;
  // Lowers the count again on whichever return is taken.
  const auto done = qScopeGuard([this] { --prerolls_; });
  // Asked for explicitly, because `wakeWorker()` starts no thread for a movie on standby.
  ensureWorker();
  wakeWorker();
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(timeoutSeconds));
  std::unique_lock<std::mutex> lock(workMutex_);
  while (true) {
    // The frame due is worked out anew on each pass, as a playing movie moves on during the wait.
    // This takes `stateMutex_` inside `workMutex_`, the order other code has to respect.
    if (MovieDecodeWork::holdsPictureOf(*this, frameIndexAt(now()))) return true;
    if (decoderFailed_ || quit_) return false;
    // The wait lets go of `workMutex_`, so the worker can move on. After a timeout the store is
    // checked once more, for a picture that came just then.
    if (readyCv_.wait_until(lock, deadline) == std::cv_status::timeout)
      return MovieDecodeWork::holdsPictureOf(*this, frameIndexAt(now()));
  }
}

void Movie::wakeWorker() {
  if (!info_.hasVideo) return;
  // On standby a worker already running is still woken, but none is started.
  if (!standby_) ensureWorker();
  {
    std::lock_guard<std::mutex> lock(workMutex_);
    // `ensureWorker()` sets `workerRunning_` before the thread exists, so a wake during a start is
    // recorded too.
    if (!workerRunning_) return;
    wake_ = true;
  }
  workCv_.notify_one();
}

void Movie::parkNow() {
  // Dates the last transport call back to just beyond the parking delay, so the worker finds
  // itself idle long enough when it wakes. No thread is started for this.
  lastTransportHost_ = now() - MovieDecodeWork::kParkAfterNanos - 1;
  {
    std::lock_guard<std::mutex> lock(workMutex_);
    if (!workerRunning_) return;
    wake_ = true;
  }
  workCv_.notify_one();
}

void Movie::ensureWorker() {
  if (!info_.hasVideo) return;
  {
    std::lock_guard<std::mutex> lock(workMutex_);
    // Tested and set under one lock, so two callers cannot both post a start. `startWorker()` or
    // `workerNotStarted()` takes the mark back if no thread comes of it.
    if (workerRunning_ || quit_) return;
    // From now on the calls wake it: it decodes at once as it starts.
    workerRunning_ = true;
  }
  startOnAWorker([this] { startWorker(); }, [this] { workerNotStarted(); });
}

void Movie::startOnAWorker(const std::function<void()>& start,
                           const std::function<void()>& notStarted) {
  WorkerPool& pool = WorkerPool::shared();
  // On one of the pool's own threads the start runs in place, and nothing is queued.
  if (pool.isWorkerThread()) {
    start();
    return;
  }
  // The post is tied to `lifetime_`, since `start` captures the movie by plain pointer.
  if (pool.post(lifetime_, WorkerPool::Priority::Interactive, 0, start, notStarted)) return;
  Log::limited(QStringLiteral("movie-start"),
               QStringLiteral("\t\terr: no worker took a thread's start for movie %1; it "
                              "starts at its next call")
                   .arg(path()));
  // Without this, whatever the caller marked as starting would stay marked, and later calls would
  // not try again.
  notStarted();
}

void Movie::startWorker() {
  std::thread parked;
  {
    std::lock_guard<std::mutex> start(startMutex_);
    {
      std::lock_guard<std::mutex> lock(workMutex_);
      // Checked again, because `release()` may have come while the start was queued.
      if (quit_) {
        workerRunning_ = false;
        return;
      }
    }
    if (options_.workerStarting) options_.workerStarting();
    // The old thread object is moved out, not overwritten: assigning to a `std::thread` that is
    // still joinable ends the program. It is joined after `startMutex_` is let go.
    parked = std::exchange(worker_, std::thread([this] { MovieDecodeWork::workerMain(*this); }));
  }
  joinOnAWorker(std::move(parked));
}

void Movie::workerNotStarted() {
  std::lock_guard<std::mutex> lock(workMutex_);
  // Left set, this would make `ensureWorker()` return early from then on. `startRefused_` lets
  // `idle()` try again.
  workerRunning_ = false;
  startRefused_ = true;
}

// A worker that parked said so under the lock as its last use of the movie:
// its thread only ends now, which a loaded machine may leave unscheduled for
// long. The start that replaces it does not wait for it.
void Movie::joinOnAWorker(std::thread parked) {
  if (!parked.joinable()) return;
  struct JoinedWhenLetGo {
    explicit JoinedWhenLetGo(std::thread ending) : thread(std::move(ending)) {}
    // The join sits in the destructor, so it happens on whichever thread drops the last reference.
    ~JoinedWhenLetGo() { thread.join(); }
    std::thread thread;
  };
  WorkerRelease::letGo(std::make_shared<JoinedWhenLetGo>(std::move(parked)));
}

// --- decoding (MovieDecodeWork) ----------------------------------------------

bool Movie::restsAsPlanes() const { return MovieDecodeWork::restsAsPlanes(*this); }

void Movie::restingFrameUploaded(uint64_t serial) {
  MovieDecodeWork::restingFrameUploaded(*this, serial);
}

// --- RAM loading -------------------------------------------------------------

namespace {
// Widens [lo, hi) to an index entry's bytes; false when the entry does not
// say where they are.
bool widen(const AVIndexEntry* e, int64_t& lo, int64_t& hi) {
  if (!e || e->pos < 0 || e->size <= 0) return false;
  lo = std::min(lo, e->pos);
  hi = std::max(hi, e->pos + e->size);
  return true;
}

// Every stream's packets from `from` to `to` (in `base`) by the stream's
// own index; false when an entry there has no place or size.
bool widenOtherStreams(AVFormatContext* fc, int stream, AVRational base, int64_t from, int64_t to,
                       int64_t& lo, int64_t& hi) {
  for (unsigned i = 0; i < fc->nb_streams; ++i) {
    AVStream* st = fc->streams[i];
    if (int(i) == stream) continue;
    const int count = avformat_index_get_entries_count(st);
    // Each stream counts in its own time base: 300 in 1/600 s is 24000 in 1/48000 s.
    const int64_t start = av_rescale_q(from, base, st->time_base);
    const int64_t end = av_rescale_q(to, base, st->time_base);
    // Starts at the entry at or before `start`, so a packet already under way there is included. A
    // search that finds nothing gives a negative number, and the scan starts at entry 0.
    int k =
        std::max(0, av_index_search_timestamp(st, start, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY));
    for (; k < count; ++k) {
      const AVIndexEntry* e = avformat_index_get_entry(st, k);
      if (e->timestamp > end) break;
      if (!widen(e, lo, hi)) return false;
    }
  }
  return true;
}
}  // namespace

// From the demuxer's index, without reading a packet: the picture stream's
// packets from the key frame the range decodes from (a reordering delay
// early) to a few past its end, and the other streams' packets of that time.
// Nothing when the index does not list every picture with its place and size.
std::optional<std::pair<int64_t, int64_t>> Movie::indexedSpan(AVFormatContext* fc, int stream,
                                                              int64_t startTs, int64_t endTs,
                                                              int64_t frameTs) const {
  AVStream* st = fc->streams[stream];
  const int count = avformat_index_get_entries_count(st);
  // Not every container states its number of frames; the movie's own count is then the measure.
  const int64_t listed = st->nb_frames > 0 ? st->nb_frames : info_.frameCount;
  if (count <= 0 || count < listed) return std::nullopt;
  // With a delay of 2 pictures and 20 units per frame, the search starts 60 units early. Index
  // entries may carry decode times, which run ahead of the times shown.
  const int64_t early = (int64_t(st->codecpar->video_delay) + 1) * frameTs;
  const int first =
      std::max(0, av_index_search_timestamp(st, startTs - early, AVSEEK_FLAG_BACKWARD));
  int last = av_index_search_timestamp(st, endTs, AVSEEK_FLAG_ANY);
  // A negative result means no entry at or after the end, so the last one is taken. Otherwise 8
  // more follow for reordered pictures, up to the end of the index: of 100 entries, 95 found gives
  // 99.
  last = last < 0 ? count - 1 : std::min(count - 1, last + 8);
  // Begins as an empty span, so the first entry sets both ends.
  int64_t lo = std::numeric_limits<int64_t>::max();
  int64_t hi = -1;
  for (int k = first; k <= last; ++k)
    if (!widen(avformat_index_get_entry(st, k), lo, hi)) return std::nullopt;
  // The times come from the entries chosen, not from the range asked for, so the other streams
  // also cover the lead-in from the key frame.
  const int64_t from = avformat_index_get_entry(st, first)->timestamp;
  const int64_t to = avformat_index_get_entry(st, last)->timestamp;
  if (!widenOtherStreams(fc, stream, st->time_base, from, to, lo, hi)) return std::nullopt;
  if (hi <= lo) return std::nullopt;
  return std::make_pair(lo, hi - lo);
}

// Returns offset and length in the source, or a length of 0 when no span is found. It opens a
// demuxer of its own, so its seeks do not disturb playback.
std::pair<int64_t, int64_t> Movie::byteSpan(const QKTimeRange& range) {
  QString error;
  std::unique_ptr<MovieDemuxer> demuxer = MovieDemuxer::open(source_, &error);
  if (!demuxer) return {0, 0};
  AVFormatContext* fc = demuxer->context();
  const int stream = demuxer->videoStream() >= 0 ? demuxer->videoStream() : demuxer->audioStream();
  const AVRational tb = fc->streams[stream]->time_base;
  const int64_t startValue = QKTimeMath::valueIn(range.start, info_.timeScale);
  const int64_t endValue = QKTimeMath::valueIn(QKTimeMath::rangeEnd(range), info_.timeScale);
  // Movie time 0 is the first picture, whose timestamp in the stream may not be 0; `videoStartPts`
  // adds that difference.
  const int64_t startTs = av_rescale_q(startValue, AVRational{1, info_.timeScale}, tb) +
                          (demuxer->videoStream() >= 0 ? info_.videoStartPts : 0);
  const int64_t endTs = av_rescale_q(endValue, AVRational{1, info_.timeScale}, tb) +
                        (demuxer->videoStream() >= 0 ? info_.videoStartPts : 0);
  if (demuxer->videoStream() >= 0) {
    const int64_t frameTs =
        std::max<int64_t>(1, av_rescale_q(info_.frameDuration, AVRational{1, info_.timeScale}, tb));
    if (auto span = indexedSpan(fc, stream, startTs, endTs, frameTs)) return *span;
  }
  // No full index: the packets themselves say where they are.
  AVPacket* packet = av_packet_alloc();
  // Start at the key frame the range's first frame is decoded from: a seek
  // that lands after the range start (reordered frames) backs off further.
  int64_t seekTs = startTs;
  for (int attempt = 0; attempt < 16; ++attempt) {
    av_seek_frame(fc, stream, seekTs, AVSEEK_FLAG_BACKWARD);
    int64_t landed = AV_NOPTS_VALUE;
    while (av_read_frame(fc, packet) >= 0) {
      const bool ours = packet->stream_index == stream;
      // The first packet of the stream after the seek tells where it landed; its decode time
      // serves if it has no presentation time.
      if (ours) landed = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      av_packet_unref(packet);
      if (ours) break;
    }
    if (landed == AV_NOPTS_VALUE || landed <= startTs) break;
    // Each attempt backs off twice as far as the one before, by 1, 2, 4 and so on frames, counted
    // from the earlier of the seek target and the landing point.
    seekTs = std::min(seekTs, landed) -
             (int64_t(1) << attempt) *
                 std::max<int64_t>(
                     1, av_rescale_q(info_.frameDuration, AVRational{1, info_.timeScale}, tb));
  }
  // Finding the landing point consumed packets, so the same seek is made again before the span is
  // measured.
  av_seek_frame(fc, stream, seekTs, AVSEEK_FLAG_BACKWARD);
  int64_t first = -1;
  int64_t last = -1;
  // Past the range end a little: reordered frames of its last group.
  int trailing = 0;
  while (av_read_frame(fc, packet) >= 0) {
    // Packets of every stream count, as sound lies between the pictures. Those without a known
    // position are passed over.
    if (packet->pos >= 0) {
      first = first < 0 ? packet->pos : std::min(first, packet->pos);
      last = std::max(last, packet->pos + packet->size);
    }
    // Worked out before the packet is unreferenced, which resets its fields. Decode times decide,
    // since packets are stored in that order; reading stops at the ninth packet past the end.
    const bool past =
        packet->stream_index == stream && packet->dts != AV_NOPTS_VALUE && packet->dts >= endTs;
    av_packet_unref(packet);
    if (past && ++trailing > 8) break;
  }
  av_packet_free(&packet);
  if (first < 0) return {0, 0};
  return {first, last - first};
}

bool Movie::loadIntoRam(const QKTimeRange& range) {
  if (range.duration.value <= 0) return true;
  // The header first, so that a decoder opened later needs no disk either,
  // and finding the span reads it from memory.
  for (const auto& [spanOffset, spanLength] : headerSpans_)
    if (!source_->pin(spanOffset, spanLength)) return false;
  const auto [offset, length] = byteSpan(range);
  if (length <= 0) return false;
  return source_->pin(offset, length);
}

void Movie::flushFromRam(const QKTimeRange& range) {
  if (range.duration.value <= 0) return;
  // The span is computed anew, so pass the range that was loaded. The header's spans are not
  // unpinned here.
  const auto [offset, length] = byteSpan(range);
  if (length > 0) source_->unpin(offset, length);
}

int64_t Movie::ramBytes() const { return source_->pinnedBytes(); }

int64_t Movie::fileBytesRead() const { return source_->fileBytesRead(); }
