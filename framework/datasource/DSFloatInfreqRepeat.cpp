/*
 * Builds the infrequent float that also delivers repeats; only the Repeats::Deliver given to the
 * base constructor changes how values are handled.
 */
#include "framework/datasource/DSFloatInfreqRepeat.h"

std::shared_ptr<DSFloatInfreqRepeat> DSFloatInfreqRepeat::createWithName(
    const QString& name, int32_t ofType, std::weak_ptr<DataSourceTarget> setByTarget,
    DataSourceCall::Action withAction) {
  return withSetCall(std::shared_ptr<DSFloatInfreqRepeat>(new DSFloatInfreqRepeat(name, ofType)),
                     std::move(setByTarget), std::move(withAction));
}
