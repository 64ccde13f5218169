#include "app/plugins/wiimote/WiiOrientation.h"

#include <cmath>

namespace WiiOrientation {

namespace {

// π taken as 3.141569, over 180, as the remote's readings were always
// turned into degrees.
constexpr float kRadiansPerDegree = 0.01745316111111111f;

// The steps below are forced inline into compute, which runs them three
// times per report.
[[gnu::always_inline]] inline float arctangentDegrees(float n, float d) {
  float q = n / d;
  if (std::isnan(q)) q = 0.0f;
  float a = std::atan(q);
  if (std::isnan(a)) a = 0.0f;
  return a / kRadiansPerDegree;
}

[[gnu::always_inline]] inline float halfPlane(float n, float d) {
  const float a = arctangentDegrees(n, d);
  if (n >= 0.0f) return d < 0.0f ? -a : 180.0f - a;
  return d >= 0.0f ? 180.0f - a : 360.0f - a;
}

[[gnu::always_inline]] inline float roll(float z, float x) {
  const float a = arctangentDegrees(z, x);
  return x >= 0.0f ? 90.0f - a : 270.0f - a;
}

[[gnu::always_inline]] inline float shaped(float angle, const AxisOptions& options) {
  float v = angle / 360.0f + options.offset;
  if (v > 1.0f) v -= 1.0f;
  if (options.invert) v = 1.0f - v;
  const float low = options.clipLow, high = options.clipHigh;
  if (!(high > low)) return 0.0f;  // an empty range would divide by zero
  if (v > high) v = high;
  if (v < low) v = low;
  // The full range, as the options start: (v − 0) / (1 − 0) is v, bit for
  // bit, without a division.
  if (low == 0.0f && high == 1.0f) return v;
  return (v - low) / (high - low);
}

}  // namespace

float halfPlaneAngle(float n, float d) { return halfPlane(n, d); }

float rollAngle(float z, float x) { return roll(z, x); }

float shape(float angle, const AxisOptions& options) { return shaped(angle, options); }

std::array<float, 3> compute(float x, float y, float z, const Options& options,
                             std::array<Smoother, 3>* smoothers) {
  const float cx = 2.0f * (x - 0.5f);
  const float cy = 2.0f * (y - 0.5f);
  const float cz = 2.0f * (z - 0.5f);
  // Each axis whole, from its angle to its smoothed value.
  const auto finish = [&](Axis axis, float angle) {
    const float v = shaped(angle, options[axis]);
    return smoothers ? (*smoothers)[axis].push(v) : v;
  };
  std::array<float, 3> result;
  result[Pitch] = finish(Pitch, halfPlane(cz, cy));
  result[Roll] = finish(Roll, roll(cz, cx));
  result[Yaw] = finish(Yaw, halfPlane(cx, cy));
  return result;
}

}  // namespace WiiOrientation
