#pragma once

#include <atomic>

// What a reader of a slider's ranged value touches: the normalised value,
// the output range and the sync flag.
struct QKSliderValueSlot {
  std::atomic<float> value{0.5f};
  std::atomic<float> maxRange{1.0f};
  std::atomic<float> minRange{0.0f};
  std::atomic<bool> syncFlag{false};
};
