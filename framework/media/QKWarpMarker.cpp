#include "framework/media/QKWarpMarker.h"

#include "framework/toolkit/ValueQTKitAdditions.h"

#include <algorithm>
#include <cmath>

const QString QKWarpMarker::kOriginalTimeKey = QStringLiteral("originalTime");
const QString QKWarpMarker::kWarpTimeKey = QStringLiteral("warpTime");
const QString QKWarpMarker::kBeatPositionKey = QStringLiteral("beatPosition");

QVariantMap QKWarpMarker::returnSnapshot() const {
  return {{kOriginalTimeKey, ValueQTKitAdditions::QTTimeAsDict(originalTime_)},
          {kWarpTimeKey, ValueQTKitAdditions::QTTimeAsDict(warpTime_)},
          {kBeatPositionKey, double(beatPosition_)}};
}

void QKWarpMarker::loadSnapshot(const QVariantMap& snapshot) {
  originalTime_ =
      ValueQTKitAdditions::QTTimeValueFromDict(snapshot.value(kOriginalTimeKey).toMap());
  warpTime_ = ValueQTKitAdditions::QTTimeValueFromDict(snapshot.value(kWarpTimeKey).toMap());
  bool ok = false;
  const float position = snapshot.value(kBeatPositionKey).toFloat(&ok);
  // A share of the movie's length: one off the grid (a set may carry any
  // number) would warp a stretch out of the movie.
  beatPosition_ = ok && std::isfinite(position) ? std::clamp(position, 0.0f, 1.0f) : 0.0f;
}
