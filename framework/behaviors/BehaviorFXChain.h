#pragma once

#include "framework/controls/BehaviorChainInterface.h"
#include "framework/fx/FXChain.h"
#include "platform/threading/Published.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class Behavior;
class FXChainManager;

// A named chain of behaviours that any number of sliders use. A slider
// passes itself through it when its value is set, and on every data-source
// tick while the chain holds a time-based behaviour (Smooth, SmoothWrap,
// Fall, Delay: `evaluateConsistently`) or a behaviour's parameter changed
// since the last tick (`needsEvaluation`, cleared by the manager after the
// tick).
//
// Threads: edited on the main thread; passed on the tick, input and main
// threads. After every edit the chain publishes its elements as a flat,
// immutable list of steps (swapped under the chain's lock, the old list
// freed on the main thread once no pass can still see it). When every
// behaviour passes without the chain's lock (`passesWithoutChainLock`: Smooth,
// Multiply, Offset, OffsetWrap, MinMax), a pass runs the list with no lock,
// carrying the value through each behaviour's `passStep` and storing it once;
// any other behaviour makes the pass walk the elements under the chain's
// lock as before. The flags are atomics; the name is read
// from any thread under its own small mutex.
class BehaviorFXChain : public FXChain, public BehaviorChainInterface {
 public:
  explicit BehaviorFXChain(FXChainManager* manager);

  // BehaviorChainInterface
  QString chainName() const override;
  void passPtrThruChain(QKSliderCell& cell) override;
  bool passValueWithoutLock(float& value, QKSliderCell& cell) override;
  bool evaluateConsistently() const override { return evaluateConsistently_.load(); }
  bool needsEvaluation() const override { return needsEvaluation_.load(); }

  using FXChain::passPtrThruChain;
  void setChainName(const QString& name);
  void setNeedsEvaluation(bool flag) {
    needsEvaluation_.store(flag);
    if (flag) noteEvaluationNeeded();
  }
  // Follows the elements: a chain holding Smooth, SmoothWrap, Fall or Delay
  // runs on every tick.
  void updateEvaluateConsistently();

  // Forwarded to every behaviour (those with a curve view use them).
  void clearTrackingRects();
  void resetTrackingRects();

  // Retires the behaviours and deletes the chain's view, panels and
  // parameter sliders here, on the main thread: a slider passing through the
  // chain on the tick may hold the last reference.
  void prepareToBeDeleted() override;

 protected:
  void chainChanged() override;
  void fxArrayChangedLocked() override;

 private:
  struct Steps {
    std::vector<Element> elements;  // keeps the steps' behaviours alive
    std::vector<Behavior*> steps;   // filled only when withoutChainLock
    bool withoutChainLock = true;
  };
  static float passStep(Behavior& step, float value, QKSliderCell& cell);
  void retireReplacedSteps();

  // Each list is destroyed on the main thread (it may hold the last
  // reference to a removed behaviour).
  Published<const Steps> steps_;
  std::vector<ReadGate::Retired> replacedSteps_;  // under the chain's lock

  mutable std::mutex nameMutex_;
  std::atomic<bool> evaluateConsistently_{false};
  std::atomic<bool> needsEvaluation_{false};
};
