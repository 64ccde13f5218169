/*
 * Takes a movie clip through opening, restoring, pre-roll, RAM loading and time warping. Movies
 * that are not at hand are opened on workers, and the result is posted to the main thread, which
 * checks that the clip still wants it: it may have been deleted, restored again or given a movie
 * by another route. The movie, the texture context and the time map are shared between threads
 * under stateMutex_. Movies and contexts that are let go are handed to a deferred release, and the
 * stored properties and warp markers outlive the movie, so a closed clip can be opened again from
 * them.
 */
#include "framework/media/QKQTFile.h"

#include "framework/media/CompositorInterface.h"
#include "framework/media/MediaNotifications.h"
#include "framework/media/MediaPaths.h"
#include "framework/media/MovieOpening.h"
#include "framework/media/MovieProps.h"
#include "framework/media/MovieTempoSync.h"
#include "framework/media/PrerollCost.h"
#include "framework/media/QKMovieTextureContext.h"
#include "framework/media/QKQTMovie.h"
#include "framework/media/RamloadRangeChange.h"
#include "framework/toolkit/QKStatChecker.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/threading/WorkerRelease.h"

#include <QDir>
#include <QFileInfo>
#include <QSizeF>

#include <algorithm>
#include <cmath>
#include <exception>

const QString QKQTFile::kMoviePropsKey = QStringLiteral("movieProps");
const QString QKQTFile::kWarpArrayKey = QStringLiteral("warpArray");

namespace {
namespace P = MovieProps;

const QStringList kStillExtensions{
    QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("tiff"),
    QStringLiteral("pict"), QStringLiteral("psd"), QStringLiteral("pdf")};

// Guards configuredOptions, which openings on workers copy through movieOptions() while
// setMovieOptions() may be replacing it.
std::mutex optionsMutex;
Movie::Options configuredOptions;

// The key's presence decides, not its value: a default stored as 0 or false wins over the
// fallback.
QVariant defaultOr(const QString& defaultKey, const QVariant& fallback) {
  const UserDefaults& defaults = UserDefaults::standard();
  return defaults.contains(defaultKey) ? defaults.value(defaultKey) : fallback;
}

// Adds the raw values, so start and duration must share a time scale: start 600 and duration 300,
// both at scale 600, end at 900.
int64_t rangeEnd(const QKTimeRange& r) { return r.start.value + r.duration.value; }

// An end before the start gives an empty range and not a negative one: span(900, 600, 600) starts
// at 900 with duration 0.
QKTimeRange span(int64_t start, int64_t end, int32_t scale) {
  return QKTimeRange{QKTime{start, scale, 0}, QKTime{std::max<int64_t>(end - start, 0), scale, 0}};
}

// What a subscriber was doing before an edit, so it can go on afterwards.
struct SubscriberPause {
  std::shared_ptr<QKQTMovieSubscriber> subscriber;
  // Comes from tryLock(), so that resumeAfterEdit gives back only a lock that this pause took.
  bool locked = false;
  QKTime time;
};

// Keeps an exception from leaving a worker's job or a main thread call. It is logged under `what`,
// and the caller goes on with whatever the work had set by then, such as a poster that is still
// null.
void runGuarded(const char* what, const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    Log::line(QStringLiteral("\t\terr: caught exception in %1: %2")
                  .arg(QLatin1String(what), QString::fromUtf8(e.what())));
  } catch (...) {
    Log::line(QStringLiteral("\t\terr: caught exception in %1").arg(QLatin1String(what)));
  }
}
}  // namespace

// The compositor's render lock for a scope (nothing without a compositor).
class QKQTFile::RenderLock {
 public:
  // The compositor has to outlive the scope, since the destructor unlocks through the same
  // pointer.
  explicit RenderLock(CompositorInterface* compositor) : compositor_(compositor) {
    if (compositor_) compositor_->lockForRender();
  }
  ~RenderLock() {
    if (compositor_) compositor_->unlockRender();
  }
  RenderLock(const RenderLock&) = delete;
  RenderLock& operator=(const RenderLock&) = delete;

 private:
  CompositorInterface* compositor_;
};

// --- making ------------------------------------------------------------------

void QKQTFile::setMovieOptions(const Movie::Options& options) {
  std::lock_guard<std::mutex> lock(optionsMutex);
  configuredOptions = options;
}

Movie::Options QKQTFile::movieOptions() {
  // The options are returned as a copy, so an opening under way keeps one consistent set even if
  // they are replaced meanwhile.
  std::lock_guard<std::mutex> lock(optionsMutex);
  return configuredOptions;
}

QKQTFile::QKQTFile(CompositorInterface* compositor) : QKFile(compositor) {
  qkFileType_ = kMovieKind;
}

QKQTFile::QKQTFile(const QString& name, CompositorInterface* compositor)
    : QKFile(name, compositor) {
  qkFileType_ = kMovieKind;
}

QKQTFile::~QKQTFile() {
  // Takes back the RAM load retry, which runLater queues under this pointer.
  MainThread::cancel(this);
  // A clip that went through prepareToBeDeleted has let its playback go already; one that is
  // simply dropped does it here.
  if (!deleted()) releasePlayback();
}

std::shared_ptr<QKQTFile> QKQTFile::createWithCompositor(CompositorInterface* compositor) {
  return std::make_shared<QKQTFile>(compositor);
}

std::shared_ptr<QKQTFile> QKQTFile::createQTWithPath(const QString& path, const QString& name,
                                                     std::shared_ptr<QKQTMovie> movie,
                                                     CompositorInterface* compositor) {
  auto file = std::make_shared<QKQTFile>(name, compositor);
  file->takePath(path);
  file->fileType_ = QFileInfo(file->fullPath_).suffix();
  file->idleCheck_ = true;
  // Without a movie the clip has its name, path and extension but none of the properties that
  // initWithQTMovie derives.
  if (!movie) return file;
  file->initWithQTMovie(std::move(movie));
  const std::shared_ptr<QKQTMovie> opened = file->movieFile();
  // Asked only after initWithQTMovie, which fills the RAM load setting from the user defaults and
  // records the duration and frame rate that initialRamloadRange works from.
  if (opened && P::intValue(file->movieProps(), P::kRamload) == 1)
    file->setRamloadRange(file->initialRamloadRange(opened->movie()));
  file->threadedVisualContextInit();
  return file;
}

std::shared_ptr<QKQTFile> QKQTFile::createFromRecordingSource(const QString& inputName,
                                                              CompositorInterface* compositor) {
  auto file = std::make_shared<QKQTFile>(QStringLiteral("rec-%1").arg(inputName), compositor);
  file->recSourceName_ = inputName;
  // The observer holds the clip weakly; a strong pointer would let the notification center keep a
  // discarded placeholder alive until its recording ended.
  std::weak_ptr<QKQTFile> weak = file;
  NotificationCenter::defaultCenter().addObserver(file.get(), MediaNotifications::kExportDone,
                                                  nullptr, [weak](const Notification& n) {
                                                    if (auto self = weak.lock())
                                                      self->recordingDidStop(n);
                                                  });
  return file;
}

// Gives a usable pointer only while a shared_ptr owns the clip: in the constructor and the
// destructor the result is empty, and work posted with it does nothing.
std::weak_ptr<QKQTFile> QKQTFile::weakSelf() {
  return std::static_pointer_cast<QKQTFile>(weak_from_this().lock());
}

void QKQTFile::useOpening(std::shared_ptr<MovieOpening> opening) { opening_ = std::move(opening); }

std::optional<MovieOpening::Result> QKQTFile::takeOpening(const QString& path) {
  // The opening is taken out whether or not its path matches, so it serves one restore at most.
  // One made for another path is dropped, and the caller opens the movie by another route.
  const std::shared_ptr<MovieOpening> opening = std::exchange(opening_, nullptr);
  if (!opening || opening->path() != path) return std::nullopt;
  return opening->take();
}

// Readies a movie for a clip that already has its properties: at time 0, limited to its selection
// and locked, as initWithQTMovie leaves it, but without deriving anything anew. Standby is set
// only if no layer subscribes, because a subscribed movie may be about to play.
void QKQTFile::park(const std::shared_ptr<QKQTMovie>& movie) const {
  if (!movie->subscriber()) movie->movie().setStandby(true);
  movie->movie().setCurrentTime(QKTime{0, movie->movie().timeScale(), 0});
  movie->movie().setPlaysSelectionOnly(true);
  movie->lock();
}

void QKQTFile::setMovie(std::shared_ptr<QKQTMovie> movie) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  movieFile_ = std::move(movie);
}

void QKQTFile::makePosterLater(std::optional<QKTime> time) {
  const std::shared_ptr<QKQTMovie> qt = movieFile();
  if (!qt) return;
  // Each request gets a number, and a poster is shown only if its number is still the latest. If
  // request 1 for the movie's own poster finishes after request 2 for a chosen time, its picture
  // is dropped.
  const int ask = ++posterAsks_;
  const std::weak_ptr<QKQTFile> weak = weakSelf();
  const std::shared_ptr<Movie> movie = qt->sharedMovie();
  // A poster decodes as a pre-roll does, and waits behind the loading of a
  // set like one.
  auto decode = [weak, weakMovie = std::weak_ptr<Movie>(movie), time, ask] {
    // The queued job holds the movie weakly, so a long queue of posters does not keep released
    // movies alive; from here on the strong pointer keeps it until the decode ends.
    const std::shared_ptr<Movie> movie = weakMovie.lock();
    if (!movie) return;  // let go meanwhile
    QImage poster;
    runGuarded("poster", [&] {
      poster = time ? movie->frameImage(*time, kThumbnailSize) : movie->posterImage(kThumbnailSize);
      movie->dropImageDecoder();
    });
    MainThread::post([weak, poster, ask] {
      const auto self = weak.lock();
      if (!self || self->deleted() || ask != self->posterAsks_) return;
      // A movie let go meanwhile decodes nothing: the poster waits for the
      // file's next movie.
      if (!poster.isNull()) self->setPosterImage(poster);
    });
  };
  const bool queued =
      WorkerPool::shared().post(WorkerPool::Priority::Background,
                                PrerollCost::bytes(movie->naturalSize()), std::move(decode));
  if (!queued) Log::line(QStringLiteral("\t\terr: no worker took the poster of %1").arg(name_));
}

std::optional<QKTime> QKQTFile::storedPosterTime() const {
  // An absent time differs from time 0: without one, makePosterLater asks for the movie's own
  // poster image, while a stored 0 asks for the frame at 0.
  const QVariant time = movieProp(P::kInstancePosterTime);
  return time.isValid() ? std::optional<QKTime>(P::time(time)) : std::nullopt;
}

std::shared_ptr<QKQTMovie> QKQTFile::movieFile() const {
  // The caller gets a shared pointer of its own, so the movie stays valid after the mutex is
  // released even if another thread takes it out of the clip.
  std::lock_guard<std::mutex> lock(stateMutex_);
  return movieFile_;
}

std::shared_ptr<QKMovieTextureContext> QKQTFile::visualContext() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return visualContext_;
}

std::shared_ptr<const MovieTimeMap> QKQTFile::timeMap() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return timeMap_;
}

// --- opening -----------------------------------------------------------------

void QKQTFile::initWithQTMovie(std::shared_ptr<QKQTMovie> qkMovie) {
  // Without a compositor the tempo is worked out for four beats a measure.
  const int beats = compositor_ ? compositor_->beatsPerMeasure() : 4;
  qkFileType_ = kMovieKind;
  if (!qkMovie) return;
  // From here the clip is set up afresh from the movie and the user defaults. A restore therefore
  // lays the stored properties over the result afterwards; done before, they would be overwritten.
  setMovie(qkMovie);
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    timeMap_.reset();
  }
  movieIsWarped_ = false;
  Movie& movie = qkMovie->movie();
  // Until a layer plays it, setting the movie up decodes nothing.
  if (!qkMovie->subscriber()) movie.setStandby(true);
  // The old map goes before the duration is read: that value is recorded as the original duration,
  // from which warpDuration() and the markers are worked out.
  movie.setTimeMap(nullptr);
  movie.setCurrentTime(QKTime{0, movie.timeScale(), 0});
  movie.stop();

  QVariantMap props;
  const QKTime duration = movie.duration();
  props.insert(P::kDuration, P::fromTime(duration));
  props.insert(P::kOriginalDuration, P::fromTime(duration));

  props.insert(P::kBpmSyncOnOff, defaultOr(QStringLiteral("bpmSyncOnOffDefault"), 0));
  const UserDefaults& defaults = UserDefaults::standard();
  // Stays empty if the user set no tempo, which keeps that case apart from a stored tempo of 0.
  std::optional<float> defaultTempo;
  if (defaults.contains(QStringLiteral("bpmDefault")))
    defaultTempo = float(defaults.doubleValue(QStringLiteral("bpmDefault")));
  const MovieTempoSync tempo = MovieTempoSync::compute(
      float(duration.seconds()), beats, P::intValue(props, P::kBpmSyncOnOff) == 1, defaultTempo);
  props.insert(P::kBeatsPerMinute, tempo.beatsPerMinute);
  props.insert(P::kDurationInMeasures, tempo.durationInMeasures);

  stillFlag_ = kStillExtensions.contains(QFileInfo(fullPath_).suffix(), Qt::CaseInsensitive);

  QKTimeRange selection = movie.selection();
  // An empty selection becomes the whole movie, since playback is limited to the selection below.
  // A ten-second movie at scale 600 gets start 0 and duration 6000.
  if (selection.duration.value == 0)
    selection = QKTimeRange{QKTime{0, duration.scale, 0}, duration};
  movie.setSelection(selection);
  props.insert(P::kActive, P::fromRange(selection));
  props.insert(P::kOriginalActive, P::fromRange(selection));
  movie.setPlaysSelectionOnly(true);

  deriveFromDefaults(movie, props);
  deriveTracks(movie, props);
  // A restore asks for the poster itself once the stored poster time is known, which spares
  // decoding a picture that would be replaced at once.
  if (!restoring_) makePosterLater(std::nullopt);

  // With pre-rolling stopped or memory short the user's default is not written, so it cannot
  // switch the pre-roll on for this clip.
  if (!QKStatChecker::stopPrerolling() && !QKStatChecker::checkMemoryThreshold())
    props.insert(P::kDoMoviePreroll, defaultOr(QStringLiteral("doMoviePrerollDefault"), 0));
  props.insert(P::kRamloadDurationInFrames, defaultOr(QStringLiteral("ramloadRangeDefault"), 10));
  props.insert(P::kRamload, defaultOr(QStringLiteral("ramloadDefault"), 0));
  props.insert(P::kRamloadAll, defaultOr(QStringLiteral("ramloadAllDefault"), 0));
  setMovieProps(props);

  // Follows setMovieProps because warpDuration(), which places the markers, reads the recorded
  // original duration. In a restore, markers stored in the snapshot take the place of these.
  for (const MovieChapter& chapter : movie.chapters()) addWarpMarkerAtTime(chapter.startTime);

  qkMovie->lock();
  validFile_ = true;
}

void QKQTFile::deriveFromDefaults(const Movie& movie, QVariantMap& props) const {
  props.insert(P::kAllowLiveUpdating,
               defaultOr(QStringLiteral("qtAllowLiveUpdatingDefault"), true));
  props.insert(P::kUseMovieTime, defaultOr(QStringLiteral("useMovieTimeDefault"), 0));
  props.insert(P::kStartTime, defaultOr(QStringLiteral("startTimeDefault"), 0.0));
  const UserDefaults& defaults = UserDefaults::standard();
  // The slider settings have no fallback: if the user set no default, the property is not written
  // at all, here and for the volume and speed sliders below.
  if (defaults.contains(QStringLiteral("timeSliderDefault")))
    props.insert(P::kTimeSlider, defaults.value(QStringLiteral("timeSliderDefault")));
  props.insert(P::kUseMovieVolume, defaultOr(QStringLiteral("useMovieVolumeDefault"), 0));
  props.insert(P::kVolume, defaultOr(QStringLiteral("volumeDefault"), double(movie.volume())));
  if (defaults.contains(QStringLiteral("volumeSliderDefault")))
    props.insert(P::kVolumeSlider, defaults.value(QStringLiteral("volumeSliderDefault")));
  props.insert(P::kUseMovieSpeed, defaultOr(QStringLiteral("useMovieSpeedDefault"), 0));
  // The movie has just been stopped: its rate is 0.
  props.insert(P::kSpeed, defaultOr(QStringLiteral("speedDefault"), 0.0));
  if (defaults.contains(QStringLiteral("speedSliderDefault")))
    props.insert(P::kSpeedSlider, defaults.value(QStringLiteral("speedSliderDefault")));
  props.insert(P::kUseMovieLoopMode, defaultOr(QStringLiteral("useMovieLoopModeDefault"), 0));
  props.insert(P::kLoopMode, defaultOr(QStringLiteral("loopModeDefault"), 1));
  props.insert(P::kResolution, QSizeF(movie.naturalSize()));
}

void QKQTFile::deriveTracks(const Movie& movie, QVariantMap& props) const {
  qint64 frameCount = 0;
  float frameRate = 0.0f;
  for (const MovieTrack& track : movie.tracks()) {
    // Timecode tracks ("tmcd") hold samples but no pictures, so counting them would falsify the
    // frame count and rate.
    if (!track.visual || track.mediaType == QLatin1String("tmcd")) continue;
    frameCount = std::max<qint64>(frameCount, track.sampleCount);
    if (track.mediaDuration > 0) {
      // Samples per second: 250 samples lasting 6000 units at scale 600 give 250 * 600 / 6000 =
      // 25. The highest count and the highest rate are kept separately and may come from different
      // tracks; a movie without a picture track records 0 for both.
      const float rate =
          float(track.sampleCount) * float(track.mediaTimeScale) / float(track.mediaDuration);
      frameRate = std::max(frameRate, rate);
    }
  }
  props.insert(P::kOriginalFrameCount, frameCount);
  props.insert(P::kOriginalFrameRate, frameRate);
}

QKTimeRange QKQTFile::initialRamloadRange(const Movie& movie) const {
  const QVariantMap props = movieProps();
  const int32_t scale = movie.timeScale();
  if (P::intValue(props, P::kRamloadAll) == 1)
    return QKTimeRange{QKTime{0, scale, 0}, P::time(props.value(P::kDuration))};
  bool ok = false;
  int frames = props.value(P::kRamloadDurationInFrames).toInt(&ok);
  if (!ok) frames = 10;
  float rate = props.value(P::kOriginalFrameRate).toFloat(&ok);
  // Written as a negated comparison so that a NaN rate also falls back to 30, as does the 0
  // recorded for a movie without picture tracks.
  if (!ok || !(rate > 0.0f)) rate = 30.0f;
  // Turns frames into movie time units, dropping the fraction: 10 frames at scale 600 and 25
  // frames a second are 6000 / 25 = 240 units, or 0.4 seconds.
  const int64_t length = int64_t(float(int(scale * frames)) / rate);
  return QKTimeRange{QKTime{0, scale, 0}, QKTime{length, scale, 0}};
}

// --- snapshot ----------------------------------------------------------------

bool QKQTFile::loadFromSnapshot(const QVariantMap& snapshot, CompositorInterface* compositor) {
  if (snapshot.isEmpty()) return false;
  // The overload below reads this flag while the call lasts and passes it on to the worker's
  // restore. An opening that fails after this method has returned then reports the clip as not
  // loaded itself.
  wholeRestore_ = true;
  const bool loaded = loadWithMediaFromSnapshot(snapshot, compositor);
  wholeRestore_ = false;
  return loaded;
}

bool QKQTFile::loadFromSnapshot(const QVariantMap& snapshot, const QString& fullPath,
                                CompositorInterface*) {
  if (fullPath.isNull()) Log::line("\t\terr: newPath was nil");
  takePath(fullPath);
  ++restores_;  // a restore still waiting for its movie takes nothing
  restoreUnderWay_ = false;
  // Taken out at the start so that it runs for this restore only. On the worker route a copy
  // travels with the opening and runs when that lands; on the other routes it runs at the end of
  // this method.
  const std::function<void(QKQTFile&)> then = std::exchange(whenRestored_, nullptr);
  bool valid = false;
  // A missing file is restored without a movie, a prepared opening for the same path is used at
  // once, and otherwise a worker opens the file. If the pool refuses, the clip is restored with an
  // error in place of its movie.
  if (!mediaOnDisk()) {
    opening_.reset();  // an opening of a file found missing is let go
    valid = restoreWithMovie(snapshot, nullptr, loadError_);
  } else if (std::optional<MovieOpening::Result> opened = takeOpening(fullPath_)) {
    valid = restoreWithOpenedMovie(snapshot, std::move(opened->movie), opened->error);
  } else if (restoreOnWorker(snapshot, wholeRestore_, then)) {
    // True means here that an opening is under way, not that there is a movie: validFile_ stays
    // false until the opening lands.
    return true;
  } else {
    valid = restoreWithOpenedMovie(
        snapshot, nullptr,
        QStringLiteral("Cannot open “%1”: no worker was free to open it.").arg(name_));
  }
  if (then) then(*this);
  return valid;
}

bool QKQTFile::restoreOnWorker(const QVariantMap& snapshot, bool reportMissing,
                               std::function<void(QKQTFile&)> then) {
  // Restores once without a movie, so that the clip has its stored properties and markers while
  // the opening runs and a snapshot taken meanwhile can write them back.
  restoreWithMovie(snapshot, nullptr, QString());
  // Remembers which restore this opening belongs to; loadFromSnapshot raises the count each time
  // it runs.
  const int restore = restores_;
  const bool queued = openOnWorker(
      WorkerPool::Priority::Loading, MovieOrigin{fullPath_, {}},
      [restore, snapshot, reportMissing, then = std::move(then)](
          QKQTFile& self, std::shared_ptr<QKQTMovie> movie, const QString& error) {
        // A later restore has begun. If restore 1 lands while restore 2 is waiting, its movie is
        // let go and its callback is not run, and restoreUnderWay_ is left alone because it now
        // speaks for restore 2.
        if (restore != self.restores_) {
          WorkerRelease::letGo(std::move(movie));
          return;
        }
        self.restoreUnderWay_ = false;
        if (!self.restoreWithOpenedMovie(snapshot, std::move(movie), error) && reportMissing)
          self.reportNotLoaded(snapshot);
        if (then) then(self);
      });
  restoreUnderWay_ = queued;
  return queued;
}

bool QKQTFile::restoreWithOpenedMovie(const QVariantMap& snapshot, std::shared_ptr<QKQTMovie> movie,
                                      const QString& error) {
  if (!movie)
    Log::line(QStringLiteral("\t\terr: restoring %1 from the snapshot: %2").arg(fullPath_, error));
  return restoreWithMovie(snapshot, std::move(movie), error);
}

bool QKQTFile::restoreWithMovie(const QVariantMap& snapshot, std::shared_ptr<QKQTMovie> movie,
                                const QString& error) {
  // A file restored again lets its movie go first, off the main thread.
  if (movieFile() || visualContext()) releasePlayback();
  clearMovieProps();
  // Kept just as it was stored, so that convertMoviePropsToDict can write back the settings of a
  // clip whose movie is missing.
  storedProps_ = snapshot.value(kMoviePropsKey).toMap();
  // Holds back the poster requests in initWithQTMovie and convertDictToMovieProps; the one request
  // below takes their place.
  restoring_ = true;
  loadError_ = movie ? QString() : error;
  validFile_ = movie != nullptr;
  if (validFile_) initWithQTMovie(std::move(movie));
  if (snapshot.contains(kMoviePropsKey)) convertDictToMovieProps(storedProps_);
  restoring_ = false;
  if (validFile_) {
    makePosterLater(storedPosterTime());
    // Has to wait until the stored properties are in, because whether the clip is pre-rolled at
    // all is one of them.
    threadedVisualContextInit();
  }

  // Stored markers replace those made from the movie's chapters; a snapshot without this key
  // leaves the chapter markers in place.
  if (snapshot.contains(kWarpArrayKey)) {
    std::vector<std::shared_ptr<QKWarpMarker>> markers;
    for (const QVariant& entry : snapshot.value(kWarpArrayKey).toList()) {
      auto marker = std::make_shared<QKWarpMarker>();
      marker->loadSnapshot(entry.toMap());
      markers.push_back(std::move(marker));
    }
    warp_.setMarkers(std::move(markers));
    // The warp is built in a later turn of the main thread, and not at all if the clip has gone by
    // then. Without a movie the markers are merely kept, for the next snapshot or a later opening.
    if (validFile_ && !warp_.empty()) {
      std::weak_ptr<QKQTFile> weak = weakSelf();
      MainThread::post([weak] {
        if (auto self = weak.lock()) self->createWarpedMovieFile();
      });
    }
  }
  return validFile_;
}

QVariantMap QKQTFile::createSnapshot() {
  QVariantMap snapshot = QKFile::createSnapshot();
  snapshot.insert(kMoviePropsKey, convertMoviePropsToDict());
  if (!warp_.empty()) {
    QVariantList markers;
    for (const auto& marker : warp_.markers()) markers << marker->returnSnapshot();
    snapshot.insert(kWarpArrayKey, markers);
  }
  return snapshot;
}

// The stored form is cached with the change count and the RAM range it was made from and is built
// again only when one of them differs. Of several RAM ranges the latest request counts: the one
// queued next, then the one under way, then the one waiting for memory.
QVariantMap QKQTFile::convertMoviePropsToDict() {
  // A range still waiting for memory or being read is what the user asked for.
  const std::optional<QKTimeRange> ramload =
      ramloadNext_ ? ramloadNext_ : (ramloadUnderWay_ ? ramloadUnderWay_ : pendingRamload_);
  PropsAt now = moviePropsAt();
  if (!storedMovieProps_ || storedMovieProps_->changes != now.changes ||
      storedMovieProps_->ramload != ramload) {
    if (ramload) now.props.insert(P::kRamloadRange, P::fromRange(*ramload));
    storedMovieProps_ = StoredMovieProps{now.changes, ramload, P::storedForm(now.props)};
  }
  QVariantMap stored = storedMovieProps_->stored;
  // A clip without a movie could derive few properties of its own, so the keys it lacks are filled
  // in from the restored dictionary. Current values win, and a project saved while a clip is
  // missing does not lose that clip's settings.
  if (!validFile_)
    for (auto it = storedProps_.constBegin(); it != storedProps_.constEnd(); ++it)
      if (!stored.contains(it.key())) stored.insert(it.key(), it.value());
  return stored;
}

// Lays the stored values over the current ones key by key, so a key the snapshot lacks keeps the
// default that initWithQTMovie gave it. The properties are written in two rounds because the RAM
// load started in between works on them as well.
void QKQTFile::convertDictToMovieProps(const QVariantMap& stored) {
  QVariantMap props = movieProps();
  const auto copy = [&](const QStringList& keys) {
    for (const QString& key : keys)
      if (stored.contains(key)) props.insert(key, stored.value(key));
  };
  copy({P::kAllowLiveUpdating, P::kDoMoviePreroll, P::kBeatsPerMinute, P::kDurationInMeasures,
        P::kBpmSyncOnOff});

  const std::shared_ptr<QKQTMovie> movie = validFile_ ? movieFile() : nullptr;
  QKTimeRange active = P::range(stored.value(P::kActive));
  if (movie) {
    // A range in a time scale of its own stays as stored; the movie plays
    // it in the movie's.
    const int32_t scale = movie->movie().timeScale();
    // A scale below 1 could not be divided by in the conversion below, so a range that has one is
    // replaced by the whole movie.
    if (active.start.scale < 1 || active.duration.scale < 1) {
      active = QKTimeRange{QKTime{0, scale, 0}, movie->movie().duration()};
      movie->movie().setSelection(active);
    } else {
      // Converts to the movie's scale, cutting off fractions: 300 at scale 30 becomes 300 * 600 /
      // 30 = 6000 at scale 600. The product is formed in 128 bits because a large 64-bit value
      // times the scale could overflow.
      movie->movie().setSelection(
          {QKTime{int64_t(__int128(active.start.value) * scale / active.start.scale), scale,
                  active.start.flags},
           QKTime{int64_t(__int128(active.duration.value) * scale / active.duration.scale), scale,
                  active.duration.flags}});
    }
  }
  // A missing movie invents no selection: it writes back what it was given.
  if (movie || stored.contains(P::kActive)) props.insert(P::kActive, P::fromRange(active));

  copy({P::kUseMovieTime, P::kStartTime, P::kTimeSlider, P::kRamload, P::kRamloadAll,
        P::kRamloadDurationInFrames});
  setMovieProps(props);
  // The stored RAM range is requested and not copied with the other keys: the property records
  // what is in memory, and finishRamloadRead writes it once the read has ended.
  if (P::intValue(props, P::kRamload) == 1 && movie)
    setRamloadRange(P::range(stored.value(P::kRamloadRange)));

  // Read again because setRamloadRange may have recorded a RAM range by now, which it does at once
  // if no worker takes the read; writing back the earlier copy would undo that.
  props = movieProps();
  copy({P::kUseMovieSpeed, P::kSpeed, P::kSpeedSlider, P::kUseMovieVolume, P::kVolume,
        P::kVolumeSlider, P::kUseMovieLoopMode, P::kLoopMode});
  const bool hasPosterTime = stored.contains(P::kInstancePosterTime);
  const QKTime posterTime = P::time(stored.value(P::kInstancePosterTime));
  if (hasPosterTime) props.insert(P::kInstancePosterTime, P::fromTime(posterTime));
  setMovieProps(props);
  if (hasPosterTime && movie && !restoring_) makePosterLater(posterTime);
}

// --- recording ----------------------------------------------------------------

void QKQTFile::recordingDidStop(const Notification& notification) {
  std::weak_ptr<QKQTFile> weak = weakSelf();
  // The notification is only borrowed for this call, so its user info is copied for the one that
  // runs later.
  const QVariantMap userInfo = notification.userInfo;
  MainThread::post([weak, userInfo] {
    if (auto self = weak.lock()) self->recordingDidStopMainThread(userInfo);
  });
}

void QKQTFile::recordingDidStopMainThread(const QVariantMap& userInfo) {
  // Every waiting placeholder hears of each finished export, and only the one recording from that
  // input goes on. A null name means that this clip has already dealt with its recording, which
  // matters if a second call was posted before the observer was removed.
  if (recSourceName_.isNull() ||
      userInfo.value(MediaNotifications::kExportTapNameKey).toString() != recSourceName_)
    return;
  NotificationCenter::defaultCenter().removeObserver(this, MediaNotifications::kExportDone);
  recSourceName_ = QString();
  const auto announce = [](QKQTFile& self) {
    NotificationCenter::defaultCenter().post(MediaNotifications::kReloadAll, &self);
    NotificationCenter::defaultCenter().post(MediaNotifications::kFileLoaderFinishedLoad, &self);
  };
  QString path = userInfo.value(MediaNotifications::kExportPathKey).toString();
  if (path.isEmpty()) {
    Log::line("err: record path was nil");
    announce(*this);
    return;
  }
  // Only "~" alone and "~/" stand for the home folder. mid(1) keeps the slash, so "~/a.mov"
  // becomes the home folder followed by "/a.mov", while "~name" stays as it is.
  if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
    path = MediaPaths::homeFolder() + path.mid(1);
  // The placeholder keeps its ID: the page and the bin refer to it by it.
  const QVariantMap snapshot{{MediaPaths::kFullPathKey, path},
                             {kNameKey, QFileInfo(path).fileName()},
                             {kUniqueIdKey, qint64(uniqueFileId_)}};
  // The bin hears of the recording once its movie is in.
  whenRestored_ = announce;
  loadFromSnapshot(snapshot, compositor_);
  // Cleared in case the restore ended before it reached the overload that takes the callback; a
  // later restore of this clip would otherwise announce the recording.
  whenRestored_ = nullptr;
}

// --- pre-roll -------------------------------------------------------------------

std::shared_ptr<QKQTMovie> QKQTFile::openForTrigger(const MovieOrigin& origin, QString* error) {
  std::shared_ptr<QKQTMovie> movie;
  runGuarded("opening for a trigger", [&] {
    // The data reference is tried first and the path only if that yields no movie. Everything
    // needed comes in with `origin`, since this runs on a worker while the main thread may be
    // changing the clip.
    if (!origin.data.isEmpty())
      movie = QKQTMovie::movieWithDataReference(origin.data, error, movieOptions());
    if (!movie && !origin.path.isEmpty())
      movie = QKQTMovie::movieWithFile(origin.path, error, movieOptions());
  });
  return movie;
}

// Gives a closed clip the movie a worker opened for it. The first movie to arrive stays, and a
// failure sets only loadError_. The properties are not derived again, so what the user has set
// survives closing and reopening.
void QKQTFile::adoptMovieForTrigger(std::shared_ptr<QKQTMovie> movie, const QString& error) {
  if (movieFile()) {
    WorkerRelease::letGo(std::move(movie));  // opened twice: this one goes
    return;
  }
  if (!movie) {
    loadError_ = error;
    Log::line(QStringLiteral("\t\terr: preparing %1 for its trigger: %2").arg(name_, loadError_));
    return;
  }
  loadError_.clear();
  park(movie);
  setMovie(std::move(movie));
  if (posterImage_.isNull()) makePosterLater(storedPosterTime());
  // The fresh movie has no time map, so the warp is built again from the markers.
  if (!warp_.empty()) createWarpedMovieFile();
}

// Once the movie has been adopted, threadedVisualContextInit runs a second time, finds the movie
// and goes on to make the context.
void QKQTFile::openThenMakeVisualContext() {
  openThen(WorkerPool::Priority::Background,
           [](QKQTFile& self) { self.threadedVisualContextInit(); });
}

bool QKQTFile::openOnWorker(WorkerPool::Priority priority, const MovieOrigin& origin,
                            Landed landed) {
  // The callback sits in a shared pointer because `land` is copied into both functions given to
  // the pool, the one that opens the movie and the one that lands a failure.
  const auto land = [weak = weakSelf(), landed = std::make_shared<Landed>(std::move(landed))](
                        std::shared_ptr<QKQTMovie> movie, const QString& error) {
    MainThread::post([weak, landed, movie = std::move(movie), error]() mutable {
      const auto self = weak.lock();
      // Nobody is left to take the movie. It still goes through WorkerRelease, since destroying it
      // joins its decode thread, for which the main thread would have to wait.
      if (!self || self->deleted()) {
        WorkerRelease::letGo(std::move(movie));
        return;
      }
      (*landed)(*self, std::move(movie), error);
    });
  };
  return WorkerPool::shared().post(
      priority, 0,
      [origin, land] {
        QString error;
        std::shared_ptr<QKQTMovie> movie = openForTrigger(origin, &error);
        land(std::move(movie), error);
      },
      [land] { land(nullptr, QStringLiteral("the movie could not be opened")); });
}

void QKQTFile::openThen(WorkerPool::Priority priority, std::function<void(QKQTFile&)> then) {
  const bool queued =
      openOnWorker(priority, movieOrigin(),
                   [then = std::move(then)](QKQTFile& self, std::shared_ptr<QKQTMovie> movie,
                                            const QString& error) {
                     self.adoptMovieForTrigger(std::move(movie), error);
                     // Runs if the clip has a movie now, be it this one or one that arrived
                     // earlier. After a failed opening it is skipped, which keeps callers that
                     // pass themselves, such as createWarpedMovieFile, from opening the file over
                     // and over.
                     if (self.movieFile()) then(self);
                   });
  if (!queued) Log::line(QStringLiteral("\t\terr: no worker took the opening of %1").arg(name_));
}

// Taking and detaching the context happen under one lock. The caller then has to pass the context
// to releaseLater and lower the cached movie count once, as releaseVisualContext and
// releasePlayback do.
std::shared_ptr<QKMovieTextureContext> QKQTFile::takeVisualContext() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  std::shared_ptr<QKMovieTextureContext> context = std::move(visualContext_);
  if (context) context->detach();
  return context;
}

// Without the render lock: a frame reads the context under the state mutex,
// under which it is taken and detached, so it never sees it half gone; a
// frame that took it just before draws its last picture once more, which
// the deferred-release arrays keep until that frame has ended. The main
// thread lets a pre-roll go (an eject, the inspector) without waiting for a
// frame under way.
void QKQTFile::releaseVisualContext() {
  std::shared_ptr<QKMovieTextureContext> context = takeVisualContext();
  // Without a context nothing was counted, so the count must not be lowered; this balances the
  // increment in threadedVisualContextInit.
  if (!context) return;
  QKMovieTextureContext::releaseLater(std::move(context));
  QKStatChecker::decrementCachedMovieCount();
}

// Brings the texture context into line with the pre-roll property: switched off, the context is
// released; switched on, a new one replaces any old one. For a closed clip the method arranges the
// opening and returns, and it is called again when the movie is in.
void QKQTFile::threadedVisualContextInit() {
  runGuarded("threadedVisualContextInit", [this] {
    const bool preroll = P::intValue(movieProps(), P::kDoMoviePreroll) == 1;
    if (!preroll) {
      releaseVisualContext();
      return;
    }
    if (QKStatChecker::stopPrerolling()) {
      // The property is switched off along with the attempt, so that the clip does not go on
      // claiming a pre-roll it did not get.
      setMovieProp(P::kDoMoviePreroll, 0);
      return;
    }
    std::weak_ptr<QKQTFile> weak = weakSelf();
    if (!movieFile()) {
      // Not waited for: the main thread may be waiting for this worker. The
      // main thread reads where the movie is and hands the opening to a
      // worker; it takes the movie and makes the context itself.
      if (!MainThread::isMainThread())
        MainThread::post([weak] {
          if (auto self = weak.lock()) self->threadedVisualContextInit();
        });
      else
        openThenMakeVisualContext();
      return;
    }
    // Asked only once there is a movie, as an opening may have come in between. If memory is short
    // the clip gives up the pre-roll, and unPreRollOnMainThread may close the movie again.
    if (QKStatChecker::checkMemoryThreshold()) {
      setMovieProp(P::kDoMoviePreroll, 0);
      MainThread::run([weak] {
        if (auto self = weak.lock()) self->unPreRollOnMainThread();
      });
      return;
    }
    const std::shared_ptr<QKQTMovie> movie = movieFile();
    // Made before the lock is taken: a context costs no GL work until the
    // render thread first draws from it.
    std::shared_ptr<QKMovieTextureContext> fresh =
        movie ? QKMovieTextureContext::create() : nullptr;
    std::shared_ptr<QKMovieTextureContext> old;
    {
      // Both locks are held for the swap, the render lock first, so that no frame is drawn between
      // detaching the old context and attaching the new one.
      RenderLock render(compositor_);
      std::lock_guard<std::mutex> lock(stateMutex_);
      old = std::move(visualContext_);
      if (old) old->detach();
      if (fresh) fresh->attach(movie->sharedMovie());
      visualContext_ = fresh;
    }
    // The count goes down for the replaced context and up for the new one below, so making the
    // context anew leaves it unchanged.
    if (old) {
      QKMovieTextureContext::releaseLater(std::move(old));
      QKStatChecker::decrementCachedMovieCount();
    }
    if (!fresh) {
      Log::line("\t\terror: QTVisualContext creation failed with error: 0");
      MainThread::run([weak] {
        if (auto self = weak.lock()) self->unPreRollOnMainThread();
      });
      return;
    }
    QKStatChecker::incrementCachedMovieCount();
    // A clip that already has a source needs no first picture decoded ahead of its trigger.
    if (!currentSource())
      MainThread::run([weak] {
        if (auto self = weak.lock()) self->preRollOnMainThread();
      });
  });
}

void QKQTFile::preRollOnMainThread() {
  const std::shared_ptr<QKQTMovie> movie = movieFile();
  if (!movie) return;
  // Decoding the first picture may take a while for a large movie: it runs
  // in the background of the worker pool, a few at a time and bounded in
  // bytes, behind layer loads and the loading of a project; the texture
  // context uploads it once it is there. Then the movie parks at once: a
  // whole bin of pre-rolled clips keeps one picture each, not a decoder and
  // its threads.
  const std::weak_ptr<Movie> weak = movie->sharedMovie();
  const bool queued = WorkerPool::shared().post(
      WorkerPool::Priority::Background, PrerollCost::bytes(movie->movie().naturalSize()), [weak] {
        const std::shared_ptr<Movie> shared = weak.lock();
        if (!shared) return;  // let go meanwhile
        runGuarded("preroll", [&] {
          if (!shared->prerollToPark()) Log::line("\t\terror: PrerollMovie error");
        });
      });
  if (!queued) Log::line("\t\terror: PrerollMovie error");
}

void QKQTFile::unPreRollOnMainThread() {
  // A source is using the clip, so its movie and context stay.
  if (currentSource()) return;
  const bool ramLoaded = P::intValue(movieProps(), P::kRamload) == 1;
  releaseVisualContext();
  // A clip kept in memory loses only its texture context. The range was loaded through the movie
  // object, so letting that go would throw the loaded data away.
  if (ramLoaded) return;
  std::shared_ptr<QKQTMovie> movie;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    movie = std::move(movieFile_);
  }
  // Its frames, decoder and threads go now, even while the render thread
  // still holds the movie for the texture it let go; the movie itself, which
  // joins its decode thread as it goes, on a worker.
  if (movie) movie->movie().release();
  WorkerRelease::letGo(std::move(movie));
}

// Without the render lock, as releaseVisualContext: the last reference to a
// file may go after the compositor has (a release posted to the main thread
// that runs as the application ends).
void QKQTFile::releasePlayback() {
  // The context is detached first, so that the movie's frames are not released while the clip's
  // context is still attached to it.
  std::shared_ptr<QKMovieTextureContext> context = takeVisualContext();
  std::shared_ptr<QKQTMovie> movie;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    movie = std::move(movieFile_);
  }
  if (movie) movie->movie().release();
  WorkerRelease::letGo(std::move(movie));
  // Lowering the count reads the free memory again too.
  if (context) {
    QKMovieTextureContext::releaseLater(std::move(context));
    QKStatChecker::decrementCachedMovieCount();
  } else {
    QKStatChecker::updateBelowMemoryThreshold();
  }
}

void QKQTFile::prepareToBeDeleted() {
  // Makes a second call do nothing; the destructor asks deleted() as well before it releases
  // playback.
  if (deleted()) return;
  MainThread::cancel(this);
  // Waiting ranges are dropped so that no new read starts for a clip on its way out. A read
  // already under way runs to its end, and finishRamloadRead then stops at deleted().
  pendingRamload_.reset();
  ramloadNext_.reset();
  releasePlayback();
  warp_.clear();
  QKFile::prepareToBeDeleted();
}

// --- RAM loading -----------------------------------------------------------------

// The read runs on a worker (a whole large movie takes seconds); the main
// thread only works out the change and records the outcome. A clip that
// plays meanwhile reads from the disk what is not in memory yet. A range
// asked for while a read is under way waits for it and is applied after, the
// last one asked for winning.
void QKQTFile::setRamloadRange(const QKTimeRange& wanted) {
  if (!MainThread::isMainThread()) {
    // Not waited for: the main thread opens the movie if need be and hands
    // the read to a worker.
    std::weak_ptr<QKQTFile> weak = weakSelf();
    MainThread::post([weak, wanted] {
      if (auto self = weak.lock()) self->setRamloadRange(wanted);
    });
    return;
  }
  if (deleted()) return;
  // One open or read at a time: a newer request overwrites the one waiting here. If B and then C
  // are asked for while A is being read, C follows A and B is never loaded.
  if (ramloadUnderWay_) {
    ramloadNext_ = wanted;
    return;
  }
  if (!movieFile() && wanted.duration.value > 0) {
    // Opening a long clip reads its index: a worker opens it, as part of the
    // load (a warped one's warp is built once it is in).
    if (!startRamloadOpen(wanted))
      Log::line(QStringLiteral("\t\terr: no worker took the opening of %1 to keep it in memory")
                    .arg(name_));
    return;
  }
  const std::shared_ptr<QKQTMovie> movie = movieFile();
  // An empty range asked of a closed clip ends here, as there is no movie to flush.
  if (!movie) return;
  const int32_t scale = movie->movie().duration().scale;
  const QVariant recorded = movieProp(P::kRamloadRange);
  // Nothing recorded counts as an empty range, so the first request is compared with nothing in
  // memory.
  const QKTimeRange old = recorded.isValid() ? P::range(recorded) : span(0, 0, scale);
  // Asking for what is already recorded also withdraws a range still waiting for memory: with A
  // loaded and B waiting, asking for A again forgets B.
  if (RamloadRangeChange::sameRange(wanted, old)) {
    pendingRamload_.reset();
    return;
  }
  if (pendingRamload_ && RamloadRangeChange::sameRange(*pendingRamload_, wanted))
    return;  // waiting for memory
  const RamloadRangeChange change = RamloadRangeChange::between(old, wanted);
  // Only a change that has to load something is held back by short memory; one that merely flushes
  // goes ahead, since it frees some.
  const bool noMemory = change.load && QKStatChecker::checkMemoryThreshold();
  startRamloadRead(movie, wanted, change, noMemory);
}

bool QKQTFile::startRamloadOpen(const QKTimeRange& wanted) {
  const bool queued = openOnWorker(
      WorkerPool::Priority::Interactive, movieOrigin(),
      [wanted](QKQTFile& self, std::shared_ptr<QKQTMovie> movie, const QString& error) {
        self.finishRamloadOpen(wanted, std::move(movie), error);
      });
  // Marking the opening as under way makes setRamloadRange keep further requests in ramloadNext_
  // instead of starting a second opening of the same clip.
  if (queued) ramloadUnderWay_ = wanted;
  return queued;
}

// A trigger during the open opened the clip on its own: the load goes on
// with that movie, and this one is let go.
void QKQTFile::finishRamloadOpen(const QKTimeRange& wanted, std::shared_ptr<QKQTMovie> movie,
                                 const QString& error) {
  // Has to be reset before setRamloadRange is called at the end, which would otherwise only queue
  // the range behind an operation that is already over.
  ramloadUnderWay_.reset();
  if (deleted()) return;
  if (!movieFile()) {
    if (!movie) {
      loadError_ = error;
      Log::line(QStringLiteral("\t\terr: opening %1 to keep it in memory: %2").arg(name_, error));
      // A range asked for during the opening is dropped as well, as it would need the same movie
      // that could not be opened.
      ramloadNext_.reset();
      return;
    }
    loadError_.clear();
    park(movie);
    setMovie(std::move(movie));
    if (!warp_.empty()) createWarpedMovieFile();
  } else {
    WorkerRelease::letGo(std::move(movie));
  }
  // With the movie in, the request starts over and goes on to the read this time. A range asked
  // for during the opening takes the place of the one that started it.
  setRamloadRange(std::exchange(ramloadNext_, std::nullopt).value_or(wanted));
}

void QKQTFile::startRamloadRead(const std::shared_ptr<QKQTMovie>& movie, const QKTimeRange& wanted,
                                const RamloadRangeChange& change, bool noMemory) {
  RamloadRead read;
  read.wanted = wanted;
  read.kept = change.kept;
  read.load = change.load && !noMemory;
  read.noMemory = noMemory;
  // The ranges are in the clip's warped time, whereas the movie's data is addressed in original
  // time. They are translated here, before the work leaves the main thread, so the read goes by
  // the time map in force now.
  for (const QKTimeRange& part : change.flush) read.flush.push_back(originalRange(part));
  read.loadRange = originalRange(wanted);
  ramloadUnderWay_ = wanted;
  std::weak_ptr<QKQTFile> weak = weakSelf();
  std::shared_ptr<Movie> shared = movie->sharedMovie();
  const QString path = fullPath_;
  auto work = [weak, shared, read, path]() mutable {
    runGuarded("RAM load", [&] {
      // Flushing comes before loading, so that the memory of the parts no longer wanted is free
      // when the new range is read.
      for (const QKTimeRange& part : read.flush) shared->flushFromRam(part);
      // A change with nothing to load counts as loaded, and so does its flush once done.
      read.loaded = !read.load || shared->loadIntoRam(read.loadRange);
      if (!read.loaded) Log::line(QStringLiteral("\t\terr: could not keep %1 in memory").arg(path));
    });
    MainThread::post([weak, read] {
      if (auto self = weak.lock()) self->finishRamloadRead(read);
    });
  };
  if (WorkerPool::shared().post(std::move(work))) return;
  Log::line(QStringLiteral("\t\terr: no worker took the RAM load of %1").arg(path));
  // No job will report back, so the failure is handled here and now. finishRamloadRead also clears
  // ramloadUnderWay_; left set, it would make every later request wait without end.
  read.loaded = false;
  read.load = true;
  finishRamloadRead(read);
}

void QKQTFile::finishRamloadRead(const RamloadRead& read) {
  ramloadUnderWay_.reset();
  if (deleted()) return;
  // After a successful read the wanted range is recorded. If memory was short, the kept part is
  // recorded and the wanted range waits for a retry. If the read failed, the kept part is recorded
  // and the request is forgotten.
  if (!read.noMemory && read.loaded) {
    pendingRamload_.reset();
    setMovieProp(P::kRamloadRange, P::fromRange(read.wanted));
  } else {
    // Only what is in memory is recorded; a range refused for lack of
    // memory is loaded once memory allows.
    setMovieProp(P::kRamloadRange, P::fromRange(read.kept));
    if (read.noMemory) {
      pendingRamload_ = read.wanted;
      scheduleRamloadRetry();
    } else {
      pendingRamload_.reset();
    }
  }
  // The waiting range is taken out before the call. As ramloadUnderWay_ is already empty,
  // setRamloadRange acts on it instead of queueing it again.
  if (const std::optional<QKTimeRange> next = std::exchange(ramloadNext_, std::nullopt))
    setRamloadRange(*next);
}

void QKQTFile::scheduleRamloadRetry() {
  // One timer at a time is enough, because the retry reads pendingRamload_ when it fires and so
  // uses the latest range.
  if (ramloadRetryScheduled_) return;
  ramloadRetryScheduled_ = true;
  std::weak_ptr<QKQTFile> weak = weakSelf();
  MainThread::runLater(this, kRamloadRetrySeconds, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Cleared before the retry runs, which may have to schedule the next one if memory is still
    // short.
    self->ramloadRetryScheduled_ = false;
    self->retryPendingRamloadRange();
  });
}

void QKQTFile::retryPendingRamloadRange() {
  if (!pendingRamload_ || deleted()) return;
  if (QKStatChecker::belowPhysicalRAMThreshold()) {
    scheduleRamloadRetry();
    return;
  }
  QKStatChecker::updateBelowMemoryThreshold();
  const QKTimeRange wanted = *pendingRamload_;
  // Must be emptied before the call: setRamloadRange would find the same range already pending and
  // return without loading it.
  pendingRamload_.reset();
  setRamloadRange(wanted);
}

QKTimeRange QKQTFile::originalRange(const QKTimeRange& range) const {
  const std::shared_ptr<const MovieTimeMap> map = timeMap();
  if (!map) return range;
  // Start and end are mapped separately because a warp changes lengths. If the map takes 600 to
  // 300 and 1200 to 1200, the range from 600 lasting 600 becomes one from 300 lasting 900.
  const int64_t start = map->originalAt(range.start.value);
  const int64_t end = map->originalAt(rangeEnd(range));
  // A start without a scale borrows the duration's, so the result does not end up with scale 0
  // when only the start lacks one.
  return span(start, end, range.start.scale ? range.start.scale : range.duration.scale);
}

// --- time warp --------------------------------------------------------------------

QKTime QKQTFile::warpDuration() const {
  // The recorded length comes first, which lets markers be edited while the clip is closed and
  // does not depend on a time map set on the movie. With neither a record nor a movie the result
  // is a default QKTime.
  const QVariant stored = movieProp(P::kOriginalDuration);
  if (stored.isValid()) return P::time(stored);
  const std::shared_ptr<QKQTMovie> movie = movieFile();
  return movie ? movie->movie().duration() : QKTime{};
}

void QKQTFile::postMarkersChanged() {
  NotificationCenter::defaultCenter().post(MediaNotifications::kWarpMarkersChanged, this);
}

void QKQTFile::applyTimeMap(const MovieTimeMap& map) {
  // An identity map is stored as null, so a null timeMap() means unwarped and originalRange can
  // return its range untouched.
  std::shared_ptr<const MovieTimeMap> shared =
      map.isIdentity() ? nullptr : std::make_shared<const MovieTimeMap>(map);
  std::shared_ptr<QKQTMovie> movie;
  {
    // The map is stored and the movie fetched under one lock, but the movie is called after
    // unlocking, so other threads asking for the clip's state do not wait for it.
    std::lock_guard<std::mutex> lock(stateMutex_);
    timeMap_ = shared;
    movie = movieFile_;
  }
  if (movie) movie->movie().setTimeMap(shared);
}

void QKQTFile::addWarpMarkerAtTime(const QKTime& time) {
  // Adding a marker announces it but leaves the movie's time map alone; the warp changes when
  // createWarpedMovieFile or warpMarkerMoved runs. A marker that was not added is not announced.
  if (warp_.addAtTime(time, warpDuration())) postMarkersChanged();
}

void QKQTFile::addWarpMarkerAtWarpedTime(const QKTime& time) {
  if (warp_.addAtWarpedTime(time, warpDuration())) postMarkersChanged();
}

void QKQTFile::deleteWarpMarker(const std::shared_ptr<QKWarpMarker>& marker) {
  warp_.remove(marker);
  postMarkersChanged();
  // The warp is rebuilt in a later turn of the main thread, after the caller has finished with the
  // marker, and not at all if the clip has gone by then.
  std::weak_ptr<QKQTFile> weak = weakSelf();
  MainThread::post([weak] {
    if (auto self = weak.lock()) self->createWarpedMovieFile();
  });
}

void QKQTFile::deleteWarpMarkerWithOriginalTime(const QKTime& time) {
  const std::shared_ptr<QKQTMovie> movie = movieFile();
  const std::shared_ptr<QKQTMovieSubscriber> source = movie ? movie->subscriber() : nullptr;
  // The position is noted before the marker is removed, so that a playing layer can be put back to
  // it below.
  const QKTime now = source ? movie->movie().currentTime() : QKTime{};
  const std::shared_ptr<QKWarpMarker> marker = warp_.lastWithOriginalTime(time, warpDuration());
  if (!marker) return;
  deleteWarpMarker(marker);
  // Only a layer that is playing gets its position back and is set going; a paused one is left as
  // it is.
  if (source && !source->paused()) {
    movie->movie().setCurrentTime(now);
    source->setPausedMainThread(false);
  }
}

namespace {
// Stops the movie's idling and, if a layer subscribes to it, notes the position and tries for the
// lock without waiting. Each call needs a resumeAfterEdit to match, or the movie stays without
// idling. For a null movie both do nothing.
SubscriberPause pauseForEdit(const std::shared_ptr<QKQTMovie>& movie) {
  SubscriberPause pause;
  if (!movie) return pause;
  movie->setIdling(false);
  pause.subscriber = movie->subscriber();
  if (pause.subscriber) {
    pause.time = movie->movie().currentTime();
    pause.locked = movie->tryLock();
  }
  return pause;
}

void resumeAfterEdit(const std::shared_ptr<QKQTMovie>& movie, const SubscriberPause& pause,
                     bool unpause) {
  if (!movie) return;
  movie->setIdling(true);
  if (!pause.subscriber) return;
  if (pause.locked) movie->unlock();
  // A paused layer is neither moved nor started. By now idling is on again and the lock given
  // back, which has to happen for paused layers too.
  if (pause.subscriber->paused()) return;
  movie->movie().setCurrentTime(pause.time);
  // Rebuilding and removing the warp pass true here; warpMarkerMoved passes false and only has the
  // position put back.
  if (unpause) pause.subscriber->setPausedMainThread(false);
}
}  // namespace

void QKQTFile::createWarpedMovieFile() {
  std::shared_ptr<QKQTMovie> movie = movieFile();
  if (!movie) {
    // A closed clip is opened on a worker; its warp is built once it is in.
    movieIsWarped_ = false;
    openThen(WorkerPool::Priority::Interactive,
             [](QKQTFile& self) { self.createWarpedMovieFile(); });
    return;
  }
  // The map is swapped between pause and resume, so the movie does not idle halfway through the
  // change and a playing layer goes on from the time it had.
  const SubscriberPause pause = pauseForEdit(movie);
  bool warped = false;
  const MovieTimeMap map = warp_.rebuild(warpDuration(), &warped);
  applyTimeMap(map);
  resumeAfterEdit(movie, pause, true);
  // rebuild() reports through `warped` whether the markers really bend time, so having markers
  // does not by itself make the clip count as warped.
  movieIsWarped_ = warped;
}

void QKQTFile::createUnwarpedMovieFile() {
  std::shared_ptr<QKQTMovie> movie = movieFile();
  if (!movie) {
    // A closed clip is opened on a worker (which builds its warp), then
    // unwarped.
    openThen(WorkerPool::Priority::Interactive,
             [](QKQTFile& self) { self.createUnwarpedMovieFile(); });
    return;
  }
  // Only logged, not refused: the identity map is applied and the markers are reset in either
  // case.
  if (!movieIsWarped_) Log::line("\t\terr: movie was not warped on createWarpedMovie");
  const SubscriberPause pause = pauseForEdit(movie);
  // applyTimeMap turns this identity map into a null one, which removes the warp from the clip and
  // from the open movie alike.
  applyTimeMap(MovieTimeMap::identity(warpDuration().value));
  warp_.unwarp(warpDuration());
  postMarkersChanged();
  resumeAfterEdit(movie, pause, true);
  movieIsWarped_ = false;
}

void QKQTFile::warpMarkerMoved(const std::shared_ptr<QKWarpMarker>& marker) {
  // May be null: the new map is then stored in the clip alone, and the pause and resume around it
  // do nothing.
  const std::shared_ptr<QKQTMovie> movie = movieFile();
  const SubscriberPause pause = pauseForEdit(movie);
  const QKTime duration = warpDuration();
  // A null map stands for an unwarped clip, so the move starts from an identity map over the full
  // original length in that case.
  const std::shared_ptr<const MovieTimeMap> current = timeMap();
  const MovieTimeMap map =
      warp_.moved(marker, duration, current ? *current : MovieTimeMap::identity(duration.value));
  applyTimeMap(map);
  postMarkersChanged();
  resumeAfterEdit(movie, pause, false);
}
