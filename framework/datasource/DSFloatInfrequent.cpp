#include "framework/datasource/DSFloatInfrequent.h"

#include "framework/datasource/DataSourceNotifications.h"
#include "platform/foundation/NotificationCenter.h"

std::shared_ptr<DSFloatInfrequent> DSFloatInfrequent::createWithName(
    const QString& name, int32_t ofType, std::weak_ptr<DataSourceTarget> setByTarget,
    DataSourceCall::Action withAction) {
  return withSetCall(std::shared_ptr<DSFloatInfrequent>(new DSFloatInfrequent(name, ofType)),
                     std::move(setByTarget), std::move(withAction));
}

namespace {

bool isPress(int32_t type, float value) {
  return type == DSType::Plain || (type == DSType::ButtonFloat && value == 1.0f);
}

}  // namespace

void DSFloatInfrequent::setValue(float value) {
  markReceived();
  if (value == DSFloatFrequent::value()) return;
  storeAndDeliverNow(value);
  // Checked here first: most sets are no press, and need no call.
  if (isPress(sourceType(), value)) buttonDetect(value);
}

void DSFloatInfrequent::buttonDetect(float value) {
  if (isPress(sourceType(), value))
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(DataSourceNotifications::ButtonDetect), static_cast<DataSource*>(this));
}
