#pragma once

#include <array>
#include <memory>

class BehaviorChainInterface;
class PassStateCache;
class QKSliderCell;

// The tick's sliders that pass one chain with no lock of the chain's,
// gathered a few at a time so that the chain runs each behaviour over all of
// them at once. A slider joins with its state lock taken (only tried) and its
// input read; `flush` passes the block, stores each result and lets each
// lock go, and only then outputs them, so nothing that can wait runs while a
// slider's lock is held. The walk
// flushes before it does anything else with a slider (one with no plain
// pass, a bound one, one in a lock group) and at its end.
//
// Tick thread only, inside the walk's read section; allocates nothing.
class SliderTickBatch {
 public:
  SliderTickBatch() = default;
  ~SliderTickBatch();
  SliderTickBatch(const SliderTickBatch&) = delete;
  SliderTickBatch& operator=(const SliderTickBatch&) = delete;

  // Adds a slider whose state lock is held, with its input; a slider of another
  // chain flushes the block first, and a full block is flushed at once.
  void add(QKSliderCell& cell, const std::shared_ptr<BehaviorChainInterface>& chain, float input,
           PassStateCache* cache) {
    if (count_ > 0 && chain_ != chain) flush();
    if (count_ == 0) chain_ = chain;
    cells_[count_] = &cell;
    values_[count_] = input;
    caches_[count_] = cache;
    if (++count_ == kBlock) flush();
  }
  void flush();

 private:
  static constexpr int kBlock = 16;

  std::shared_ptr<BehaviorChainInterface> chain_;
  int count_ = 0;
  std::array<QKSliderCell*, kBlock> cells_{};
  std::array<float, kBlock> values_{};
  std::array<PassStateCache*, kBlock> caches_{};
};
