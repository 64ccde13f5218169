#pragma once

#include "framework/datasource/DSFloatInfrequent.h"

// An infrequent float that delivers every value at once, repeats included.
class DSFloatInfreqRepeat : public DSFloatInfrequent {
 public:
  // With a target and an action, also installs the set call made of them.
  static std::shared_ptr<DSFloatInfreqRepeat> createWithName(
      const QString& name, int32_t ofType = DSType::FloatInfreqRepeat,
      std::weak_ptr<DataSourceTarget> setByTarget = {}, DataSourceCall::Action withAction = {});
  static std::shared_ptr<DSFloatInfreqRepeat> createWithName(
      const QString& name, std::weak_ptr<DataSourceTarget> setByTarget,
      DataSourceCall::Action withAction) {
    return createWithName(name, DSType::FloatInfreqRepeat, std::move(setByTarget),
                          std::move(withAction));
  }

  void setValue(float value) override;
  // What setValue does, inline: for a producer that made the node and so
  // knows its kind, to make no call into the library on a set. A repeated
  // value is delivered again. A producer inside a read of its own passes
  // it (`read`, none or one Reader): the push then opens none.
  template <class... Read>
  [[gnu::always_inline]] void setNow(float value, const Read&... read) {
    static_assert(sizeof...(Read) <= 1);
    markReceived();
    storeAndDeliverNow(DSFloatFrequent::value(), value, read...);
    detectPress(value);
  }

 protected:
  DSFloatInfreqRepeat(const QString& name, int32_t type) : DSFloatInfrequent(name, type) {}
  QString descriptionPrefix() const override { return QStringLiteral("DSFIR"); }
};
