#pragma once

#include <atomic>

namespace gl {

// Asks the render thread for a frame. Out of line, so that a header holding
// a picture input does not bring in the render thread's.
void requestFrameForPictureInput();

// A value a frame's picture is drawn from, set on any thread and read by
// the frame. A store that changes the value asks the render thread for a
// frame, so the thread, asleep while the picture cannot change, draws the
// change: a setter cannot forget to ask.
template <typename T>
class PictureInput {
 public:
  PictureInput() = default;
  explicit PictureInput(T value) : value_(value) {}
  PictureInput(const PictureInput&) = delete;
  PictureInput& operator=(const PictureInput&) = delete;

  T load(std::memory_order order = std::memory_order_seq_cst) const { return value_.load(order); }
  // Answers whether the value changed (a NaN always does).
  bool store(T value) {
    if (value_.exchange(value) == value) return false;
    requestFrameForPictureInput();
    return true;
  }

 private:
  std::atomic<T> value_{};
};

}  // namespace gl
