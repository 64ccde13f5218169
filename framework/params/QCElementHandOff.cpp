#include "framework/params/QCElementHandOff.h"

#include "framework/params/QCPanelElement.h"
#include "platform/foundation/MainThread.h"

void QCElementHandOff::hold(const std::shared_ptr<QCPanelElement>& element) {
  if (!element || element->key().isEmpty()) return;
  std::scoped_lock lock(deliveryLock_, lockA_, lockB_);
  QCPanelElement::HandOffHold& hold = element->handOffHold();
  if (hold.by) return;
  hold = {this, static_cast<int>(held_.size())};
  held_.push_back(element);
}

void QCElementHandOff::letGoOfAll() {
  std::vector<std::shared_ptr<QCPanelElement>> letGo;
  Pending a, b;
  {
    std::scoped_lock lock(deliveryLock_, lockA_, lockB_);
    a.swap(pendingA_);
    b.swap(pendingB_);
    forget(a);
    forget(b);
    for (const auto& element : held_) element->handOffHold() = {};
    letGo.swap(held_);
  }
  // Released here, on the main thread.
}

void QCElementHandOff::queue(const std::shared_ptr<QCPanelElement>& element) {
  if (!element || element->key().isEmpty()) return;
  // Already waiting: the delivery reads the value it has by then.
  if (element->handOffQueued().exchange(true)) return;
  if (lockA_.try_lock()) {
    push(pendingA_, element);
    lockA_.unlock();
    return;
  }
  std::lock_guard lock(lockB_);
  push(pendingB_, element);
}

void QCElementHandOff::push(Pending& pending, const std::shared_ptr<QCPanelElement>& element) {
  const QCPanelElement::HandOffHold& hold = element->handOffHold();
  if (hold.by == this) {
    pending.order.push_back(hold.at);
    return;
  }
  pending.order.push_back(-1 - static_cast<int>(pending.owned.size()));
  pending.owned.push_back(element);
}

int QCElementHandOff::deliver(const Deliver& deliver) { return deliverEach(deliver); }

void QCElementHandOff::releaseOnMainThread(Pending& delivered) {
  auto keep =
      std::make_shared<std::vector<std::shared_ptr<QCPanelElement>>>(std::move(delivered.owned));
  delivered.clear();
  MainThread::post([keep] { keep->clear(); });
}

void QCElementHandOff::forget(const Pending& taken) const {
  for (const int entry : taken.order) elementOf(taken, entry)->handOffQueued().store(false);
}

void QCElementHandOff::clear() {
  Pending a, b;
  {
    std::lock_guard lock(lockA_);
    a.swap(pendingA_);
    forget(a);
  }
  {
    std::lock_guard lock(lockB_);
    b.swap(pendingB_);
    forget(b);
  }
}

int QCElementHandOff::pendingCount() const {
  std::scoped_lock lock(lockA_, lockB_);
  return static_cast<int>(pendingA_.size() + pendingB_.size());
}
