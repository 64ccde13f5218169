#pragma once

#include <array>
#include <cmath>

// The orientation of a Wii remote or nunchuk from its three accelerations:
// pitch, roll and yaw as angles of the centred readings, each shaped by the
// performer's options into 0..1, the remote's smoothed over its last five
// reports. Pure arithmetic in single precision, allocating nothing.
namespace WiiOrientation {

enum Axis { Pitch = 0, Roll = 1, Yaw = 2 };

struct AxisOptions {
  float offset = 0.0f;
  float clipLow = 0.0f;
  float clipHigh = 1.0f;
  bool invert = false;
  bool operator==(const AxisOptions&) const = default;
};
using Options = std::array<AxisOptions, 3>;  // by Axis

// π taken as 3.141569, over 180, as the remote's readings were always
// turned into degrees.
inline constexpr float kRadiansPerDegree = 0.01745316111111111f;

// The arctangent of n / d in degrees; 0 where it is not a number.
inline float arctangentDegrees(float n, float d) {
  float q = n / d;
  if (std::isnan(q)) q = 0.0f;
  float a = std::atan(q);
  if (std::isnan(a)) a = 0.0f;
  return a / kRadiansPerDegree;
}

// The angle in degrees of the pair (n, d): pitch and yaw by the half-plane
// rule, roll by the roll rule.
inline float halfPlaneAngle(float n, float d) {
  const float a = arctangentDegrees(n, d);
  if (n >= 0.0f) return d < 0.0f ? -a : 180.0f - a;
  return d >= 0.0f ? 180.0f - a : 360.0f - a;
}
inline float rollAngle(float z, float x) {
  const float a = arctangentDegrees(z, x);
  return x >= 0.0f ? 90.0f - a : 270.0f - a;
}

// An angle as a fraction of a turn, offset, inverted and clipped; 0 when
// the clip range is empty (high ≤ low).
inline float shape(float angle, const AxisOptions& options) {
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

// The mean of the last five values pushed (fewer at the start): a fixed
// ring, no allocation.
class Smoother {
 public:
  static constexpr int kCount = 5;
  float push(float value) {
    values_[next_] = value;
    next_ = next_ + 1 == kCount ? 0 : next_ + 1;
    if (size_ < kCount) ++size_;
    float sum = 0.0f;
    for (int i = 0; i < size_; ++i) sum += values_[i];
    return sum / float(size_);
  }
  int size() const { return size_; }

 private:
  std::array<float, kCount> values_{};
  int next_ = 0;
  int size_ = 0;
};

// Pitch, roll and yaw (by Axis) from accelerations in 0..1 (0.5 at rest),
// shaped with `options`; smoothed when `smoothers` is given.
inline std::array<float, 3> compute(float x, float y, float z, const Options& options,
                                    std::array<Smoother, 3>* smoothers) {
  const float cx = 2.0f * (x - 0.5f);
  const float cy = 2.0f * (y - 0.5f);
  const float cz = 2.0f * (z - 0.5f);
  // Each axis whole, from its angle to its smoothed value.
  const auto finish = [&](Axis axis, float angle) {
    const float v = shape(angle, options[axis]);
    return smoothers ? (*smoothers)[axis].push(v) : v;
  };
  std::array<float, 3> result;
  result[Pitch] = finish(Pitch, halfPlaneAngle(cz, cy));
  result[Roll] = finish(Roll, rollAngle(cz, cx));
  result[Yaw] = finish(Yaw, halfPlaneAngle(cx, cy));
  return result;
}

}  // namespace WiiOrientation
