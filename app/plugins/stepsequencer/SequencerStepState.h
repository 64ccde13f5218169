#pragma once

#include <algorithm>
#include <atomic>

// The value and the on/off flag of one sequencer step. A sequencer keeps the
// states of its steps side by side in blocks, so that the tick's searches
// and reads stay on a few cache lines; each step refers to its own state.
struct SequencerStepState {
  float val() const { return value.load(std::memory_order_relaxed); }
  // Limited to 0 … 1; a value that is not a number stores 0.
  void setVal(float v) {
    if (!(v == v)) v = 0.0f;
    value.store(std::clamp(v, 0.0f, 1.0f), std::memory_order_relaxed);
  }
  bool isEnabled() const { return enabled.load(std::memory_order_relaxed); }

  std::atomic<float> value{0.0f};
  std::atomic<bool> enabled{true};
};
