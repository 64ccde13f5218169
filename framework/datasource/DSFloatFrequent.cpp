#include "framework/datasource/DSFloatFrequent.h"

#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceDictionary.h"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>

namespace {

// The order of an explicit step made before the clock turned lazy: before
// every walk.
constexpr int64_t kBeforeLazy = -2;

int32_t wrapped(int32_t time) { return time < 0 ? time + DataSource::kCounterPeriod : time; }

}  // namespace

std::shared_ptr<DSFloatFrequent> DSFloatFrequent::createWithName(
    const QString& name, int32_t ofType, std::weak_ptr<DataSourceTarget> setByTarget,
    DataSourceCall::Action withAction) {
  return withSetCall(std::shared_ptr<DSFloatFrequent>(new DSFloatFrequent(name, ofType)),
                     std::move(setByTarget), std::move(withAction));
}

DSFloatFrequent::DSFloatFrequent(const QString& name, int32_t type) : DataSource(name, type) {
  setTickKind(TickKind::Float);
}

void DSFloatFrequent::stepAfterSet() {
  setNeedsToBePushed(true);
  DSCProc();
}

void DSFloatFrequent::setValue(float value) {
  storeValue(value);
  setNeedsToBePushed(true);
}

void DSFloatFrequent::setValueButDontOutput(float value) { storeValue(value); }

void DSFloatFrequent::DSCProc() {
  if (isDeleted()) return;
  stampUpdateTime();
  stepLiveNode();
}

void DSFloatFrequent::setLastUpdateTime(int32_t time) {
  if (lazyClock_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(identityMutex());
    if (lazyLevel_) {
      // Not a step: the time since stays, and the next walk counts from here.
      const ClockReading reading = lazyReadingLocked();
      floatState_.timeSinceLastUpdate.store(reading.timeSinceLastUpdate, std::memory_order_relaxed);
      floatState_.lastUpdateTime.store(time, std::memory_order_relaxed);
      restartLazyClockLocked();
      return;
    }
  }
  floatState_.lastUpdateTime.store(time, std::memory_order_relaxed);
}

DSFloatFrequent::ClockReading DSFloatFrequent::clockReading() const {
  if (lazyClock_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(identityMutex());
    if (lazyLevel_) return lazyReadingLocked();
  }
  return {floatState_.lastUpdateTime.load(std::memory_order_relaxed),
          floatState_.timeSinceLastUpdate.load(std::memory_order_relaxed)};
}

// The node's last two steps among the level's last two walks (those since
// the clock turned lazy) and its own last two steps. Ordered by
// never-wrapping tick; a step of the node's own goes after a walk of the
// same tick (the two orders read the same).
DSFloatFrequent::ClockReading DSFloatFrequent::lazyReadingLocked() const {
  struct Step {
    int64_t tick;
    int rank;  // 1 for the node's own steps
    int32_t time;
  };
  const FloatState& state = floatState_;
  const DataSourceDictionary::WalkClock& clock = lazyLevel_->walkClock();
  const std::uint64_t walks = clock.walks.load(std::memory_order_acquire) - lazyFromWalk_;
  if (walks == 0)
    return {state.lastUpdateTime.load(std::memory_order_relaxed),
            state.timeSinceLastUpdate.load(std::memory_order_relaxed)};
  constexpr int64_t kNone = std::numeric_limits<int64_t>::min();
  std::array<Step, 4> steps{{
      {clock.lastTick.load(std::memory_order_relaxed), 0,
       clock.lastTime.load(std::memory_order_relaxed)},
      {walks >= 2 ? clock.previousTick.load(std::memory_order_relaxed) : kNone, 0,
       clock.previousTime.load(std::memory_order_relaxed)},
      {state.lastUpdateTick.load(std::memory_order_relaxed), 1,
       state.lastUpdateTime.load(std::memory_order_relaxed)},
      {state.previousUpdateTick.load(std::memory_order_relaxed), 1,
       state.previousUpdateTime.load(std::memory_order_relaxed)},
  }};
  std::partial_sort(steps.begin(), steps.begin() + 2, steps.end(),
                    [](const Step& a, const Step& b) {
                      return a.tick != b.tick ? a.tick > b.tick : a.rank > b.rank;
                    });
  return {steps[0].time, wrapped(steps[0].time - steps[1].time)};
}

// From the fields as they stand: the node's last step before every walk to
// come, and the one before it as the time since tells.
void DSFloatFrequent::restartLazyClockLocked() {
  FloatState& state = floatState_;
  lazyFromWalk_ = lazyLevel_->walkClock().walks.load(std::memory_order_acquire);
  state.previousUpdateTime.store(wrapped(state.lastUpdateTime.load(std::memory_order_relaxed) -
                                         state.timeSinceLastUpdate.load(std::memory_order_relaxed)),
                                 std::memory_order_relaxed);
  state.previousUpdateTick.store(kBeforeLazy - 1, std::memory_order_relaxed);
  state.lastUpdateTick.store(kBeforeLazy, std::memory_order_relaxed);
}

void DSFloatFrequent::keepClockLazily(const DataSourceDictionary* level) {
  std::lock_guard<std::mutex> lock(identityMutex());
  if (lazyLevel_ == level) return;
  if (lazyLevel_) {
    // Kept by another level as well (one node stored twice): that level's
    // walks count no more.
    const ClockReading reading = lazyReadingLocked();
    floatState_.lastUpdateTime.store(reading.lastUpdateTime, std::memory_order_relaxed);
    floatState_.timeSinceLastUpdate.store(reading.timeSinceLastUpdate, std::memory_order_relaxed);
  }
  lazyLevel_ = level;
  restartLazyClockLocked();
  lazyClock_.store(true, std::memory_order_release);
}

void DSFloatFrequent::keepClockExplicitly(const DataSourceDictionary* level) {
  std::lock_guard<std::mutex> lock(identityMutex());
  if (!level || lazyLevel_ != level) return;
  const ClockReading reading = lazyReadingLocked();
  floatState_.lastUpdateTime.store(reading.lastUpdateTime, std::memory_order_relaxed);
  floatState_.timeSinceLastUpdate.store(reading.timeSinceLastUpdate, std::memory_order_relaxed);
  lazyLevel_ = nullptr;
  lazyClock_.store(false, std::memory_order_release);
}
