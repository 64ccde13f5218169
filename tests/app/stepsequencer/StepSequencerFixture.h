/*
 * Lets tests drive a step sequencer plug-in by hand, without real time passing. A test makes the
 * plug-in, fills its steps, sets the clock and runs one tick on the calling thread. Whatever the
 * plug-in publishes on that tick lands in a recorder that the test then reads.
 */
#pragma once

#include "app/plugins/stepsequencer/SequencerStep.h"
#include "app/plugins/stepsequencer/StepSequencer.h"
#include "app/plugins/stepsequencer/StepSequencerEngine.h"
#include "framework/datasource/MasterClockInterface.h"
#include "tests/support/PluginHost.h"

#include <atomic>
#include <cmath>
#include <vector>

// A clock read in measures, moved by hand.
class SequencerFakeClock : public MasterClockInterface {
 public:
  void midiClockReceived(const QKMIDIMessage&, double) override {}
  float measurePosition() const override { return position.load(); }
  long measuresElapsed() const override { return elapsed.load(); }
  int beatsPerMeasure() const override { return beats.load(); }
  int quantizedSubdivisions() const override { return subdivisions.load(); }
  // Splits the time into whole measures and the rest, so 5.5 becomes 5 elapsed and position 0.5.
  void set(double measures) {
    elapsed = long(std::floor(measures));
    position = float(measures - std::floor(measures));
  }
  std::atomic<float> position{0.0f};
  std::atomic<long> elapsed{0};
  std::atomic<int> beats{4};
  std::atomic<int> subdivisions{2};
};

// Steps of an engine set by index.
inline void setSteps(StepSequencerEngine& engine, const std::vector<float>& values) {
  const auto steps = engine.steps();
  for (size_t i = 0; i < values.size() && i < steps.size(); ++i) steps[i]->setVal(values[i]);
}

// The index must name an existing step, since the result is dereferenced unchecked.
inline SequencerStep& stepOf(StepSequencerEngine& engine, long index) {
  return *engine.step(index);
}

// The plug-in in a host with a fake clock; values published at
// ["Step Sequencers", name] are recorded.
class StepSequencerTest : public PluginHost {
 protected:
  MasterClockInterface* masterClock() override { return &clock; }
  StepSequencer* make() {
    StepSequencer* sequencer = PluginHost::make<StepSequencer>();
    if (sequencer) sequencer->window();
    return sequencer;
  }
  std::shared_ptr<ValueRecorder> record(const StepSequencer* sequencer) {
    auto recorder = std::make_shared<ValueRecorder>();
    EXPECT_TRUE(dsc.subscribeObject(recorder, &ValueRecorder::updated,
                                    {StepSequencer::kGroupName, sequencer->windowTitle()}));
    // Drops anything delivered by subscribing, so a test counts only what later ticks publish.
    recorder->values.clear();
    return recorder;
  }
  // Moves the clock and ticks.
  void tickAt(double measures) {
    clock.set(measures);
    dsc.threadProc();
  }
  SequencerFakeClock clock;
};
