#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

class QKSliderCell;

// What a slider needs of the behaviour chain it applies to its input. The
// chain's behaviours read the cell's value and write their result back with
// `justSetValue`; the cell clamps and outputs after the pass. A pass runs on
// whichever thread set the slider's value, or on the data-source tick.
class BehaviorChainInterface {
 public:
  BehaviorChainInterface();
  virtual ~BehaviorChainInterface() = default;
  BehaviorChainInterface(const BehaviorChainInterface&) = delete;
  BehaviorChainInterface& operator=(const BehaviorChainInterface&) = delete;

  // A number no other chain has, even one made after this one is gone: a
  // slider publishes its chain's identity so that the tick can tell, with
  // no lock, whether it uses the chain the tick already holds.
  std::uint64_t chainIdentity() const { return chainIdentity_; }

  virtual QString chainName() const = 0;
  // Passes the cell through every behaviour of the chain, in order.
  virtual void passPtrThruChain(QKSliderCell& cell) = 0;
  // The chain's result for `value` in `cell`'s pass, worked out with no lock
  // and written nowhere, when every behaviour of the chain can pass that
  // way; false otherwise (`value` is left as it was, and the cell is to be
  // passed with `passPtrThruChain`). The caller keeps every other pass of
  // the cell out meanwhile; it may be inside a read section (the tick's walk
  // over the sliders) or not.
  virtual bool passValueWithoutLock(float& value, QKSliderCell& cell) {
    (void)value;
    (void)cell;
    return false;
  }
  // The chain holds time-based behaviours and runs on every tick.
  virtual bool evaluateConsistently() const = 0;
  // A behaviour's setting changed since the last tick.
  virtual bool needsEvaluation() const = 0;

  // Counts the chains' raised needsEvaluation flags, any chain's: a chain
  // notes its flag after raising it, so that the tick clears the flags (one
  // pass over every chain, under their lists' locks) only when one was
  // raised since its last pass.
  static void noteEvaluationNeeded() { evaluationsNeeded_.fetch_add(1); }
  static std::uint64_t evaluationsNeeded() { return evaluationsNeeded_.load(); }

 private:
  static inline std::atomic<std::uint64_t> evaluationsNeeded_{0};
  const std::uint64_t chainIdentity_;
};
