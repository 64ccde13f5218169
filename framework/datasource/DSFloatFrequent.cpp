#include "framework/datasource/DSFloatFrequent.h"

#include "framework/datasource/DataSourceController.h"

namespace {
constexpr int32_t kCounterPeriod = 60000;  // the tick counter runs 0 … 59999
}

std::shared_ptr<DSFloatFrequent> DSFloatFrequent::createWithName(
    const QString& name, int32_t ofType, std::weak_ptr<DataSourceTarget> setByTarget,
    DataSourceCall::Action withAction) {
  return withSetCall(std::shared_ptr<DSFloatFrequent>(new DSFloatFrequent(name, ofType)),
                     std::move(setByTarget), std::move(withAction));
}

DSFloatFrequent::DSFloatFrequent(const QString& name, int32_t type) : DataSource(name, type) {}

void DSFloatFrequent::storeValue(float v) {
  floatState_.lastValue.store(floatState_.value.load(std::memory_order_acquire),
                              std::memory_order_release);
  floatState_.value.store(v, std::memory_order_release);
}

void DSFloatFrequent::storeAndDeliverNow(float v) {
  storeValue(v);
  if (hasSetCall()) {
    setNeedsToBePushed(true);
    DSCProc();
    return;
  }
  // No pending value is left for the tick to deliver as well, so none is
  // taken from it either.
  if (isDeleted()) return;
  stampUpdateTime();
  deliverNow();
}

void DSFloatFrequent::setValue(float value) {
  storeValue(value);
  setNeedsToBePushed(true);
}

void DSFloatFrequent::setValueButDontOutput(float value) { storeValue(value); }

void DSFloatFrequent::stampUpdateTime() {
  const int32_t now = DataSourceController::DSCTime();
  int32_t since = now - lastUpdateTime();
  if (since < 0) since += kCounterPeriod;
  floatState_.timeSinceLastUpdate.store(since, std::memory_order_relaxed);
  setLastUpdateTime(now);
}

void DSFloatFrequent::DSCProc() {
  if (isDeleted()) return;
  stampUpdateTime();
  stepLiveNode();
}
