/*
 * Turns slider, button and marker actions into changes of a movie's position, play range and warp
 * markers. Steps, marker jumps and scratching compute a target in the movie's time units and write
 * it in seconds to the time slider instead of seeking the movie themselves. In and out points run
 * from the slider's envelopes through timeEnvelopesChanged to setRangeMainThread, and
 * applyRangeProps takes the stored range the other way. envelopedRange_ ties these two paths
 * together. Marks and warp markers are matched through localPoints_, which is used under
 * pointsMutex_.
 */
#include "app/sources/MovieSourceTimeline.h"

#include "app/sources/MovieSource.h"
#include "app/sources/MovieSourcePanel.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/datasource/DataSourceType.h"
#include "framework/datasource/MasterClockInterface.h"
#include "framework/media/MovieProps.h"
#include "framework/media/QKQTFile.h"
#include "framework/media/QKWarpMarker.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/movie/Movie.h"
#include "platform/movie/QKTimeMath.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace P = MovieProps;

// A usable stored range in a usable duration's scale, or nothing.
std::optional<QKTimeRange> MovieSourceTimeline::usableRange(const QVariantMap& props) {
  if (!P::isRange(props.value(P::kActive))) return std::nullopt;
  const QKTimeRange range = P::range(props.value(P::kActive));
  // Without a positive scale a time cannot be converted. A negative start or length is refused,
  // but a length of zero passes.
  if (range.start.scale <= 0 || range.duration.scale <= 0 || range.duration.value < 0 ||
      range.start.value < 0)
    return std::nullopt;
  return range;
}

// The envelope is the current time as a share of the duration: 1500 of 6000 gives 0.25. The values
// are divided without their scales, so both times must come in the same scale. The check on the
// duration also keeps the division from zero.
void MovieSourceTimeline::setInpoint() {
  const auto movie = source_.movie();
  if (!source_.qtFile() || !movie || movie->duration().value <= 0) return;
  source_.panel_->timeSlider()->cell()->setMinEnv(
      float(double(movie->currentTime().value) / movie->duration().value), false);
  timeEnvelopesChanged();
}

void MovieSourceTimeline::setOutpoint() {
  const auto movie = source_.movie();
  if (!source_.qtFile() || !movie || movie->duration().value <= 0) return;
  source_.panel_->timeSlider()->cell()->setMaxEnv(
      float(double(movie->currentTime().value) / movie->duration().value), false);
  timeEnvelopesChanged();
}

// Envelopes are shares of the whole, so the reset needs only a file and no movie duration.
void MovieSourceTimeline::resetInpoint() {
  if (!source_.qtFile()) return;
  source_.panel_->timeSlider()->cell()->setMinEnv(0.0f, false);
  timeEnvelopesChanged();
}

void MovieSourceTimeline::resetOutpoint() {
  if (!source_.qtFile()) return;
  source_.panel_->timeSlider()->cell()->setMaxEnv(1.0f, false);
  timeEnvelopesChanged();
}

// Rebuilds the play range from the time slider's envelopes and passes it to the main thread. Moves
// made while the source is loading are dropped, so they cannot overwrite the range the file has
// stored.
void MovieSourceTimeline::timeEnvelopesChanged() {
  const auto file = source_.qtFile();
  if (source_.loading() || !file) return;
  // The file's stored duration goes first and the movie's stands in for it. From here on only its
  // scale is used.
  QKTime duration = P::time(file->movieProp(P::kDuration));
  if (duration.scale <= 0 || duration.value <= 0)
    if (const auto movie = source_.movie()) duration = movie->duration();
  if (duration.scale <= 0) return;
  const double lower = source_.panel_->timeSlider()->cell()->rangedMinEnv();
  const double upper = source_.panel_->timeSlider()->cell()->rangedMaxEnv();
  if (!std::isfinite(lower) || !std::isfinite(upper)) return;
  // The ranged envelopes are in seconds: 2.5 and 7.5 at scale 600 give a start of 1500 and a
  // length of 3000. Fractions of a unit are cut off, and an out point before the in point gives a
  // length of zero.
  const QKTimeRange range{
      QKTime{int64_t(lower * duration.scale), duration.scale, 0},
      QKTime{int64_t(duration.scale * std::max(0.0, upper - lower)), duration.scale, 0}};
  // The raw positions travel with the range, so that setRangeMainThread can tell whether the
  // envelopes have moved since applyRangeProps set them.
  const float minEnv = source_.panel_->timeSlider()->cell()->minEnv();
  const float maxEnv = source_.panel_->timeSlider()->cell()->maxEnv();
  MainThread::run(source_.lifetime_,
                  [this, range, minEnv, maxEnv] { setRangeMainThread(range, minEnv, maxEnv); });
}

void MovieSourceTimeline::setRangeMainThread(const QKTimeRange& rebuilt, float minEnv,
                                             float maxEnv) {
  // Asked again because loading may have begun between the call that posted this and its run on
  // the main thread.
  if (source_.loading()) return;
  // A call that finds the lock taken gives up at once instead of holding up the main thread.
  std::unique_lock<std::mutex> lock(source_.rangeMutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  const auto file = source_.qtFile();
  const auto movie = source_.movie();
  if (!file || !movie) return;
  // The floats are compared exactly on purpose: the remembered pair was read back from the cell,
  // so envelopes left alone match bit for bit. A stored start of 1001 might otherwise return from
  // the floats as 1000.9999 and be cut to 1000.
  const bool unmoved =
      envelopedRange_ && envelopedRange_->minEnv == minEnv && envelopedRange_->maxEnv == maxEnv;
  const QKTimeRange range = unmoved ? envelopedRange_->range : rebuilt;
  movie->setSelection(range);
  movie->setPlaysSelectionOnly(true);
  // A file without this property counts as allowing the update; only a stored false keeps the
  // range out of the file. The movie takes the range either way.
  const QVariant live = file->movieProp(P::kAllowLiveUpdating);
  if (!live.isValid() || live.toBool()) file->setMovieProp(P::kActive, P::fromRange(range));
}

// Sets the envelopes and the movie's selection from stored properties. Without a usable range or a
// duration, the envelopes open fully and the movie plays whole.
void MovieSourceTimeline::applyRangeProps(const QVariantMap& props, const char* missing) {
  const auto movie = source_.movie();
  QKTime duration = P::time(props.value(P::kDuration));
  if (duration.scale <= 0 || duration.value <= 0) duration = movie ? movie->duration() : QKTime{};
  std::optional<QKTimeRange> range = usableRange(props);
  if (!range) Log::line(QString::fromLatin1(missing));
  if (!range || duration.value <= 0) {
    // Forgotten before the envelopes move, so that no report of their moves can bring the old
    // range back.
    envelopedRange_.reset();
    if (movie) movie->setSelection({QKTime{0, movie->timeScale(), 0}, movie->duration()});
    if (movie) movie->setPlaysSelectionOnly(true);
    source_.panel_->timeSlider()->cell()->setMinEnv(0.0f, false);
    source_.panel_->timeSlider()->cell()->setMaxEnv(1.0f, false);
    return;
  }
  const double d = double(duration.value);
  // Both times are converted to the duration's scale before the division. With a duration of 6000
  // at scale 600, a start of 150 at scale 30 becomes 3000 and gives 0.5; a length of 30 becomes
  // 600 and puts the other envelope at 0.6. The clamp covers a range that reaches past the movie's
  // end.
  const double start = double(QKTimeMath::valueIn(range->start, duration.scale));
  const double length = double(QKTimeMath::valueIn(range->duration, duration.scale));
  const float minEnv = float(std::clamp(start / d, 0.0, 1.0));
  const float maxEnv = float(std::clamp((start + length) / d, 0.0, 1.0));
  // The envelopes report each move as it is made: the range stands for the
  // pair as they are set, and for where the cell puts them.
  envelopedRange_ = MovieSourceTimeline::EnvelopedRange{minEnv, maxEnv, *range};
  source_.panel_->timeSlider()->cell()->setMinEnv(minEnv, false);
  source_.panel_->timeSlider()->cell()->setMaxEnv(maxEnv, false);
  envelopedRange_ =
      MovieSourceTimeline::EnvelopedRange{source_.panel_->timeSlider()->cell()->minEnv(),
                                          source_.panel_->timeSlider()->cell()->maxEnv(), *range};
  source_.panel_->timeSlider()->update();
  if (movie) {
    // The movie gets the stored range itself, not one rebuilt from the rounded envelopes.
    movie->setSelection(*range);
    movie->setPlaysSelectionOnly(true);
  }
}

// The stored selection; without one (or an unusable one) the whole movie.
QKTimeRange MovieSourceTimeline::activeRange(const char* missing) const {
  const auto file = source_.qtFile();
  if (file)
    if (const auto range = usableRange(file->movieProps())) return *range;
  // A null `missing` keeps the fallback quiet. The step methods pass null when the file has a
  // stored entry, even if that entry then proves unusable.
  if (missing) Log::line(QString::fromLatin1(missing));
  const auto movie = source_.movie();
  if (!movie) return {};
  return QKTimeRange{QKTime{0, movie->timeScale(), 0}, movie->duration()};
}

void MovieSourceTimeline::setJumpUnit(int unit) {
  // The clamp also keeps `names[unit]` in bounds, which needs kFrames to kBeats to run from 0 to 2
  // in the order of that list.
  unit = std::clamp(unit, int(MovieSource::kFrames), int(MovieSource::kBeats));
  source_.jumpUnit_.store(unit);
  MasterClockInterface* clock = source_.masterClock();
  // Without a master clock a measure counts as four beats lasting 2.0 seconds, so half a second a
  // beat.
  const MovieSource::UnitRanges ranges =
      MovieSource::unitRanges(unit, source_.frameRate(), clock ? clock->beatsPerMeasure() : 4,
                              clock ? clock->measureDuration() : 2.0);
  static const QStringList names{QStringLiteral("Frames"), QStringLiteral("Seconds"),
                                 QStringLiteral("Beats")};
  source_.panel_->showJumpUnit(unit);
  // The old unit's marks go first, and the new range is set before the new marks, because those
  // are given as ranged values.
  source_.panel_->relJumpSlider()->removeAllInterestingPoints();
  source_.panel_->relJumpSlider()->setSliderName(names[unit]);
  source_.panel_->relJumpSlider()->setMinRange(ranges.jumpMin);
  source_.panel_->relJumpSlider()->setMaxRange(ranges.jumpMax);
  for (float mark : ranges.jumpMarks)
    source_.panel_->relJumpSlider()->addInterestingPointWithRangedValue(mark);
  source_.panel_->scratchSlider()->setMinRange(ranges.scratchMin);
  source_.panel_->scratchSlider()->setMaxRange(ranges.scratchMax);
}

namespace {
// The number of movie frames one step of the jump or scratch slider stands for. The fallbacks must
// stay the same as in setJumpUnit, or the sliders' ranges and the distance moved would no longer
// agree.
double framesPerUnit(int unit, double fps, MasterClockInterface* clock) {
  return MovieSource::unitRanges(unit, fps, clock ? clock->beatsPerMeasure() : 4,
                                 clock ? clock->measureDuration() : 2.0)
      .framesPerUnit;
}
}  // namespace

// Steps back by the jump slider's amount, counted in frames, and wraps inside the active range. At
// 25 frames a second and scale 600, two frames are 48 units. From 30, with a range from 0 of
// length 6000, the target is −18 and becomes 6000.
void MovieSourceTimeline::gotoPrevFrame() {
  const auto movie = source_.movie();
  if (!source_.qtFile() || !movie) return;
  const double fps = source_.frameRate();
  const QKTimeRange range = activeRange(source_.qtFile()->movieProps().contains(P::kActive)
                                            ? nullptr
                                            : "\t\terr: rangeAsValue was nil");
  const double n = source_.panel_->relJumpSlider()->cell()->rangedValue() *
                   framesPerUnit(source_.jumpUnit_, fps, source_.masterClock());
  const QKTime cur = movie->currentTime();
  // A current time without a usable scale falls back on the movie's, as the scale is a divisor
  // below.
  const int32_t sc = cur.scale > 0 ? cur.scale : movie->timeScale();
  int64_t target = int64_t(double(cur.value) - n * sc / fps);
  const int64_t start = QKTimeMath::valueIn(range.start, sc);
  if (target <= start) target = start + QKTimeMath::valueIn(range.duration, sc);
  source_.panel_->timeSlider()->setValueWithRangedValue(float(double(target) / sc), true);
}

// The mirror of gotoPrevFrame: a target at or past the range's end goes to its start. In a range
// from 0 of length 6000, reaching exactly 6000 already gives 0.
void MovieSourceTimeline::gotoNextFrame() {
  const auto movie = source_.movie();
  if (!source_.qtFile() || !movie) return;
  const double fps = source_.frameRate();
  const QKTimeRange range = activeRange(source_.qtFile()->movieProps().contains(P::kActive)
                                            ? nullptr
                                            : "\t\terr: rangeAsValue was nil D");
  const double n = source_.panel_->relJumpSlider()->cell()->rangedValue() *
                   framesPerUnit(source_.jumpUnit_, fps, source_.masterClock());
  const QKTime cur = movie->currentTime();
  const int32_t sc = cur.scale > 0 ? cur.scale : movie->timeScale();
  int64_t target = int64_t(double(cur.value) + n * sc / fps);
  const int64_t start = QKTimeMath::valueIn(range.start, sc);
  if (target >= start + QKTimeMath::valueIn(range.duration, sc)) target = start;
  source_.panel_->timeSlider()->setValueWithRangedValue(float(double(target) / sc), true);
}

// Searches from the last marker backwards for the first one more than a frame behind the play
// head, so the markers must be in time order. If none is found the target stays 0, the movie's
// beginning, whatever the in point.
void MovieSourceTimeline::gotoPrevMarker() {
  const auto file = source_.qtFile();
  const auto movie = source_.movie();
  if (!file || !movie) return;
  const auto now = std::chrono::steady_clock::now();
  // While the clip runs forwards, the play head leaves the marker it has just jumped to, and a
  // second press would find that same marker again. A press within 250 ms therefore passes over
  // one marker.
  const bool skipOne = now - source_.lastBackPress_ < std::chrono::milliseconds(250) &&
                       source_.panel_->speedSlider()->cell()->rangedValue() > 0 &&
                       !source_.paused();
  const QKTime cur = movie->currentTime();
  const int32_t sc = cur.scale > 0 ? cur.scale : movie->timeScale();
  const double oneFrame = sc / source_.frameRate();
  double target = 0.0;
  int toPass = skipOne ? 1 : 0;
  const auto& markers = file->warpMarkers();
  for (auto it = markers.rbegin(); it != markers.rend(); ++it) {
    const double warp = double(QKTimeMath::valueIn((*it)->warpTime(), sc));
    // At 25 frames a second and scale 600 a frame is 24 units. From 1000, a marker at 980 is too
    // near (1004) and one at 600 is taken, giving 1.0 second.
    if (warp + oneFrame >= double(cur.value)) continue;
    if (toPass-- > 0) continue;
    target = warp / sc;
    break;
  }
  source_.panel_->timeSlider()->setValueWithRangedValue(float(target), true);
  if (source_.loopMode_.load() == MovieSource::kOnce)
    source_.setSpeed(source_.panel_->speedSlider()->cell()->rangedValue());
  source_.lastBackPress_ = now;
}

// The mirror of gotoPrevMarker, searching forwards. Here a quick second press passes over a marker
// when the clip runs backwards, since it then drifts back behind the marker just reached.
void MovieSourceTimeline::gotoNextMarker() {
  const auto file = source_.qtFile();
  const auto movie = source_.movie();
  if (!file || !movie) return;
  const QKTimeRange range = activeRange(
      file->movieProps().contains(P::kActive) ? nullptr : "\t\terr: rangeAsValue was nil E");
  const auto now = std::chrono::steady_clock::now();
  const bool skipOne = now - source_.lastForwardPress_ < std::chrono::milliseconds(250) &&
                       source_.panel_->speedSlider()->cell()->rangedValue() < 0 &&
                       !source_.paused();
  const QKTime cur = movie->currentTime();
  const int32_t sc = cur.scale > 0 ? cur.scale : movie->timeScale();
  const double oneFrame = sc / source_.frameRate();
  // Left empty when no marker lies ahead, which the choice below must tell apart from a marker at
  // 0.
  std::optional<double> target;
  int toPass = skipOne ? 1 : 0;
  for (const auto& marker : file->warpMarkers()) {
    const double warp = double(QKTimeMath::valueIn(marker->warpTime(), sc));
    if (warp - oneFrame <= double(cur.value)) continue;
    if (toPass-- > 0) continue;
    target = warp / sc;
    break;
  }
  // In a looping movie the last five frames go to the in point even if a marker was found.
  // Otherwise the marker wins, and without one the target is a frame before the out point. With a
  // range of 0 to 6000 at scale 600 and 25 frames a second, 5900 is past 5880 and loops to 0; in
  // another mode without a marker it goes to 5976, or 9.96 seconds.
  const double start = double(QKTimeMath::valueIn(range.start, sc));
  const double end = start + double(QKTimeMath::valueIn(range.duration, sc));
  // The in point as it is, not cut to whole seconds.
  if (double(cur.value) >= end - 5 * oneFrame && source_.loopMode_.load() == MovieSource::kLoop)
    target = start / sc;
  else if (!target)
    target = (end - oneFrame) / sc;
  source_.panel_->timeSlider()->setValueWithRangedValue(float(*target), true);
  source_.lastForwardPress_ = now;
}

// Binding notices come on the thread that changed the binding (a MIDI or
// OSC learn, the tick thread); the pause they cause is the main thread's.
void MovieSourceTimeline::sliderSyncFlagChanged(QKSliderCell& cell) {
  if (source_.deleted()) return;
  // The flag and the source type are read on the calling thread, so the posted work acts on the
  // binding as it was at this notice.
  const bool synced = cell.syncFlag();
  const bool scratch =
      source_.panel_->scratchSlider() && &cell == source_.panel_->scratchSlider()->cell();
  const bool time = source_.panel_->timeSlider() && &cell == source_.panel_->timeSlider()->cell();
  if (!scratch && !time) return;
  const int type = cell.dataSourceType();
  MainThread::run(source_.lifetime_, [this, scratch, synced, type] {
    if (scratch)
      startScratching(synced);
    else
      timeSliderSyncChanged(synced, type);
  });
}

void MovieSourceTimeline::startScratching(bool start) {
  if (!source_.panel_->scratchSlider() || !source_.panel_->pauseToggle()) return;
  if (start) {
    // A repeated start must not get further: it would record the pause made by the scratch itself
    // as the performer's, and the end would then not resume.
    if (source_.scratching_.load()) return;
    // The starting value is stored before `scratching_` is set, because scratchTo may run on
    // another thread and measures from it once the flag is up. The pause state is likewise taken
    // before the toggle changes it.
    source_.lastScratchValue_.store(source_.panel_->scratchSlider()->cell()->rangedValue());
    source_.pausedBeforeScrub_.store(source_.paused());
    source_.scratching_.store(true);
    if (const auto movie = source_.movie()) movie->setScratching(true);
    if (!source_.paused()) source_.panel_->pauseToggle()->setIntValue(0, true);
    return;
  }
  // The exchange lets only the first end after a start through, so an end without a start cannot
  // resume the movie.
  if (!source_.scratching_.exchange(false)) return;
  if (const auto movie = source_.movie()) movie->setScratching(false);
  resumeUnlessPausedBefore();
}

// Only a frequently pushed source moves the play head on its own: the movie
// stands while it does. The pause state is taken at every binding, so a
// release never resumes a movie the performer had paused.
void MovieSourceTimeline::timeSliderSyncChanged(bool synced, int dataSourceType) {
  if (!source_.panel_->pauseToggle()) return;
  if (synced) {
    source_.pausedBeforeScrub_.store(source_.paused());
    const bool frequent =
        dataSourceType == DSType::FloatFrequent || dataSourceType == DSType::FloatFreqNonRepeat;
    if (frequent && !source_.paused()) source_.panel_->pauseToggle()->setIntValue(0, true);
    return;
  }
  // Runs for any released source. If the binding did not pause the movie, the toggle normally
  // still reads 1 and nothing changes.
  resumeUnlessPausedBefore();
}

// The toggle reads 1 while playing and 0 while paused. It is set only when the movie was playing
// before the scrub and does not already run.
void MovieSourceTimeline::resumeUnlessPausedBefore() {
  if (source_.pausedBeforeScrub_.load() || source_.panel_->pauseToggle()->intValue() == 1) return;
  source_.panel_->pauseToggle()->setIntValue(1, true);
}

// Moves the play head by the change since the last value, not to an absolute place. Outside a
// scratch the value is only remembered, as the base for the next change.
void MovieSourceTimeline::scratchTo(float rangedValue) {
  const auto movie = source_.movie();
  if (!movie || !source_.scratching_.load() || !std::isfinite(rangedValue)) {
    source_.lastScratchValue_.store(rangedValue);
    return;
  }
  const double fps = source_.frameRate();
  // From 1.0 to 1.5 with ten frames a unit is five frames; at 25 frames a second and scale 600
  // that moves 120 units.
  const double d = (rangedValue - source_.lastScratchValue_.load()) *
                   framesPerUnit(source_.jumpUnit_, fps, source_.masterClock());
  const QKTime cur = movie->currentTime();
  const int32_t sc = cur.scale > 0 ? cur.scale : movie->timeScale();
  int64_t target = int64_t(double(cur.value) + d * sc / fps);
  const QKTimeRange range = activeRange(nullptr);
  const int64_t start = QKTimeMath::valueIn(range.start, sc);
  // As in gotoPrevFrame, reaching the in point from above wraps to the end of the range.
  if (target <= start) target = start + QKTimeMath::valueIn(range.duration, sc);
  source_.panel_->timeSlider()->setValueWithRangedValue(float(double(target) / sc), true);
  source_.lastScratchValue_.store(rangedValue);
}

// --- Marks and warp markers ------------------------------------------------------------

void MovieSourceTimeline::updateSliderInterestingPoints() {
  std::unique_lock<std::mutex> lock(source_.pointsMutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  source_.panel_->timeSlider()->removeAllInterestingPoints();
  const auto file = source_.qtFile();
  const auto movie = source_.movie();
  if (file && movie && movie->duration().value > 0) {
    const QKTime d = movie->duration();
    for (const auto& marker : file->warpMarkers())
      source_.panel_->timeSlider()->addInterestingPoint(
          float(double(QKTimeMath::valueIn(marker->warpTime(), d.scale)) / double(d.value)));
  }
  // Read back from the cell, so that the next comparison in sliderInterestingPointsChanged starts
  // from the marks as the slider really holds them.
  source_.localPoints_ = source_.panel_->timeSlider()->cell()->interestingPoints();
}

// Marks are compared by value, a frame apart counting as the same mark, so
// that a moved mark reaches the file as one marker gone and one added.
void MovieSourceTimeline::sliderInterestingPointsChanged() {
  std::unique_lock<std::mutex> lock(source_.pointsMutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  const auto file = source_.qtFile();
  const auto movie = source_.movie();
  const QList<float> now = source_.panel_->timeSlider()->cell()->interestingPoints();
  if (file && movie && movie->duration().value > 0) {
    const QKTime d = movie->duration();
    // One frame as a share of the duration: at scale 600, 25 frames a second and a duration of
    // 6000 it is 0.004. A mark going from 0.250 to 0.253 counts as unmoved; one going to 0.260 is
    // deleted and added.
    const double tolerance = (double(d.scale) / source_.frameRate()) / double(d.value);
    auto contains = [tolerance](const QList<float>& marks, float mark) {
      return std::any_of(marks.begin(), marks.end(),
                         [&](float m) { return std::abs(double(m) - double(mark)) <= tolerance; });
    };
    auto timeOf = [&](float mark) {
      return QKTime{int64_t(double(mark) * double(d.value)), d.scale, 0};
    };
    for (float old : source_.localPoints_)
      if (!contains(now, old)) file->deleteWarpMarkerWithOriginalTime(timeOf(old));
    for (float mark : now)
      if (!contains(source_.localPoints_, mark)) file->addWarpMarkerAtTime(timeOf(mark));
  }
  // Kept even when there is no file to change, so that later edits are compared with these marks.
  source_.localPoints_ = now;
}

void MovieSourceTimeline::addWarpMarkerAtCurrentTime() {
  const auto file = source_.qtFile();
  const auto movie = source_.movie();
  if (!file || !movie) return;
  {
    // Waits for the lock, unlike the slider's notices. The block ends before
    // updateSliderInterestingPoints, which only tries the lock and would return without redrawing
    // if it were still held.
    std::lock_guard<std::mutex> lock(source_.pointsMutex_);
    file->addWarpMarkerAtWarpedTime(movie->currentTime());
  }
  updateSliderInterestingPoints();
}

void MovieSourceTimeline::clearAllWarpMarkers() {
  const auto file = source_.qtFile();
  if (!file || !source_.movie()) return;
  {
    std::lock_guard<std::mutex> lock(source_.pointsMutex_);
    file->clearWarpMarkers();
    // Asked after the markers are cleared, and only a warped movie gets a new unwarped file. The
    // lock covers this too and is released before the marks are redrawn.
    if (file->movieIsWarped()) file->createUnwarpedMovieFile();
  }
  updateSliderInterestingPoints();
}
