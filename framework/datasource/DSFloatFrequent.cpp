#include "framework/datasource/DSFloatFrequent.h"

#include "framework/datasource/DataSourceController.h"

namespace {

constexpr int32_t kCounterPeriod = 60000;  // the tick counter runs 0 … 59999

// The stores of a set and of a step, written once for every caller here: a
// call to a member would go through the library's symbol table and could
// not be inlined.
template <class State>
void store(State& state, float v) {
  state.lastValue.store(state.value.load(std::memory_order_acquire), std::memory_order_release);
  state.value.store(v, std::memory_order_release);
}

template <class State>
void stampTime(State& state) {
  const int32_t now = DataSourceController::DSCTime();
  int32_t since = now - state.lastUpdateTime.load(std::memory_order_relaxed);
  if (since < 0) since += kCounterPeriod;
  state.timeSinceLastUpdate.store(since, std::memory_order_relaxed);
  state.lastUpdateTime.store(now, std::memory_order_relaxed);
}

}  // namespace

std::shared_ptr<DSFloatFrequent> DSFloatFrequent::createWithName(
    const QString& name, int32_t ofType, std::weak_ptr<DataSourceTarget> setByTarget,
    DataSourceCall::Action withAction) {
  return withSetCall(std::shared_ptr<DSFloatFrequent>(new DSFloatFrequent(name, ofType)),
                     std::move(setByTarget), std::move(withAction));
}

DSFloatFrequent::DSFloatFrequent(const QString& name, int32_t type) : DataSource(name, type) {}

void DSFloatFrequent::storeValue(float v) { store(floatState_, v); }

void DSFloatFrequent::storeAndDeliverNow(float v) {
  store(floatState_, v);
  if (hasSetCall()) {
    setNeedsToBePushed(true);
    DSCProc();
    return;
  }
  // No pending value is left for the tick to deliver as well, so none is
  // taken from it either.
  if (isDeleted()) return;
  stampTime(floatState_);
  deliverNow();
}

void DSFloatFrequent::setValue(float value) {
  store(floatState_, value);
  setNeedsToBePushed(true);
}

void DSFloatFrequent::setValueButDontOutput(float value) { store(floatState_, value); }

void DSFloatFrequent::stampUpdateTime() { stampTime(floatState_); }

void DSFloatFrequent::DSCProc() {
  if (isDeleted()) return;
  stampUpdateTime();
  stepLiveNode();
}
