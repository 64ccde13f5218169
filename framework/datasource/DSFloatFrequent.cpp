/*
 * Stores a float and flags it for the tick, whose step stamps the clock fields before running the
 * base step; stepAfterSet runs that same step at once.
 */
#include "framework/datasource/DSFloatFrequent.h"

#include "framework/datasource/DataSourceController.h"

std::shared_ptr<DSFloatFrequent> DSFloatFrequent::createWithName(
    const QString& name, int32_t ofType, std::weak_ptr<DataSourceTarget> setByTarget,
    DataSourceCall::Action withAction) {
  return withSetCall(std::shared_ptr<DSFloatFrequent>(new DSFloatFrequent(name, ofType)),
                     std::move(setByTarget), std::move(withAction));
}

DSFloatFrequent::DSFloatFrequent(const QString& name, int32_t type) : DataSource(name, type) {}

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
  // Stamped before the step, so that code the step runs reads the clock fields of this tick.
  stampUpdateTime();
  stepLiveNode();
}
