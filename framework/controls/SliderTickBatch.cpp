/*
 * Passes the gathered block through its chain in one call; the count it answers splits the block
 * into sliders done and sliders passed again singly.
 */
#include "framework/controls/SliderTickBatch.h"

#include "framework/controls/BehaviorChainInterface.h"
#include "framework/controls/QKSliderCell.h"

SliderTickBatch::~SliderTickBatch() { flush(); }

void SliderTickBatch::flush() {
  if (count_ == 0) return;
  const int count = count_;
  count_ = 0;
  const int passed = chain_->passValuesInRead(values_.data(), cells_.data(), caches_.data(), count);
  std::array<bool, kBlock> redraw{};
  for (int i = 0; i < count; ++i) {
    // With 5 gathered and 3 passed, indexes 3 and 4 give up the quick pass.
    if (i < passed)
      redraw[i] = cells_[i]->finishQuickPass(values_[i]);
    else
      cells_[i]->leaveQuickPass();
  }
  for (int i = 0; i < count; ++i) {
    if (i < passed)
      cells_[i]->afterPass(redraw[i]);
    else
      cells_[i]->passChainWithLock(*chain_);
  }
}
