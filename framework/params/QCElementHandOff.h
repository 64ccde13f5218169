#pragma once

#include "framework/params/QCPanelElement.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Carries panel elements that changed to the render thread, each at most
// once until it is delivered (a later change of the same control finds it
// waiting; its value is read at delivery, so only the latest reaches the
// renderer). A panel has one element per key, so this is one entry per key.
//
// Two lists, each under its own mutex: a sender (the main thread, the
// data-source tick, a MIDI or OSC thread) try-locks A and otherwise waits on
// B, whose holders never wait on anything; the render thread try-locks
// each and skips a busy one, which is delivered on a later frame. So the
// render thread never waits, and nothing queued is lost. The lists keep
// their room from frame to frame: neither side allocates once they have
// grown to the panel's size.
//
// An element whose last owner is the hand-off (its panel let go of it while
// it was queued) is released on the main thread, where its view lives.
//
// A panel's own elements are held by the hand-off from the main thread
// (hold) until it lets go of them all (letGoOfAll, on the main thread): a
// change of a held element queues its place, no reference, so that neither
// side counts references on every change. A frame's delivery runs under a
// third lock, which the render thread only try-locks and only letGoOfAll
// and hold wait on, so a held element stays while it is being delivered.
class QCElementHandOff {
 public:
  using Deliver = std::function<void(const std::shared_ptr<QCPanelElement>&)>;

  QCElementHandOff() = default;
  QCElementHandOff(const QCElementHandOff&) = delete;
  QCElementHandOff& operator=(const QCElementHandOff&) = delete;

  // Main thread: keeps `element` until letGoOfAll. Nothing for a null
  // element, an empty key or an element held already (here or elsewhere).
  void hold(const std::shared_ptr<QCPanelElement>& element);
  // Main thread: empties both lists and releases what it held (waiting for
  // a delivery under way to end). What is queued later is carried with a
  // reference, as for any element not held.
  void letGoOfAll();

  // Any thread. Nothing for a null element or an empty key.
  void queue(const std::shared_ptr<QCPanelElement>& element);
  // Render thread (one thread at a time): delivers A, then B, each only
  // when its lock is free; the delivered list is emptied. Answers how many
  // were delivered.
  int deliver(const Deliver& deliver);
  // The same with any callable taking the element, called directly (what
  // a frame delivers goes through no std::function).
  template <class DeliverOne>
  int deliverEach(DeliverOne&& deliverOne) {
    if (!deliveryLock_.try_lock()) return 0;  // letGoOfAll or hold is under way
    const int count = deliverFrom(lockA_, pendingA_, deliveringA_, deliverOne) +
                      deliverFrom(lockB_, pendingB_, deliveringB_, deliverOne);
    deliveryLock_.unlock();
    return count;
  }
  // Empties both, each under its own lock (blocking). Held elements stay
  // held.
  void clear();
  // How many are queued (tests).
  int pendingCount() const;

  // Tests: hold one lock as another thread would.
  std::mutex& lockA() { return lockA_; }
  std::mutex& lockB() { return lockB_; }

 private:
  // The queued elements in order: each a place in held_ (>= 0), or -1 - i
  // for the i-th of `owned`, carried with a reference. The order is kept
  // compact, 4 bytes an element, because the render thread reads it just
  // after the senders wrote it.
  struct Pending {
    std::vector<int> order;
    std::vector<std::shared_ptr<QCPanelElement>> owned;
    std::size_t size() const { return order.size(); }
    void clear() {
      order.clear();
      owned.clear();
    }
    void swap(Pending& other) {
      order.swap(other.order);
      owned.swap(other.owned);
    }
  };

  const std::shared_ptr<QCPanelElement>& elementOf(const Pending& pending, int entry) const {
    return entry >= 0 ? held_[static_cast<std::size_t>(entry)]
                      : pending.owned[static_cast<std::size_t>(-1 - entry)];
  }
  // Under deliveryLock_. `delivering` takes the list and hands its room
  // back at the next frame.
  template <class DeliverOne>
  int deliverFrom(std::mutex& lock, Pending& pending, Pending& delivering, DeliverOne& deliverOne) {
    if (!lock.try_lock()) return 0;
    delivering.swap(pending);
    lock.unlock();
    // Every flag is cleared before any value is read (one fence for all):
    // a change from now on queues its element again.
    for (const int entry : delivering.order)
      elementOf(delivering, entry)->handOffQueued().store(false, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    for (const int entry : delivering.order) deliverOne(elementOf(delivering, entry));
    bool lastOwner = false;
    for (const auto& owned : delivering.owned) lastOwner |= owned.use_count() == 1;
    const int count = static_cast<int>(delivering.size());
    if (lastOwner)
      releaseOnMainThread(delivering);
    else
      delivering.clear();
    return count;
  }
  // Under lockA_ or lockB_.
  void push(Pending& pending, const std::shared_ptr<QCPanelElement>& element);
  // Clears the flags of what was taken out of the lists.
  void forget(const Pending& taken) const;
  // Called when the hand-off held the last reference of one of them.
  static void releaseOnMainThread(Pending& delivered);

  // Taken before lockA_ and lockB_ by whoever takes more than one.
  std::mutex deliveryLock_;
  mutable std::mutex lockA_;
  Pending pendingA_;
  mutable std::mutex lockB_;
  Pending pendingB_;
  Pending deliveringA_;
  Pending deliveringB_;
  // Written under all three locks; read under any of them.
  std::vector<std::shared_ptr<QCPanelElement>> held_;
};
