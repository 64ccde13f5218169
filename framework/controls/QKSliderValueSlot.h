#pragma once

#include <atomic>

// What a reader of a slider's ranged value touches: the normalised value,
// the output range and the sync flag. A cell keeps these in a slot of its
// own, or in one its maker handed it at creation (QKSliderValuePool), packed
// with other cells' slots so that a reader of many sliders' values (a
// composition panel's frame) touches a few cache lines instead of a line
// in each cell.
struct QKSliderValueSlot {
  std::atomic<float> value{0.5f};
  std::atomic<float> maxRange{1.0f};
  std::atomic<float> minRange{0.0f};
  std::atomic<bool> syncFlag{false};
};

static_assert(sizeof(QKSliderValueSlot) == 16, "four slots to a cache line");
