/*
 * Plays a movie file as a layer's picture and keeps the panel's controls, the file's stored
 * properties and the platform movie in step. A load gets a generation number on the main thread,
 * goes to a worker to open the movie, and returns to the main thread to be finished; raising the
 * number is how an eject or a newer load overtakes it. The render thread steps the movie under two
 * locks it only tries, and touches the slider and the layer size after letting both go. Speeds and
 * times are parked in flagged fields for the idle step to apply. The movie itself, the frame step
 * or a stopwatch finds the end of the range, and one handler then loops, turns back or stops.
 */
#include "app/sources/MovieSource.h"

#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/sources/MovieSourcePanel.h"
#include "app/sources/MovieSourceTimeline.h"
#include "app/sources/SourceFileLookup.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKLogSliderControl.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderCellDelegate.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/DataSource.h"
#include "framework/datasource/DataSourceType.h"
#include "framework/media/MovieProps.h"
#include "framework/media/QKMovieTextureContext.h"
#include "framework/media/QKQTFile.h"
#include "framework/media/QKQTMovie.h"
#include "framework/media/QKWarpMarker.h"
#include "framework/datasource/MasterClockInterface.h"
#include "platform/foundation/Log.h"
#include "platform/threading/WorkerRelease.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/movie/Movie.h"
#include "platform/movie/MovieClock.h"
#include "platform/movie/QKTimeMath.h"
#include "app/sources/SourcesNotifications.h"
#include "framework/media/MediaNotifications.h"
#include "platform/foundation/AppNotifications.h"

#include <algorithm>
#include <cmath>

namespace P = MovieProps;

namespace {

// Shared by all movie sources. True leaves looping to the platform movie (setLoops,
// setLoopsBackAndForth); false has loopCheckPing() find the ends by stopwatch and
// handleMovieDidEnd() move the movie.
std::atomic<bool> useMovieLooping{true};

bool isFiniteNumber(double v) { return std::isfinite(v); }

// A stored number, or nothing when it is missing or not a usable number.
std::optional<double> number(const QVariantMap& props, const QString& key) {
  const QVariant v = props.value(key);
  if (!v.isValid()) return std::nullopt;
  const int type = v.metaType().id();
  if (type != QMetaType::Double && type != QMetaType::Float && type != QMetaType::Int &&
      type != QMetaType::LongLong && type != QMetaType::UInt && type != QMetaType::ULongLong &&
      type != QMetaType::Long && type != QMetaType::Bool)
    return std::nullopt;
  const double d = v.toDouble();
  return isFiniteNumber(d) ? std::optional<double>(d) : std::nullopt;
}

// Fractions are cut toward zero, so 1.9 reads as 1. A missing or unusable value gives the
// fallback, which callers set to -1 or 1 where 0 would mean something.
int intProp(const QVariantMap& props, const QString& key, int fallback = 0) {
  const auto n = number(props, key);
  return n ? int(*n) : fallback;
}

}  // namespace

// --- Class-wide setting -------------------------------------------------------------

void MovieSource::setUseQTMovieLooping(bool use) {
  Log::line(QStringLiteral("MovieSource:setUseQTMovieLooping:%1").arg(use ? 1 : 0));
  // Setting the value it already has posts nothing, so the sources do not restart their
  // stopwatches for it.
  if (useMovieLooping.exchange(use) == use) return;
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(SourcesNotifications::UseQTMovieLoopingDidChange));
}

bool MovieSource::useQTMovieLooping() { return useMovieLooping.load(); }

// The end of the play range, a tick before it: a looping movie reads its
// end as its start.
static void gotoLastInstant(Movie& movie) {
  // An end at 6000 ticks becomes 5999. An end at tick 0 has nothing before it and is left alone.
  movie.gotoEnd();
  const QKTime end = movie.currentTime();
  if (end.value > 0) movie.setCurrentTime(QKTime{end.value - 1, end.scale, 0});
}

// --- Making -------------------------------------------------------------------------

MovieSource::MovieSource(QString name, Layer* layer)
    : VidSourceObject(std::move(name), layer),
      panel_(std::make_unique<MovieSourcePanel>(*this)),
      timeline_(std::make_unique<MovieSourceTimeline>(*this)) {
  auto& center = NotificationCenter::defaultCenter();
  (void)center;
  observers_.observe(QString::fromLatin1(AppNotifications::AppAboutToQuit), nullptr,
                     [this](const Notification&) { prepareToBeDeleted(); });
  observers_.observe(QString::fromLatin1(MasterClockInterface::kMeasureDurationChangedNotification),
                     nullptr, [this](const Notification&) {
                       // The change is taken to the main thread and tied to lifetime_, which
                       // prepareToBeDeleted() ends before anything else.
                       MainThread::run(lifetime_, [this] { masterClockChanged(); });
                     });
  observers_.observe(QString::fromLatin1(SourcesNotifications::UseQTMovieLoopingDidChange), nullptr,
                     [this](const Notification&) {
                       MainThread::run(lifetime_, [this] {
                         // While the platform does the looping nobody advances currentTime_, so it
                         // is read from the movie before loopCheckPing() starts adding to it.
                         if (auto movie = this->movie())
                           currentTime_ = movie->currentTime().seconds();
                         restartStopwatch();
                         // Setting the same mode again keeps the playing direction, as only a
                         // changed mode clears goingBackwards_, and still hands the movie its loop
                         // flags for the new setting.
                         setLoopModeVar(loopModeVar());
                       });
                     });
}

MovieSource::~MovieSource() {
  // Observers go first, so no notification calls into a source that is half taken down.
  observers_.clear();
  fileObservers_.clear();
  if (!deleted()) prepareToBeDeleted();
  std::shared_ptr<Movie> drawnLast;
  {
    std::lock_guard<std::mutex> lock(playMutex_);
    file_.reset();
    hasFile_.store(false);
    qtMovie_.reset();
    movie_.reset();
    drawnLast = output_.movie();
    output_.setMovie(nullptr);
  }
  // The render side's hold on the movie it last drew may be the last one
  // (the file and the eject let go of theirs before).
  WorkerRelease::letGo(std::move(drawnLast));
}

// The order matters: ending lifetime_ cuts off queued work, and the eject comes before the panel's
// teardown because it reads the sliders for the rewind, the write-back and the sync flags.
void MovieSource::prepareToBeDeleted() {
  if (deleted()) return;
  lifetime_.end();
  VidSourceObject::prepareToBeDeleted();
  MainThread::cancel(this);
  eject();
  panel_->prepareToBeDeleted();
}

// The controls are connected only once a shared_ptr owns the source: loading takes
// shared_from_this(), which does not work during construction.
std::shared_ptr<MovieSource> MovieSource::create(const QString& name, Layer* layer) {
  auto source = std::make_shared<MovieSource>(name, layer);
  source->panel_->connectControls();
  return source;
}

QKLogSliderControl* MovieSource::speedSlider() const { return panel_->speedSlider(); }
QKSliderControl* MovieSource::timeSlider() const { return panel_->timeSlider(); }
QKSliderControl* MovieSource::volumeSlider() const { return panel_->volumeSlider(); }
QKSliderControl* MovieSource::scratchSlider() const { return panel_->scratchSlider(); }
QKLogSliderControl* MovieSource::relJumpSlider() const { return panel_->relJumpSlider(); }
QKButton* MovieSource::pauseToggle() const { return panel_->pauseToggle(); }
QKButton* MovieSource::muteButton() const { return panel_->muteButton(); }
QKButton* MovieSource::reverseButton() const { return panel_->reverseButton(); }
QKButton* MovieSource::loopButton(int mode) const { return panel_->loopButton(mode); }
QComboBox* MovieSource::jumpUnitPopUp() const { return panel_->jumpUnitPopUp(); }

// --- State --------------------------------------------------------------------------

std::shared_ptr<QKFile> MovieSource::currentFile() const { return qtFile(); }

// The main thread, the pointers' only writer, reads them without the lock:
// it never waits for a frame step, which holds it across the picture's
// upload (a starved machine stretches that to seconds).
std::shared_ptr<QKQTFile> MovieSource::qtFile() const {
  if (MainThread::isMainThread()) return file_;
  std::lock_guard<std::mutex> lock(playMutex_);
  return file_;
}

std::shared_ptr<Movie> MovieSource::movie() const {
  if (MainThread::isMainThread()) return movie_;
  std::lock_guard<std::mutex> lock(playMutex_);
  return movie_;
}

QString MovieSource::currentPath() const {
  const auto file = qtFile();
  return file ? file->fullPath() : QString();
}

void MovieSource::releaseOnMainThread(std::shared_ptr<void> object) {
  if (!object) return;
  // Returning is enough here: the parameter holds the reference and drops it on this thread.
  // Callers must move their pointer in, as a copy left behind would keep the object alive and
  // might let it go on the worker.
  if (MainThread::isMainThread()) return;
  MainThread::post([object = std::move(object)]() mutable { object.reset(); });
}

double MovieSource::frameRate() const { return frameRateOf(qtFile().get()); }

// Takes the file as an argument so that advanceLocked(), which holds playMutex_, need not call
// qtFile(), which would lock that mutex a second time off the main thread. A missing, zero or
// negative rate counts as 30.
double MovieSource::frameRateOf(const QKQTFile* file) {
  const auto fps = file ? number(file->movieProps(), P::kOriginalFrameRate) : std::nullopt;
  return fps && *fps > 0.0 ? *fps : 30.0;
}

// Seconds on the movie's own clock since the last restartStopwatch(), which reads the same clock;
// 0 without a movie.
double MovieSource::stopwatchSeconds() const {
  const auto m = movie();
  if (!m) return 0.0;
  return double(m->clock().nowNanos() - stopwatchStart_) / 1e9;
}

void MovieSource::restartStopwatch() {
  if (const auto m = movie()) stopwatchStart_ = m->clock().nowNanos();
}

// --- The load road ------------------------------------------------------------------

void MovieSource::loadThisFile(const std::shared_ptr<QKFile>& file) {
  if (deleted()) {
    Log::line("\t\terr: layer was deleted before loadThisFile");
    return;
  }
  // A stop, or the end of a clip played once, must not hold the next clip still:
  // setSpeedMainThread() ignores speeds while the source is stopped.
  setStopped(false);
  auto qt = std::dynamic_pointer_cast<QKQTFile>(file);
  // A file of another kind, or one no longer valid, empties the source rather than leaving the
  // clip before it playing.
  if (!qt || !qt->validFile()) {
    eject();
    return;
  }
  // A load under way is overtaken: its worker sees the newer generation.
  cancelLoad();
  if (qtFile()) {
    // The eject turns the source black. Putting the former flag back lets currentTexture() go on
    // giving the old clip's last picture until the new one has a fresh frame.
    const bool black = blackFrame();
    eject();
    setBlackFrame(black);
  }
  // Taken after the eject, whose cancelLoad() raises the number too; a number taken earlier would
  // already be overtaken and the load would drop itself.
  const uint64_t generation = ++generation_;
  // Makes the first fresh picture of this clip report its size to the layer.
  checkSizeFlip_.store(true);
  setLoading(true);
  {
    // The source counts as holding the new file from here on, so paths and snapshots name it while
    // it opens. movie_ stays empty until finishLoad().
    std::lock_guard<std::mutex> lock(playMutex_);
    file_ = qt;
    hasFile_.store(file_ != nullptr);
  }
  showOpeningTime(qt->movieProps());
  qt->setCurrentSource(shared_from_this());
  if (postLoad(qt, qt->movieOrigin(), generation)) return;
  // A full queue never costs the layer its clip: the load waits for room and
  // is posted again from the main loop, the source's latest trigger only.
  const bool waiting = waitingLoad_.has_value();
  waitingLoad_ = WaitingLoad{qt, qt->movieOrigin(), generation};
  // A retry is already on its way and will find this newer load in waitingLoad_, so a second timer
  // is not started.
  if (waiting) return;
  Log::line("\t\tthe movie load waits for room in the worker queue");
  postWaitingLoadLater();
}

bool MovieSource::postLoad(const std::shared_ptr<QKQTFile>& file,
                           const QKQTFile::MovieOrigin& origin, uint64_t generation) {
  // The job holds the source weakly, so a load standing in the queue does not keep a removed
  // source alive; the file it holds strongly. A false result means the job was not queued, and the
  // caller has to keep the load.
  std::weak_ptr<VidSourceObject> weak = weak_from_this();
  return WorkerPool::shared().post([weak, qt = file, origin, generation]() mutable {
    if (auto source = std::static_pointer_cast<MovieSource>(weak.lock())) {
      source->threadedLoad(qt, origin, generation);
      // Its layer deleted meanwhile, this is the source's last reference:
      // its panel goes with it, on the main thread.
      releaseOnMainThread(std::move(source));
    }
    // An eject while the load finished may have left this the last reference.
    releaseOnMainThread(std::move(qt));
  });
}

void MovieSource::postWaitingLoadLater() {
  MainThread::runLater(this, lifetime_, kLoadRetrySeconds, [this] { postWaitingLoad(); });
}

// While the queue stays full the load is kept and the timer set again. waitingLoad_ is thus filled
// exactly as long as a retry is due, which loadThisFile() relies on.
void MovieSource::postWaitingLoad() {
  if (!waitingLoad_) return;
  // Overtaken (a newer trigger, an eject, the layer letting its clip go).
  if (waitingLoad_->generation != generation_.load() || deleted()) {
    waitingLoad_.reset();
    return;
  }
  if (!postLoad(waitingLoad_->file, waitingLoad_->origin, waitingLoad_->generation)) {
    postWaitingLoadLater();
    return;
  }
  waitingLoad_.reset();
}

// Runs on a worker and compares its number before waiting for threadLock_, after getting it, and
// again on the main thread, as each wait gives a newer load time to begin. The lock stays held
// through the final main-thread step, so main-thread code must never wait for it: the two would
// wait for each other. The render thread only tries it.
void MovieSource::threadedLoad(const std::shared_ptr<QKQTFile>& file,
                               const QKQTFile::MovieOrigin& origin, uint64_t generation) {
  // An overtaken load leaves at once rather than wait for the lock a newer
  // one holds while its last step waits for the main thread.
  if (generation != generation_.load()) {
    Log::line("\t\tskipped final load on main thread");
    return;
  }
  std::lock_guard<std::mutex> lock(threadLock_);
  if (generation != generation_.load()) {
    Log::line("\t\tskipped final load on main thread");
    return;
  }
  setLoading(false);
  if (deleted()) {
    Log::line("\t\terr: layer was deleted before threadedLoadFileMethod");
    return;
  }
  // A file whose movie went with its last eject opens it afresh here, on
  // the worker; the main thread only takes it.
  std::shared_ptr<QKQTMovie> opened;
  QString openError;
  if (!file->movieFile()) opened = QKQTFile::openForTrigger(origin, &openError);
  // The movie leaves its rest on the main thread, in the step that finds
  // this load still the newest: an eject or a newer load (of this source or
  // of another layer taking the file) runs there too, so a load overtaken
  // never lets go of a movie that someone else parks or plays.
  bool finished = false;
  // The locals can be captured by reference because runAndWait() holds this worker, and with it
  // their stack frame, until the step is over.
  if (generation == generation_.load() && !deleted())
    MainThread::runAndWait([&, alive = lifetime_.weak()] {
      alive.run([&] {
        if (generation != generation_.load()) return;
        // Tested again because the file may have been given its movie while this worker was
        // opening one. That movie is then kept, and the one in opened goes when this function
        // returns, on the worker.
        if (!file->movieFile()) file->adoptMovieForTrigger(std::move(opened), openError);
        startPlaying(file->movieFile());
        finishLoad(file, generation);
        finished = true;
      });
    });
  if (!finished) Log::line("\t\tskipped final load on main thread");
}

// The counterpart of the eject, which clears the subscriber and locks the movie again. A null
// movie is passed over here and dealt with by finishLoad(), which ejects.
void MovieSource::startPlaying(const std::shared_ptr<QKQTMovie>& qtMovie) {
  if (!qtMovie) return;
  qtMovie->setSubscriber(std::static_pointer_cast<MovieSource>(shared_from_this()));
  qtMovie->unlock();
}

// Raising the number is the whole cancellation. With load 7 under way it becomes 8, every later
// check of that load fails, and a slider redraw queued under 7 is dropped as well.
void MovieSource::cancelLoad() {
  ++generation_;
  setLoading(false);
}

// Main thread, with the worker's threadLock_ held. The file's properties go onto the controls
// before the movie is placed, because the starting end, the rate and the volume are all read back
// from those controls.
void MovieSource::finishLoad(const std::shared_ptr<QKQTFile>& file, uint64_t generation) {
  (void)generation;
  if (deleted()) {
    Log::line("\t\terr: layer deleted before threadedLoadReturningCurrentFile");
    return;
  }
  const std::shared_ptr<QKQTMovie> qtMovie = file->movieFile();
  std::shared_ptr<Movie> movie = qtMovie ? qtMovie->sharedMovie() : nullptr;
  {
    // The main thread reads these pointers without the lock but must write them under it, since
    // the render thread and the workers read them under it. It is not kept for the rest, as
    // eject() locks it again.
    std::lock_guard<std::mutex> lock(playMutex_);
    qtMovie_ = qtMovie;
    movie_ = movie;
  }
  observeFile(file);
  // A new clip starts in the direction of its speed slider alone; a turn made by back-and-forth
  // looping does not carry over.
  goingBackwards_.store(false);
  hasVideo_.store(movie && movie->hasVideo());
  checkSizeFlip_.store(true);
  if (!movie) {
    Log::line(QStringLiteral("\t\terr: movie of %1 could not be opened").arg(file->name()));
    eject();
    return;
  }
  // Does its work only while the platform loops. Otherwise loopCheckPing() reports the end, and
  // answering here too would handle the same end twice.
  movie->setDidEndHandler([this, alive = lifetime_.weak()] {
    alive.run([this] {
      if (useQTMovieLooping()) handleMovieDidEnd();
    });
  });
  const QVariantMap props = file->movieProps();
  applyTimeSliderProps(props, true);
  timeline_->applyRangeProps(props, "\t\terr: rangeAsValue was nil A");
  applySpeedProps(props, true);
  const float speed = panel_->speedSlider()->cell()->rangedValue();
  // A time slider that follows a data source, or a speed of zero, leaves the movie at rate 0 at
  // this point.
  if (timeSyncOnStop_ || speed == 0.0f) {
    movie->setRate(1.0);
    movie->setRate(0.0);
  }
  // A negative speed starts from the far end. currentTime_ is set to the matching edge of the
  // slider's envelope, so the stopwatch road and the movie begin at the same place.
  if (speed >= 0.0f) {
    movie->gotoBeginning();
    currentTime_ = panel_->timeSlider()->cell()->rangedMinEnv();
  } else {
    gotoLastInstant(*movie);
    currentTime_ = panel_->timeSlider()->cell()->rangedMaxEnv();
  }
  applyVolumeProps(props);
  // The toggle reads 0 while paused. Setting paused_ here also makes the speed queued by the loop
  // mode step below come to nothing.
  if (panel_->pauseToggle()->intValue() == 0 && !timeSyncOnStop_) {
    paused_.store(true);
    movie->setRate(1.0);
    movie->setRate(0.0);
  }
  // This is also what sets the clip going: it leads through setLoopModeVar() to
  // setLoopModeOnMainThread(), which queues the slider's speed for the movie.
  applyLoopModeProps(props);
  restartStopwatch();
  updateSliderInterestingPoints();
  if (layer()) {
    // Queued, so the layer and the file are tested again: an eject may have come in between.
    MainThread::post(lifetime_, [this] {
      if (layer() && currentFile()) layer()->displayGeneralSource();
    });
  }
}

void MovieSource::observeFile(const std::shared_ptr<QKQTFile>& file) {
  // Cleared first, so loading the same file again does not observe it twice. Both observers are
  // bound to this one file; a null file leaves none.
  fileObservers_.clear();
  if (!file) return;
  fileObservers_.observe(MediaNotifications::kWarpMarkersChanged, file.get(),
                         [this](const Notification&) {
                           MainThread::run(lifetime_, [this] { updateSliderInterestingPoints(); });
                         });
  fileObservers_.observe(QString::fromLatin1(SourcesNotifications::FileMoviePropsUpdated),
                         file.get(), [this](const Notification&) {
                           MainThread::run(lifetime_, [this] { movieParamsUpdated(); });
                         });
}

// --- The eject road -----------------------------------------------------------------

void MovieSource::eject() {
  if (loading()) Log::line("\t\terr: loading was YES on eject");
  // Whatever load is under way ends here: its worker gives up before it
  // takes the movie (it would play it on a source that no longer shows it,
  // decoding until the layer goes).
  cancelLoad();
  // Returning without a file comes after cancelLoad(), so a load is overtaken even when there is
  // nothing to let go of.
  std::shared_ptr<QKQTFile> file = qtFile();
  if (!file) return;
  setBlackFrame(true);
  file->setCurrentSource(nullptr);
  const QVariantMap props = file->movieProps();
  // A file that says nothing about preroll is treated as prerolled, hence the 1.
  const int preroll = intProp(props, P::kDoMoviePreroll, 1);
  const bool live = props.value(P::kAllowLiveUpdating).toBool();
  // Stopped before writeBackProps() changes the file's properties, so notices about those changes
  // do not come back through movieParamsUpdated() and load the controls anew.
  fileObservers_.clear();
  std::shared_ptr<Movie> movie = this->movie();
  std::shared_ptr<QKQTMovie> qtMovie = file->movieFile();
  if (movie) {
    // The handler is taken off along with the stop, as the movie may live on in its file and must
    // not call a source that let it go.
    movie->stop();
    movie->setDidEndHandler(nullptr);
  }
  // Parks the movie where its next play begins: the last instant for a negative speed, else the
  // beginning. It reads the speed slider, so it must run while the panel still stands.
  auto rewind = [&] {
    if (!movie) return;
    if (panel_->speedSlider()->cell()->rangedValue() < 0.0f)
      gotoLastInstant(*movie);
    else
      movie->gotoBeginning();
  };
  if (!live) {
    if (preroll) rewind();
  } else {
    // A clip still opening has had nothing of its own on the controls yet.
    if (movie) writeBackProps(*file);
    // A file that uses its own time keeps the movie where it stopped; others are rewound, provided
    // they are prerolled.
    if (intProp(props, P::kUseMovieTime) != 1 && preroll) rewind();
  }
  // Remembered for the next load: applyTimeSliderProps() and applySpeedProps() put these flags
  // back for files that bring no time or speed of their own.
  timeSyncOnStop_ = panel_->timeSlider()->cell()->syncFlag();
  speedSyncOnStop_ = panel_->speedSlider()->cell()->syncFlag();
  // Another source may have taken this movie over by now. Only its present subscriber may clear
  // the subscription and lock the movie; otherwise the new player would lose it.
  if (qtMovie && qtMovie->subscriber().get() == static_cast<QKQTMovieSubscriber*>(this)) {
    qtMovie->clearSubscriber();
    if (!qtMovie->isLocked()) qtMovie->tryLock();
    if (!preroll) {
      // Queued: an eject may come with the render lock held (a restore's),
      // and letting the movie go is no work to do under it.
      std::weak_ptr<QKQTFile> weakFile = file;
      // Held weakly, so the queued job does not keep alive a file that everyone else has let go.
      MainThread::post([weakFile] {
        if (auto f = weakFile.lock()) f->unPreRollOnMainThread();
      });
    }
  }
  {
    std::lock_guard<std::mutex> lock(playMutex_);
    file_.reset();
    hasFile_.store(false);
    qtMovie_.reset();
    movie_.reset();
  }
  // Should these be the movie's last references, it goes on a worker.
  WorkerRelease::letGo(std::move(movie));
  WorkerRelease::letGo(std::move(qtMovie));
  // An eject can run off the main thread or during the layer's own teardown; the layer's display
  // is refreshed in neither case.
  if (layer() && MainThread::isMainThread() && !layer()->deleted()) layer()->displayGeneralSource();
  // The next clip must not inherit these in and out points. The reset comes after the rewind and
  // the write-back, so the file's stored slider still has them.
  panel_->timeSlider()->cell()->setMinEnv(0.0f, false);
  panel_->timeSlider()->cell()->setMaxEnv(1.0f, false);
  // The last reference may be this one: a file goes on the main thread.
  releaseOnMainThread(std::move(file));
}

// Unlike an eject this keeps the file and the movie. Speeds are ignored until setTimeMainThread()
// or a new load clears the stopped flag.
void MovieSource::stop() {
  const auto movie = this->movie();
  if (!qtFile()) return;
  setStopped(true);
  timeSyncOnStop_ = panel_->timeSlider()->cell()->syncFlag();
  speedSyncOnStop_ = panel_->speedSlider()->cell()->syncFlag();
  if (movie) movie->stop();
}

// --- The frame road (render thread) -------------------------------------------------

void MovieSource::render(const gl::DisplayLink::Frame& frame) { frameStep(frame, true); }

bool MovieSource::wantsFrames() const {
  // A load, a tapped layer and a video input ask for frames without regard to the still picture;
  // otherwise a clip whose picture stands still asks for none.
  if (loading() || tappedLayer() != nullptr || isVideoInput()) return true;
  return hasFile() && !showsStillFrame_.load();
}

void MovieSource::skippedRenderTask(const gl::DisplayLink::Frame& frame) {
  frameStep(frame, false);
}

gl::TextureHandle MovieSource::currentTexture() {
  // Black is told by an empty handle while texture_ keeps its picture, which is why clearing the
  // flag alone can bring the picture back.
  if (!hasVideo_.load() || blackFrame()) return {};
  return texture_;
}

void MovieSource::frameStep(const gl::DisplayLink::Frame& frame, bool drawn) {
  (void)frame;
  StepOutcome outcome;
  {
    // The render thread waits for neither a load nor a change of the pointers. If either lock is
    // busy the step is skipped, texture_ stays as it was, and the still mark is cleared so that
    // another frame gets asked for.
    std::unique_lock<std::mutex> load(threadLock_, std::try_to_lock);
    std::unique_lock<std::mutex> play(playMutex_, std::defer_lock);
    if (!load.owns_lock() || !play.try_lock()) {
      showsStillFrame_ = false;
      return;
    }
    outcome = advanceLocked(drawn);
  }
  // Both reach beyond the source (the layer's size the tap manager's lock,
  // the slider its outputs): with none of the source's locks held, so no
  // path takes them in the opposite order to the compositor's tap pass.
  if (outcome.position && !updateTimeSlider(*outcome.position, outcome.generation))
    showsStillFrame_ = false;
  if (!outcome.newLayerSize.isEmpty() && layer())
    layer()->setLayerSize(QSizeF(outcome.newLayerSize));
}

// Under threadLock_ and playMutex_.
MovieSource::StepOutcome MovieSource::advanceLocked(bool drawn) {
  StepOutcome outcome;
  showsStillFrame_ = false;
  Movie* movie = movie_.get();
  std::shared_ptr<QKMovieTextureContext> context;
  // The file's shared context serves only while it shows the very movie being played; otherwise
  // the source draws through its own output_.
  if (file_) {
    if (auto fileContext = file_->visualContext())
      if (fileContext->movie().get() == movie) context = std::move(fileContext);
  }
  if (!movie) {
    if (output_.movie()) {
      // The render thread never lets go of the last reference to a movie.
      auto old = output_.movie();
      output_.setMovie(nullptr);
      WorkerRelease::letGo(std::move(old));
    }
    return outcome;
  }
  if (drawn && movie->hasVideo()) {
    bool fresh = false;
    gl::TextureHandle picture;
    if (context) {
      // The context counts its frames. A picture is fresh only when that count differs from the
      // one this source took last, so the same frame is not taken twice.
      fresh = context->hasPicture() && context->frameIndex() != lastContextFrame_;
      lastContextFrame_ = context->frameIndex();
      picture = context->texture();
    } else {
      if (output_.movie().get() != movie) {
        auto old = output_.movie();
        output_.setMovie(movie_);
        WorkerRelease::letGo(std::move(old));
      }
      // Read before the update and compared after it: a change that arrives in between makes the
      // counts differ, the picture is not called still, and the next frame picks the change up.
      const uint64_t changes = movie->pictureChanges();
      fresh = output_.update(movie->clock().nowNanos());
      picture = output_.texture();
      showsStillFrame_ =
          !fresh && picture && movie->lastAskStandsStill() && movie->pictureChanges() == changes;
    }
    if (fresh && picture) {
      // Only a fresh picture lifts the black, so the former clip's texture cannot return through
      // this path.
      texture_ = picture;
      setBlackFrame(false);
      // The exchange lets one picture per load report its size.
      if (checkSizeFlip_.exchange(false)) outcome.newLayerSize = texture_.size();
    }
  }
  const QKTime now = movie->currentTime();
  const QKTime duration = movie->duration();
  float position = 0.0f;
  // The place as 0 … 1 of the whole movie, not of the play range: tick 300 of 1200 gives 0.25.
  // Without a length it stays 0.
  if (duration.value > 0) position = float(double(now.value) / double(duration.value));
  position_.store(position);
  outcome.position = position;
  outcome.generation = generation_.load();
  // A step that is not drawn still moves the slider's position and notes the tick, but leaves
  // finding the end to drawn steps.
  if (!drawn) {
    lastMovieValue_ = now.value;
    return outcome;
  }
  const double speed = effectiveSpeed();
  const QKTimeRange range = movie->selection();
  const int64_t start = range.start.value;
  const int64_t end = start + range.duration.value;
  if (useQTMovieLooping() && range.duration.value > 0) {
    // Frames seldom land on the end itself, so an end counts from a tenth of a second before it,
    // times the speed rounded up. At speed 1.5 and 600 ticks a second that is 2 * 600 / 10 = 120
    // ticks: a range ending at 6000 ends from 5880 on. Ticks are compared raw, so current time,
    // range and duration have to share one scale.
    const int64_t tolerance = int64_t(std::ceil(std::abs(speed)) * double(duration.scale) / 10.0);
    // The comparison with the last tick asks that the movie is really moving toward this end; one
    // resting near it reports nothing.
    const bool forwardEnd =
        speed > 0 && now.value > lastMovieValue_ && now.value >= end - tolerance;
    const bool backwardEnd =
        speed < 0 && now.value < lastMovieValue_ && now.value <= start + tolerance;
    // Several frames can fall within the tolerance. The flag lets the first one queue the handler,
    // which clears the flag when it is done.
    if ((forwardEnd || backwardEnd) && !movieDidLoop_.exchange(true))
      MainThread::post(lifetime_, [this] { handleMovieDidEnd(); });
  }
  if (loopMode_.load() == kOnce) {
    // playMutex_ is held: the file is read directly.
    const int64_t oneFrame = int64_t(double(duration.scale) / frameRateOf(file_.get()));
    // Forward the picture goes black at the end tick; backward already within the first frame. At
    // 600 ticks a second and 30 frames, one frame is 20 ticks, so a range from 0 turns black below
    // tick 20.
    if ((speed > 0 && now.value >= end) || (speed < 0 && now.value < start + oneFrame))
      setBlackFrame(true);
  }
  lastMovieValue_ = now.value;
  return outcome;
}

// Returns false while a change of position has been seen but not yet shown. frameStep() then
// clears the still mark, so a clip that has just stopped gets the frames it needs for the slider
// to catch up.
bool MovieSource::updateTimeSlider(float position, uint64_t generation) {
  if (!panel_->timeSlider()) return true;
  QKSliderCell* cell = panel_->timeSlider()->cell();
  // A slider that follows a data source leads the movie, so the movie's position is not written
  // back to it.
  if (cell->syncFlag()) return true;
  if (cell->behaviorFlag()) {
    cell->setValueAndOutputIfDifferent(position);
    return true;
  }
  if (position == cell->value()) return true;
  // Three changes pass and the fourth is drawn: the count goes 1, 2, 3 with false returned, and at
  // 4 starts again from 0.
  if (++redrawCount_ <= 3) return false;
  redrawCount_ = 0;
  // A redraw that reaches the main thread after a newer load began would
  // put the clip before back on the slider.
  MainThread::coalesce(&redrawCount_, lifetime_, [this, position, generation] {
    if (generation_.load() != generation) return;
    if (panel_->timeSlider() && !panel_->timeSlider()->deleted())
      panel_->timeSlider()->setValue(position, false);
  });
  return true;
}

// The sign tells which end the movie is heading for: a slider at 1 while going backwards gives -1,
// a slider at -2 gives 2. With a time slider that follows a data source, the turn is left out.
double MovieSource::effectiveSpeed() const {
  const double speed = panel_->speedSlider() ? panel_->speedSlider()->cell()->rangedValue() : 1.0;
  if (panel_->timeSlider() && panel_->timeSlider()->cell()->syncFlag()) return speed;
  return goingBackwards_.load() ? -speed : speed;
}

void MovieSource::setDataSource(DataSource* source) {
  if (source) source->setValue(position_.load());
}

// --- The idle step (main thread) ----------------------------------------------------

void MovieSource::movieTaskNow() {
  const auto movie = this->movie();
  if (!movie || !qtFile()) return;
  if (deleted()) {
    Log::line("\t\terr: idle failed on deleted movie source");
    return;
  }
  if (loading()) return;
  bool speedPending = false;
  float speed = 0.0f;
  {
    // The flag is taken and cleared under the lock, so a speed set just afterwards raises it again
    // and is not lost.
    std::lock_guard<std::mutex> lock(speedMutex_);
    speedPending = std::exchange(jumpToSpeed_, false);
    speed = jumpToSpeedVal_;
  }
  bool timePending = false;
  float time = 0.0f;
  // A speed goes first. A time parked together with it keeps its flag and is taken at the next
  // pass.
  if (!speedPending) {
    std::lock_guard<std::mutex> lock(timeMutex_);
    timePending = std::exchange(jumpToTime_, false);
    time = jumpToTimeVal_;
  }
  if (speedPending) {
    if (!useQTMovieLooping()) loopCheckPing();
    setSpeedMainThread(speed);
  } else if (timePending) {
    setTimeMainThread(time);
    currentTime_ = time;
  } else if (!useQTMovieLooping()) {
    loopCheckPing();
  }
  // Read as qtFile() reads the file: the main thread alone writes it.
  const std::shared_ptr<QKQTMovie> qtMovie = qtMovie_;
  if (qtMovie) qtMovie->idle();
}

// --- Transport ----------------------------------------------------------------------

void MovieSource::setSpeed(float speed) {
  {
    // Only the latest value is kept: of two speeds set before the idle step runs, the first is
    // never applied. The lock ends before stepNowIfStill(), as movieTaskNow() takes the same one.
    std::lock_guard<std::mutex> lock(speedMutex_);
    jumpToSpeedVal_ = speed;
    jumpToSpeed_ = true;
  }
  stepNowIfStill();
}

void MovieSource::setTime(float seconds) {
  {
    std::lock_guard<std::mutex> lock(timeMutex_);
    jumpToTimeVal_ = seconds;
    jumpToTime_ = true;
  }
  stepNowIfStill();
}

// A clip standing still is stepped at the main loop's quiet pace (the layer's
// idle step says it has no work): a value left for the step asks for one now.
// Two passes, as a pass takes a speed first and a time at the next.
void MovieSource::stepNowIfStill() {
  if (!showsStillFrame_.load()) return;
  MainThread::coalesce(&showsStillFrame_, lifetime_, [this] {
    movieTaskNow();
    movieTaskNow();
  });
}

void MovieSource::setSpeedMainThread(float speed) {
  const auto movie = this->movie();
  // While paused or stopped a speed is dropped, not saved. Whoever ends that state has to read the
  // slider and send its speed again, as setPausedMainThread() does.
  if (stopped() || paused() || !movie || !isFiniteNumber(speed)) return;
  const double rate = goingBackwards_.load() ? -speed : speed;
  movie->setRate(rate);
}

// The place as 0 … 1 of the movie; -1 without a movie or a usable length, so callers can tell that
// from the beginning.
float MovieSource::lastRangedTime() const {
  const auto movie = this->movie();
  if (!movie) return -1.0f;
  const double duration = movie->duration().seconds();
  if (!(duration > 0.0)) return -1.0f;
  return float(std::clamp(movie->currentTime().seconds() / duration, 0.0, 1.0));
}

int MovieSource::pauseToggleValue() const {
  return panel_->pauseToggle() ? panel_->pauseToggle()->intValue() : 0;
}

void MovieSource::setPauseToggleValue(int value) {
  if (panel_->pauseToggle()) panel_->pauseToggle()->setIntValue(value);
}

float MovieSource::lastMovieTime() const {
  const auto movie = this->movie();
  return movie ? float(movie->currentTime().seconds()) : -1.0f;
}

float MovieSource::speedSliderValue() const {
  return panel_->speedSlider() ? panel_->speedSlider()->cell()->rangedValue() : 1.0f;
}

void MovieSource::setRangedTimeMainThread(float fraction) {
  const auto movie = this->movie();
  if (!movie || !isFiniteNumber(fraction)) return;
  const double duration = movie->duration().seconds();
  // A fraction of the whole movie: 0.25 of 8 seconds asks for second 2, which setTimeMainThread()
  // may still move into the envelope.
  if (duration > 0.0) setTimeMainThread(float(std::clamp(double(fraction), 0.0, 1.0) * duration));
}

void MovieSource::setTimeMainThread(float seconds) {
  // A clip that played to its end is black and stopped. The speed is only parked here; the stopped
  // flag is cleared at the end of this method, so the idle step can then apply it.
  if (blackFrame()) setSpeed(panel_->speedSlider()->cell()->rangedValue());
  const auto movie = this->movie();
  if (!movie || !isFiniteNumber(seconds)) return;
  const float in = panel_->timeSlider()->cell()->rangedMinEnv();
  const float out = panel_->timeSlider()->cell()->rangedMaxEnv();
  // The envelope's two edges may stand in either order, and clamp() needs the smaller first. With
  // edges 5 and 2, a wish for second 6 becomes 5.
  const double t =
      std::clamp(double(seconds), double(std::min(in, out)), double(std::max(in, out)));
  const int32_t scale =
      movie->currentTime().scale > 0 ? movie->currentTime().scale : movie->timeScale();
  // Seconds become ticks of the movie's scale, cut to a whole tick: 2.5 seconds at 600 is tick
  // 1500.
  movie->setCurrentTime(QKTime{int64_t(t * scale), scale, 0});
  // The frame step compares with this tick. Left at the old place, a jump to near the end would
  // look like playing up to it and would set off the end handler.
  lastMovieValue_ = int64_t(t * scale);
  setStopped(false);
}

void MovieSource::setGoingBackwards(bool backwards) {
  // Only a real change of direction sends the speed again; setSpeedMainThread() then gives it the
  // new sign.
  if (goingBackwards_.exchange(backwards) == backwards) return;
  setSpeed(panel_->speedSlider()->cell()->rangedValue());
}

void MovieSource::setPausedMainThread(bool pause) {
  // Stored before the test for a file, so a source without a clip remembers its pause too.
  paused_.store(pause);
  const auto movie = this->movie();
  if (!qtFile() || !movie) return;
  if (pause) {
    movie->setRate(1.0);
    movie->setRate(0.0);
    return;
  }
  // On resuming, a slider that follows a data source of type 1 or 2 is taken off it; the other
  // types keep their hold on the time.
  for (QKSliderControl* slider : {panel_->timeSlider(), panel_->scratchSlider()}) {
    QKSliderCell* cell = slider ? slider->cell() : nullptr;
    if (cell && cell->syncFlag() && (cell->dataSourceType() == 1 || cell->dataSourceType() == 2))
      cell->setSyncFlag(false);
  }
  // Comes after paused_ is cleared, because setSpeedMainThread() drops speeds while the source is
  // paused.
  setSpeed(panel_->speedSlider()->cell()->rangedValue());
}

void MovieSource::setVolumeMainThread(float volume) {
  // A call that finds another one setting the volume gives up rather than wait for it.
  std::unique_lock<std::mutex> lock(volumeMutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  const auto movie = this->movie();
  if (!movie) return;
  const bool muted = panel_->muteButton() && panel_->muteButton()->intValue() != 0;
  // Muted, or a volume that is not a number, gives silence; the rest is held to 0 … 1, so 1.7
  // plays at 1.
  movie->setVolume(muted || !isFiniteNumber(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f));
}

void MovieSource::loopModeButtonUsed(int mode) {
  // The three buttons work as one choice: the others are switched off before the mode is taken.
  for (int other : {kOnce, kLoop, kBackAndForth})
    if (other != mode && loopButton(other)) loopButton(other)->setIntValue(0, false);
  setLoopModeVar(mode);
}

void MovieSource::setLoopModeVar(int mode) {
  // A changed mode starts forward again, so leaving back-and-forth halfway does not strand the
  // clip in reverse. Without a file the mode is only stored, and the next load applies it.
  if (loopMode_.exchange(mode) != mode) goingBackwards_.store(false);
  if (qtFile()) MainThread::run(lifetime_, [this] { setLoopModeOnMainThread(); });
}

void MovieSource::setLoopModeOnMainThread() {
  const auto movie = this->movie();
  if (!movie || !qtFile()) return;
  const int mode = loopMode_.load();
  // Both flags are false for a clip played once, and also whenever the class-wide setting is off,
  // so that the platform and handleMovieDidEnd() never loop the same movie together.
  movie->setLoops(mode == kLoop && useQTMovieLooping());
  movie->setLoopsBackAndForth(mode == kBackAndForth && useQTMovieLooping());
  const float speed = panel_->speedSlider()->cell()->rangedValue();
  MainThread::post(lifetime_, [this, speed] { setSpeedMainThread(speed); });
}

// Reached from the movie's end handler, the frame step and loopCheckPing(). With the platform
// looping, only the play-once branch changes anything; with it off, this method moves the movie
// itself and currentTime_ along with it.
void MovieSource::handleMovieDidEnd() {
  const auto movie = this->movie();
  if (qtFile() && movie) {
    const float sp = panel_->speedSlider()->cell()->rangedValue();
    const double in = panel_->timeSlider()->cell()->rangedMinEnv();
    const double out = panel_->timeSlider()->cell()->rangedMaxEnv();
    double cur = currentTime_;
    const int mode = loopMode_.load();
    const double s = goingBackwards_.load() ? -sp : sp;
    if (mode == kLoop && !useQTMovieLooping()) {
      if (s > 0) {
        if (cur <= out) {
          movie->gotoBeginning();
          cur = in;
        } else {
          // The overshoot is carried into the next round to keep the loop's length exact: with a
          // range of 2 to 10 seconds, 10.3 goes on at 2.3.
          cur = in + (cur - out);
          setTimeMainThread(float(cur));
        }
      } else {
        if (cur >= in) {
          gotoLastInstant(*movie);
          cur = out;
        } else {
          // The same for playing backwards: 1.5 lies half a second below an in point of 2 and goes
          // on at 9.5 below an out point of 10.
          cur = out - (in - cur);
          setTimeMainThread(float(cur));
        }
      }
      currentTime_ = cur;
      movie->setRate(s);
    } else if (mode == kBackAndForth && !useQTMovieLooping()) {
      if (s > 0) {
        if (cur <= out) {
          gotoLastInstant(*movie);
          cur = out;
        } else {
          // Turning back mirrors the overshoot at the edge it passed: with an out point of 10,
          // 10.3 becomes 9.7.
          cur = out - (cur - out);
          setTimeMainThread(float(cur));
        }
      } else {
        if (cur >= in) {
          movie->gotoBeginning();
          cur = in;
        } else {
          // Mirrored at the in point: 1.5 with an in point of 2 becomes 2.5.
          cur = in + (in - cur);
          setTimeMainThread(float(cur));
        }
      }
      currentTime_ = cur;
      // The direction turns only after the new place has been worked out from the old one; the
      // rate then takes the slider's speed with the new sign.
      goingBackwards_.store(!goingBackwards_.load());
      movie->setRate(goingBackwards_.load() ? -sp : sp);
    } else if (mode == kOnce) {
      // The clip stays loaded but stopped; turning the picture black is left to the frame step.
      setStopped(true);
    }
  }
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(SourcesNotifications::MovieSourceQTMovieDidEnd), this);
  // Cleared last, so the frame step and loopCheckPing() report another end only after this one has
  // been dealt with.
  movieDidLoop_.store(false);
}

// Reckons the time instead of asking the movie: at speed 2 a quarter of a second on the stopwatch
// adds 0.5 to currentTime_. The time may thus run past the envelope, which is the overshoot
// handleMovieDidEnd() carries over.
void MovieSource::loopCheckPing() {
  if (!qtFile()) return;
  double s = panel_->speedSlider()->cell()->rangedValue();
  if (goingBackwards_.load()) s = -s;
  // Paused or stopped, the elapsed time counts as nothing, yet the stopwatch still restarts;
  // otherwise the whole pause would be added on resuming.
  if (paused() || stopped()) s = 0.0;
  currentTime_ += s * stopwatchSeconds();
  restartStopwatch();
  // The speed's sign decides which edge counts, so a clip sitting on its in point and playing
  // forward has not ended.
  const bool forwardEnd = s > 0 && currentTime_ >= panel_->timeSlider()->cell()->rangedMaxEnv();
  const bool backwardEnd = s < 0 && currentTime_ <= panel_->timeSlider()->cell()->rangedMinEnv();
  if (!forwardEnd && !backwardEnd) return;
  if (useQTMovieLooping() || movieDidLoop_.load() || stopped()) return;
  movieDidLoop_.store(true);
  handleMovieDidEnd();
}

// --- Stepping and scratching ------------------------------------------------------------

MovieSource::UnitRanges MovieSource::unitRanges(int unit, double fps, int beatsPerMeasure,
                                                double measureDuration) {
  if (!(fps > 0.0) || !isFiniteNumber(fps)) fps = 30.0;
  if (beatsPerMeasure < 1) beatsPerMeasure = 4;
  if (!(measureDuration > 0.0) || !isFiniteNumber(measureDuration)) measureDuration = 2.0;
  const float f = float(fps);
  const float b = float(beatsPerMeasure);
  switch (unit) {
    case kSeconds:
      return {fps, 0.0f, 16.0f, {0.5f, 1.0f, 2.0f, 4.0f, 8.0f}, -4.0f, 4.0f};
    case kBeats:
      // A beat's length in frames: 30 frames a second, 2 second measures and 4 beats give 15. The
      // half measure among the marks is a whole-number division, so 3 beats give 1, a mark that
      // then appears twice.
      return {fps * measureDuration / beatsPerMeasure,
              0.0f,
              2 * b,
              {0.25f, 0.5f, 1.0f, float(beatsPerMeasure / 2), b},
              -2 * b,
              2 * b};
    // Takes each unit other than seconds and beats, counted in single frames: at 30 frames a
    // second the top is 60 and the marks are 2, 7.5, 10, 15 and 30.
    default:
      return {1.0, 1.0f, 2 * f, {2.0f, f / 4, f / 3, f / 2, f}, -2 * f, 2 * f};
  }
}

// --- The file's properties ------------------------------------------------------------

// While the movie opens on a worker the time slider shows where the clip
// will start, not where the clip before it stood: a snapshot, a save or an
// eject taken meanwhile keeps that time. A slider following a data source
// shows where the source will put the movie already.
void MovieSource::showOpeningTime(const QVariantMap& props) {
  const QKTime duration = P::time(props.value(P::kDuration));
  // A missing or empty duration counts as 0; the slider's range then stays as it is until the
  // opened movie can tell its length.
  const double seconds = duration.scale > 0 && duration.value > 0 ? duration.seconds() : 0.0;
  if (seconds > 0.0) panel_->timeSlider()->setMaxRange(float(seconds));
  if (panel_->timeSlider()->cell()->syncFlag()) return;
  panel_->timeSlider()->setValue(float(std::clamp(openingPosition(props, seconds), 0.0, 1.0)),
                                 false);
}

// The clip's starting place as 0 … 1 of the movie: the file's own time when
// it uses one, else the start of its range (its end when playing backwards).
double MovieSource::openingPosition(const QVariantMap& props, double durationSeconds) const {
  if (intProp(props, P::kUseMovieTime) == 1) {
    const QVariantMap stored = props.value(P::kTimeSlider).toMap();
    if (!stored.isEmpty()) {
      // A slider snapshot holds its value as a fraction already, whereas the start time below is
      // in seconds and has to be divided: 3 seconds of 12 gives 0.25. A snapshot without a usable
      // value falls through to the range.
      if (const auto value = number(stored, QStringLiteral("value"))) return *value;
    } else if (const auto start = number(props, P::kStartTime); start && durationSeconds > 0.0) {
      return *start / durationSeconds;
    }
  }
  const std::optional<QKTimeRange> range = MovieSourceTimeline::usableRange(props);
  const bool backwards = panel_->speedSlider()->cell()->rangedValue() < 0.0f;
  if (!range || durationSeconds <= 0.0) return backwards ? 1.0 : 0.0;
  const double start = range->start.seconds() / durationSeconds;
  // Backwards the clip starts at the range's end: a start of 2 and a length of 6 seconds in a
  // movie of 12 give 8 / 12, about 0.67.
  return backwards ? start + range->duration.seconds() / durationSeconds : start;
}

void MovieSource::applyTimeSliderProps(const QVariantMap& props, bool atLoad) {
  (void)atLoad;
  if (intProp(props, P::kUseMovieTime) == 1) {
    const QVariantMap stored = props.value(P::kTimeSlider).toMap();
    if (!stored.isEmpty()) {
      panel_->timeSlider()->loadSnapshot(stored);
      // Kept in step with the restored slider, because finishLoad() asks this flag, not the
      // slider, whether to hold the movie.
      timeSyncOnStop_ = panel_->timeSlider()->cell()->syncFlag();
    } else if (const auto start = number(props, P::kStartTime)) {
      panel_->timeSlider()->setValueWithRangedValue(float(*start), true);
    }
  } else {
    // A file without a time of its own keeps the slider's sync as the last stop, eject or snapshot
    // left it.
    panel_->timeSlider()->cell()->setSyncFlag(timeSyncOnStop_);
  }
  QKTime duration = P::time(props.value(P::kDuration));
  // The stored duration wins; the movie's own is asked only when the file has none that is usable.
  if (duration.scale <= 0 || duration.value <= 0)
    if (const auto movie = this->movie()) duration = movie->duration();
  if (duration.scale > 0 && duration.value > 0)
    panel_->timeSlider()->setMaxRange(float(duration.seconds()));
}

// The rate that brings a clip to the clock's tempo: 4 beats in 2 seconds are 120 a minute, so a
// clip of 100 plays at 1.2. Without a usable tempo or measure it plays at 1.
double MovieSource::tempoSpeed(int beatsPerMeasure, double measureDuration, double beatsPerMinute) {
  if (beatsPerMeasure < 1) beatsPerMeasure = 4;
  if (!(measureDuration > 0.0) || !(beatsPerMinute > 0.0) || !isFiniteNumber(measureDuration) ||
      !isFiniteNumber(beatsPerMinute))
    return 1.0;
  const double speed = beatsPerMeasure * (60.0 / measureDuration) / beatsPerMinute;
  return isFiniteNumber(speed) ? speed : 1.0;
}

void MovieSource::applySpeedProps(const QVariantMap& props, bool atLoad) {
  const int sync = intProp(props, P::kBpmSyncOnOff);
  if (sync == 0) {
    if (intProp(props, P::kUseMovieSpeed) == 1) {
      const QVariantMap stored = props.value(P::kSpeedSlider).toMap();
      if (!stored.isEmpty())
        panel_->speedSlider()->loadSnapshot(stored);
      else if (const auto speed = number(props, P::kSpeed))
        panel_->speedSlider()->setValueWithRangedValue(float(std::clamp(*speed, -10.0, 10.0)),
                                                       true);
    } else if (atLoad) {
      // Only a load puts the remembered sync back; a later change of the file's properties leaves
      // the slider as the user has it.
      panel_->speedSlider()->cell()->setSyncFlag(speedSyncOnStop_);
    }
    return;
  }
  // The tempo decides the speed from here on, so the slider must not follow a data source as well.
  panel_->speedSlider()->cell()->setSyncFlag(false);
  MasterClockInterface* clock = masterClock();
  const auto bpm = number(props, P::kBeatsPerMinute);
  // A file without a tempo passes 0, which tempoSpeed() answers with 1.
  const double speed = tempoSpeed(clock ? clock->beatsPerMeasure() : 4,
                                  clock ? clock->measureDuration() : 2.0, bpm ? *bpm : 0.0);
  panel_->speedSlider()->setValueWithRangedValue(float(std::clamp(speed, -10.0, 10.0)), !atLoad);
}

void MovieSource::applyVolumeProps(const QVariantMap& props) {
  if (intProp(props, P::kUseMovieVolume) == 1) {
    const QVariantMap stored = props.value(P::kVolumeSlider).toMap();
    if (!stored.isEmpty()) {
      panel_->volumeSlider()->loadSnapshot(stored);
      // Each way through ends in setVolumeMainThread(), even for a file without a volume of its
      // own, because a newly opened movie has not yet been given the slider's volume or the mute.
      setVolumeMainThread(panel_->volumeSlider()->cell()->rangedValue());
      return;
    }
    if (const auto volume = number(props, P::kVolume)) {
      panel_->volumeSlider()->setValueWithRangedValue(float(std::clamp(*volume, 0.0, 1.0)), false);
    }
  }
  setVolumeMainThread(panel_->volumeSlider()->cell()->rangedValue());
}

void MovieSource::applyLoopModeProps(const QVariantMap& props) {
  int mode = loopMode_.load();
  if (intProp(props, P::kUseMovieLoopMode) == 1) {
    // The -1 puts a missing mode outside the valid range, so the source's present mode stays.
    const int stored = intProp(props, P::kLoopMode, -1);
    if (stored >= kOnce && stored <= kBackAndForth) mode = stored;
  }
  QKButton* button = loopButton(mode);
  button->setIntValue(1, false);
  loopModeButtonUsed(mode);
}

// Writes only what the file claims as its own. With tempo sync on, the speed is left out, since
// the slider then shows a computed value and not a choice. The eject asks for this only when the
// file allows live updating.
void MovieSource::writeBackProps(QKQTFile& file) {
  const QVariantMap props = file.movieProps();
  if (intProp(props, P::kUseMovieTime) == 1)
    file.setMovieProp(P::kTimeSlider, panel_->timeSlider()->createSnapshot());
  if (intProp(props, P::kBpmSyncOnOff) == 0 && intProp(props, P::kUseMovieSpeed) == 1)
    file.setMovieProp(P::kSpeedSlider, panel_->speedSlider()->createSnapshot());
  if (intProp(props, P::kUseMovieVolume) == 1)
    file.setMovieProp(P::kVolumeSlider, panel_->volumeSlider()->createSnapshot());
  if (intProp(props, P::kUseMovieLoopMode) == 1) file.setMovieProp(P::kLoopMode, loopMode_.load());
}

void MovieSource::movieParamsUpdated() {
  const auto file = qtFile();
  // Ignored during a load, as finishLoad() reads the file's properties itself.
  if (!file || loading()) return;
  const QVariantMap props = file->movieProps();
  if (intProp(props, P::kUseMovieTime) == 1) {
    const QVariantMap stored = props.value(P::kTimeSlider).toMap();
    if (!stored.isEmpty())
      panel_->timeSlider()->loadSnapshot(stored);
    else if (const auto start = number(props, P::kStartTime))
      panel_->timeSlider()->setValueWithRangedValue(float(*start), true);
  }
  QKTime duration = P::time(props.value(P::kDuration));
  if (duration.scale > 0 && duration.value > 0)
    panel_->timeSlider()->setMaxRange(float(duration.seconds()));
  timeline_->applyRangeProps(props, "\t\terr: rangeAsValue was nil F");
  applySpeedProps(props, false);
  applyVolumeProps(props);
  if (intProp(props, P::kUseMovieLoopMode) == 1) {
    const int stored = intProp(props, P::kLoopMode, -1);
    if (stored >= kOnce && stored <= kBackAndForth) loopButton(stored)->setIntValue(1, true);
  }
}

void MovieSource::masterClockChanged() {
  const auto file = qtFile();
  // Only clips on tempo sync follow the clock. When the measure shortens from 2 to 1.6 seconds at
  // 4 beats, the tempo rises from 120 to 150, and a clip of 120 goes from speed 1 to 1.25.
  if (!file || intProp(file->movieProps(), P::kBpmSyncOnOff) != 1) return;
  MasterClockInterface* clock = masterClock();
  const auto bpm = number(file->movieProps(), P::kBeatsPerMinute);
  const double speed = tempoSpeed(clock ? clock->beatsPerMeasure() : 4,
                                  clock ? clock->measureDuration() : 2.0, bpm ? *bpm : 0.0);
  panel_->speedSlider()->setValueWithRangedValue(float(std::clamp(speed, -10.0, 10.0)), true);
}

// --- The timeline: in and out points, stepping, scratching, marks ---------------------

void MovieSource::setInpoint() { timeline_->setInpoint(); }
void MovieSource::setOutpoint() { timeline_->setOutpoint(); }
void MovieSource::resetInpoint() { timeline_->resetInpoint(); }
void MovieSource::resetOutpoint() { timeline_->resetOutpoint(); }
void MovieSource::timeEnvelopesChanged() { timeline_->timeEnvelopesChanged(); }
void MovieSource::setJumpUnit(int unit) { timeline_->setJumpUnit(unit); }
void MovieSource::gotoPrevFrame() { timeline_->gotoPrevFrame(); }
void MovieSource::gotoNextFrame() { timeline_->gotoNextFrame(); }
void MovieSource::gotoPrevMarker() { timeline_->gotoPrevMarker(); }
void MovieSource::gotoNextMarker() { timeline_->gotoNextMarker(); }
void MovieSource::sliderSyncFlagChanged(QKSliderCell& cell) {
  timeline_->sliderSyncFlagChanged(cell);
}
void MovieSource::startScratching(bool start) { timeline_->startScratching(start); }
void MovieSource::scratchTo(float rangedValue) { timeline_->scratchTo(rangedValue); }
void MovieSource::updateSliderInterestingPoints() { timeline_->updateSliderInterestingPoints(); }
void MovieSource::sliderInterestingPointsChanged() { timeline_->sliderInterestingPointsChanged(); }
void MovieSource::addWarpMarkerAtCurrentTime() { timeline_->addWarpMarkerAtCurrentTime(); }
void MovieSource::clearAllWarpMarkers() { timeline_->clearAllWarpMarkers(); }

// --- Snapshots --------------------------------------------------------------------------

QVariantMap MovieSource::createSnapshot() const {
  QVariantMap snapshot{{QStringLiteral("sourceType"), QStringLiteral("movieSource")}};
  if (const auto file = qtFile()) {
    snapshot.insert(QStringLiteral("sourceFileID"), qlonglong(file->uniqueFileId()));
    snapshot.insert(QStringLiteral("sourceFileName"), file->name());
    // Written only together with a file; loadSnapshot() loads a clip only if it finds this 1 and
    // the file's ID.
    snapshot.insert(QStringLiteral("trigger"), 1);
  }
  snapshot.insert(QStringLiteral("relJumpUnitsPopUpButton"), jumpUnit_.load());
  panel_->addToSnapshot(snapshot);
  return snapshot;
}

void MovieSource::loadSnapshot(const QVariantMap& snapshot, bool trigger) {
  std::shared_ptr<QKQTFile> file;
  if (trigger && snapshot.value(QStringLiteral("trigger")).toInt() == 1 &&
      snapshot.contains(QStringLiteral("sourceFileID")))
    file = std::dynamic_pointer_cast<QKQTFile>(SourceFileLookup::fileForUniqueId(
        long(snapshot.value(QStringLiteral("sourceFileID")).toLongLong())));
  if (file && !file->validFile()) file.reset();
  // The old clip goes before any control is restored: its eject may write the controls back into
  // its file, which would otherwise store this snapshot's values there.
  if (file && qtFile() && qtFile() != file) {
    cancelLoad();
    eject();
  }
  auto load = [&](const QString& key) { panel_->loadControl(snapshot, key); };
  for (const char* key :
       {"scratchSlider", "playOnceButton", "loopButton", "rLoopButton", "muteButton"})
    load(QString::fromLatin1(key));
  // The strip always shows its sync toggle, whatever an older snapshot says.
  if (panel_->scratchSlider()) panel_->scratchSlider()->setSyncToggleState(true);
  // The first button found on decides the mode; with none on, the present mode stays.
  for (int mode : {kOnce, kLoop, kBackAndForth})
    if (loopButton(mode)->intValue() == 1) {
      loopModeButtonUsed(mode);
      break;
    }
  load(QStringLiteral("reverseSpeedButton"));
  // Set after the loop mode, since a change of mode clears the direction.
  goingBackwards_.store(panel_->reverseButton()->intValue() != 0);
  load(QStringLiteral("speedSlider"));
  // Noted for the coming load, which puts this flag back on the speed slider when the file has no
  // speed of its own.
  speedSyncOnStop_ = snapshot.value(QStringLiteral("speedSlider"))
                         .toMap()
                         .value(QStringLiteral("syncFlag"))
                         .toBool();
  for (const char* key :
       {"volumeSlider", "pauseToggleControl", "nextMarkerButton", "prevMarkerButton",
        "nextFrameButton", "prevFrameButton", "setInpointButton", "setOutpointButton",
        "resetInpointButton", "resetOutpointButton", "createWarpPointButton",
        "clearAllWarpPointsButton", "relJumpSlider"})
    load(QString::fromLatin1(key));
  paused_.store(panel_->pauseToggle()->intValue() == 0);
  const int unit =
      snapshot.value(QStringLiteral("relJumpUnitsPopUpButton"), jumpUnit_.load()).toInt();
  // A unit outside the known ones is passed over and the present one kept.
  if (unit >= kFrames && unit <= kBeats) {
    panel_->showJumpUnitQuietly(unit);
    jumpUnit_.store(unit);
  }
  auto timeSnapshot = [&] {
    QVariantMap time = snapshot.value(QStringLiteral("timeSlider")).toMap();
    if (time.isEmpty()) return;
    // Position, in and out points and marks belong to the clip and come from its file, so the
    // snapshot restores only the rest of the slider.
    for (const char* key : {"value", "minenv", "maxenv", "interestingPoints"})
      time.remove(QString::fromLatin1(key));
    panel_->timeSlider()->loadSnapshot(time);
    timeSyncOnStop_ = time.value(QStringLiteral("syncFlag")).toBool();
  };
  if (!file) {
    timeSnapshot();
    return;
  }
  std::unique_lock<std::mutex> points(pointsMutex_, std::try_to_lock);
  Layer* owner = layer();
  std::weak_ptr<QKFile> weakFile = file;
  // Triggering belongs to the main thread, and this call waits for it. A source on a live layer
  // loads through the layer, so the layer takes part in the change; without one it loads the file
  // directly.
  MainThread::runAndWait([owner, weakFile, this] {
    auto f = weakFile.lock();
    if (!f) return;
    if (owner && !owner->deleted())
      owner->unlockedTriggerFile(f);
    else
      loadThisFile(f);
  });
  // Applied after the trigger, because an eject within it overwrites timeSyncOnStop_ from the
  // slider and the snapshot's flag would be lost.
  timeSnapshot();
  if (points.owns_lock()) {
    points.unlock();
    updateSliderInterestingPoints();
  }
}

MasterClockInterface* MovieSource::masterClock() const {
  // A clock set on the source itself goes before the compositor's. The result can be null, for
  // which the callers assume 4 beats and a 2 second measure.
  if (MasterClockInterface* clock = clock_.load()) return clock;
  return layer() && layer()->compositor() ? layer()->compositor()->masterClock() : nullptr;
}
