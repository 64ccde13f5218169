#pragma once

#include "framework/datasource/DSFloatFrequent.h"

// A float node delivered at once, on the setting thread; a value equal to
// the current one is dropped (delivered again by DSFloatInfreqRepeat), but
// for the first value the node is given. MIDI, OSC and key input are
// of this kind. With type 0 every change counts as a button press, with type 5 a change to
// exactly 1.0 does ("QKButtonDetectNotification", object: the node).
class DSFloatInfrequent : public DSFloatFrequent {
 public:
  // With a target and an action, also installs the set call made of them.
  static std::shared_ptr<DSFloatInfrequent> createWithName(
      const QString& name, int32_t ofType = DSType::FloatInfrequent,
      std::weak_ptr<DataSourceTarget> setByTarget = {}, DataSourceCall::Action withAction = {});
  static std::shared_ptr<DSFloatInfrequent> createWithName(
      const QString& name, std::weak_ptr<DataSourceTarget> setByTarget,
      DataSourceCall::Action withAction) {
    return createWithName(name, DSType::FloatInfrequent, std::move(setByTarget),
                          std::move(withAction));
  }

  void setValue(float value) override { setNow(value); }
  // What setValue does, without a virtual call, for a producer that made
  // the node and so knows its kind.
  void setNow(float value) {
    const bool first = !valReceived();
    markReceived();
    const float current = DSFloatFrequent::value();
    if (value == current && repeats_ == Repeats::Drop) {
      // The first value is news even when it equals the starting 0: a
      // control bound before any input came shows it now, not when the
      // input next moves. It changes nothing, so it is no press.
      if (first) storeAndDeliverNow(current, value);
      return;
    }
    storeAndDeliverNow(current, value);
    detectPress(value);
  }
  // NO until the first setValue.
  bool valReceived() const { return valReceived_.load(std::memory_order_acquire); }

 protected:
  enum class Repeats { Drop, Deliver };
  DSFloatInfrequent(const QString& name, int32_t type, Repeats repeats = Repeats::Drop)
      : DSFloatFrequent(name, type), repeats_(repeats) {}
  QString descriptionPrefix() const override { return QStringLiteral("DSFI"); }
  void markReceived() { valReceived_.store(true, std::memory_order_release); }
  const Repeats repeats_;
  // Posts the button-detect notification when this value is a press.
  void buttonDetect(float value);
  // Checked here first: most sets are no press, and need no call.
  void detectPress(float value) {
    if (isPress(sourceType(), value)) buttonDetect(value);
  }
  static bool isPress(int32_t type, float value) {
    return type == DSType::Plain || (type == DSType::ButtonFloat && value == 1.0f);
  }

 private:
  std::atomic<bool> valReceived_{false};
};
