/*
 * Builds infrequent floats and posts the button notification for values that count as a press.
 */
#include "framework/datasource/DSFloatInfrequent.h"

#include "framework/datasource/DataSourceNotifications.h"
#include "platform/foundation/NotificationCenter.h"

std::shared_ptr<DSFloatInfrequent> DSFloatInfrequent::createWithName(
    const QString& name, int32_t ofType, std::weak_ptr<DataSourceTarget> setByTarget,
    DataSourceCall::Action withAction) {
  return withSetCall(std::shared_ptr<DSFloatInfrequent>(new DSFloatInfrequent(name, ofType)),
                     std::move(setByTarget), std::move(withAction));
}

void DSFloatInfrequent::buttonDetect(float value) {
  // With type 5, a value of 0.5 posts nothing and 1.0 posts. setNow calls this after delivery, so
  // the node already holds the value.
  if (isPress(sourceType(), value))
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(DataSourceNotifications::ButtonDetect), static_cast<DataSource*>(this));
}
