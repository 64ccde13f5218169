#pragma once

#include "framework/curves/CurveMath.h"
#include "platform/threading/Published.h"

#include <atomic>
#include <vector>

// The copy of a curve that other threads evaluate, without a lock, a retry
// or an allocation: an immutable copy of the segments and offsets, replaced
// whole by each publication (Published). A reader loads the pointer once
// and reads plain numbers; a replaced copy is freed once no reader is
// inside.
class PublishedCurve {
 public:
  struct Result {
    float x = 0;      // where on the segment the evaluation landed
    float value = 0;  // the output, clamped to 0..1
  };

  PublishedCurve();
  PublishedCurve(const PublishedCurve&) = delete;
  PublishedCurve& operator=(const PublishedCurve&) = delete;

  // Only one thread at a time (the curve's lock).
  void publish(const std::vector<CurveMath::Segment>& segments, float hOffset, float vOffset,
               float amplitude);

  // Any thread, but not while the object is being destroyed.
  inline Result evaluate(float phase) const;

 private:
  // The header followed by the segments, in one block.
  struct Copy {
    float hOffset, vOffset, amplitude;
    int count;
    const CurveMath::Segment* segments() const {
      return reinterpret_cast<const CurveMath::Segment*>(this + 1);
    }
    static Copy* make(const std::vector<CurveMath::Segment>& segments, float hOffset, float vOffset,
                      float amplitude);
    static void free(const Copy* copy);
  };
  static_assert(alignof(CurveMath::Segment) <= alignof(Copy) &&
                sizeof(Copy) % alignof(CurveMath::Segment) == 0);
  static std::shared_ptr<const Copy> share(Copy* copy) { return {copy, &Copy::free}; }

  Published<const Copy> current_;
};

inline PublishedCurve::Result PublishedCurve::evaluate(float phase) const {
  // Frees nothing on its way out: evaluations run on the audio path.
  const ReadGate::Section read(ReadGate::OnLeaving::FreeNothing);
  const Copy* copy = current_.get(read);
  const float u = CurveMath::wrappedPhase(double(phase) - double(copy->hOffset));
  CurveMath::Sample sample;
  const CurveMath::Segment* segments = copy->segments();
  for (int i = 0; i < copy->count; ++i) {
    if (CurveMath::contains(segments[i], u)) {
      sample = CurveMath::rawValue(segments[i], u);
      break;
    }
  }
  return {sample.x, CurveMath::output(sample.y, copy->vOffset, copy->amplitude)};
}
