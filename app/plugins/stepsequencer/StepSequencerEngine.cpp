#include "app/plugins/stepsequencer/StepSequencerEngine.h"

#include "app/plugins/stepsequencer/SequencerStep.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cmath>

namespace {

// One seed per run; each engine takes the next number of it.
std::uint32_t nextSeed() {
  static std::atomic<std::uint32_t> seed{std::random_device{}()};
  return seed.fetch_add(0x9E3779B9u);
}

}  // namespace

constexpr StepSequencerEngine::RowValueTable StepSequencerEngine::kRowValues =
    StepSequencerEngine::rowValueTable();

StepSequencerEngine::StepSequencerEngine(SequencerStepOwner* owner)
    : owner_(owner), random_(std::make_unique<std::mt19937>(nextSeed())) {}

StepSequencerEngine::~StepSequencerEngine() { removeAllSteps(); }

// --- Steps ------------------------------------------------------------------------------

bool StepSequencerEngine::setStepValuesCount(long count, bool createSteps) {
  if (count < 0 || count > kMaxSteps || count == stepValuesCount()) return false;
  if (createSteps && long(steps_.size()) < count) {
    ReadGate::Retired replaced;  // retired after the lock
    const std::lock_guard<std::mutex> lock(stepMutex_);
    while (long(steps_.size()) < count) {
      const long index = long(steps_.size());
      if (index % kStatesPerBlock == 0)
        stateBlocks_.emplace_back(new SequencerStepState[kStatesPerBlock]);
      std::shared_ptr<SequencerStepState> state(stateBlocks_.back(), &stateOf(index));
      steps_.push_back(
          std::make_shared<SequencerStep>(0.0f, true, owner_, &edits_, std::move(state)));
    }
    replaced = publishTable();
  }
  count_.store(std::int32_t(count), std::memory_order_relaxed);
  edited();
  return true;
}

ReadGate::Retired StepSequencerEngine::publishTable() {
  std::shared_ptr<StepTable> table;
  if (!steps_.empty()) {
    table = std::make_shared<StepTable>();
    table->size = long(steps_.size());
    table->blocks = stateBlocks_;
  }
  return table_.publish(std::move(table));
}

std::vector<StepSequencerEngine::StepPtr> StepSequencerEngine::steps() const {
  const std::lock_guard<std::mutex> lock(stepMutex_);
  return steps_;
}

StepSequencerEngine::StepPtr StepSequencerEngine::step(long index) const {
  const std::lock_guard<std::mutex> lock(stepMutex_);
  return index >= 0 && index < long(steps_.size()) ? steps_[size_t(index)] : nullptr;
}

// Only tries the lock: a shortcut on an input thread never waits (-1 while
// the array is being changed).
long StepSequencerEngine::indexOfStep(const SequencerStep* step) const {
  const std::unique_lock<std::mutex> lock(stepMutex_, std::try_to_lock);
  if (!lock.owns_lock()) return -1;
  for (size_t i = 0; i < steps_.size(); ++i)
    if (steps_[i].get() == step) return long(i);
  return -1;
}

void StepSequencerEngine::randomize() {
  std::vector<StepPtr> all;
  std::vector<float> values;
  {
    const std::lock_guard<std::mutex> lock(stepMutex_);
    all = steps_;
    values.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i)
      values.push_back(float((*random_)() >> 8) * 0x1p-24f);
  }
  for (std::size_t i = 0; i < all.size(); ++i) all[i]->setVal(values[i]);
}

void StepSequencerEngine::seedRandom(std::uint32_t seed) {
  const std::lock_guard<std::mutex> lock(stepMutex_);
  random_->seed(seed);
}

void StepSequencerEngine::removeAllSteps() {
  std::vector<StepPtr> gone;
  std::vector<std::shared_ptr<SequencerStepState[]>> goneStates;
  {
    // A tick may still read the states through the table it took: retired
    // after the lock.
    ReadGate::Retired replaced;
    const std::lock_guard<std::mutex> lock(stepMutex_);
    gone.swap(steps_);
    goneStates.swap(stateBlocks_);
    replaced = publishTable();
    count_.store(0, std::memory_order_relaxed);
    edited();
  }
  // Outside the lock: a cell stopping its learning waits for deliveries,
  // and a delivered shortcut looks its step up under the step mutex.
  for (const StepPtr& step : gone) step->prepareToBeDeleted();
}

void StepSequencerEngine::setRows(int rows) {
  rows_.store(std::int8_t(std::clamp(rows, kMinRows, kMaxRows)), std::memory_order_relaxed);
  edited();
}

// --- Clock layout -----------------------------------------------------------------------

void StepSequencerEngine::setClockLayout(int beatsPerMeasure, int quantizedSubdivisions) {
  const int beats = std::max(1, beatsPerMeasure);
  const int subdivisions = std::max(1, quantizedSubdivisions);
  beats_.store(beats, std::memory_order_relaxed);
  subdivisions_.store(subdivisions, std::memory_order_relaxed);
  perMeasure_.store(beats * subdivisions, std::memory_order_relaxed);
  edited();
}

double StepSequencerEngine::loopLength() const {
  return double(stepValuesCount()) / double(stepsPerMeasure());
}

// --- Transport --------------------------------------------------------------------------

double StepSequencerEngine::wrapForward(double time, double length) {
  if (time <= length) return time;
  const double rest = std::fmod(time, length);
  return rest > 0.0 ? rest : length;  // in (0, L], as repeated subtraction leaves it
}

double StepSequencerEngine::wrapBackward(double time, double length) {
  if (time >= 0.0) return time;
  const double rest = std::fmod(time, length) + length;
  return rest < length ? rest : 0.0;  // in [0, L)
}

void StepSequencerEngine::setPaused(bool paused) {
  if (paused) {
    stopped_.store(true);
    return;
  }
  stopped_.store(false);
  const double length = loopLength();
  const double time = currentTime();
  if (time >= length)
    setCurrentTime(0.0);
  else if (!playingForward() && time <= 0.0 && loopMode() == Stop)
    setCurrentTime(length);
}

void StepSequencerEngine::syncWithClock(double clock) {
  const double length = loopLength();
  if (length > 0.0) {
    const double time = clock * double(speed());
    setCurrentTime(playingForward() ? wrapForward(time, length) : wrapBackward(time, length));
  }
  setLastClockTime(clock);
}

void StepSequencerEngine::jump(double delta) {
  const double length = loopLength();
  if (!(length > 0.0)) return;
  setCurrentTime(wrapForward(wrapBackward(currentTime() + delta, length), length));
}

bool StepSequencerEngine::jumpToStep(long index, double clock) {
  const long count = stepValuesCount();
  if (count <= 0 || index < 0 || index >= count) return false;
  setLastClockTime(clock);
  setCurrentTime(double(index) / double(stepsPerMeasure()));
  return true;
}

void StepSequencerEngine::setLoopMode(int mode) {
  if (mode >= Stop && mode <= ReverseLoop) loopMode_.store(std::int8_t(mode));
}

bool StepSequencerEngine::setRecording(bool on) {
  if (recording_.load() == on) return false;
  if (on) {
    lastRetrievedIndex_.store(0, std::memory_order_relaxed);
    setCurrentTime(0.0);
  }
  recording_.store(on);
  return true;
}

// --- Tick -------------------------------------------------------------------------------

long StepSequencerEngine::enabledStepAtOrBefore(const StepTable& table, long from, long count,
                                                long floor) {
  from = std::min({from, count - 1, table.size - 1});
  for (long i = from; i > floor; --i)
    if (table.state(i).isEnabled()) return i;
  return -1;
}

long StepSequencerEngine::enabledStepFrom(const StepTable& table, long from, long count) {
  for (long i = from; i <= count; ++i) {
    const long index = i == count ? 0 : i;
    if (index < table.size && table.state(index).isEnabled()) return i;
  }
  return -1;
}

void StepSequencerEngine::searchFrom(const StepTable& table, long column, long count,
                                     int perMeasure, std::uint32_t edits) {
  StepSearch& found = search_;
  found = {};
  found.table = &table;
  found.edits = edits;
  found.count = std::int32_t(count);
  found.perMeasure = perMeasure;
  found.column = std::int32_t(column);
  found.at = std::int32_t(enabledStepAtOrBefore(table, column, count));
  if (found.at >= 0) {
    found.here = outputOf(table, found.at, count);
    found.from = double(found.at) / perMeasure;
  }
}

// From the last column to a later one: the step played is the last enabled
// one passed on the way, and none was passed when the next step lies beyond.
void StepSequencerEngine::walkForwardTo(const StepTable& table, long column, long count) {
  StepSearch& found = search_;
  const long last = std::min(column, count - 1);
  const long passed = std::min(long(found.column), count - 1);
  found.column = std::int32_t(column);
  if (found.next == -1 || found.next > last) return;  // nothing enabled on the way
  const long floor = found.next >= 0 ? found.next - 1 : passed;
  const long at = enabledStepAtOrBefore(table, last, count, floor);
  found.next = StepSearch::kNotSearched;
  if (at < 0) return;
  found.at = std::int32_t(at);
  found.here = outputOf(table, at, count);
  found.from = double(at) / found.perMeasure;
}

// From the last column to an earlier one: while the step played lies at or
// before the new column (or there is none), no enabled step was passed and
// both steps stay.
void StepSequencerEngine::walkBackTo(const StepTable& table, long column, long count) {
  StepSearch& found = search_;
  found.column = std::int32_t(column);
  if (found.at < 0 || found.at <= std::min(column, count - 1)) return;
  // Else the next step now lies at or before the step played last.
  found.at = std::int32_t(enabledStepAtOrBefore(table, column, count));
  if (found.at >= 0) {
    found.here = outputOf(table, found.at, count);
    found.from = double(found.at) / found.perMeasure;
  }
  found.next = StepSearch::kNotSearched;
}

void StepSequencerEngine::findNext(const StepTable& table, long column, long count) {
  StepSearch& found = search_;
  // At the loop's end (time = L) the line from the last step has arrived.
  found.next = std::int32_t(enabledStepFrom(table, std::min(column, count - 1) + 1, count));
  if (found.next < 0) return;
  found.there = outputOf(table, found.next, count);
  found.to = double(found.next) / found.perMeasure;
}

void StepSequencerEngine::advance(Tick& tick, double clock, float recordValue) {
  if (presetLoading()) return;
  if (stopped()) {
    setLastClockTime(clock);
    return;
  }
  // The steps as last published, with no lock: an edit publishes a new
  // table and the old one lives on until this read has ended.
  // The table first: an edit count read after it is at least the one its
  // publisher left, so a table at the address of a freed one never passes
  // for the one searched.
  const ReadGate::Section read;
  const StepTable* table = table_.get(read);
  const std::uint32_t edits = edits_.load(std::memory_order_acquire);
  StepSearch& found = search_;
  const bool kept = edits == found.edits && table == found.table && table;
  long count = found.count;
  int perMeasure = found.perMeasure;
  double length = searchedLength_;
  if (!kept) {
    count = stepValuesCount();
    perMeasure = stepsPerMeasure();
    length = double(count) / double(perMeasure);
  }
  // No loop to play: the position stays and nothing goes out.
  if (!(length > 0.0)) {
    setLastClockTime(clock);
    return;
  }
  const bool forward = playingForward();
  double time = currentTime();
  const double last = lastClockTime();
  if (clock < last)
    time = 0.0;  // the clock restarted
  else
    time += (clock - last) * double(speed()) * (forward ? 1.0 : -1.0);
  setLastClockTime(clock);

  switch (loopMode()) {
    case Stop:
      if ((forward && time > length) || (!forward && time < 0.0)) {
        setCurrentTime(time);
        stopped_.store(true);
        tick.pausedAtEnd = true;
        tick.recordingEnded = setRecording(false);
        return;
      }
      break;
    case Loop:
      if (time > length || time < 0.0)
        time = forward ? wrapForward(time, length) : wrapBackward(time, length);
      break;
    case ReverseLoop:
      if (forward && time > length) {
        time = length - wrapForward(time - length, length);
        playingFwd_.store(false);
      } else if (!forward && time < 0.0) {
        time = length - wrapBackward(time, length);
        playingFwd_.store(true);
      }
      break;
  }
  setCurrentTime(time);

  // Past the wraps a position below 0 is left only in stop mode.
  const double columns = double(perMeasure) * time;
  const long column = columns >= 0.0 ? long(columns) : floorToLong(columns);
  if (column != lastRenderedColumn()) {
    lastRenderedColumn_.store(std::int32_t(column), std::memory_order_relaxed);
    tick.columnChanged = true;
  }
  if (column < 0 || !table) return;
  const bool interpolate = interpolating();
  const long searched = std::min(column, count);
  if (!kept) {
    searchFrom(*table, searched, count, perMeasure, edits);
    searchedLength_ = length;
  } else if (searched > found.column) {
    walkForwardTo(*table, searched, count);
  } else if (searched < found.column) {
    walkBackTo(*table, searched, count);
  }
  if (interpolate && found.at >= 0 && found.next == StepSearch::kNotSearched)
    findNext(*table, searched, count);
  if (found.at < 0 || (interpolate && found.next < 0)) {
    if (found.at >= 0)
      Log::limited(QStringLiteral("stepsequencer-next"),
                   QStringLiteral("\t\terr: couldn't find next step"));
    return;
  }
  const bool isRecording = recording();
  if (isRecording && !std::isnan(recordValue)) {
    SequencerStepState& played = table->state(found.at);
    played.setVal(recordValue);
    found.here = outputValue(played.val());
    // From the only enabled step 0 the line runs towards step 0 again.
    if (found.next == count && found.at == 0) found.there = found.here;
    tick.recorded = true;
  }
  if (found.at == lastRetrievedIndex() && !interpolate && !isRecording) return;
  lastRetrievedIndex_.store(found.at, std::memory_order_relaxed);
  if (!interpolate)
    tick.value = found.here;
  else
    tick.value = found.here +
                 float((time - found.from) / (found.to - found.from)) * (found.there - found.here);
  tick.publish = true;
}
