#pragma once

#include "framework/datasource/DataSource.h"
#include "framework/datasource/DataSourceController.h"

// A float node delivered on the next tick, on the tick thread: several sets
// within one tick give one delivery of the last value; a repeated value is
// delivered again. The base of every float kind.
class DSFloatFrequent : public DataSource {
 public:
  // With a target and an action, also installs the set call made of them.
  static std::shared_ptr<DSFloatFrequent> createWithName(
      const QString& name, int32_t ofType = DSType::FloatFrequent,
      std::weak_ptr<DataSourceTarget> setByTarget = {}, DataSourceCall::Action withAction = {});
  static std::shared_ptr<DSFloatFrequent> createWithName(
      const QString& name, std::weak_ptr<DataSourceTarget> setByTarget,
      DataSourceCall::Action withAction) {
    return createWithName(name, DSType::FloatFrequent, std::move(setByTarget),
                          std::move(withAction));
  }

  bool takesValue() const override { return true; }
  float value() const override { return floatState_.value.load(std::memory_order_acquire); }
  const DSFloatFrequent* asFloatFrequent() const override { return this; }
  void setValue(float value) override;
  void setValueWithBOOL(bool value) { setValue(value ? 1.0f : 0.0f); }
  // lastValue := value, value := the new value; no delivery is asked for.
  void setValueButDontOutput(float value);
  void setBOOLValueButDontOutput(bool value) { setValueButDontOutput(value ? 1.0f : 0.0f); }

  float lastValue() const { return floatState_.lastValue.load(std::memory_order_acquire); }
  void setLastValue(float value) { floatState_.lastValue.store(value, std::memory_order_release); }
  // The tick counter at the node's last tick step.
  int32_t lastUpdateTime() const {
    return floatState_.lastUpdateTime.load(std::memory_order_relaxed);
  }
  void setLastUpdateTime(int32_t time) {
    floatState_.lastUpdateTime.store(time, std::memory_order_relaxed);
  }
  // Ticks between the node's last two tick steps (the counter's wrap
  // included).
  int32_t timeSinceLastUpdate() const {
    return floatState_.timeSinceLastUpdate.load(std::memory_order_relaxed);
  }

  // Updates the clock fields, then the base step.
  void DSCProc() final;

 protected:
  DSFloatFrequent(const QString& name, int32_t type);
  QString descriptionPrefix() const override { return QStringLiteral("DSFF"); }
  // lastValue := value; value := v. Inline, as every set and step stores.
  void storeValue(float v) { storeValue(DSFloatFrequent::value(), v); }
  // The same, given the value the node holds (the caller has just read it).
  void storeValue(float current, float v) {
    floatState_.lastValue.store(current, std::memory_order_release);
    floatState_.value.store(v, std::memory_order_release);
  }
  // Stores the value and delivers it at once, on the caller's thread. A node
  // with a set call runs its whole tick step instead, as the set call may
  // write the node again: one delivery of the last value follows.
  void storeAndDeliverNow(float v) { storeAndDeliverNow(DSFloatFrequent::value(), v); }
  // The same given the value the node holds.
  void storeAndDeliverNow(float current, float v) {
    storeValue(current, v);
    if (hasSetCall()) {
      stepAfterSet();
      return;
    }
    // No pending value is left for the tick to deliver as well, so none is
    // taken from it either.
    if (isDeleted()) return;
    stampUpdateTime();
    deliverNow();
  }

 private:
  // An immediate set on a node with a set call: the whole step, flag and all.
  void stepAfterSet();
  // The clock fields of a step at the tick counter's present value.
  void stampUpdateTime() { floatState_.stamp(DataSourceController::DSCTime()); }
};
