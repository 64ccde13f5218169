/*
 * Holds the arithmetic of the behaviours as functions without state: the caller passes in the
 * value, its parameters and, for smoothing, the last output, and stores what comes back.
 */
#include "framework/behaviors/BehaviorFormulas.h"

#include <algorithm>
#include <cmath>

namespace BehaviorFormulas {

float averageWith(float v, float avgVal, float wetDry) {
  const double w = wetDry;
  return static_cast<float>(w * avgVal + static_cast<double>(v) * (1.0 - w));
}

std::optional<float> crop(float v, float firstMark, float lastMark) {
  const float span = lastMark - firstMark;
  // Written as a negation so that a NaN span is turned away along with reversed or equal marks.
  if (!(span > 0.0f)) return std::nullopt;
  const float out = (v - firstMark) / span;
  if (!std::isfinite(out)) return std::nullopt;
  return out;
}

float invert(float v) { return 1.0f - v; }

// Takes off 1 at most once, and only above 1: 0.75 with 0.5 gives 0.25, while a sum of exactly 1
// stays 1.
float modulus(float v, float modVal) {
  float s = v + modVal;
  if (s > 1.0f) s -= 1.0f;
  return s;
}

float randomize(float v, float randomFactor, float random01) {
  return randomFactor * random01 + (1.0f - randomFactor) * v;
}

float scale(float v, float minEnv, float maxEnv) { return minEnv + (maxEnv - minEnv) * v; }

std::optional<float> snap(float v, std::optional<float> closestMark, float proximity) {
  if (!closestMark) {
    // Without marks the nearer end attracts whatever the proximity, 0.5 going to 0.
    if (v == 0.0f || v == 1.0f) return std::nullopt;
    return v <= 0.5f ? 0.0f : 1.0f;
  }
  const float p = *closestMark;
  if (p == v) return std::nullopt;
  if (proximity >= std::fabs(p - v)) return p;
  return std::nullopt;
}

float threshold(float v, float thresh) { return v > thresh ? 1.0f : 0.0f; }

float trianglize(float v, float center, float height) {
  float t;
  if (v <= center) {
    if (center == 0.0f) return height;
    t = v / center;
  } else {
    const float rest = 1.0f - center;
    if (rest == 0.0f) return 0.0f;
    t = 1.0f - (v - center) / rest;
  }
  const float out = height * t;
  return std::isfinite(out) ? out : 0.0f;
}

// With factor 0.25, last 0.1 and v 0.9, direct is 0.8 and around 0.2, so the value steps back by
// 0.15 to -0.05 and wraps to 0.95. Equal distances also go across the seam.
float smoothWrap(float v, float last, float factor) {
  const bool rising = v > last;
  const float direct = rising ? v - last : last - v;
  const float around = rising ? 1.0f - v + last : 1.0f - last + v;
  if (around > direct) return last + (v - last) * (1.0f - factor);
  if (rising) {
    float out = last - (1.0f - factor) * around;
    if (out < 0.0f) out += 1.0f;
    return out;
  }
  float out = last + (1.0f - factor) * around;
  if (out > 1.0f) out -= 1.0f;
  return out;
}

}  // namespace BehaviorFormulas
