/*
 * Deals out slots through shared_ptr's aliasing constructor, which makes every slot pointer a
 * co-owner of its block.
 */
#include "framework/controls/QKSliderValuePool.h"

std::shared_ptr<QKSliderValueSlot> QKSliderValuePool::take() {
  if (!block_ || used_ == kSlotsPerBlock) {
    block_ = std::make_shared<Block>();
    used_ = 0;
  }
  return {block_, &block_->slots[static_cast<std::size_t>(used_++)]};
}
