#include "framework/controls/SliderValueDelivery.h"

#include "framework/controls/QKSliderCell.h"
#include "framework/controls/BehaviorChainInterface.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKSliderCellDelegate.h"
#include "framework/controls/SliderManagerInterface.h"
#include "framework/controls/SliderSourceBinding.h"
#include "platform/threading/ReadGate.h"

#include <cmath>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

bool SliderValueDelivery::boundToMIDI(const QKSliderCell& cell) {
  Lock lock(cell.stateLock_);
  return SliderValueDelivery::boundToMIDILocked(cell);
}

bool SliderValueDelivery::boundToMIDILocked(const QKSliderCell& cell) {
  return !cell.syncArray_.isEmpty() && cell.syncArray_.first() == QStringLiteral("MIDI");
}

void SliderValueDelivery::receiveSourceValue(QKSliderCell& cell, float v, int sourceType) {
  if (cell.deleted() || cell.mouseDown() || std::isnan(v)) return;
  std::unique_lock<std::recursive_mutex> lock(cell.stateLock_, std::try_to_lock);
  if (!lock.owns_lock()) {
    // The value first, then the flag the tick reads: the tick delivers the
    // latest value to come, once.
    cell.pendingSourceType_.store(sourceType, std::memory_order_relaxed);
    cell.pendingValue_.store(v, std::memory_order_relaxed);
    cell.valuePending_.store(true, std::memory_order_release);
    return;
  }
  // A value that waited is older than this one.
  cell.valuePending_.store(false, std::memory_order_relaxed);
  const bool redraw = SliderValueDelivery::takeSourceValueLocked(cell, v, sourceType);
  lock.unlock();
  cell.outputStep();
  cell.inspectorStep();
  cell.setNeedsDisplay(redraw);
}

bool SliderValueDelivery::takeSourceValueLocked(QKSliderCell& cell, float v, int sourceType) {
  if (cell.softTakeoverMIDICheck_.exchange(false)) {
    if (SliderValueDelivery::boundToMIDILocked(cell) &&
        std::fabs(v - cell.lastReceivedDSValue_.load()) >= cell.softTakeoverTolerance_.load())
      cell.setTickFlag(cell.softTakeoverFlag_, true);
  }
  cell.lastReceivedDSValue_ = v;
  if (!cell.softTakeoverFlag_.load()) {
    cell.lastInputValue_ = v;
    cell.values_.value = v;
  } else {
    cell.lastTakeoverEvalTime_ = SliderSourceBinding::currentTick();
    const int mode = cell.softTakeoverMode_.load();
    const SoftTakeover::Step step = SoftTakeover::valueArrived(mode, cell.lastInputValue_.load(), v,
                                                               cell.softTakeoverTolerance_.load(),
                                                               cell.softTakeoverSpeed_.load());
    SliderValueDelivery::applyTakeoverStepLocked(cell, mode, step);
  }
  cell.runChainLocked();
  cell.clampToEnvelopeLocked();
  // A frequent source pushes on every tick even when unchanged.
  const bool redraw =
      !(cell.values_.value.load() == cell.lastOutputValue_.load() && sourceType == 1);
  cell.markEvaluatedLocked();
  cell.updateSliderValueRects();
  cell.valueTextStepLocked();
  return redraw;
}

void SliderValueDelivery::deliverPendingValue(QKSliderCell& cell) {
  if (!cell.valuePending_.load(std::memory_order_acquire)) return;
  std::unique_lock<std::recursive_mutex> lock(cell.stateLock_, std::try_to_lock);
  if (!lock.owns_lock()) return;  // still busy: the next tick
  if (!cell.valuePending_.exchange(false, std::memory_order_acquire)) return;
  if (cell.deleted() || cell.mouseDown()) return;
  const bool redraw = SliderValueDelivery::takeSourceValueLocked(
      cell, cell.pendingValue_.load(std::memory_order_relaxed),
      cell.pendingSourceType_.load(std::memory_order_relaxed));
  lock.unlock();
  cell.outputStep();
  cell.inspectorStep();
  cell.setNeedsDisplay(redraw);
}

// The input moves by the step; the value follows it when the step took the
// source's value (jump, a pick-up that caught it, glide).
void SliderValueDelivery::applyTakeoverStepLocked(QKSliderCell& cell, int mode,
                                                  const SoftTakeover::Step& step) {
  cell.lastInputValue_ = step.input;
  const bool follows = mode == SoftTakeover::Jump || mode == SoftTakeover::Glide ||
                       (mode == SoftTakeover::PickUp && step.ended);
  if (follows) cell.values_.value = step.input;
  if (step.ended) {
    cell.setTickFlag(cell.softTakeoverFlag_, false);
    cell.softTakeoverMIDICheck_ = false;
  }
}

// On the MIDI thread: the binding is read only if the state lock is free; a
// busy one raises the check all the same, and the next delivery looks
// whether the slider is bound to MIDI.
void SliderValueDelivery::programChangeReceived(QKSliderCell& cell) {
  if (cell.deleted() || !cell.syncFlag()) return;
  std::unique_lock<std::recursive_mutex> lock(cell.stateLock_, std::try_to_lock);
  if (lock.owns_lock() && !SliderValueDelivery::boundToMIDILocked(cell)) return;
  cell.softTakeoverMIDICheck_ = true;
}

// Once per tick. The chain runs on the raw input (the last input, or the
// input a takeover step just moved), never a second time on its own result.
void SliderValueDelivery::evaluateBehaviors(QKSliderCell& cell) {
  const ReadGate::Section read;
  std::shared_ptr<BehaviorChainInterface> chain;
  cell.evaluateBehaviors(chain);
}

// Null when the slider has no chain, or when its chain could not be read
// (`skipped`: another thread holds the state lock).
BehaviorChainInterface* SliderValueDelivery::chainForTick(
    QKSliderCell& cell, std::shared_ptr<BehaviorChainInterface>& recent, bool& skipped) {
  const std::uint64_t identity = cell.behaviorChainIdentity_.load(std::memory_order_acquire);
  if (identity == 0) return nullptr;
  // `recent` is alive, and identities are never reused: equal means the same
  // chain, so this slider's weak reference needs no lock.
  if (recent && recent->chainIdentity() == identity) return recent.get();
  std::shared_ptr<BehaviorChainInterface> chain;
  if (!cell.stateLock_.try_lock()) {
    skipped = true;
    return nullptr;
  }
  chain = cell.behaviorChain_.lock();
  cell.stateLock_.unlock();
  recent = std::move(chain);  // the chain held before is released outside the lock
  return recent.get();
}

// The tick's pass through a chain that needs no lock of its own, under the
// state lock (only tried): a value set on another thread either comes before
// it (and is the input it passes) or waits for it to end (and is not
// overwritten). While
// another thread holds the state lock the slider waits for a later tick.
SliderValueDelivery::QuickPass SliderValueDelivery::passChainQuickly(QKSliderCell& cell,
                                                                     BehaviorChainInterface& chain,
                                                                     bool& redraw) {
  if (!cell.stateLock_.try_lock()) return QuickPass::Skipped;
  float v = cell.lastInputValue_.load(std::memory_order_relaxed);
  if (!chain.passValueWithoutLock(v, cell)) {
    cell.stateLock_.unlock();
    return QuickPass::NeedsFullPass;
  }
  redraw = cell.finishQuickPass(v);
  return QuickPass::Passed;
}

// The state lock is only tried: while another thread holds it the slider
// waits for a later tick.
void SliderValueDelivery::evaluateBehaviors(QKSliderCell& cell,
                                            std::shared_ptr<BehaviorChainInterface>& recentChain) {
  if (cell.deleted()) return;
  SliderValueDelivery::deliverPendingValue(cell);
  bool skipped = false;
  BehaviorChainInterface* chain =
      cell.behaviorFlag() ? SliderValueDelivery::chainForTick(cell, recentChain, skipped) : nullptr;
  if (skipped) return;
  const bool chainDue = chain && (chain->evaluateConsistently() || chain->needsEvaluation());

  bool takeoverDue = false;
  if (cell.syncFlag()) {
    if (!chainDue && !cell.softTakeoverFlag()) return;
    const std::optional<SliderSourceBinding::SourceState> source =
        SliderSourceBinding::boundSourceState(cell);
    if (!source) return;
    switch (source->type) {
      case 2:
        takeoverDue = cell.softTakeoverFlag();
        break;
      case 3:
      case 4:
      case 5:
        takeoverDue = cell.softTakeoverFlag() && source->valueReceived;
        break;
      default:
        return;  // frequent sources deliver every tick; the rest carry no value
    }
  }
  if (!chainDue && !takeoverDue) return;

  if (cell.fanOutStops([](QKSliderCell& other) { other.evaluateBehaviors(); })) return;

  bool redraw = false;
  QuickPass quick = QuickPass::NeedsFullPass;
  if (!takeoverDue) quick = SliderValueDelivery::passChainQuickly(cell, *chain, redraw);
  if (quick == QuickPass::Skipped) return;
  if (quick == QuickPass::NeedsFullPass) {
    std::unique_lock<std::recursive_mutex> lock(cell.stateLock_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    bool inputMoved = false;
    const long now = takeoverDue ? SliderSourceBinding::currentTick() : 0;
    if (takeoverDue && cell.lastTakeoverEvalTime_.load() != now) {
      cell.lastTakeoverEvalTime_ = now;
      const int mode = cell.softTakeoverMode_.load();
      const SoftTakeover::Step step =
          SoftTakeover::tick(mode, cell.lastInputValue_.load(), cell.lastReceivedDSValue_.load(),
                             cell.softTakeoverSpeed_.load());
      inputMoved = step.input != cell.lastInputValue_.load();
      SliderValueDelivery::applyTakeoverStepLocked(cell, mode, step);
      if (!chainDue && inputMoved) {
        cell.values_.value = cell.lastInputValue_.load();
        cell.runChainLocked();
      }
    }
    if (chainDue) {
      cell.values_.value.store(cell.lastInputValue_.load(), std::memory_order_release);
      cell.passThroughChainLocked(*chain);
    }
    cell.clampToEnvelopeLocked();
    if (cell.values_.value.load() != cell.laidOutValue_) cell.layOutValueLocked();
    redraw = cell.values_.value.load() != cell.lastOutputValue_.load();
    cell.markEvaluatedLocked();
    cell.valueTextStepLocked();
  }
  cell.outputStep();
  cell.inspectorStep();
  cell.setNeedsDisplay(redraw);
}

// Behaviour chain -------------------------------------------------------------------------

void SliderValueDelivery::useThisBehavior(QKSliderCell& cell,
                                          const std::shared_ptr<BehaviorChainInterface>& chain) {
  if (cell.fanOutStops([chain](QKSliderCell& other) { other.useThisBehavior(chain); })) return;
  {
    Lock lock(cell.stateLock_);
    cell.behaviorChain_ = chain;
    cell.behaviorChainIdentity_.store(chain ? chain->chainIdentity() : 0,
                                      std::memory_order_release);
    if (chain) cell.behaviorName_ = chain->chainName();
  }
  if (!chain) cell.setTickFlag(cell.behaviorFlag_, false);
}

void SliderValueDelivery::useBehaviorNamed(QKSliderCell& cell, const QString& name) {
  if (cell.fanOutStops([name](QKSliderCell& other) { other.useBehaviorNamed(name); })) return;
  SliderManagerInterface* manager = cell.sliderManager();
  if (!manager) return;
  std::shared_ptr<BehaviorChainInterface> chain = manager->findBehaviorChainNamed(name);
  if (!chain) return;
  cell.useThisBehavior(chain);
  if (cell.selected_.load()) manager->updateWithLockedStatus(false);
}

void SliderValueDelivery::setBehaviorFlag(QKSliderCell& cell, bool flag) {
  if (cell.fanOutStops([flag](QKSliderCell& other) { other.setBehaviorFlag(flag); })) return;
  cell.setTickFlag(cell.behaviorFlag_, flag);
  if (cell.selected_.load()) {
    if (SliderManagerInterface* manager = cell.sliderManager())
      manager->updateWithLockedStatus(false);
  }
  cell.tellDelegate(&QKSliderCellDelegate::QKSliderBehavFlagChanged);
  if (std::shared_ptr<QKButtonCell> button = cell.behavToggle())
    button->setIntValue(flag ? 1 : 0, false);
}

std::shared_ptr<BehaviorChainInterface> SliderValueDelivery::behaviorChain(
    const QKSliderCell& cell) {
  Lock lock(cell.stateLock_);
  return cell.behaviorChain_.lock();
}

QString SliderValueDelivery::behaviorName(const QKSliderCell& cell) {
  Lock lock(cell.stateLock_);
  return cell.behaviorName_;
}
