/*
 * Builds the immutable block that evaluating threads read. Each publication fills a new block
 * completely before it is handed over, so a reader meets one whole curve and no mix of two.
 */
#include "framework/curves/PublishedCurve.h"

#include <new>

PublishedCurve::Copy* PublishedCurve::Copy::make(const std::vector<CurveMath::Segment>& segments,
                                                 float hOffset, float vOffset, float amplitude) {
  // One allocation for both parts; the static_assert beside Copy keeps the segments aligned
  // directly behind the header.
  void* block = ::operator new(sizeof(Copy) + sizeof(CurveMath::Segment) * segments.size());
  Copy* copy = new (block) Copy{hOffset, vOffset, amplitude, static_cast<int>(segments.size())};
  auto* slots = reinterpret_cast<CurveMath::Segment*>(copy + 1);
  for (std::size_t i = 0; i < segments.size(); ++i) new (slots + i) CurveMath::Segment(segments[i]);
  return copy;
}

void PublishedCurve::Copy::free(const Copy* copy) {
  // The header and the segments are trivially destroyed.
  ::operator delete(const_cast<void*>(static_cast<const void*>(copy)));
}

// An empty curve is published at once, so evaluate has a copy to read from the start.
PublishedCurve::PublishedCurve() { (void)current_.publish(share(Copy::make({}, 0, 0, 1))); }

void PublishedCurve::publish(const std::vector<CurveMath::Segment>& segments, float hOffset,
                             float vOffset, float amplitude) {
  (void)current_.publish(share(Copy::make(segments, hOffset, vOffset, amplitude)));
}
