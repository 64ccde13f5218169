/*
 * Runs the tempo clock: it turns elapsed time, taps or MIDI timing messages into a position in the
 * measure, and hands that to subscribers, data sources and the palette view. While it runs free,
 * threadProc derives the position from the last downbeat and the measure duration. While slaved,
 * the incoming MIDI clocks are counted instead, and slave_ decides which of the two paths writes.
 * Both end in the same atomics, which the source callbacks later read or consume on their own
 * schedule. awakeFromNib has to run before the clock ticks, as it publishes the sources, sets the
 * downbeat and starts the thread.
 */
#include "app/plugins/clock/MasterClock.h"

#include "app/plugins/clock/MasterClockView.h"
#include "framework/datasource/DSFloatFrequent.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/MasterClockClient.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/midi/QKMIDIMessage.h"
#include "platform/threading/QKThreadLoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

namespace {

const QString kRoot = QStringLiteral("ZAPH");
const QString kEveryBeat = QStringLiteral("Every Beat");
const QString kMeasurePosition = QStringLiteral("measurePosition");

// Steady time does not jump when the system's wall clock is adjusted. Its starting point is
// arbitrary, so only differences between readings mean anything.
double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// setSpecificBeatDSCallback cuts the number back out of this name by skipping five characters, so
// a change to the prefix must be made in both places.
QString beatName(int number) { return QStringLiteral("Beat %1").arg(number); }

}  // namespace

MasterClock::MasterClock(TickThread tickThread, TimeSource now)
    : now_(now ? std::move(now) : TimeSource(steadySeconds)),
      tickThread_(tickThread),
      subscribers_(std::make_shared<const CallList>()),
      sourceTarget_(std::make_shared<DataSourceTarget>()) {
  // In Manual mode loop_ stays null, and starting or stopping then just flips running_, while the
  // caller makes the ticks through threadProc.
  if (tickThread_ == TickThread::Launch)
    loop_ = std::make_unique<QKThreadLoop>(
        kTickInterval, [this] { threadProc(); }, QStringLiteral("master clock"));
  lastDownbeat_.store(now_());
  NotificationCenter::defaultCenter().addObserver(
      this, QString::fromLatin1(kFinderNotification), nullptr, [this](const Notification& n) {
        // Clients find the clock by posting this notification with themselves as the object. The
        // cast is unchecked, so the poster must pass its MasterClockClient pointer.
        if (n.object) static_cast<MasterClockClient*>(n.object)->setMasterClock(this);
      });
}

MasterClock::~MasterClock() {
  // Queued tempo changes are cut off first, then the observer goes, then the thread is joined, all
  // before the members that their callbacks use are destroyed.
  lifetime_.end();
  NotificationCenter::defaultCenter().removeObserver(this);
  stopTheThread();
}

void MasterClock::awakeFromNib(DataSourceController* controller) {
  controller_ = controller;
  if (controller_) {
    for (int n = 1; n <= beatsPerMeasure_.load(); ++n) installBeatSource(n);
    std::weak_ptr<DataSourceTarget> target = sourceTarget_;
    controller_->setDataSource(
        DSFloatFrequent::createWithName(
            kEveryBeat, target,
            [this](DataSourceTarget&, DataSource* s) { everyBeatBangCallback(s); }),
        {kRoot, kEveryBeat});
    controller_->setDataSource(
        DSFloatFrequent::createWithName(
            kMeasurePosition, target,
            [this](DataSourceTarget&, DataSource* s) { setMeasurePosAsDataSource(s); }),
        {kRoot, kMeasurePosition});
  }
  // The downbeat is set before the thread starts, so the first tick measures from here and not
  // from the time of construction.
  setLastDownbeat(now_());
  measuresElapsed_.store(0);
  noteMeasures();
  startTheThread();
}

void MasterClock::installBeatSource(int number) {
  const QString name = beatName(number);
  auto source = DSFloatFrequent::createWithName(
      name, std::weak_ptr<DataSourceTarget>(sourceTarget_),
      [this](DataSourceTarget&, DataSource* s) { setSpecificBeatDSCallback(s); });
  if (controller_) controller_->setDataSource(source, {kRoot, name});
  // The vector holds the sources in order, entry n - 1 being "Beat n", so its size is also the
  // highest published number.
  beatSources_.push_back(source);
}

// Must be given the highest number, because pop_back drops the last entry whatever the number
// says.
void MasterClock::removeBeatSource(int number) {
  if (controller_) controller_->setDataSource(nullptr, {kRoot, beatName(number)});
  beatSources_.pop_back();
}

// --- the thread ------------------------------------------------------------

void MasterClock::startTheThread() {
  std::lock_guard loop(loopMutex_);
  running_.store(true);
  // A loop that is already running is left alone, so repeated starts are harmless.
  if (loop_ && !loop_->running()) loop_->start();
}

void MasterClock::stopTheThread() {
  std::lock_guard loop(loopMutex_);
  running_.store(false);  // a tick that starts from now on does nothing
  if (loop_) loop_->stop();
}

bool MasterClock::threadRunning() const { return running_.load(); }

void MasterClock::lockThread() {
  while (!threadLock_.try_lock()) std::this_thread::yield();
}

// With a downbeat at 10 s and a duration of 4 s, time 11 gives 0.25. A time before the downbeat
// also works: 9 gives -0.25, which becomes 0.75. Without a positive duration the clock stands
// still and the stored position is returned.
double MasterClock::positionAt(double time) const {
  const double duration = measureDuration_.load();
  if (!(duration > 0.0)) return measurePosition_.load();
  double p = std::fmod(time - lastDownbeat_.load(), duration) / duration;
  if (p < 0.0) p += 1.0;
  // Adding 1 to a tiny negative remainder can round to exactly 1.0, which is folded to 0 to keep
  // the result below 1.
  return p >= 1.0 ? 0.0 : p;
}

MasterClock::Position MasterClock::quantize(double position) const {
  const int subdivisions = quantizedSubdivisions_.load();
  const int ticks = beatsPerMeasure_.load() * subdivisions;
  // With 4 beats of 2 subdivisions there are 8 ticks: position 0.4 gives floor(3.2) = tick 3, in
  // beat 1, both counted from 0. The clamp covers positions outside the range 0 to 1, which
  // setMeasurePosition would accept.
  const int tick = std::clamp(int(std::floor(position * ticks)), 0, ticks - 1);
  return {tick, tick / subdivisions};
}

bool MasterClock::storeBeat(int beat) {
  if (lastQuantizedBeat_.exchange(beat) == beat) return false;
  // Stored counted from 1, so that 0 can mean no beat is waiting. A beat that nobody has taken yet
  // is overwritten by the next one.
  beatToBang_.store(beat + 1);
  everyBeatBang_.store(true);
  return true;
}

void MasterClock::threadProc() {
  if (!running_.load() || slave_.load()) return;
  bool bump = false;
  lockThread();
  try {
    const double p = positionAt(now_());
    // Asked again under the lock, since the MIDI thread may have taken over while this tick waited
    // for it.
    if (!slave_.load()) {
      const double old = measurePosition_.exchange(p);
      const Position q = quantize(p);
      storeBeat(q.beat);
      // A position lower than the last one means the measure wrapped, as from 0.99 to 0.01, so one
      // more has elapsed.
      if (p < old) measuresElapsed_.fetch_add(1);
      noteMeasures();
      bump = lastQuantizedTick_.exchange(q.tick) != q.tick;
    }
  } catch (const std::exception& e) {
    Log::line(QStringLiteral("\t\terr: master clock thread bailed on exception %1").arg(e.what()));
  }
  threadLock_.unlock();
  // Subscribers are called after the unlock, so a slow one does not hold up setters that need
  // threadLock_.
  if (bump) bumpSubscribers();
  showPosition(true);
}

void MasterClock::bumpSubscribers() {
  std::shared_ptr<const CallList> calls;
  {
    std::lock_guard lock(subscribersMutex_);
    // Only the shared pointer is copied. The list behind it is never altered, so the walk stays
    // valid while subscribe or unsubscribe puts a new list in place.
    calls = subscribers_;
  }
  for (const QKMCQuantizeCall& call : *calls) call.bang();
}

void MasterClock::showPosition(bool whenVisible) {
  MasterClockView* view = view_.load();
  if (!view || (whenVisible && !view->clockWindowVisible())) return;
  // The view gets numbers counted from 1: tick 3 with 2 subdivisions is shown as beat 2,
  // subdivision 2.
  const int tick = lastQuantizedTick_.load();
  view->setCurrentPosition(measurePosition_.load(), measuresElapsed_.load() + 1,
                           lastQuantizedBeat_.load() + 1, tick % quantizedSubdivisions_.load() + 1);
}

// --- subscribers -----------------------------------------------------------

void MasterClock::subscribe(const QKMCQuantizeCall& call) {
  // Builds a new list instead of changing the current one, which a bump may be walking, and drops
  // dead targets on the way. The same call subscribed twice is bumped twice, while one unsubscribe
  // removes both.
  std::lock_guard lock(subscribersMutex_);
  auto calls = std::make_shared<CallList>();
  for (const QKMCQuantizeCall& c : *subscribers_)
    if (c.targetIsAlive()) calls->push_back(c);
  calls->push_back(call);
  subscribers_ = std::move(calls);
}

void MasterClock::unsubscribe(const QKMCQuantizeCall& call) {
  std::lock_guard lock(subscribersMutex_);
  auto calls = std::make_shared<CallList>();
  for (const QKMCQuantizeCall& c : *subscribers_)
    if (c.targetIsAlive() && !(c == call)) calls->push_back(c);
  subscribers_ = std::move(calls);
}

// --- tempo and measure -----------------------------------------------------

void MasterClock::setMeasureDuration(double seconds) {
  if (!std::isfinite(seconds)) return;
  const double old = measureDuration_.load();
  if (slave_.load()) {
    // As a slave the position comes from counted clocks, so the downbeat needs no shift. Zero is
    // ignored and the sign is dropped.
    if (seconds != 0.0) measureDuration_.store(std::fabs(seconds));
  } else {
    lockThread();
    const double time = now_();
    const double p = positionAt(time);
    // Zero or a negative value is stored as -1, which makes positionAt hold the current position.
    const double duration = seconds > 0.0 ? seconds : -1.0;
    measureDuration_.store(duration);
    // Moves the downbeat so the position does not jump. At time 11 with downbeat 10 and duration 4
    // the position is 0.25; a new duration of 2 puts the downbeat at 10.5, and the position is
    // still 0.25.
    if (duration > 0.0) lastDownbeat_.store(time - p * duration);
    threadLock_.unlock();
  }
  if (measureDuration_.load() != old)
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(kMeasureDurationChangedNotification),
        static_cast<MasterClockInterface*>(this));
}

void MasterClock::setBPM(double bpm) {
  if (!std::isfinite(bpm) || bpm <= 0.0) return;
  if (MainThread::isMainThread())
    setBPMOnMain(bpm);
  else
    MainThread::post(lifetime_, [this, bpm] { setBPMOnMain(bpm); });
}

void MasterClock::setBPMOnMain(double bpm) {
  if (!std::isfinite(bpm) || bpm <= 0.0) return;
  if (MasterClockView* view = view_.load()) {
    view->enterBPM(bpm);
    return;
  }
  // 120 BPM with 4 beats gives 60 / 120 * 4 = 2 s per measure. While slaved the MIDI clock sets
  // the tempo, so the request is dropped.
  if (!slave_.load()) setMeasureDuration(60.0 / bpm * beatsPerMeasure_.load());
}

// Only the difference is added or removed, so "Beat 1" and its subscribers
// live through a change of the count.
void MasterClock::setBeatsPerMeasure(long beats) {
  if (beats < 1) return;
  const int count = int(std::min<long>(beats, kMaxBeats));
  if (count == beatsPerMeasure_.load()) return;
  while (int(beatSources_.size()) < count) installBeatSource(int(beatSources_.size()) + 1);
  while (int(beatSources_.size()) > count) removeBeatSource(int(beatSources_.size()));
  // The measure duration is left as it is, so a new count changes the length of a beat: 4 s holds
  // four beats of 1 s or eight of 0.5 s.
  beatsPerMeasure_.store(count);
}

void MasterClock::setQuantizedSubdivisions(long subdivisions) {
  quantizedSubdivisions_.store(int(std::clamp<long>(subdivisions, 1, kMaxSubdivisions)));
}

void MasterClock::setMeasuresElapsed(long measures) {
  // The lock keeps a tick from adding a measure between the store and the combined reading.
  lockThread();
  measuresElapsed_.store(measures);
  noteMeasures();
  threadLock_.unlock();
  showPosition(false);
}

void MasterClock::setMeasurePosition(double position) {
  // While the clock runs free with a positive duration, this lasts until the next tick, which
  // works the position out from the downbeat again.
  measurePosition_.store(position);
  noteMeasures();
}

void MasterClock::noteMeasures() {
  measures_.store(double(measuresElapsed_.load()) + measurePosition_.load());
}

void MasterClock::setLastDownbeat(double when) {
  lockThread();
  lastDownbeat_.store(when);
  // A slave derives its position from tickCounter_, so moving the downbeat alone would not bring
  // it back to 0.
  if (slave_.load()) {
    measurePosition_.store(0.0);
    noteMeasures();
    tickCounter_.store(0);
  }
  threadLock_.unlock();
}

void MasterClock::restart() {
  // A high position left in place would make the next tick take the jump back to 0 for the end of
  // a measure and count one.
  setMeasurePosition(0.0);
  setMeasuresElapsed(0);
  setLastDownbeat(now_());
}

// --- data sources ----------------------------------------------------------

void MasterClock::setSpecificBeatDSCallback(DataSource* source) {
  auto* s = static_cast<DSFloatFrequent*>(source);
  int expected = beatToBang_.load();
  if (expected == 0) {
    s->setValue(0.0f);
    return;
  }
  bool ok = false;
  const int number = s->sourceName().mid(5).toInt(&ok);
  // The exchange clears the beat only if it is still the one read above, so a newer beat stored
  // meanwhile is not lost. The source answers 1 once, then 0 until its beat comes round again.
  const bool mine = ok && number == expected && beatToBang_.compare_exchange_strong(expected, 0);
  s->setValue(mine ? 1.0f : 0.0f);
}

void MasterClock::everyBeatBangCallback(DataSource* source) {
  // Reads and clears the flag in one step, so each raised pulse is delivered once.
  static_cast<DSFloatFrequent*>(source)->setValueWithBOOL(everyBeatBang_.exchange(false));
}

void MasterClock::setMeasurePosAsDataSource(DataSource* source) {
  static_cast<DSFloatFrequent*>(source)->setValue(float(measurePosition_.load()));
}

// --- palette shortcut ------------------------------------------------------

void MasterClock::putPaletteSnapInDict(QVariantMap& dict) const {
  if (MasterClockView* view = view_.load()) view->putButtonSnapsInDict(dict);
  dict.insert(QStringLiteral("listenForMIDIClock"), listenForMIDIClock_.load());
}

void MasterClock::matchThisPaletteShortcutSnapshot(const QVariantMap& dict) {
  MasterClockView* view = view_.load();
  if (view) view->loadButtonSnaps(dict);
  const auto listen = dict.find(QStringLiteral("listenForMIDIClock"));
  // A snapshot without this key leaves MIDI listening as it is.
  if (listen == dict.end()) return;
  setListenForMIDIClock(listen->toBool());
  if (view) view->setListenForMIDIClockButton(listen->toBool());
}

// --- tap tempo -------------------------------------------------------------

void MasterClock::tapBeat(double when) {
  try {
    // Keeps at most two measures of taps, 8 at 4 beats. Taps 0.5 s apart then give a measure of 2
    // s, with the oldest remaining tap as the downbeat. The first tap of a series changes nothing,
    // having no interval yet.
    beatTaps_.push_back(when);
    while (beatTaps_.size() > 2u * size_t(beatsPerMeasure_.load())) beatTaps_.pop_front();
    const double average = tapSeriesAverage();
    if (!(average > 0.0)) return;
    const double old = measureDuration_.load();
    lockThread();
    lastDownbeat_.store(beatTaps_.front());
    measureDuration_.store(beatsPerMeasure_.load() * average);
    threadLock_.unlock();
    if (measureDuration_.load() != old)
      NotificationCenter::defaultCenter().post(
          QString::fromLatin1(kMeasureDurationChangedNotification),
          static_cast<MasterClockInterface*>(this));
  } catch (const std::exception& e) {
    Log::line(QStringLiteral("\t\terr: master clock tap bailed on exception %1").arg(e.what()));
  }
}

// Each interval is averaged half and half with the average so far, so recent taps weigh most. For
// taps at 0, 0.5, 1, 3 and 3.5 the 2 s gap is at least twice 0.5, so the first three are dropped
// and the second pass answers 0.5. The index of a break is at least 2, which lets 0 mean none and
// makes every further pass shorter.
double MasterClock::tapSeriesAverage() {
  for (;;) {
    if (beatTaps_.size() < 2) return 0.0;
    double average = beatTaps_[1] - beatTaps_[0];
    size_t broken = 0;
    for (size_t i = 2; i < beatTaps_.size() && !broken; ++i) {
      const double interval = beatTaps_[i] - beatTaps_[i - 1];
      if (interval <= average * 0.5 || interval >= average * 2.0)
        broken = i;
      else
        average = (interval + average) * 0.5;
    }
    if (!broken) return average;
    beatTaps_.erase(beatTaps_.begin(), beatTaps_.begin() + long(broken));
  }
}

// --- MIDI clock ------------------------------------------------------------

void MasterClock::midiClockReceived(const QKMIDIMessage& message, double time) {
  if (!listenForMIDIClock_.load()) return;
  const unsigned type = message.type();
  if (type == 0xF2) {
    noteSongPosition(message);
    return;
  }
  if (!midiClockCounts(type)) return;
  // The 96th clock becomes 0 of the next measure, and the handler sees the position fall and
  // counts it.
  if (tickCounter_.load() >= kMIDIClocksPerMeasure) tickCounter_.store(0);
  // A busy handler makes this message skip its own update. Its clock is already in the counters,
  // so the next one handled catches up.
  std::unique_lock lock(midiClockLock_, std::try_to_lock);
  if (lock.owns_lock()) threadedMidiClockReceived(time, type == 0xF8);
}

// Advances the counters; answers whether the handler should run.
bool MasterClock::midiClockCounts(unsigned type) {
  switch (type) {
    case 0xFA:
      enterSlaveMode(SlaveEntry::Start);
      return true;
    case 0xFB:
      enterSlaveMode(SlaveEntry::Continue);
      return true;
    case 0xF8:
      if (slave_.load()) {
        tickCounter_.fetch_add(1);
        ticksSinceLastGuess_.fetch_add(1);
      } else {
        enterSlaveMode(SlaveEntry::Clock);
      }
      return true;
    case 0xFC:
      if (slave_.load())
        senderClocks_.store(measuresElapsed_.load() * kMIDIClocksPerMeasure + tickCounter_.load());
      slave_.store(false);  // the free-running ticks take over from the downbeat
      return false;
    default:
      return false;
  }
}

// A song position pointer counts sixteenth notes (six clocks each) from the
// start of the song; a continue goes on from there.
void MasterClock::noteSongPosition(const QKMIDIMessage& message) {
  // The pointer is 14 bits, low seven first. Data bytes 0 and 1 make 128 sixteenths, or 768
  // clocks, which is 8 measures of 96.
  const long sixteenths = long(message.data2()) << 7 | long(message.data1());
  senderClocks_.store(sixteenths * 6);
}

// The tempo estimate of an earlier period would span the pause: it is
// forgotten. A start puts the clock at the song's beginning, a continue
// where the sender is (its song position, or where its stop left it); a
// clock that comes without either continues from the clock's own position,
// at the nearest MIDI clock.
void MasterClock::enterSlaveMode(SlaveEntry entry) {
  const bool was = slave_.exchange(true);
  if (!was) estimatedThisPeriod_.store(false);
  lastMIDIClock_.store(-1.0);
  ticksSinceLastGuess_.store(0);
  // A bare clock leaves the stored place for a later continue, whereas a start or continue uses it
  // up. A continue with no known place is treated like a bare clock.
  const long sender = entry == SlaveEntry::Clock ? -1 : senderClocks_.exchange(-1);
  if (entry == SlaveEntry::Start) {
    placeAtClock(0);
  } else if (entry == SlaveEntry::Continue && sender >= 0) {
    placeAtClock(sender);
  } else {
    // Position 0.26 is 24.96 clocks, so the counter becomes 25 and the position 25/96. At 0.996 it
    // rounds to 96, and the position is left alone so that the wrap can still be seen.
    const long nearest = std::lround(measurePosition_.load() * kMIDIClocksPerMeasure);
    // Rounded up to the next downbeat, the handler counts the measure as
    // the position wraps.
    tickCounter_.store(int(nearest));
    if (nearest < kMIDIClocksPerMeasure) {
      measurePosition_.store(double(nearest) / kMIDIClocksPerMeasure);
      noteMeasures();
    }
  }
}

// Clock 216 is measure 2, counter 24, position 0.25. No wrap is counted here, because the measure
// count is set outright.
void MasterClock::placeAtClock(long clocks) {
  measuresElapsed_.store(clocks / kMIDIClocksPerMeasure);
  tickCounter_.store(int(clocks % kMIDIClocksPerMeasure));
  measurePosition_.store(double(clocks % kMIDIClocksPerMeasure) / kMIDIClocksPerMeasure);
  noteMeasures();
}

void MasterClock::threadedMidiClockReceived(double time, bool timingClock) {
  // Listening may have been switched off since midiClockReceived checked it.
  if (!listenForMIDIClock_.load()) return;
  const double p = double(tickCounter_.load()) / kMIDIClocksPerMeasure;
  if (measurePosition_.exchange(p) > p) measuresElapsed_.fetch_add(1);
  noteMeasures();
  const Position q = quantize(p);
  lastQuantizedTick_.store(q.tick);
  if (storeBeat(q.beat)) bumpSubscribers();
  if (timingClock) estimateTempo(time);
  showPosition(true);
  // Keeps the downbeat current, so that free-running ticks can go on from this measure once the
  // slave period ends.
  if (p == 0.0) lastDownbeat_.store(now_());
}

// Only timing clocks measure the tempo: a start or continue comes at no
// fixed distance before the first clock.
void MasterClock::estimateTempo(double time) {
  const double last = lastMIDIClock_.load();
  // The first timing clock only marks where measuring begins.
  if (last < 0.0) {
    lastMIDIClock_.store(time);
    ticksSinceLastGuess_.store(0);
    return;
  }
  const int ticks = ticksSinceLastGuess_.load();
  // Waits for at least 24 clocks, a quarter of a measure, so that jitter between single clocks
  // counts for less.
  if (ticks < kMIDIClocksPerMeasure / 4) return;
  ticksSinceLastGuess_.store(0);
  lastMIDIClock_.store(time);
  const int beats = beatsPerMeasure_.load();
  // 24 clocks in 0.5 s make a measure of 0.5 * 96 / 24 = 2 s, which at 4 beats is 120 BPM. The
  // result is rounded to whole BPM.
  const double measure = (time - last) * kMIDIClocksPerMeasure / ticks;
  const double bpm = std::round(beats * 60.0 / measure);
  if (!std::isfinite(bpm) || bpm < 1.0) return;  // a burst or a stray clock
  // Set before the comparison below, so a period that confirms the earlier tempo still counts as
  // having an estimate.
  estimatedThisPeriod_.store(true);
  if (float(bpm) == calculatedBPM_.load()) return;
  calculatedBPM_.store(float(bpm));
  if (MasterClockView* view = view_.load()) view->setDisplayBPM(float(bpm));
  setMeasureDuration(60.0 / bpm * beats);
}

// Leaving slave mode keeps the estimated tempo, or the current duration
// when this period made no estimate.
void MasterClock::setListenForMIDIClock(bool listen) {
  if (listenForMIDIClock_.exchange(listen) == listen) return;
  lastMIDIClock_.store(-1.0);
  if (listen || !slave_.load()) return;
  std::lock_guard handler(midiClockLock_);  // a handler under way ends first
  // Done while slave_ is still set, so the duration is stored without moving the downbeat. The
  // flag is cleared afterwards, and the ticks then start from a settled tempo.
  if (estimatedThisPeriod_.load())
    setMeasureDuration(60.0 / calculatedBPM_.load() * beatsPerMeasure_.load());
  slave_.store(false);
  calculatedBPM_.store(1.0f);
  startTheThread();
}
