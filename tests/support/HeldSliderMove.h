#pragma once

#include "framework/controls/QKSliderCell.h"

#include <future>
#include <memory>
#include <thread>

// Moves a slider on a thread of its own, as MIDI or a tick moves one, and
// holds that thread inside the slider's action until let go, so a test can
// take away what the slider drives while the move still holds it.
class HeldSliderMove {
 public:
  HeldSliderMove(std::shared_ptr<QKSliderCell> slider, float value);
  ~HeldSliderMove();
  HeldSliderMove(const HeldSliderMove&) = delete;
  HeldSliderMove& operator=(const HeldSliderMove&) = delete;

  // Whether the move reached the slider's action within five seconds.
  bool inAction();
  // Lets the move finish and waits for its thread.
  void letGo();

 private:
  std::promise<void> entered_;
  std::promise<void> resume_;
  std::thread move_;
};
