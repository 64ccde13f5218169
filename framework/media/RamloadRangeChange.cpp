/*
 * Compares two time ranges as half-open intervals of raw time values, and derives from their
 * overlap what to flush, what stays and whether to load.
 */
#include "framework/media/RamloadRangeChange.h"

#include <algorithm>

namespace {
int64_t endOf(const QKTimeRange& r) { return r.start.value + r.duration.value; }

QKTimeRange rangeSpan(int64_t start, int64_t end, int32_t scale) {
  return QKTimeRange{QKTime{start, scale, 0}, QKTime{std::max<int64_t>(end - start, 0), scale, 0}};
}
}  // namespace

bool RamloadRangeChange::sameRange(const QKTimeRange& a, const QKTimeRange& b) {
  return a.start.value == b.start.value && a.duration.value == b.duration.value;
}

// From 0–100 to 40–160 flushes 0–40 and keeps 40–100; from 0–100 to 20–60 flushes 0–20 and 60–100.
RamloadRangeChange RamloadRangeChange::between(const QKTimeRange& old, const QKTimeRange& wanted) {
  RamloadRangeChange change;
  const int32_t scale = old.start.scale ? old.start.scale : wanted.start.scale;
  change.kept = rangeSpan(0, 0, scale);
  // An unchanged range leaves load false, so nothing is flushed or loaded again.
  if (sameRange(old, wanted)) {
    change.kept = old;
    return change;
  }
  const int64_t overlapStart = std::max(old.start.value, wanted.start.value);
  const int64_t overlapEnd = std::min(endOf(old), endOf(wanted));
  // Ranges that only touch, such as 0–100 and 100–200, share nothing: the old one is flushed
  // whole.
  if (overlapEnd <= overlapStart) {
    if (old.duration.value > 0) change.flush.push_back(old);
  } else {
    if (old.start.value < overlapStart)
      change.flush.push_back(rangeSpan(old.start.value, overlapStart, scale));
    if (overlapEnd < endOf(old)) change.flush.push_back(rangeSpan(overlapEnd, endOf(old), scale));
    change.kept = rangeSpan(overlapStart, overlapEnd, scale);
  }
  change.load = wanted.duration.value > 0;
  return change;
}
