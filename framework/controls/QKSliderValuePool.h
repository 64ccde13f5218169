#pragma once

#include "framework/controls/QKSliderValueSlot.h"

#include <array>
#include <memory>

// Hands out slider value slots (QKSliderValueSlot) packed side by side in
// cache-line-aligned blocks, for the sliders of one panel. Each slot keeps
// its block alive, so a block lives as long as any cell using one of its
// slots, whatever becomes of the pool. Main thread (the panel's factories).
class QKSliderValuePool {
 public:
  static constexpr int kSlotsPerBlock = 64;

  // A slot with the default values, in the current block (a new block when
  // it is full).
  std::shared_ptr<QKSliderValueSlot> take();
  // The next slot taken starts a new block (a panel that is built again).
  void startNewBlock() { block_.reset(); }

 private:
  struct alignas(64) Block {
    std::array<QKSliderValueSlot, kSlotsPerBlock> slots;
  };
  std::shared_ptr<Block> block_;
  int used_ = 0;
};
