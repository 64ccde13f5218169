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

namespace {
constexpr auto kIdleWait = std::chrono::milliseconds(250);
constexpr auto kPlayingWait = std::chrono::milliseconds(8);
constexpr int64_t kParkAfterNanos = 3'000'000'000;  // a standing movie gives back its cache
// How long a movie parking on standby waits for a texture to put up the
// planes it rests on (a clip no texture shows parks with them).
constexpr auto kRestUploadWait = std::chrono::seconds(1);
// Free buffers a decoder's pools keep when the play turns: a frame or two
// beside what the codec and the store still have out.
constexpr int kSparePlaneFrames = 2;
constexpr int kSparePictures = 2;
// How often a movie playing on one way has its pools let go of what stayed
// free all the while since the last time, beyond the depth its play takes
// (the store's frames, the codec's, the pictures out of the store): a peak
// that passed (readers that held on to many pictures) no longer stays with
// the layer, and a peak that comes back within it (a loop's seam, a reader
// whose pace turns) keeps its buffers.
constexpr int64_t kPoolLookNanos = 4'000'000'000;
// Pictures out of the store at once: the one being made, and those readers
// hold (a layer's and a preview's).
constexpr int kPicturesOutOfStore = 3;
}  // namespace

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
  if (!source) return nullptr;
  std::unique_ptr<MovieDemuxer> demuxer = MovieDemuxer::open(source, error);
  if (!demuxer) return nullptr;
  const MovieInfo info = MovieInfo::from(*demuxer);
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
      store_(options.cacheBytes, backwardCacheBytes(options), planeShareBytes(options)) {
  timeline_.scale = info_.timeScale;
  timeline_.anchorHost = now();
  lastTransportHost_ = timeline_.anchorHost;
  selection_ = QKTimeRange{info_.time(0), info_.time(0)};
  posterTime_ = info_.time(0);
  updateBounds();
  if (info_.hasAudio && options_.audio) audio_ = std::make_unique<MovieAudio>(*this);
  if (options_.made) options_.made();
}

Movie::~Movie() {
  if (options_.destroying) options_.destroying();
  // A start under way on a worker finishes first; one still queued does
  // nothing.
  lifetime_.end();
  audio_.reset();
  {
    std::lock_guard<std::mutex> lock(workMutex_);
    quit_ = true;
  }
  workCv_.notify_all();
  readyCv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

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

void Movie::dropImageDecoder() { takeImageDecoder(); }

std::unique_ptr<VideoDecoder> Movie::takeImageDecoder() {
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
  if (const std::shared_ptr<const MovieTimeMap> map = timeMap()) value = map->originalAt(value);
  std::lock_guard<std::mutex> lock(imageMutex_);
  if (!imageDecoder_) {
    VideoDecoder::Options o;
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
  timeline_.setAnchor(std::clamp<int64_t>(value, 0, info_.duration), host);
}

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

void Movie::changeTimeline(Sound sound, const std::function<void(int64_t host)>& change) {
  const int64_t host = now();
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    settleLocked(host);
    change(host);
  }
  lastTransportHost_ = host;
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
    timeline_.reanchor(host);
    timeline_.rate = rate;
    settleLocked(host);
  });
}

void Movie::setVolume(float volume) {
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
    timeline_.reanchor(host);
    selection_.start = QKTimeMath::convert(range.start, info_.timeScale);
    selection_.duration = QKTimeMath::convert(range.duration, info_.timeScale);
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
    setPositionLocked(std::max(playingValueOf(info_.frameStart(previous)), timeline_.boundStart),
                      host);
  });
}

void Movie::gotoBeginning() {
  changeTimeline(Sound::Follows, [&](int64_t host) { jumpLocked(timeline_.boundStart, host); });
}

void Movie::gotoEnd() {
  changeTimeline(Sound::Follows, [&](int64_t host) { jumpLocked(timeline_.boundEnd, host); });
}

void Movie::idle() {
  if (!idling_) return;
  if (startRefused_.exchange(false)) wakeWorker();
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    settleLocked(now());
  }
  if (!didEndPending_.exchange(false)) return;
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    handler = didEndHandler_;
  }
  if (handler) handler();
}

void Movie::setDidEndHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(handlerMutex_);
  didEndHandler_ = std::move(handler);
}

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
  const int64_t last = std::max(timeline.boundEnd - 1, timeline.boundStart);
  value = std::clamp(value, timeline.boundStart, last);
  if (timeline.timeMap) value = timeline.timeMap->originalAt(value);
  return info_.frameIndexAt(value);
}

int64_t Movie::playingValueOf(int64_t movieValue) const {
  return timeline_.timeMap ? timeline_.timeMap->warpedAt(movieValue) : movieValue;
}

void Movie::setTimeMap(std::shared_ptr<const MovieTimeMap> map) {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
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

std::shared_ptr<const VideoFrame> Movie::frameForDisplayTime(int64_t displayHostNanos) {
  if (!info_.hasVideo) return nullptr;
  int64_t index;
  int direction;
  bool still;
  lastAskStill_ = false;
  {
    std::unique_lock<std::mutex> lock(stateMutex_, std::try_to_lock);
    if (!lock.owns_lock()) return nullptr;
    const MovieTimeline::Position p = timeline_.at(displayHostNanos);
    index = frameShownAt(timeline_, p.value);
    direction = timeline_.timeMap ? 0 : p.direction;
    still = timeline_.rate == 0.0;
  }
  noteAsk(displayHostNanos);
  // Playing, a decoder that finishes frames after their time still moves
  // the picture on: the newest picture before the frame due stands in.
  std::shared_ptr<const VideoFrame> frame =
      store_.tryFindLatest(index, direction, lateReach(), !showsPlanes());
  // Ask the worker without taking its lock (and never start a thread here:
  // the transport calls and pre-roll start it); a frame at rest that only a
  // texture holds is not wanted again.
  if ((!frame || frame->index() != index) && index != restedInTexture_.load()) {
    wakeRequested_ = true;
    workCv_.notify_one();
  }
  if (frame && lastShownSerial_.exchange(frame->serial()) != frame->serial()) {
    lastShownIndex_ = frame->index();
    ++picturesShown_;
  }
  lastAskStill_ = still && frame && frame->index() == index;
  return frame;
}

bool Movie::newerPictureWaits(int64_t displayHostNanos) {
  if (!info_.hasVideo) return false;
  int64_t index;
  {
    std::unique_lock<std::mutex> lock(stateMutex_, std::try_to_lock);
    if (!lock.owns_lock() || timeline_.rate <= 0.0) return false;
    index = frameFor(timeline_, displayHostNanos);
  }
  const std::shared_ptr<const VideoFrame> frame =
      store_.tryFindLatest(index, 1, lateReach(), !showsPlanes());
  return frame && frame->index() > lastShownIndex_.load();
}

bool Movie::preroll(double timeoutSeconds) {
  parksAfterPreroll_ = false;
  return prerollFor(timeoutSeconds);
}

bool Movie::prerollToPark(double timeoutSeconds) {
  parksAfterPreroll_ = true;
  const bool done = prerollFor(timeoutSeconds);
  parkNow();
  return done;
}

bool Movie::prerollFor(double timeoutSeconds) {
  if (!info_.hasVideo) return true;
  lastTransportHost_ = now();
  restedInTexture_ = -1;
  ++prerolls_;
  const auto done = qScopeGuard([this] { --prerolls_; });
  ensureWorker();
  wakeWorker();
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(timeoutSeconds));
  std::unique_lock<std::mutex> lock(workMutex_);
  while (true) {
    if (holdsPictureOf(frameIndexAt(now()))) return true;
    if (decoderFailed_ || quit_) return false;
    if (readyCv_.wait_until(lock, deadline) == std::cv_status::timeout)
      return holdsPictureOf(frameIndexAt(now()));
  }
}

void Movie::wakeWorker() {
  if (!info_.hasVideo) return;
  if (!standby_) ensureWorker();
  {
    std::lock_guard<std::mutex> lock(workMutex_);
    if (!workerRunning_) return;
    wake_ = true;
  }
  workCv_.notify_one();
}

void Movie::parkNow() {
  lastTransportHost_ = now() - kParkAfterNanos - 1;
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
    if (workerRunning_ || quit_) return;
    // From now on the calls wake it: it decodes at once as it starts.
    workerRunning_ = true;
  }
  startOnAWorker([this] { startWorker(); }, [this] { workerNotStarted(); });
}

void Movie::startOnAWorker(const std::function<void()>& start,
                           const std::function<void()>& notStarted) {
  WorkerPool& pool = WorkerPool::shared();
  if (pool.isWorkerThread()) {
    start();
    return;
  }
  if (pool.post(lifetime_, WorkerPool::Priority::Interactive, 0, start, notStarted)) return;
  Log::limited(QStringLiteral("movie-start"),
               QStringLiteral("\t\terr: no worker took a thread's start for movie %1; it "
                              "starts at its next call")
                   .arg(path()));
  notStarted();
}

void Movie::startWorker() {
  std::thread parked;
  {
    std::lock_guard<std::mutex> start(startMutex_);
    {
      std::lock_guard<std::mutex> lock(workMutex_);
      if (quit_) {
        workerRunning_ = false;
        return;
      }
    }
    if (options_.workerStarting) options_.workerStarting();
    parked = std::exchange(worker_, std::thread([this] { workerMain(); }));
  }
  joinOnAWorker(std::move(parked));
}

void Movie::workerNotStarted() {
  std::lock_guard<std::mutex> lock(workMutex_);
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
    ~JoinedWhenLetGo() { thread.join(); }
    std::thread thread;
  };
  WorkerRelease::letGo(std::make_shared<JoinedWhenLetGo>(std::move(parked)));
}

int64_t Movie::decodeLead(const MovieTimeline& timeline) const {
  if (timeline.rate == 0.0 || decodeNanos_ <= 0 || !keyFramesOnly_) return 0;
  // A decoder that keeps up finds each frame before it is due: it starts at
  // the play head. One slower than the frames go by would always finish a
  // frame after its time, and the render thread would never show any. (In
  // a stream of key frames only, where any frame costs one decode; with
  // GOPs the frames on the way are decoded and shown anyway.)
  const double frameNanos = double(info_.frameDuration) / info_.timeScale * 1e9;
  const double shownNanos = frameNanos / std::abs(timeline.rate);
  if (double(decodeNanos_) < shownNanos) return 0;
  return decodeNanos_ + decodeNanos_ / 2;  // with a margin for a slower one
}

std::vector<int64_t> Movie::wantedFrames(const MovieTimeline& timeline, int64_t host) const {
  return framesOfDisplayFrames(timeline, host, options_.framesAhead);
}

std::vector<int64_t> Movie::picturesDue(const MovieTimeline& timeline, int64_t host) const {
  // A render thread that asks at every refresh takes the frame due now or
  // at the next refresh; one that asks at its own pace, the frame due at its
  // next ask. The frames due later wait as planes: the asks to come may
  // fall elsewhere (a loaded machine asks irregularly), and a picture made
  // for an ask that takes a newer frame is work for nothing.
  return framesOfDisplayFrames(timeline, host, asksAtOwnPace() ? 0 : 1);
}

bool Movie::asksAtOwnPace() const {
  const int64_t period = int64_t(options_.displayPeriod * 1e9);
  return askPeriodNanos_.load() > period + period / 4;
}

bool Movie::lastPictureWaits(int64_t index) const {
  // A pre-roll waits for the frame due now, and a transport call leaves the
  // picture made before it for good.
  if (prerolls_.load() > 0 || lastPictureTransport_ != transportSerial_.load()) return false;
  // One the store let go of (the render thread fell far behind) waits no more.
  const std::shared_ptr<const VideoFrame> last = lastPicture_.lock();
  if (!last || lastShownSerial_.load() == last->serial()) return false;
  // Only a picture between the frame shown last and `index` would be hidden:
  // one of a later frame (a stream of key frames only makes the frames it
  // decodes ahead into pictures) is still taken after it, and one the render
  // thread has passed never is.
  return last->index() > lastShownIndex_.load() && last->index() < index;
}

std::vector<int64_t> Movie::framesOfDisplayFrames(const MovieTimeline& timeline, int64_t host,
                                                  int ahead) const {
  const int64_t head = frameFor(timeline, host);
  if (timeline.rate == 0.0) return {head};
  // Playing, the frames due before a decode could end are skipped.
  int64_t from = host + decodeLead(timeline);
  std::vector<int64_t> wanted;
  int64_t period = int64_t(options_.displayPeriod * 1e9);
  // A render thread that asks less often than the display refreshes shows
  // only the frames due when it asks: those are the ones made.
  const bool paced = asksAtOwnPace();
  if (paced) {
    period = askPeriodNanos_.load();
    const int64_t last = lastAskHost_.load();
    if (last > 0 && from > last) from = last + (from - last + period - 1) / period * period;
  }
  // Looping onward, a frame more than half a lap ahead counts as one the
  // play head has passed: the store lets it go and the codec may skip it.
  // Wanted, it was decoded again at every pass (a slow reader's asks reach
  // that far); it is wanted once the play head comes nearer.
  const int64_t lap = playsOnward(timeline) ? lapFrames(timeline) : 0;
  for (int k = 0; k <= ahead; ++k) {
    int64_t index = frameFor(timeline, from + k * period);
    if (k > 0 && lap > 0 && FrameStore::framesAhead(index, head, lap) < 0) break;
    // A frame the decoder passed over ahead (the pace turned since): the
    // nearest one before it that it decodes stands in.
    while (index > 0 && FrameStore::framesAhead(index, head, lap) > 0 &&
           std::find(passedAhead_.begin(), passedAhead_.end(), index) != passedAhead_.end())
      --index;
    if (std::find(wanted.begin(), wanted.end(), index) == wanted.end()) wanted.push_back(index);
  }
  // With those at hand, the frame due now still comes: a pre-roll waits for
  // it, and a clock that stands (or jumped during a decode) never brings the
  // others due. (Not for a render thread that asks at its own pace, unless
  // a pre-roll waits or it asked at this very time: it would not see that
  // frame, but it asks for it again and again while the clock stands.)
  const bool headAsked = !paced || prerolls_.load() > 0 || lastAskHost_.load() >= host;
  if (headAsked && std::find(wanted.begin(), wanted.end(), head) == wanted.end())
    wanted.push_back(head);
  return wanted;
}

void Movie::workerMain() {
  ThreadName::setForThisThread(QStringLiteral("movie decode"));
  try {
    while (true) {
      {
        std::lock_guard<std::mutex> lock(workMutex_);
        if (quit_) break;
      }
      const Work work = workOnce();
      if (work == Work::Decoded) continue;
      if (work == Work::Parked) {
        parksAfterPreroll_ = false;
        // Its threads and buffer pools go with the decoder (never under the
        // lock: freeing it joins the codec's threads), and so does the
        // still-image decoder unless a still is being made just now.
        decoder_.reset();
        dropImageDecoder();
        // What the frames and the decoder held goes back to the system, not
        // only to the heap (pictures below the mapping threshold and the
        // codec's own buffers come from it). Not under ThreadSanitizer, whose
        // allocator stands in for the heap this walks (it crashed there).
#if !defined(__SANITIZE_THREAD__)
        malloc_trim(0);
#endif
        std::lock_guard<std::mutex> lock(workMutex_);
        readyCv_.notify_all();
        if (quit_) break;
        if (!wake_ && !wakeRequested_) {
          workerRunning_ = false;  // the next transport call starts a worker again
          return;
        }
        wake_ = false;
        wakeRequested_ = false;
        continue;
      }
      if (options_.workerIdles) options_.workerIdles(lastPassHost_);
      std::unique_lock<std::mutex> lock(workMutex_);
      readyCv_.notify_all();
      if (quit_) break;
      const bool playing = timelineSnapshot(now()).rate != 0.0;
      workCv_.wait_for(lock, playing ? kPlayingWait : kIdleWait,
                       [&] { return quit_ || wake_ || wakeRequested_.load(); });
      wake_ = false;
      wakeRequested_ = false;
    }
    // Released or going: the decoder and the frames go now, not when the
    // last holder of the movie lets it go.
    decoder_.reset();
    store_.clear();
    return;
  } catch (const std::exception& e) {
    Log::line(QStringLiteral("\t\terr: caught exception in movie worker: %1")
                  .arg(QString::fromUtf8(e.what())));
  } catch (...) {
    Log::line("\t\terr: caught exception in movie worker");
  }
  std::lock_guard<std::mutex> lock(workMutex_);
  decoderFailed_ = true;
  readyCv_.notify_all();
}

void Movie::noteDecodeTime(int64_t tookNanos, int frames) {
  if (frames <= 0) return;
  const int64_t perFrame = tookNanos / frames;
  // A running mean that follows a lasting change within a few frames.
  decodeNanos_ = decodeNanos_ <= 0 ? perFrame : (3 * decodeNanos_ + perFrame) / 4;
}

bool Movie::frameIsPast(int64_t index) {
  const int64_t host = now();
  const MovieTimeline timeline = timelineSnapshot(host);
  // Backwards, scratched or warped, the frames before the play head may
  // still be shown.
  if (!playsOnward(timeline)) return false;
  // Looping, a frame far before the one due is one of the next lap.
  return FrameStore::framesAhead(index, frameFor(timeline, host), lapFrames(timeline)) < 0;
}

bool Movie::framePassable(int64_t index) {
  const int64_t host = now();
  const MovieTimeline timeline = timelineSnapshot(host);
  // Backwards, scratched or warped, the frames before the play head may
  // still be shown, and the pace's frames are not the stream's order.
  if (!playsOnward(timeline)) return false;
  const int64_t head = frameFor(timeline, host);
  // Looping, a frame far before the one due is one of the next lap.
  const int64_t ahead = FrameStore::framesAhead(index, head, lapFrames(timeline));
  if (ahead < 0) return true;
  if (ahead == 0 || !options_.passesUnseenAhead || !decodesSlowly(timeline) ||
      !unseenAhead(timeline, host, head, ahead))
    return false;
  if (const uint64_t transport = transportSerial_.load(); transport != passedAheadTransport_) {
    passedAhead_.clear();
    passedAheadTransport_ = transport;
  }
  if (std::find(passedAhead_.begin(), passedAhead_.end(), index) == passedAhead_.end())
    passedAhead_.push_back(index);
  return true;
}

bool Movie::decodesSlowly(const MovieTimeline& timeline) const {
  return decodeWorkNanos_ > 0 && 3 * decodeWorkNanos_ >= shownPeriodNanos(timeline);
}

bool Movie::unseenAhead(const MovieTimeline& timeline, int64_t host, int64_t head,
                        int64_t ahead) const {
  // A pre-roll waits for the frames it asked for.
  if (prerolls_.load() > 0) return false;
  // The display frames to come lie on the render thread's own pace from
  // its last ask (the display's period while it asks at every refresh):
  // the frames between two of them are never shown.
  const int64_t last = lastAskHost_.load();
  const int64_t period =
      asksAtOwnPace() ? askPeriodNanos_.load() : int64_t(options_.displayPeriod * 1e9);
  if (last <= 0 || period <= 0) return false;
  const int64_t lap = lapFrames(timeline);
  int64_t k = std::max<int64_t>(1, (host - last + period - 1) / period);
  // The frames the asks show only move onward: the first one at or past
  // `index` says. (Bounded: a clock near a bound stands on its last frame.)
  for (int n = 0; n < 256; ++n, ++k) {
    const int64_t shown = FrameStore::framesAhead(frameFor(timeline, last + k * period), head, lap);
    if (shown == ahead) return false;
    if (shown > ahead) return true;
  }
  return false;
}

bool Movie::passedOver(int64_t index, int64_t head, int64_t host) {
  const auto it = std::find(passedAhead_.begin(), passedAhead_.end(), index);
  if (it == passedAhead_.end()) return false;
  if (index != head || (lastAskHost_.load() < host && prerolls_.load() == 0)) return true;
  // A pre-roll waits for it, or the render thread asks for it at the time
  // the clock stands at (a frame-exact test steps the clock): it is made
  // after all, from its key frame, since the codec let it go.
  passedAhead_.erase(it);
  if (decoder_) decoder_->forgetPosition();
  return false;
}

int64_t Movie::lapFrames(const MovieTimeline& timeline) const {
  if (!timeline.loops) return 0;
  const int64_t first = frameShownAt(timeline, timeline.boundStart);
  const int64_t last = frameShownAt(timeline, timeline.boundEnd - 1);
  return last - first + 1;
}

bool Movie::endsLapOnTheWay(const MovieTimeline& timeline, int64_t at, int64_t head,
                            int64_t missing, int64_t reach) const {
  // Looping, a frame missing before the play head is one of the next lap. A
  // decoder at the head or ahead of it in this lap decodes the lap's last
  // frames on its way there: an ask that lands on one it sought over would
  // send it back from the next lap to the key frame before that frame.
  if (!timeline.loops || at < 0 || at + 1 < head || missing >= head) return false;
  const int64_t last = frameShownAt(timeline, timeline.boundEnd - 1);
  return at < last && missing - at + lapFrames(timeline) - 1 <= reach;
}

bool Movie::waitsForRoom(const MovieTimeline& timeline, int64_t index, int64_t head,
                         const std::vector<int64_t>& due) const {
  return std::find(due.begin(), due.end(), index) == due.end() &&
         FrameStore::framesAhead(index, head, lapFrames(timeline)) > 0;
}

bool Movie::playsOnward(const MovieTimeline& timeline) {
  return timeline.rate > 0.0 && !timeline.backAndForth && !timeline.timeMap;
}

bool Movie::stoodLongEnough(int64_t host) const {
  return host - std::max(lastTransportHost_.load(), lastMovingHost_) > kParkAfterNanos;
}

Movie::Work Movie::workOnce() {
  const uint64_t serial = transportSerial_.load();
  const int64_t host = now();
  lastPassHost_ = host;
  const MovieTimeline timeline = timelineSnapshot(host);
  const bool standing = timeline.rate == 0.0;
  if (!standing) lastMovingHost_ = host;
  const std::vector<int64_t> wanted = wantedFrames(timeline, host);
  const int64_t head = frameFor(timeline, host);
  // Playing onward, a frame held as planes becomes a picture once it is due
  // at the next display frames; until then it waits.
  const std::vector<int64_t> due =
      playsOnward(timeline) ? picturesDue(timeline, host) : std::vector<int64_t>{};
  int64_t missing = -1;
  std::shared_ptr<const VideoFrame> planes;  // the missing frame, held as planes
  const bool planesFull = playsOnward(timeline) && !store_.roomForPlanes();
  // The frames the decoder passed over ahead count until the play head
  // passes them, under the transport call they were passed under.
  if (passedAheadTransport_ != serial || !decoder_) passedAhead_.clear();
  passedAheadTransport_ = serial;
  std::erase_if(passedAhead_, [&](int64_t index) {
    return FrameStore::framesAhead(index, head, lapFrames(timeline)) < 0;
  });
  for (int64_t index : wanted) {
    if (standing && index == restedInTexture_.load()) continue;
    std::shared_ptr<const VideoFrame> held = store_.find(index);
    if (held && shows(*held)) continue;
    if (!held && passedOver(index, head, host)) continue;
    if (!held && planesFull && waitsForRoom(timeline, index, head, due)) continue;
    if (held && playsOnward(timeline) &&
        (std::find(due.begin(), due.end(), index) == due.end() || !pictureNow(timeline, index)))
      continue;
    missing = index;
    planes = std::move(held);
    break;
  }
  // Onwards, the planes passed by go at every pass, not only when a frame is
  // decoded: the next frames due may all be at hand already. (Looping, those
  // of the next lap are ahead.)
  store_.setLapFrames(playsOnward(timeline) ? lapFrames(timeline) : 0);
  if (timeline.rate > 0.0) store_.dropPassedPlanes(head, wanted);
  if (missing < 0) {
    if (standing && stoodLongEnough(host)) {
      if (dropsPictureToRest(head)) return Work::Decoded;
      if (awaitsRestUpload(head)) return Work::Idle;
      restPlanesTried_ = false;
      restUploadWaitStart_.reset();
      if (restsInTextureOnly(head)) {
        restedInTexture_ = head;
        store_.clear();
      } else {
        store_.keepOnly(head, head);
      }
      return Work::Parked;
    }
    return Work::Idle;
  }
  // Played, a movie pre-rolled to park gets its full decoder.
  if (decoder_ && decoderForPark_ && !standing) decoder_.reset();
  if (!decoder_) {
    {
      std::lock_guard<std::mutex> lock(workMutex_);
      if (decoderFailed_) return Work::Idle;
    }
    decoderForPark_ = standing && parksAfterPreroll_.load();
    VideoDecoder::Options o;
    o.format = options_.frameFormat;
    o.threads = decoderForPark_ ? 1 : options_.decoderThreads;
    o.planesOnTheWay = options_.frameFormat != VideoFrame::Format::Yuv420;
    o.decoded = options_.pictureDecoded;
    QString error;
    decoder_ = VideoDecoder::create(source_, info_, keyframes_, o, &error);
    if (!decoder_) {
      Log::line(QStringLiteral("\t\terr: cannot decode movie %1: %2").arg(path(), error));
      std::lock_guard<std::mutex> lock(workMutex_);
      decoderFailed_ = true;
      return Work::Idle;
    }
    play_ = Play::Unset;
    decoder_->setFramePast([this](int64_t index) { return framePassable(index); });
  }
  decoder_->setTargetAsPlanes(restsAsPlanes() && standing && !scratching_.load());
  const int direction = timeline.rate < 0 ? -1 : timeline.rate > 0 ? 1 : 0;
  settleForPlay(direction, standing && scratching_.load(), head, wanted, host);
  if (planes) return makePicture(missing, planes, head, direction, wanted);
  if (playsOnward(timeline))
    if (std::shared_ptr<const VideoFrame> late = lateFrameToShow(timeline, head))
      return makePicture(late->index(), late, head, direction, wanted);
  // Playing, the frames decoded on the way are those the next display frames
  // and the cache behind want. Standing, only the wanted frame is kept: the
  // way there from a key frame may be long, and nothing else is shown.
  // Scratched, the frames on the way are kept too, since the scratch comes
  // back over them (a movie of four-byte pictures holds them as planes,
  // within their share of the store). A transport call during the decode (a
  // stop) makes it stale: from then on only the frame shown now is kept.
  // Playing plainly onward, the decoder goes on through the stream one frame
  // a pass, and a frame becomes a picture only when it will be seen
  // (`pictureNow`): a decoder that fell behind (a loaded machine) shows the
  // newest frame it has now and then and converts none that a newer one
  // hides at once; far behind, it jumps to the key frame before the frame
  // due.
  uint64_t seen = serial;
  bool moving = !standing;
  bool scratched = standing && scratching_.load();
  MovieTimeline live = timeline;
  bool onward = playsOnward(timeline);
  int64_t shown = missing;
  const auto keeps = [&](int64_t index) {
    if (const uint64_t current = transportSerial_.load(); current != seen) {
      seen = current;
      const int64_t at = now();
      live = timelineSnapshot(at);
      moving = live.rate != 0.0;
      scratched = !moving && scratching_.load();
      onward = playsOnward(live);
      shown = frameFor(live, at);
    }
    return moving || scratched || index == shown;
  };
  const auto madeOnTheWay = [&](int64_t index) {
    return keeps(index) && (!onward || pictureNow(live, index));
  };
  int64_t target = missing;
  VideoDecoder::Shown pictures;
  if (onward && !decoder_->keyFramesOnly()) {
    pictures = [&](int64_t index) { return !onward || pictureNow(live, index); };
    const int64_t at = decoder_->position();
    const int64_t farBehind = std::max<int64_t>(8, std::llround(2.0 * info_.frameRate));
    // At the play head or ahead of it, the frames between the decoder and
    // the one missing are decoded on the way rather than sought over to a
    // key frame after them: the render thread's asks are foreseen, not
    // known, and one that lands on a frame sought over would wait for a
    // whole GOP decoded again.
    const bool onTheWay = at + 1 >= head && missing - at <= farBehind;
    // Behind the play head, a key frame between the decoder and the frame
    // missing is where the way there is shortest. Looping, a decoder that
    // went on over the seam ahead of the play head is in the next lap: not
    // behind, however far its frame lies before the one due.
    const bool behind = at >= 0 && at + 1 < head && frameIsPast(at);
    if (behind && (head - at > farBehind || decoder_->keyFrameIn(at, missing)))
      decoder_->forgetPosition();
    else if (at >= 0 && at + 1 < missing && (onTheWay || !decoder_->needsSeek(missing)))
      target = at + 1;
    else if (endsLapOnTheWay(timeline, at, head, missing, farBehind))
      target = at + 1;
  }
  const int64_t started = now();
  const auto wallStarted = std::chrono::steady_clock::now();
  const int64_t decodedBefore = decoder_->picturesDecoded();
  const int64_t convertedBefore = decoder_->picturesConverted();
  auto frame = decoder_->decode(
      target,
      [&](const std::shared_ptr<const VideoFrame>& f) {
        if (!keeps(f->index())) return;
        store_.insert(f->index(), f, head, direction, wanted);
        notePicture(f);
      },
      madeOnTheWay, pictures);
  const int64_t decoded = decoder_->picturesDecoded() - decodedBefore;
  noteDecodeTime(now() - started, int(decoded));
  if (decoded > 0) {
    const int64_t wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - wallStarted)
                             .count() /
                         decoded;
    decodeWorkNanos_ = decodeWorkNanos_ <= 0 ? wall : (3 * decodeWorkNanos_ + wall) / 4;
  }
  framesDecoded_ += decoded;
  picturesConverted_ += decoder_->picturesConverted() - convertedBefore;
  keyFramesOnly_ = decoder_->keyFramesOnly();
  if (!frame) {
    Log::limited(QStringLiteral("movie-frame"),
                 QStringLiteral("\t\terr: no frame %1 in movie %2").arg(target).arg(path()));
    std::lock_guard<std::mutex> lock(workMutex_);
    decoderFailed_ = true;
    return Work::Idle;
  }
  // A frame the stream does not have (a damaged file): the nearest one stands
  // in. And a frame the decoder made before but the store did not keep (a
  // stop came during its decode) comes back from the decoder without passing
  // the sink: kept now, or the worker would ask for it again and again. (A
  // late frame passed undecoded is not asked for again: the frame after it
  // went by the sink.)
  const bool passed = decoder_->targetSkipped() && frame->index() > target;
  if (!passed && keeps(target) && !store_.contains(target)) {
    store_.insert(target, frame, head, direction, wanted);
    notePicture(frame);
  }
  {
    std::lock_guard<std::mutex> lock(workMutex_);
    readyCv_.notify_all();
  }
  return Work::Decoded;
}

Movie::Work Movie::makePicture(int64_t index, const std::shared_ptr<const VideoFrame>& planes,
                               int64_t head, int direction, const std::vector<int64_t>& due) {
  std::shared_ptr<const VideoFrame> picture = decoder_->picture(planes);
  ++picturesConverted_;
  if (!picture) {
    Log::limited(
        QStringLiteral("movie-frame"),
        QStringLiteral("\t\terr: frame %1 of movie %2 cannot be converted").arg(index).arg(path()));
    std::lock_guard<std::mutex> lock(workMutex_);
    decoderFailed_ = true;
    return Work::Idle;
  }
  store_.insert(index, picture, head, direction, due);
  notePicture(picture);
  std::lock_guard<std::mutex> lock(workMutex_);
  readyCv_.notify_all();
  return Work::Decoded;
}

void Movie::noteAsk(int64_t displayHostNanos) {
  const int64_t last = lastAskHost_.exchange(displayHostNanos);
  const int64_t interval = displayHostNanos - last;
  // Another consumer of the same display frame, or a render thread that
  // slept (nothing asked for frames): no measure of its pace.
  if (last <= 0 || interval <= 0 || interval > 1'000'000'000) return;
  const int64_t mean = askPeriodNanos_.load();
  askPeriodNanos_ = mean <= 0 ? interval : (7 * mean + interval) / 8;
}

void Movie::notePicture(const std::shared_ptr<const VideoFrame>& frame) {
  pictureMayChange();
  if (!shows(*frame)) return;
  lastPictureHost_ = now();
  lastPicture_ = frame;
  lastPictureTransport_ = transportSerial_.load();
}

int64_t Movie::shownPeriodNanos(const MovieTimeline& timeline) const {
  const double frameNanos = double(info_.frameDuration) / info_.timeScale * 1e9;
  return int64_t(frameNanos / std::max(std::abs(timeline.rate), 1e-6));
}

int64_t Movie::lateReach() const {
  // Beyond the decoder's own jump ahead (two seconds), so that a picture
  // stands in for as long as the decoder may lag.
  return std::max<int64_t>(16, std::llround(4.0 * info_.frameRate));
}

bool Movie::pictureNow(const MovieTimeline& timeline, int64_t index) const {
  const int64_t at = now();
  // A render thread that asks at its own pace takes one picture an ask:
  // while the last one made waits for it, a newer one would hide it.
  if (asksAtOwnPace() && lastPictureWaits(index)) return false;
  const std::vector<int64_t> due = picturesDue(timeline, at);
  if (std::find(due.begin(), due.end(), index) != due.end()) return true;
  const int64_t head = frameFor(timeline, at);
  // The last picture has stood a frame, or as long as the render thread
  // takes to ask again when that is longer.
  const int64_t stood = std::max(shownPeriodNanos(timeline), askPeriodNanos_.load());
  if (index > head || at - lastPictureHost_ < stood) return false;
  // Useless when a newer picture is there for the next display frame.
  const int64_t next = due.empty() ? head : std::max(head, due.front());
  const std::shared_ptr<const VideoFrame> newest =
      store_.findLatest(next, 1, lateReach(), options_.frameFormat != VideoFrame::Format::Yuv420);
  return !newest || newest->index() < index;
}

std::shared_ptr<const VideoFrame> Movie::lateFrameToShow(const MovieTimeline& timeline,
                                                         int64_t head) const {
  std::shared_ptr<const VideoFrame> newest = store_.findLatest(head, 1, lateReach(), false);
  if (!newest || shows(*newest) || !pictureNow(timeline, newest->index())) return nullptr;
  return newest;
}

bool Movie::shows(const VideoFrame& frame) const { return frame.isPacked() || showsPlanes(); }

bool Movie::showsPlanes() const {
  return options_.frameFormat == VideoFrame::Format::Yuv420 || restsAsPlanes();
}

bool Movie::restsAsPlanes() const {
  return standby_.load() && options_.frameFormat != VideoFrame::Format::Yuv420;
}

bool Movie::dropsPictureToRest(int64_t head) {
  if (!restsAsPlanes() || restPlanesTried_) return false;
  {
    std::lock_guard<std::mutex> lock(workMutex_);
    if (decoderFailed_) return false;
  }
  const std::shared_ptr<const VideoFrame> held = store_.find(head);
  if (!held || !held->isPacked()) return false;
  // Tried once a rest: a codec whose pictures come out packed anyway parks
  // with its picture.
  restPlanesTried_ = true;
  store_.clear();
  return true;
}

void Movie::restingFrameUploaded(uint64_t serial) {
  restUploadedSerial_ = serial;
  wakeRequested_ = true;
  workCv_.notify_one();
}

bool Movie::awaitsRestUpload(int64_t head) {
  if (!restsAsPlanes() || prerolls_.load() > 0 || restsInTextureOnly(head)) return false;
  const std::shared_ptr<const VideoFrame> held = store_.find(head);
  if (!held || held->isPacked()) return false;
  const auto now = std::chrono::steady_clock::now();
  if (!restUploadWaitStart_) {
    restUploadWaitStart_ = now;
    // Frames run on demand: one puts the planes up.
    gl::RenderThread::requestFrame();
  }
  return now - *restUploadWaitStart_ < kRestUploadWait;
}

bool Movie::restsInTextureOnly(int64_t head) const {
  if (!restsAsPlanes()) return false;
  const std::shared_ptr<const VideoFrame> held = store_.find(head);
  return held && !held->isPacked() && held->serial() == restUploadedSerial_.load();
}

bool Movie::holdsPictureOf(int64_t index) const {
  const std::shared_ptr<const VideoFrame> frame = store_.find(index);
  return frame && shows(*frame);
}

void Movie::settleForPlay(int direction, bool scratched, int64_t head,
                          const std::vector<int64_t>& due, int64_t host) {
  const Play play = direction > 0   ? Play::Forwards
                    : direction < 0 ? Play::Backwards
                    : scratched     ? Play::Scratched
                                    : Play::Standing;
  if (play == play_) {
    // Planes the turn forwards left ahead of the play head: once they are
    // shown, what held them goes back too.
    if (planesLeftAfterTurn_ && store_.planeBytes() == 0) {
      planesLeftAfterTurn_ = false;
      decoder_->giveBackFree(kSparePlaneFrames, kSparePictures);
    }
    if (host - poolLookHost_ >= kPoolLookNanos) {
      poolLookHost_ = host;
      giveBackUnused(direction);
    }
    return;
  }
  poolLookHost_ = host;
  const Play previous = std::exchange(play_, play);
  planesLeftAfterTurn_ = false;
  if (previous == Play::Unset) return;  // a new decoder: its pools are empty
  // Each pool keeps what it grew to while the play stays as it is: the
  // store holds mostly pictures forwards, mostly planes backwards, and a
  // scratch splits its bytes between the two. When the play turns, the
  // store first lets go of what the new play has no use for (forwards the
  // planes behind the play head, backwards what was shown), then the pools
  // give back their free buffers: so a layer does not keep the peaks of
  // both kinds.
  store_.settle(head, direction, due);
  decoder_->giveBackFree(kSparePlaneFrames, kSparePictures);
  planesLeftAfterTurn_ = direction > 0 && options_.frameFormat != VideoFrame::Format::Yuv420 &&
                         store_.planeBytes() > 0;
}

void Movie::giveBackUnused(int direction) {
  // In frames of the movie's size: its planes (4:2:0 at most), its pictures.
  const int64_t pixels = std::max<int64_t>(
      1, int64_t(info_.naturalSize.width()) * std::max(info_.naturalSize.height(), 1));
  const auto framesIn = [](int64_t bytes, int64_t frameBytes) {
    return int(std::min<int64_t>((bytes + frameBytes - 1) / frameBytes, 1 << 16));
  };
  const int64_t limit = store_.byteLimit(direction);
  const bool split = direction >= 0 && store_.planeByteLimit() >= 0;
  const int64_t planes = split ? store_.planeByteLimit() : limit;
  const int64_t pictures = options_.frameFormat == VideoFrame::Format::Yuv420 ? 0
                           : split                                            ? limit - planes
                                                                              : limit;
  decoder_->giveBackUnused(framesIn(planes, pixels * 3 / 2) + kSparePlaneFrames,
                           framesIn(pictures, pixels * 4) + kPicturesOutOfStore);
}

int64_t Movie::planeShareBytes(const Options& options) {
  // Four-byte pictures: a scratch holds planes on the way beside its
  // pictures, and a movie playing onwards the frames it decoded ahead of
  // the play head, three eighths of the store (eight 1080p frames of
  // planes).
  return options.frameFormat == VideoFrame::Format::Yuv420 ? -1 : options.cacheBytes * 3 / 8;
}

int64_t Movie::backwardCacheBytes(const Options& options) {
  // Four-byte pictures: the planes the store holds come from the codec's
  // pool and the pictures made of them from the converter's, and each pool
  // keeps what it grew to while the play keeps its way; with an eighth less,
  // a 1080p layer played backwards stays within its budget however the two
  // grew.
  return options.frameFormat == VideoFrame::Format::Yuv420 ? 2 * options.cacheBytes
                                                           : options.cacheBytes * 7 / 8;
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
    const int64_t start = av_rescale_q(from, base, st->time_base);
    const int64_t end = av_rescale_q(to, base, st->time_base);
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
  const int64_t listed = st->nb_frames > 0 ? st->nb_frames : info_.frameCount;
  if (count <= 0 || count < listed) return std::nullopt;
  const int64_t early = (int64_t(st->codecpar->video_delay) + 1) * frameTs;
  const int first =
      std::max(0, av_index_search_timestamp(st, startTs - early, AVSEEK_FLAG_BACKWARD));
  int last = av_index_search_timestamp(st, endTs, AVSEEK_FLAG_ANY);
  last = last < 0 ? count - 1 : std::min(count - 1, last + 8);
  int64_t lo = std::numeric_limits<int64_t>::max();
  int64_t hi = -1;
  for (int k = first; k <= last; ++k)
    if (!widen(avformat_index_get_entry(st, k), lo, hi)) return std::nullopt;
  const int64_t from = avformat_index_get_entry(st, first)->timestamp;
  const int64_t to = avformat_index_get_entry(st, last)->timestamp;
  if (!widenOtherStreams(fc, stream, st->time_base, from, to, lo, hi)) return std::nullopt;
  if (hi <= lo) return std::nullopt;
  return std::make_pair(lo, hi - lo);
}

std::pair<int64_t, int64_t> Movie::byteSpan(const QKTimeRange& range) {
  QString error;
  std::unique_ptr<MovieDemuxer> demuxer = MovieDemuxer::open(source_, &error);
  if (!demuxer) return {0, 0};
  AVFormatContext* fc = demuxer->context();
  const int stream = demuxer->videoStream() >= 0 ? demuxer->videoStream() : demuxer->audioStream();
  const AVRational tb = fc->streams[stream]->time_base;
  const int64_t startValue = QKTimeMath::valueIn(range.start, info_.timeScale);
  const int64_t endValue = QKTimeMath::valueIn(QKTimeMath::rangeEnd(range), info_.timeScale);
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
      if (ours) landed = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      av_packet_unref(packet);
      if (ours) break;
    }
    if (landed == AV_NOPTS_VALUE || landed <= startTs) break;
    seekTs = std::min(seekTs, landed) -
             (int64_t(1) << attempt) *
                 std::max<int64_t>(
                     1, av_rescale_q(info_.frameDuration, AVRational{1, info_.timeScale}, tb));
  }
  av_seek_frame(fc, stream, seekTs, AVSEEK_FLAG_BACKWARD);
  int64_t first = -1;
  int64_t last = -1;
  // Past the range end a little: reordered frames of its last group.
  int trailing = 0;
  while (av_read_frame(fc, packet) >= 0) {
    if (packet->pos >= 0) {
      first = first < 0 ? packet->pos : std::min(first, packet->pos);
      last = std::max(last, packet->pos + packet->size);
    }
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
  const auto [offset, length] = byteSpan(range);
  if (length > 0) source_->unpin(offset, length);
}

int64_t Movie::ramBytes() const { return source_->pinnedBytes(); }

int64_t Movie::fileBytesRead() const { return source_->fileBytesRead(); }
