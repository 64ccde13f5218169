#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

// The number formulas of the behaviours, on a slider's normalised value.
// An empty result leaves the value as it is. None gives a value that is
// not a finite number for finite arguments: the divisions that could be by
// zero are answered without dividing. The formulas a chain's tick runs for
// every slider are inline.
namespace BehaviorFormulas {

float averageWith(float v, float avgVal, float wetDry);
// Marks closer together than a float can tell leave the value alone.
std::optional<float> crop(float v, float firstMark, float lastMark);
float invert(float v);
inline float minMax(float v, float min, float max) {
  if (min > v) return min;
  if (v > max) return max;
  return v;
}
float modulus(float v, float modVal);
inline float multiply(float v, float factor) { return factor * v; }
inline float offset(float v, float val) { return std::clamp(v + val, 0.0f, 1.0f); }
inline float offsetWrap(float v, float val) {
  const float s = v + val;
  if (s < 0.0f) return s + std::ceil(std::fabs(s));
  if (s > 1.0f) return s - std::floor(s);
  return s;
}
// `random01` is uniform in [0, 1).
float randomize(float v, float randomFactor, float random01);
float scale(float v, float minEnv, float maxEnv);
// `closestMark` is empty on a slider without marks.
std::optional<float> snap(float v, std::optional<float> closestMark, float proximity);
float threshold(float v, float thresh);
// A falling edge that would divide by zero (centre 1, value above it) gives 0.
float trianglize(float v, float center, float height);

// The eased value of a slider whose last output was `last`.
inline float smooth(float v, float last, float factor) {
  const double f = factor;
  return static_cast<float>((1.0 - f) * v + f * last);
}
// The same on a circle of circumference 1 (the short way across the 0/1 seam).
float smoothWrap(float v, float last, float factor);

}  // namespace BehaviorFormulas
