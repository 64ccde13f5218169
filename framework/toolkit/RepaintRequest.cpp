#include "framework/toolkit/RepaintRequest.h"

#include "platform/foundation/MainThread.h"

RepaintRequest::RepaintRequest(QWidget* view, std::function<void()> show)
    : view_(view), show_(std::move(show)) {}

// The guard is copied here, on the requesting thread: only its reference
// count is touched, and it is read on the main thread, where the view dies.
void RepaintRequest::post() {
  QPointer<QWidget> guard = view_;
  MainThread::coalesce(this, [this, guard] {
    if (!guard) return;  // the view, and this request with it, are gone
    pending_.exchange(false, std::memory_order_seq_cst);
    if (show_)
      show_();
    else
      guard->update();
  });
}
