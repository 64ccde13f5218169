/*
 * Wraps the slider's action so the moving thread first runs the original action, then signals one
 * promise and blocks on the other until letGo.
 */
#include "tests/support/HeldSliderMove.h"

#include <chrono>

HeldSliderMove::HeldSliderMove(std::shared_ptr<QKSliderCell> slider, float value) {
  std::shared_future<void> resumed = resume_.get_future().share();
  const QKSliderCell::Action action = slider->action();
  slider->setAction([this, resumed, action](QKSliderCell& sender) {
    action(sender);
    entered_.set_value();
    resumed.wait();
  });
  move_ = std::thread([slider = std::move(slider), value] { slider->setValue(value, true); });
}

HeldSliderMove::~HeldSliderMove() { letGo(); }

bool HeldSliderMove::inAction() {
  // A promise hands out its future once, so a second call would throw.
  return entered_.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

void HeldSliderMove::letGo() {
  if (!move_.joinable()) return;
  resume_.set_value();
  move_.join();
}
