/*
 * Fills, empties and counts the two lists through which changed elements reach the render thread.
 * A held element is only a bit at its place, while others are carried by reference with a flag
 * against queuing twice. The held words of both lists and of both delivery buffers keep one common
 * length, so they can be swapped and combined word by word.
 */
#include "framework/params/QCElementHandOff.h"

#include "framework/params/QCPanelElement.h"
#include "platform/foundation/MainThread.h"

#include <algorithm>

namespace {

// Rounds up to whole words: 64 places need one word, 65 need two.
constexpr std::size_t wordsFor(std::size_t places) { return (places + 63) / 64; }

}  // namespace

void QCElementHandOff::hold(const std::shared_ptr<QCPanelElement>& element) {
  if (!element || element->key().isEmpty()) return;
  // Senders read an element's hold under just one list lock, so it changes only with all of them
  // taken.
  std::scoped_lock lock(deliveryLock_, a_.lock, b_.lock);
  QCPanelElement::HandOffHold& hold = element->handOffHold();
  if (hold.by) return;
  hold = {this, static_cast<int>(held_.size())};
  held_.push_back(element);
  places_.push_back({element->directNumber(), {}});
  const std::size_t words = wordsFor(held_.size());
  for (Pending* pending : {&a_.pending, &b_.pending, &deliveringA_, &deliveringB_})
    pending->held.resize(words, 0);
}

void QCElementHandOff::letGoOfAll() {
  std::vector<std::shared_ptr<QCPanelElement>> letGo;
  {
    std::scoped_lock lock(deliveryLock_, a_.lock, b_.lock);
    forget(a_.pending, letGo);
    forget(b_.pending, letGo);
    // With the hold reset, push no longer sees a place for the element and carries it instead of
    // setting a bit in an emptied vector.
    for (const auto& element : held_) element->handOffHold() = {};
    letGo.insert(letGo.end(), std::make_move_iterator(held_.begin()),
                 std::make_move_iterator(held_.end()));
    held_.clear();
    places_.clear();
    for (Pending* pending : {&a_.pending, &b_.pending, &deliveringA_, &deliveringB_})
      pending->held.clear();
  }
  // Released here, on the main thread.
}

void QCElementHandOff::queue(const std::shared_ptr<QCPanelElement>& element) {
  if (!element) return;
  if (a_.lock.try_lock()) {
    push(a_.pending, element);
    a_.lock.unlock();
    return;
  }
  std::lock_guard lock(b_.lock);
  push(b_.pending, element);
}

void QCElementHandOff::push(Pending& pending, const std::shared_ptr<QCPanelElement>& element) {
  const QCPanelElement::HandOffHold& hold = element->handOffHold();
  if (hold.by == this) {
    const auto place = static_cast<std::size_t>(hold.at);
    // Place 70, for example, is bit 6 of word 1. Setting it again changes nothing, so repeated
    // changes cost one delivery.
    pending.held[place / 64] |= std::uint64_t{1} << (place % 64);
    return;
  }
  if (element->key().isEmpty()) return;
  // Already waiting: the delivery reads the value it has by then.
  if (element->handOffQueued().exchange(true)) return;
  pending.carried.push_back(element);
}

int QCElementHandOff::deliver(const Deliver& deliver) { return deliverEach(deliver); }

void QCElementHandOff::releaseOnMainThread(
    std::vector<std::shared_ptr<QCPanelElement>>& delivered) {
  // The shared vector lets copies of the posted task refer to one list, and the references are
  // dropped by its clear() on the main thread.
  auto keep = std::make_shared<std::vector<std::shared_ptr<QCPanelElement>>>(std::move(delivered));
  delivered.clear();
  MainThread::post([keep] { keep->clear(); });
}

void QCElementHandOff::forget(Pending& pending,
                              std::vector<std::shared_ptr<QCPanelElement>>& released) {
  std::fill(pending.held.begin(), pending.held.end(), 0);
  for (auto& element : pending.carried) {
    // Without this reset the element would count as still waiting, and push would ignore its later
    // changes.
    element->handOffQueued().store(false);
    released.push_back(std::move(element));
  }
  pending.carried.clear();
}

// Elements already taken by a delivery under way are not recalled.
void QCElementHandOff::clear() {
  std::vector<std::shared_ptr<QCPanelElement>> released;  // outside the locks
  for (List* list : {&a_, &b_}) {
    std::lock_guard lock(list->lock);
    forget(list->pending, released);
  }
}

int QCElementHandOff::pendingCount() const {
  std::scoped_lock lock(a_.lock, b_.lock);
  int count = static_cast<int>(a_.pending.carried.size() + b_.pending.carried.size());
  for (std::size_t word = 0; word < a_.pending.held.size(); ++word)
    count += std::popcount(a_.pending.held[word] | b_.pending.held[word]);
  return count;
}
