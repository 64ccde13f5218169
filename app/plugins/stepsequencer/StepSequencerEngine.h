#pragma once

#include "app/plugins/stepsequencer/SequencerStepState.h"
#include "platform/threading/Published.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

class SequencerStep;
class SequencerStepOwner;

// The play position and the steps of a step sequencer, without its window.
// Positions are in measures; one step lasts one subdivision of a beat, so a
// measure holds S = beats × subdivisions steps and N steps in use loop over
// L = N / S measures.
//
// Threads: `tick` runs on the data-source tick thread; the controls, the
// display and the snapshots run on the main thread (a learnt shortcut on an
// input thread). The transport fields are atomics both sides use without a
// lock; a jump on the main thread may land between a tick's reads and
// writes. The step array is guarded by a mutex held only to copy or change
// the array (never while a step is called): readers take a copy (`steps`),
// and a learnt shortcut on an input thread only tries it. The tick
// takes no lock: it reads the step states through a table of their blocks
// that every change of the array's shape publishes anew, never changing a
// published one (Published), and that is freed once no tick can still read
// it. A tick during an edit plays the steps as they were before
// it, or as they are after it, and never waits.
class StepSequencerEngine {
 public:
  using StepPtr = std::shared_ptr<SequencerStep>;
  enum LoopMode { Stop = 0, Loop = 1, ReverseLoop = 2 };
  static constexpr int kMinRows = 2, kMaxRows = 32, kDefaultRows = 10;
  static constexpr int kMinMeasures = 1, kMaxMeasures = 16, kDefaultMeasures = 2;

  // What one tick did.
  struct Tick {
    bool publish = false;
    float value = 0.0f;
    bool columnChanged = false;
    bool recorded = false;
    bool pausedAtEnd = false;  // mode 0 reached its end (recording ended too)
    bool recordingEnded = false;
  };

  explicit StepSequencerEngine(SequencerStepOwner* owner = nullptr);
  ~StepSequencerEngine();
  StepSequencerEngine(const StepSequencerEngine&) = delete;
  StepSequencerEngine& operator=(const StepSequencerEngine&) = delete;

  // --- The tick (data-source thread) ---
  // `clock` is the clock reading in measures; `recordValue` the value
  // written into the step under the play position while recording.
  // A `recordValue` that is not a number records nothing (the caller had not
  // read its slider, seeing no recording).
  Tick tick(double clock, float recordValue) {
    Tick done;
    advance(done, clock, recordValue);
    return done;
  }
  // The same, into the caller's record, which the caller then reads field
  // by field.
  void advance(Tick& tick, double clock, float recordValue);
  static constexpr float kNothingToRecord = std::numeric_limits<float>::quiet_NaN();

  // --- Steps ---
  // The array now, as a copy (the tick reads the states through the
  // published table instead).
  std::vector<StepPtr> steps() const;
  // The step at the index (hidden ones too); null past the array.
  StepPtr step(long index) const;
  // Held while the array is copied or changed; the tick never takes it.
  std::mutex& stepMutex() const { return stepMutex_; }
  long stepValuesCount() const { return count_.load(std::memory_order_relaxed); }
  // Steps are never removed: a smaller count hides the steps beyond it, a
  // larger one brings them back or appends new ones (value 0, enabled) when
  // `createSteps`. A negative count, or one past kMaxSteps, is ignored; false
  // when nothing changed.
  static constexpr long kMaxSteps = std::numeric_limits<std::int32_t>::max();
  bool setStepValuesCount(long count, bool createSteps = true);
  long indexOfStep(const SequencerStep* step) const;
  // Every step, the hidden ones included, gets a value drawn from the
  // generator in [0, 1).
  void randomize();
  void seedRandom(std::uint32_t seed);
  // Under the step mutex; every step prepared for deletion.
  void removeAllSteps();
  // A step's value as published: itself in bars mode, else snapped to the
  // rows (r = min(floor(v × n), n − 1), r / (n − 1)).
  float outputValue(float value) const { return drawAsBars() ? value : rowValue(value, rows()); }
  // `rows` from kMinRows to kMaxRows.
  static float rowValue(float value, int rows) { return kRowValues[rows][rowOf(value, rows)]; }
  // floor(v × n) limited to 0 … n − 1 (a value that is not a number: 0).
  static int rowOf(float value, int rows) {
    float scaled = value * float(rows);
    scaled = scaled > 0.0f ? scaled : 0.0f;
    const float top = float(rows - 1);
    return int(scaled < top ? scaled : top);
  }

  // --- Clock layout ---
  void setClockLayout(int beatsPerMeasure, int quantizedSubdivisions);
  int beatsPerMeasure() const { return beats_.load(std::memory_order_relaxed); }
  int quantizedSubdivisions() const { return subdivisions_.load(std::memory_order_relaxed); }
  // S, kept with the two.
  int stepsPerMeasure() const { return perMeasure_.load(std::memory_order_relaxed); }
  // L in measures; 0 with no steps in use.
  double loopLength() const;

  // --- Transport (main thread or a shortcut's input thread) ---
  // Pausing, and un-pausing at the end (forwards at or past L, backwards at
  // or below 0 in stop mode) starts again from the other end.
  void setPaused(bool paused);
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
  void flipDirection() { playingFwd_.store(!playingFwd_.load()); }
  bool playingForward() const { return playingFwd_.load(std::memory_order_relaxed); }
  void setPlayingForward(bool forward) { playingFwd_.store(forward); }
  // The position had the sequence run at its speed since the clock started.
  void syncWithClock(double clock);
  // Adds `delta` measures and wraps into 0 … L (nothing with no steps).
  void jump(double delta);
  // Ignored without steps or for an index outside the steps in use.
  bool jumpToStep(long index, double clock);
  void setLoopMode(int mode);
  int loopMode() const { return loopMode_.load(std::memory_order_relaxed); }
  void setSpeed(float speed) { speed_.store(speed, std::memory_order_relaxed); }
  float speed() const { return speed_.load(std::memory_order_relaxed); }
  double currentTime() const { return currentTime_.load(std::memory_order_relaxed); }
  void setCurrentTime(double time) { currentTime_.store(time, std::memory_order_relaxed); }
  double lastClockTime() const { return lastClockTime_.load(std::memory_order_relaxed); }
  void setLastClockTime(double time) { lastClockTime_.store(time, std::memory_order_relaxed); }
  long lastRetrievedIndex() const { return lastRetrievedIndex_.load(std::memory_order_relaxed); }
  long lastRenderedColumn() const { return lastRenderedColumn_.load(std::memory_order_relaxed); }

  // --- Output and record settings ---
  void setInterpolating(bool on) { interpolating_.store(on, std::memory_order_relaxed); }
  bool interpolating() const { return interpolating_.load(std::memory_order_relaxed); }
  // Starting plays the sequence from its beginning; false when unchanged.
  bool setRecording(bool on);
  bool recording() const { return recording_.load(std::memory_order_relaxed); }
  void setPresetLoading(bool loading) { presetLoading_.store(loading); }
  bool presetLoading() const { return presetLoading_.load(); }
  // Limited to kMinRows … kMaxRows.
  void setRows(int rows);
  int rows() const { return rows_.load(std::memory_order_relaxed); }
  void setDrawAsBars(bool bars) {
    drawAsBars_.store(bars, std::memory_order_relaxed);
    edited();
  }
  bool drawAsBars() const { return drawAsBars_.load(std::memory_order_relaxed); }

 private:
  static constexpr long kStatesPerBlock = 64;
  // r / (n − 1) for every row r of n rows, worked out once: the tick then
  // divides only where it interpolates.
  using RowValueTable = std::array<std::array<float, kMaxRows>, kMaxRows + 1>;
  static constexpr RowValueTable rowValueTable() {
    RowValueTable table{};
    for (int n = kMinRows; n <= kMaxRows; ++n)
      for (int r = 0; r < n; ++r) table[size_t(n)][size_t(r)] = float(r) / float(n - 1);
    return table;
  }
  static const RowValueTable kRowValues;
  // Wraps `time` into the loop of length L > 0.
  static double wrapForward(double time, double length);
  static double wrapBackward(double time, double length);
  // floor(x) for the column of a position, without a library call.
  static long floorToLong(double x) {
    const long truncated = long(x);
    return double(truncated) > x ? truncated - 1 : truncated;
  }
  // The step states as the tick reads them: the blocks of the array at one
  // moment, published whole and never changed.
  struct StepTable {
    long size = 0;  // steps in the array
    std::vector<std::shared_ptr<SequencerStepState[]>> blocks;
    SequencerStepState& state(long index) const {
      return blocks[size_t(index / kStatesPerBlock)][index % kStatesPerBlock];
    }
  };
  // Under the step mutex: the array's shape changed; the table replaced is
  // retired when the answer is let go (after the lock).
  [[nodiscard]] ReadGate::Retired publishTable();
  // What the tick found, kept while nothing is edited: every edit that can
  // change it (a step's value or flag, the count, the clock layout, the rows
  // or bars setting, a new table) counts in `edits_` after its stores, and
  // the tick reads the table before the count, so a table published at a
  // freed one's address comes with a count of its own. While the count and
  // the table seen are those of the search, the tick plays on with the search's count,
  // layout and loop length (worked out once) and the output values of the
  // two steps found, and when the play position moves it walks on from the
  // steps found for the last column, reading the values of the steps it
  // lands on. Tick thread only, inside a read section: the steps are read
  // through `table`, which is the one this section sees, so it lives until
  // the section ends.
  struct StepSearch {
    static constexpr std::int32_t kNotSearched = -2;
    const StepTable* table = nullptr;  // searched
    double from = 0.0, to = 0.0;       // the positions of `at` and `next`
    std::uint32_t edits = 0;
    std::int32_t count = 0;
    std::int32_t perMeasure = 1;
    std::int32_t column = -1;          // at most the count
    std::int32_t at = -1;              // the step played
    std::int32_t next = kNotSearched;  // the step interpolated towards (count: step 0)
    float here = 0.0f, there = 0.0f;   // their output values
  };
  void searchFrom(const StepTable& table, long column, long count, int perMeasure,
                  std::uint32_t edits);
  void walkForwardTo(const StepTable& table, long column, long count);
  void walkBackTo(const StepTable& table, long column, long count);
  void findNext(const StepTable& table, long column, long count);
  void edited() { edits_.fetch_add(1, std::memory_order_release); }
  // The output value of step `index` (count: step 0) as the table holds it.
  float outputOf(const StepTable& table, long index, long count) const {
    return outputValue(table.state(index == count ? 0 : index).val());
  }
  SequencerStepState& stateOf(long index) const {
    return stateBlocks_[size_t(index / kStatesPerBlock)][index % kStatesPerBlock];
  }
  // The first enabled step at or below `from` and above `floor` among the
  // steps in use, or -1.
  static long enabledStepAtOrBefore(const StepTable& table, long from, long count, long floor = -1);
  // The first enabled step from `from` up to `count` inclusive (count
  // standing for step 0), or -1.
  static long enabledStepFrom(const StepTable& table, long from, long count);

  Published<const StepTable> table_;
  std::atomic<double> currentTime_{0.0};
  std::atomic<double> lastClockTime_{0.0};
  double searchedLength_ = 0.0;  // the tick's: L for the search's count and layout
  std::atomic<std::int32_t> count_{0};
  std::atomic<std::int32_t> lastRetrievedIndex_{0};  // at most the count, as is the column
  std::atomic<std::int32_t> lastRenderedColumn_{0};
  std::atomic<float> speed_{1.0f};
  std::atomic<int> perMeasure_{8};
  std::atomic<std::uint32_t> edits_{0};
  std::atomic<std::int8_t> loopMode_{Loop};
  std::atomic<std::int8_t> rows_{kDefaultRows};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> playingFwd_{true};
  std::atomic<bool> interpolating_{false};
  std::atomic<bool> presetLoading_{false};
  std::atomic<bool> recording_{false};
  std::atomic<bool> drawAsBars_{false};
  StepSearch search_;
  std::atomic<int> beats_{4};
  std::atomic<int> subdivisions_{2};
  mutable std::mutex stepMutex_;
  // The steps' states, kStatesPerBlock to a block, in step order (under
  // stepMutex_).
  std::vector<std::shared_ptr<SequencerStepState[]>> stateBlocks_;
  std::vector<StepPtr> steps_;
  SequencerStepOwner* owner_;
  std::unique_ptr<std::mt19937> random_;  // under stepMutex_
};
