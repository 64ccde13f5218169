/*
 * Plays the inspected movie in a small preview and lets the user edit its active range, marks and
 * poster frame. A file goes from readFile to a worker that opens it and back to
 * readFileMainThread, which fills the controls and starts playback. Buttons that seek or set in
 * and out points move the time slider, whose action and delegate notices then seek the movie or
 * write the range to the file's pending properties. Most steps need both the weakly held file and
 * the open movie and do nothing without them. The try-locks drop a call that arrives while the
 * same work is under way.
 */
#include "app/inspector/QKMIRangeSelectorController.h"

#include "app/inspector/MICheckBox.h"
#include "app/inspector/MIMovieView.h"
#include "app/inspector/MIPropValues.h"
#include "app/inspector/MISegmentedControl.h"
#include "app/inspector/MediaInspector.h"
#include "app/inspector/QKMITimeWarpView.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSliderCellDelegate.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/media/MovieProps.h"
#include "framework/media/QKQTFile.h"
#include "framework/media/QKQTMovie.h"
#include "framework/media/QKWarpMarker.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/movie/QKTimeMath.h"
#include "platform/threading/WorkerRelease.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace P = MovieProps;

namespace {

// Two presses of a marker button closer together than this count as a double press, which skips
// one marker while the movie plays.
constexpr double kDoublePressSeconds = 0.25;

// Folds the slider's four callbacks into one numbered notice, so the choice of thread is made in a
// single place, the handler built in buildView. The numbers must match the switch there.
class TimeSliderDelegate : public QKSliderCellDelegate {
 public:
  using Notice = std::function<void(int)>;
  explicit TimeSliderDelegate(Notice notice) : notice_(std::move(notice)) {}
  void QKSliderMinEnvChanged(QKSliderCell&) override { notice_(0); }
  void QKSliderMaxEnvChanged(QKSliderCell&) override { notice_(1); }
  void QKSliderInterestingPointsChanged(QKSliderCell&) override { notice_(2); }
  void QKSliderSnappedToInterestingPoint(QKSliderCell&) override { notice_(3); }

 private:
  Notice notice_;
};

// A steady clock never jumps when the system time is changed, so the difference between two
// presses stays true.
double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A time given in another scale.
int64_t valueIn(const QKTime& time, int32_t scale) {
  // A scale of zero or less would make the division below meaningless, so the raw value is
  // returned. Otherwise the result is rounded: 1001 at scale 30000 becomes 20 at scale 600 (20.02
  // before rounding).
  if (time.scale == scale || time.scale <= 0) return time.value;
  return int64_t(std::llround(double(time.value) * double(scale) / double(time.scale)));
}

QString printedNumber(double value) { return QString::asprintf("%f", value); }

}  // namespace

QKMIRangeSelectorController::QKMIRangeSelectorController(MediaInspector* inspector)
    : inspector_(inspector), pressClock_(steadySeconds) {
  buildView();
}

// prepareToBeDeleted may have been called earlier; it returns at once when the lifetime has
// already ended.
QKMIRangeSelectorController::~QKMIRangeSelectorController() { prepareToBeDeleted(); }

// Creates the controls without parents, wires them, then lays them out; the layout set on view_
// makes them its children.
void QKMIRangeSelectorController::buildView() {
  view_ = new QWidget;
  movieView_ = new MIMovieView;
  movieView_->setMinimumHeight(90);
  timeSlider_ = new QKSliderControl;
  timeSlider_->setSliderName(QStringLiteral("Preview Time"));
  timeSlider_->setMinimumHeight(18);
  volumeSlider_ = new QKSliderControl;
  volumeSlider_->setSliderName(QStringLiteral("Preview Volume"));
  volumeSlider_->setMinRange(0.0f);
  volumeSlider_->setMaxRange(1.0f);
  volumeSlider_->setValueWithRangedValue(1.0f, false);
  volumeSlider_->setMinimumSize(50, 16);
  useVolumeButton_ = new MICheckBox;
  useVolumeButton_->setToolTip(QStringLiteral("Preview at this volume (else at full volume)"));
  loopModeControl_ = new MISegmentedControl(
      {QStringLiteral("Once"), QStringLiteral("Loop"), QStringLiteral("B&&F")});
  loopModeControl_->setToolTip(QStringLiteral("Once, loop, or back and forth"));
  inpointText_ = new QLineEdit;
  outpointText_ = new QLineEdit;
  measuresText_ = new QLineEdit;
  for (QLineEdit* field : {inpointText_, outpointText_, measuresText_}) {
    field->setReadOnly(true);
    field->setMinimumWidth(52);
  }

  const std::weak_ptr<const void> target = lifetime_.target();
  // Slider actions and delegate notices run through this weak lifetime, so one that arrives after
  // the pane has ended does nothing.
  const Lifetime::Weak alive = lifetime_.weak();
  // Makes one push button whose action is a method of this class. A toggle keeps a 0 or 1 state,
  // which the handlers for play and mute read back.
  auto button = [&](const char* title, void (QKMIRangeSelectorController::*action)(),
                    bool toggle = false) {
    auto* b = new QKButton;
    b->setTitle(QString::fromLatin1(title));
    if (toggle) b->setButtonType(1);
    b->setTriggerOnMain(true);
    b->setTarget(target);
    b->setAction([this, action](QKButtonCell&) {
      // Posted under the lifetime as well as targeted at it, so a press still on its way when the
      // pane ends never reaches the method.
      MainThread::run(lifetime_, [this, action] { (this->*action)(); });
    });
    b->setFixedHeight(16);
    b->setMinimumWidth(30);
    return b;
  };
  playPauseButton_ = button("Play", &QKMIRangeSelectorController::playPauseButtonUsed, true);
  playPauseButton_->setTitle2(QStringLiteral("Pause"));
  posterButton_ = button("Poster", &QKMIRangeSelectorController::setPosterFrameButtonUsed);
  prevFrameButton_ = button("<", &QKMIRangeSelectorController::gotoPrevFrameButtonUsed);
  nextFrameButton_ = button(">", &QKMIRangeSelectorController::gotoNextFrameButtonUsed);
  prevMarkerButton_ = button("|<", &QKMIRangeSelectorController::gotoPrevMarkerButtonUsed);
  nextMarkerButton_ = button(">|", &QKMIRangeSelectorController::gotoNextMarkerButtonUsed);
  setInButton_ = button("Set", &QKMIRangeSelectorController::setInpoint);
  setOutButton_ = button("Set", &QKMIRangeSelectorController::setOutpoint);
  resetInButton_ = button("Reset", &QKMIRangeSelectorController::resetInpoint);
  resetOutButton_ = button("Reset", &QKMIRangeSelectorController::resetOutpoint);
  muteButton_ = button("Mute", &QKMIRangeSelectorController::mutePreviewButtonUsed, true);
  muteButton_->setTitle2(QStringLiteral("Muted"));
  // The preview starts muted.
  muteButton_->setIntValue(1, false);

  timeSlider_->setTarget(lifetime_.target());
  timeSlider_->setAction([this, alive](QKSliderCell&) { alive.run([&] { setTime(); }); });
  volumeSlider_->setTarget(lifetime_.target());
  volumeSlider_->setAction(
      [this, alive](QKSliderCell&) { alive.run([&] { setVolume(volumeSlider_); }); });
  connect(useVolumeButton_, &QCheckBox::clicked, this, [this] { setVolume(volumeSlider_); });
  loopModeControl_->setAction([this] { loopModeControlUsed(loopModeControl_); });
  // Notices 0, 1 and 3 touch widgets and the movie, so from another thread they are posted to the
  // main thread.
  sliderDelegate_ = std::make_shared<TimeSliderDelegate>([this, alive](int notice) {
    auto handle = [this, alive, notice] {
      // The lifetime is checked inside the handler, which covers both the direct call and a posted
      // one that arrives late.
      alive.run([&] {
        switch (notice) {
          case 0:
            return minEnvChanged();
          case 1:
            return maxEnvChanged();
          case 2:
            return interestingPointsChanged();
          default:
            return snappedToInterestingPoint();
        }
      });
    };
    // The rebuild of the marks reports on its own thread while it holds
    // its flag: that report must be seen (and dropped) there.
    if (notice == 2 || MainThread::isMainThread())
      handle();
    else
      MainThread::post(handle);
  });
  timeSlider_->setDelegate(sliderDelegate_);
  // About 30 ticks a second while the movie plays; startPlayback starts the timer.
  timeSliderUpdateTimer_.setInterval(33);
  connect(&timeSliderUpdateTimer_, &QTimer::timeout, this, [this] { updateTimeSliderCallback(); });

  // Laid out for the palette column (260 points wide).
  auto* column = new QVBoxLayout(view_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(movieView_, 1);
  column->addWidget(timeSlider_);
  auto* transport = new QHBoxLayout;
  transport->setSpacing(2);
  for (QKButton* b : {prevMarkerButton_, prevFrameButton_, playPauseButton_, nextFrameButton_,
                      nextMarkerButton_, posterButton_})
    transport->addWidget(b);
  column->addLayout(transport);
  auto* range = new QGridLayout;
  range->setHorizontalSpacing(3);
  range->setVerticalSpacing(2);
  range->addWidget(new QLabel(QStringLiteral("In")), 0, 0);
  range->addWidget(inpointText_, 0, 1);
  range->addWidget(setInButton_, 0, 2);
  range->addWidget(resetInButton_, 0, 3);
  range->addWidget(new QLabel(QStringLiteral("Out")), 1, 0);
  range->addWidget(outpointText_, 1, 1);
  range->addWidget(setOutButton_, 1, 2);
  range->addWidget(resetOutButton_, 1, 3);
  range->addWidget(new QLabel(QStringLiteral("Measures")), 0, 4);
  range->addWidget(measuresText_, 1, 4);
  // The volume slider has a row of its own, so its name is never cut.
  auto* modes = new QHBoxLayout;
  modes->setSpacing(3);
  modes->addWidget(loopModeControl_);
  modes->addWidget(muteButton_);
  modes->addStretch(1);
  // Spans all five columns of the grid, 0 to 4, as the sound row below does.
  range->addLayout(modes, 2, 0, 1, 5);
  auto* sound = new QHBoxLayout;
  sound->setSpacing(3);
  sound->addWidget(useVolumeButton_);
  sound->addWidget(volumeSlider_, 1);
  range->addLayout(sound, 3, 0, 1, 5);
  range->setColumnStretch(1, 1);
  column->addLayout(range);
  // Comes last because it writes to the slider and the text fields, which must exist by then.
  clearPreview();
}

// Takes the pane down in order: playback first, then the slider's delegate, so that closing the
// controls reports no range or mark changes, then the controls. The lifetime ends last and makes a
// second call harmless.
void QKMIRangeSelectorController::prepareToBeDeleted() {
  if (lifetime_.ended()) return;
  invalidateTimer();
  closeMovie();
  timeSlider_->setDelegate(nullptr);
  for (QKButton* b : {playPauseButton_, posterButton_, setInButton_, setOutButton_, resetInButton_,
                      resetOutButton_, prevMarkerButton_, nextMarkerButton_, prevFrameButton_,
                      nextFrameButton_, muteButton_})
    b->prepareToBeDeleted();
  timeSlider_->prepareToBeDeleted();
  volumeSlider_->prepareToBeDeleted();
  lifetime_.end();
}

std::shared_ptr<QKFile> QKMIRangeSelectorController::currentFile() const {
  return currentFile_.lock();
}

// --- Showing a file -----------------------------------------------------------------------------

namespace {

// A movie opened for the pane, on its way to the main thread: whoever drops
// it (a reading overtaken, the pane gone) hands it to a worker to go, since
// a movie joins its decoder as it goes.
struct OpenedMovie {
  std::shared_ptr<QKQTMovie> movie;
  QString error;
  // After a successful showing currentMovie_ holds a reference of its own, so this gives up only
  // the one used for the trip.
  ~OpenedMovie() { WorkerRelease::letGo(std::move(movie)); }
};

}  // namespace

// The movie is opened on a worker; the main thread shows it once it is in,
// unless another file was asked for meanwhile.
void QKMIRangeSelectorController::readFile(const std::shared_ptr<QKFile>& file) {
  // The old movie stops at once rather than playing on while the new one is being opened.
  closeMovie();
  // Keeps movieTaskNow from working until the pane is filled or cleared; readFileMainThread and
  // clearPreview reset it.
  loading_ = true;
  // Numbers the request. If reading 7 is still opening when reading 8 is asked for, the result of
  // 7 finds readings_ at 8 and is dropped.
  const std::uint64_t reading = ++readings_;
  const auto qtFile = std::dynamic_pointer_cast<QKQTFile>(file);
  // The path stays empty for a file that is not a QKQTFile or is not valid, and nothing is opened
  // then.
  const QString path = qtFile && qtFile->validFile()
                           ? QKFile::justResolveAliasFilePath(qtFile->fullPath())
                           : QString();
  // The file is held weakly off the main thread: a file gone meanwhile shows
  // nothing.
  auto show = [this, weakFile = std::weak_ptr<QKFile>(file),
               reading](const std::shared_ptr<OpenedMovie>& opened) {
    // Runs on the main thread only, since it compares readings_ and touches the pane; the worker
    // merely carries it along.
    if (reading == readings_) readFileMainThread(weakFile.lock(), opened->movie, opened->error);
  };
  // With nothing to open, an empty result still takes the posted route, and readFileMainThread
  // clears the preview.
  if (path.isEmpty()) {
    MainThread::post(lifetime_, [show] { show(std::make_shared<OpenedMovie>()); });
    return;
  }
  // The worker uses only its captured path and writes to no member of the pane. The weak lifetime
  // is taken here, on the main thread, and decides later whether the result may still be shown.
  const bool posted = WorkerPool::shared().post([alive = lifetime_.weak(), path, show] {
    auto opened = std::make_shared<OpenedMovie>();
    opened->movie = QKQTMovie::movieWithFile(path, &opened->error, QKQTFile::movieOptions());
    MainThread::post(alive, [show, opened] { show(opened); });
  });
  if (posted) return;
  // The workers' queue is full: the pane shows nothing rather than the clip
  // it showed before, whose range an edit would then change.
  Log::line(
      QStringLiteral("\t\terr: the inspector cannot open %1 now: the workers are busy").arg(path));
  clearPreview();
}

void QKMIRangeSelectorController::closeMovie() {
  // The view lets go of the movie before it is stopped and released below, so it never shows a
  // released one.
  movieView_->setMovie(nullptr);
  if (!currentMovie_) return;
  // Removed before the stop, so that closing a movie is not taken for its reaching the end, which
  // would switch the pane to paused.
  currentMovie_->movie().setDidEndHandler(nullptr);
  invalidateTimer();
  currentMovie_->movie().stop();
  currentMovie_->movie().release();
  WorkerRelease::letGo(std::move(currentMovie_));
}

void QKMIRangeSelectorController::readFileMainThread(const std::shared_ptr<QKFile>& file,
                                                     const std::shared_ptr<QKQTMovie>& movie,
                                                     const QString& error) {
  // Stays empty while the slider is being filled: envelopeChanged returns without a file, so
  // setting the stored range is not mistaken for an edit.
  currentFile_.reset();
  const auto qtFile = std::dynamic_pointer_cast<QKQTFile>(file);
  if (!qtFile || !qtFile->validFile()) return clearPreview();
  if (!movie) {
    if (!error.isEmpty()) Log::line(QStringLiteral("\t\terr: %1").arg(error));
    Log::line(QStringLiteral("err: inspector unable to load mov file from path %1")
                  .arg(qtFile->fullPath()));
    return clearPreview();
  }
  currentMovie_ = movie;
  Movie& m = movie->movie();
  timeSlider_->setEnabled(true);
  // With this on, the selection set from the active range limits what the preview plays.
  m.setPlaysSelectionOnly(true);

  const QVariantMap props = qtFile->movieProps();
  QKTime duration = P::time(props.value(P::kOriginalDuration));
  // The file's stored duration comes first; the movie's own serves when the stored one is missing
  // or not positive.
  if (duration.scale <= 0 || duration.value <= 0) duration = m.duration();
  timeSlider_->setMinRange(0.0f);
  // The slider's ranged values are seconds of the whole movie, while its envelope is given as
  // fractions from 0 to 1.
  timeSlider_->setMaxRange(float(duration.seconds()));
  // The whole movie is the range when the file has no active range stored.
  QKTimeRange range{QKTime{0, duration.scale, 0}, duration};
  if (P::isRange(props.value(P::kActive)))
    range = P::range(props.value(P::kActive));
  else
    Log::line(QStringLiteral("\t\terror: temp range was nil!"));
  const double measures = MIProps::number(props, P::kDurationInMeasures).value_or(0.0);
  const float whole = float(duration.value);
  // The range may be stored in a time scale of its own.
  const auto in = [&](const QKTime& time) {
    // Brings a time to the duration's scale before the division. With a duration of 6000 at scale
    // 600, a start of 75 at scale 30 becomes 1500, and the lower envelope 0.25.
    return float(time.scale > 0 ? QKTimeMath::valueIn(time, duration.scale) : time.value);
  };
  timeSlider_->setMaxEnv((in(range.start) + in(range.duration)) / whole, false);
  timeSlider_->setMinEnv(in(range.start) / whole, false);
  m.setSelection(range);
  outpointText_->setText(printedNumber(timeSlider_->cell()->rangedMaxEnv()));
  inpointText_->setText(printedNumber(timeSlider_->cell()->rangedMinEnv()));
  // The stored measures cover the whole movie, so the active part gets its share: 8 measures with
  // half the movie active show as 4.
  measuresText_->setText(printedNumber(measures * double(in(range.duration)) / double(whole)));

  // From here on, changes to the envelope and the marks count as edits of this file. It must be
  // set before updateSliderInterestingPoints, which reads the markers through it.
  currentFile_ = qtFile;
  // The handler only posts, so movieDidEnd runs later on the main thread and is dropped if the
  // pane has ended.
  m.setDidEndHandler([this] { MainThread::post(lifetime_, [this] { movieDidEnd(); }); });
  const double loopMode = MIProps::number(props, P::kLoopMode).value_or(0.0);
  loopModeControl_->setSelectedSegment(int(loopMode));
  // Applies the stored mode to the new movie explicitly instead of relying on the control to
  // report the change.
  loopModeControlUsed(loopModeControl_);
  updateSliderInterestingPoints();
  loopModeControlUsed(loopModeControl_);
  movieView_->setMovie(movie);
  // The new movie has not yet been given the pane's mute and volume settings.
  setVolume(volumeSlider_);
  movieView_->update();
  // Follows paused_, which outlives the file: a pane paused on one movie shows the next one paused
  // too.
  startPlayback();
  loading_ = false;
}

// Puts the pane in its empty state. It closes no movie: readFile has done that before any path
// leads here, and buildView has none yet.
void QKMIRangeSelectorController::clearPreview() {
  invalidateTimer();
  currentFile_.reset();
  timeSlider_->setEnabled(false);
  inpointText_->setText(QStringLiteral("xx"));
  outpointText_->setText(QStringLiteral("xx"));
  loading_ = false;
}

// --- Playback -----------------------------------------------------------------------------------

void QKMIRangeSelectorController::pausePreview() {
  // Pauses the view alone; paused_, the play button and the slider timer keep their state, unlike
  // with playPauseButtonUsed.
  if (currentMovie_) movieView_->pause();
}

void QKMIRangeSelectorController::playPauseButtonUsed() {
  // The button has already toggled when this runs, so 1 means play and 0 means pause.
  const int value = playPauseButton_->intValue();
  if (value == 0) paused_ = true;
  if (value == 1) paused_ = false;
  startPlayback();
}

// Brings the view and the timer in line with paused_, so it serves for pausing as well as for
// starting.
void QKMIRangeSelectorController::startPlayback() {
  if (!currentMovie_) return;
  if (!paused_) {
    // A running timer means playback is already on, so repeated calls start nothing twice.
    if (timerRunning_) return;
    timeSliderUpdateTimer_.start();
    timerRunning_ = true;
    movieView_->play();
    return;
  }
  movieView_->pause();
  invalidateTimer();
}

void QKMIRangeSelectorController::invalidateTimer() {
  timeSliderUpdateTimer_.stop();
  timerRunning_ = false;
}

void QKMIRangeSelectorController::updateTimeSliderCallback() {
  // The movie gets its time first, so that the playhead position read next is current.
  movieTaskNow();
  updatePlayHeadPosition();
  if (!timerRunning_) timeSliderUpdateTimer_.stop();
}

void QKMIRangeSelectorController::updatePlayHeadPosition() {
  if (!currentFile_.lock() || !currentMovie_) return;
  const QKTime duration = originalDuration();
  if (duration.value <= 0) return;
  const QKTime now = currentMovie_->movie().currentTime();
  // The position is a fraction of the whole movie, not of the active range: 3 seconds into 10
  // gives 0.3. It is passed with false, where goToSeconds passes true, because following the movie
  // must not cause a seek.
  timeSlider_->setValue(float(valueIn(now, duration.scale)) / float(duration.value), false);
}

void QKMIRangeSelectorController::movieTaskNow() {
  if (!currentFile_.lock() || !currentMovie_ || loading_) return;
  // A call that finds the movie being serviced is skipped rather than made to wait.
  if (!taskLock_.tryLock()) return;
  currentMovie_->idle();
  taskLock_.unlock();
}

void QKMIRangeSelectorController::movieDidEnd() {
  if (!currentMovie_) return;
  const Movie& m = currentMovie_->movie();
  // A looping movie plays on after its end, and a paused pane has nothing left to stop.
  if (m.loops() || m.loopsBackAndForth() || paused_) return;
  // Sets the button to its paused state and then acts as if it had been pressed, so button,
  // paused_ and timer agree.
  playPauseButton_->setIntValue(0, false);
  playPauseButtonUsed();
}

// Sets both flags in each case, so that loop and back-and-forth are never on together. Any other
// segment leaves the movie as it was. The choice goes to the preview movie only, not to the file's
// properties.
void QKMIRangeSelectorController::loopModeControlUsed(MISegmentedControl* control) {
  if (!currentMovie_ || !control) return;
  Movie& m = currentMovie_->movie();
  switch (control->selectedSegment()) {
    case 0:
      m.setLoops(false);
      m.setLoopsBackAndForth(false);
      break;
    case 1:
      m.setLoops(true);
      m.setLoopsBackAndForth(false);
      break;
    case 2:
      m.setLoops(false);
      m.setLoopsBackAndForth(true);
      break;
    default:
      break;
  }
}

// --- Scrubbing and volume -----------------------------------------------------------------------

void QKMIRangeSelectorController::setTime() {
  // Stores the slider's time and posts at most one seek. Moves to 1.0, 1.2 and 1.4 seconds before
  // the main thread gets to it end in one seek to 1.4.
  if (!scrubLock_.tryLock()) return;
  pendingSeekSeconds_ = double(timeSlider_->cell()->rangedValue());
  scrubLock_.unlock();
  if (!currentFile_.lock()) return;
  if (seekPending_.exchange(true)) return;  // the pending seek takes the latest value
  ++seeksPosted_;
  MainThread::post(lifetime_, [this] {
    // Cleared before the value is read: a time stored after this point posts a seek of its own. In
    // the other order it could be stored, find a seek still pending and be lost.
    seekPending_ = false;
    setTimeMainThread(pendingSeekSeconds_.load());
  });
}

// Every seek is held between the in and out points, so callers may pass times outside them, as
// gotoPrevMarkerButtonUsed does with 0.
void QKMIRangeSelectorController::setTimeMainThread(double seconds) {
  if (!currentMovie_) return;
  if (!scrubLock_.tryLock()) return;
  const double in = timeSlider_->cell()->rangedMinEnv();
  const double out = timeSlider_->cell()->rangedMaxEnv();
  if (seconds < in)
    seconds = in;
  else if (seconds > out)
    seconds = out;
  // Seconds become units of the original duration's scale, or of the movie's own when there is
  // none: 1.5 seconds at scale 600 is 900.
  const int32_t scale =
      originalDuration().scale > 0 ? originalDuration().scale : currentMovie_->movie().timeScale();
  // Rounded, not truncated: a time that went through the slider's single
  // precision would otherwise land a unit before its frame.
  currentMovie_->movie().setCurrentTime(QKTime{std::llround(seconds * double(scale)), scale, 0});
  // Services the movie at once, because the timer that otherwise does so is stopped while the pane
  // is paused.
  movieTaskNow();
  scrubLock_.unlock();
}

void QKMIRangeSelectorController::setVolume(QKSliderControl* slider) {
  if (!volumeLock_.tryLock()) return;
  float volume = 1.0f;
  // Mute wins over everything; the slider counts only when its box is checked. With the slider at
  // 0.4, the volume is 0 when muted, 0.4 with the box checked and 1 without.
  if (muteButton_->intValue() == 1)
    volume = 0.0f;
  else if (useVolumeButton_->state() != 0 && slider)
    volume = slider->cell()->rangedValue();
  pendingVolume_ = volume;
  volumeLock_.unlock();
  if (!currentFile_.lock()) return;
  // Works like the pending seek in setTime: one application is under way and takes the latest
  // volume, since the flag is cleared before the value is read.
  if (volumePending_.exchange(true)) return;
  MainThread::run(lifetime_, [this] {
    volumePending_ = false;
    setVolumeMainThread(pendingVolume_.load());
  });
}

void QKMIRangeSelectorController::setVolumeMainThread(float volume) {
  if (!currentMovie_) return;
  if (!volumeLock_.tryLock()) return;
  currentMovie_->movie().setVolume(volume);
  lastVolume_ = volume;
  volumeLock_.unlock();
}

// The button has already toggled, and setVolume reads its state, so muting and unmuting share this
// call.
void QKMIRangeSelectorController::mutePreviewButtonUsed() { setVolume(volumeSlider_); }

// --- Steps
// ----------------------------------------------------------------------------------------

QKTime QKMIRangeSelectorController::originalDuration() const {
  // The duration stored with the file, or the open movie's own if that is missing or not positive.
  // It is a zero time when neither exists, so callers check the value before dividing by it.
  const auto file = currentFile_.lock();
  QKTime duration = file ? P::time(file->movieProp(P::kOriginalDuration)) : QKTime{};
  if ((duration.scale <= 0 || duration.value <= 0) && currentMovie_)
    duration = currentMovie_->movie().duration();
  return duration;
}

QKTime QKMIRangeSelectorController::movieDuration() const {
  return currentMovie_ ? currentMovie_->movie().duration() : QKTime{};
}

QKTimeRange QKMIRangeSelectorController::activeRange() const {
  const auto file = currentFile_.lock();
  if (file) {
    // Pending properties come before the file's own, because setRangeMainThread puts edits made
    // here only into the pending ones.
    if (const QVariantMap* pending = inspector_ ? inspector_->pendingPropsFor(*file) : nullptr)
      if (P::isRange(pending->value(P::kActive))) return P::range(pending->value(P::kActive));
    if (P::isRange(file->movieProp(P::kActive))) return P::range(file->movieProp(P::kActive));
  }
  // Neither place holds a range, so the whole movie counts as active.
  const QKTime duration = originalDuration();
  return {QKTime{0, duration.scale, 0}, duration};
}

double QKMIRangeSelectorController::framesPerSecond() const {
  const auto file = currentFile_.lock();
  const double rate =
      file ? MIProps::number(file->movieProps(), P::kOriginalFrameRate).value_or(0.0) : 0.0;
  // A missing or zero rate becomes 30, so callers can divide by the result.
  return rate > 0.0 ? rate : 30.0;
}

void QKMIRangeSelectorController::goToSeconds(double seconds) {
  // Moves the slider and leaves the seek to its action, setTime, so slider and movie stay
  // together.
  timeSlider_->setValueWithRangedValue(float(seconds), true);
}

void QKMIRangeSelectorController::gotoPrevFrameButtonUsed() {
  if (!currentFile_.lock() || !currentMovie_) return;
  const QKTime t = currentMovie_->movie().currentTime();
  if (t.scale <= 0) return;
  const QKTimeRange range = activeRange();
  // The length of one frame in the movie's time units: 20 at scale 600 and 30 frames a second.
  const double frame = double(t.scale) / framesPerSecond();
  const int64_t target = int64_t(double(t.value) - frame);
  const int64_t start = valueIn(range.start, t.scale);
  const int64_t end = start + valueIn(range.duration, t.scale);
  // A step that lands at or before the in point wraps to the out point. With frames of 20 units
  // and a start of 80, stepping back from 120 gives 100, but from 100 it goes to the end.
  goToSeconds(double(target > start ? target : end) / double(t.scale));
}

void QKMIRangeSelectorController::gotoNextFrameButtonUsed() {
  if (!currentFile_.lock() || !currentMovie_) return;
  const QKTime t = currentMovie_->movie().currentTime();
  if (t.scale <= 0) return;
  const QKTimeRange range = activeRange();
  const double frame = double(t.scale) / framesPerSecond();
  const int64_t target = int64_t(double(t.value) + frame);
  const int64_t start = valueIn(range.start, t.scale);
  const int64_t end = start + valueIn(range.duration, t.scale);
  // The mirror of the step back: landing at or past the out point wraps to the in point. With
  // frames of 20 units and an end of 600, a step from 580 goes to the start.
  goToSeconds(double(target < end ? target : start) / double(t.scale));
}

void QKMIRangeSelectorController::gotoPrevMarkerButtonUsed() {
  const auto file = currentFile_.lock();
  if (!file || !currentMovie_) return;
  const double now = pressClock_();
  // While the movie plays, it moves on from the marker just reached, and a second quick press
  // could find that same marker again. Such a press therefore passes over the first match; when
  // paused, no skip is needed.
  bool skip = lastBackButtonTime_ && now - *lastBackButtonTime_ < kDoublePressSeconds && !paused_;
  // Each press is compared with the one just before it: at 10.0, 10.2 and 10.4 seconds, the second
  // and third both skip.
  lastBackButtonTime_ = now;
  const QKTime t = currentMovie_->movie().currentTime();
  const double fps = framesPerSecond();
  const auto& markers = file->warpMarkers();
  // Walks backwards so that the first match is the nearest earlier marker, which relies on the
  // markers being in time order.
  for (auto it = markers.rbegin(); it != markers.rend(); ++it) {
    const QKTime original = (*it)->originalTime();
    const double frame = double(original.scale) / fps;
    // A marker counts only when it lies more than a frame back. At scale 600 and 30 frames a
    // second, a marker at 600 is passed over from 615 but found from 630.
    if (double(original.value) + frame < double(valueIn(t, original.scale))) {
      if (skip) {
        skip = false;
        continue;
      }
      return goToSeconds(original.seconds());
    }
  }
  // No earlier marker is left; the seek is then held to the in point.
  goToSeconds(0.0);
}

void QKMIRangeSelectorController::gotoNextMarkerButtonUsed() {
  const auto file = currentFile_.lock();
  if (!file || !currentMovie_) return;
  const double now = pressClock_();
  bool skip =
      lastForwardButtonTime_ && now - *lastForwardButtonTime_ < kDoublePressSeconds && !paused_;
  lastForwardButtonTime_ = now;
  const QKTime t = currentMovie_->movie().currentTime();
  const double fps = framesPerSecond();
  std::shared_ptr<QKWarpMarker> found;
  for (const auto& marker : file->warpMarkers()) {
    const QKTime original = marker->originalTime();
    const double frame = double(original.scale) / fps;
    // The same one-frame margin as for the previous marker, on the other side, so a marker the
    // movie is standing on is not found again.
    if (double(original.value) - frame > double(valueIn(t, original.scale))) {
      if (skip) {
        skip = false;
        continue;
      }
      found = marker;
      break;
    }
  }
  const QKTimeRange range = activeRange();
  // The end and the frame length below are in the range's own scale; the movie's is used when the
  // range has none.
  const int32_t scale = range.start.scale > 0 ? range.start.scale : t.scale;
  const double frame = double(scale) / fps;
  const double end = double(range.start.value) + double(valueIn(range.duration, scale));
  // Within five frames of the out point, the loop mode wraps to the in point, even if a later
  // marker was found. With a range of 0 to 6000 at scale 600 and 30 frames a second, this starts
  // at 5900.
  if (double(valueIn(t, scale)) >= end - 5.0 * frame && loopModeControl_->selectedSegment() == 1)
    return goToSeconds(double(range.start.value) / double(scale));
  if (found) return goToSeconds(found->originalTime().seconds());
  // Without a further marker, goes to one frame before the out point, so the last frame of the
  // range is shown.
  goToSeconds((end - frame) / double(scale));
}

// --- In and out points
// ------------------------------------------------------------------------------

void QKMIRangeSelectorController::setInpoint() {
  if (!currentFile_.lock() || !currentMovie_) return;
  const QKTime d = movieDuration();
  if (d.value <= 0) return;
  // Only the slider is changed here: its notice leads to envelopeChanged, which updates the texts,
  // the selection and the pending range. A movie at 1500 of 6000 units sets 0.25.
  timeSlider_->setMinEnv(float(valueIn(currentMovie_->movie().currentTime(), d.scale)) /
                         float(d.value));
}

void QKMIRangeSelectorController::setOutpoint() {
  if (!currentFile_.lock() || !currentMovie_) return;
  const QKTime d = movieDuration();
  if (d.value <= 0) return;
  timeSlider_->setMaxEnv(float(valueIn(currentMovie_->movie().currentTime(), d.scale)) /
                         float(d.value));
}

void QKMIRangeSelectorController::resetInpoint() {
  // The start of the whole movie as an envelope fraction; the range follows through the slider's
  // notice, as in setInpoint.
  if (currentFile_.lock() && currentMovie_) timeSlider_->setMinEnv(0.0f);
}

void QKMIRangeSelectorController::resetOutpoint() {
  if (currentFile_.lock() && currentMovie_) timeSlider_->setMaxEnv(1.0f);
}

void QKMIRangeSelectorController::minEnvChanged() { envelopeChanged(true); }

void QKMIRangeSelectorController::maxEnvChanged() { envelopeChanged(false); }

// Turns the slider's envelope into a time range after either end has moved; lower tells which one
// did.
void QKMIRangeSelectorController::envelopeChanged(bool lower) {
  const auto file = currentFile_.lock();
  if (!file) return;
  const QVariantMap props = file->movieProps();
  const QKTime duration = originalDuration();
  if (duration.value <= 0) return;
  const double measures = MIProps::number(props, P::kDurationInMeasures).value_or(0.0);
  const double in = timeSlider_->cell()->rangedMinEnv();
  const double out = timeSlider_->cell()->rangedMaxEnv();
  // When paused, the preview shows the frame at the edge being moved. When playing, it is not made
  // to jump, and only the playhead is refreshed.
  if (paused_)
    setTimeMainThread(lower ? in : out);
  else
    updatePlayHeadPosition();
  // Both ends are rounded separately and the length taken from the results. In and out at 2.5 and
  // 7.5 seconds with scale 600 give a start of 1500, an end of 4500 and a length of 3000.
  const int64_t start = std::llround(in * duration.scale);
  const int64_t end = std::llround(out * duration.scale);
  const QKTimeRange range{QKTime{start, duration.scale, 0}, QKTime{end - start, duration.scale, 0}};
  (lower ? inpointText_ : outpointText_)->setText(printedNumber(lower ? in : out));
  measuresText_->setText(
      printedNumber(measures * double(range.duration.value) / double(duration.value)));
  setRangeMainThread(range);
}

void QKMIRangeSelectorController::setRangeMainThread(const QKTimeRange& range) {
  const auto file = currentFile_.lock();
  if (!file) return;
  if (currentMovie_) currentMovie_->movie().setSelection(range);
  // Without an inspector or pending properties for this file, the range changes in the preview
  // alone. The file itself is not written here.
  if (QVariantMap* pending = inspector_ ? inspector_->pendingPropsFor(*file) : nullptr) {
    pending->insert(P::kActive, P::fromRange(range));
    pending->insert(P::kOriginalActive, P::fromRange(range));
  }
  if (timeWarpView_) timeWarpView_->updateWarpMarkers();
}

// --- Poster
// ---------------------------------------------------------------------------------------

void QKMIRangeSelectorController::setPosterFrameButtonUsed() {
  const auto file = currentFile_.lock();
  if (!currentMovie_ || !file) return;
  Movie& m = currentMovie_->movie();
  // Taken once, so the decoded picture and the stored poster time agree even if the movie plays
  // on.
  const QKTime now = m.currentTime();
  // The picture is decoded on a worker (its decoder opens the movie file
  // anew) and becomes the poster once it is there.
  const std::uint64_t ask = ++posterAsks_;
  auto decode = [this, alive = lifetime_.weak(),
                 movie = std::weak_ptr<Movie>(currentMovie_->sharedMovie()),
                 weakFile = std::weak_ptr<QKFile>(file), now, ask] {
    // Held weakly until the worker starts: a movie closed by then gives an empty picture, which is
    // not set. Once locked, it stays alive through the decode.
    const std::shared_ptr<Movie> shared = movie.lock();
    const QImage frame = shared ? shared->frameImage(now) : QImage();
    MainThread::post(alive, [this, weakFile, frame, ask] {
      const std::shared_ptr<QKFile> target = weakFile.lock();
      if (target && !frame.isNull() && ask == posterAsks_) target->setPosterImage(frame);
    });
  };
  if (!WorkerPool::shared().post(std::move(decode)))
    Log::line(QStringLiteral("\t\terr: no worker took the poster frame of %1").arg(file->name()));
  // Movie files are never rewritten: the poster lives in the project.
  if (!m.canUpdateMovieFile() && !posterLogged_.contains(file->uniqueFileId())) {
    posterLogged_.insert(file->uniqueFileId());
    Log::line(QStringLiteral("\t\tthe poster frame of \"%1\" is kept in the project; the movie "
                             "file itself is not changed")
                  .arg(file->name()));
  }
  // Stored on the file at once, not among the pending properties, and without waiting for the
  // picture.
  file->setMovieProp(P::kInstancePosterTime, P::fromTime(now));
}

// --- Marks and warp markers
// ------------------------------------------------------------------------

void QKMIRangeSelectorController::updateSliderInterestingPoints() {
  // Holds the flag while the marks are rebuilt. Each removal or addition reports back to
  // interestingPointsChanged, which finds the flag taken and returns; otherwise clearing the marks
  // would delete the file's warp markers.
  if (!interestingPointsLock_.tryLock()) return;
  timeSlider_->removeAllInterestingPoints();
  const auto file = currentFile_.lock();
  const QKTime d = movieDuration();
  if (file && d.value > 0) {
    for (const auto& marker : file->warpMarkers())
      timeSlider_->addInterestingPoint(float(valueIn(marker->originalTime(), d.scale)) /
                                       float(d.value));
    // Remembered as the state to compare with when the user next adds or removes a mark.
    localInterestingTimePoints_ = timeSlider_->interestingPoints();
    if (timeWarpView_) timeWarpView_->updateWarpMarkers();
  }
  interestingPointsLock_.unlock();
}

void QKMIRangeSelectorController::interestingPointsChanged() {
  if (!interestingPointsLock_.tryLock()) return;
  const auto file = currentFile_.lock();
  const QKTime d = movieDuration();
  if (file && currentMovie_ && d.value > 0) {
    const QList<float> points = timeSlider_->interestingPoints();
    // The counts tell the direction of the change, and the marks found in only one list are the
    // ones changed. From 0.2 and 0.5 to 0.2, 0.5 and 0.8, the mark 0.8 was added. With equal
    // counts nothing is done.
    const bool remove = localInterestingTimePoints_.size() > points.size();
    const bool add = localInterestingTimePoints_.size() < points.size();
    QList<float> difference;
    if (remove) {
      for (float p : localInterestingTimePoints_)
        if (!points.contains(p)) difference.push_back(p);
    } else if (add) {
      for (float p : points)
        if (!localInterestingTimePoints_.contains(p)) difference.push_back(p);
    }
    // Half a frame in the movie's time units, 10 at scale 600 and 30 frames a second.
    const double halfFrame = double(d.scale) / framesPerSecond() / 2.0;
    for (float p : difference) {
      // A mark is a fraction of the movie's duration: 0.5 of 6000 units is 3000.
      const QKTime time{int64_t(double(p) * double(d.value)), d.scale, 0};
      if (add) {
        file->addWarpMarkerAtTime(time);
        continue;
      }
      // The mark's time went through single precision: the marker is the
      // one nearest to it, within half a frame.
      std::shared_ptr<QKWarpMarker> nearest;
      // Starting from the limit itself means that a marker farther away than half a frame is never
      // chosen.
      double best = halfFrame;
      for (const auto& marker : file->warpMarkers()) {
        const double distance =
            std::abs(double(valueIn(marker->originalTime(), d.scale)) - double(time.value));
        if (distance <= best) {
          best = distance;
          nearest = marker;
        }
      }
      // Deletes after the search, once every marker has been compared. A removed mark with no
      // marker near enough changes nothing in the file.
      if (nearest) file->deleteWarpMarker(nearest);
    }
    if (add || remove) localInterestingTimePoints_ = points;
  }
  interestingPointsLock_.unlock();
}

void QKMIRangeSelectorController::snappedToInterestingPoint() {
  const auto file = currentFile_.lock();
  const QKTime d = movieDuration();
  if (!file || d.value <= 0) return;
  const auto point =
      timeSlider_->findRelevantInterestingPointForValue(timeSlider_->cell()->value());
  // No mark belongs to the slider's value, so the selected marker stays as it is.
  if (!point) return;
  int index = 0;
  for (const auto& marker : file->warpMarkers()) {
    // Exact comparison works for marks placed by updateSliderInterestingPoints, since the same
    // expression produced them. The index counts along the file's marker list.
    if (float(valueIn(marker->originalTime(), d.scale)) / float(d.value) == *point) {
      if (timeWarpView_) timeWarpView_->setSelectedMarker(index);
      return;
    }
    ++index;
  }
}
