#pragma once

#include "framework/params/QCPanelElement.h"

#include <QString>

#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

// Carries panel elements that changed to the render thread, each at most
// once per list until it is delivered (a later change of the same control
// finds it waiting; its value is read at delivery, so only the latest
// reaches the renderer). A panel has one element per key, so this is one
// entry per key.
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
// (hold) until it lets go of them all (letGoOfAll, on the main thread). A
// change of a held element sets its place's bit in the list, and touches
// nothing of the element: the render thread reads one word for up to 64
// waiting elements, and an element waiting in both lists is delivered once.
// Held elements arrive in the order they were held, then the others in the
// order they were queued (A's, then B's). Those others wait at most once (a
// flag on the element) and are carried with a reference. Beside each held
// element the hand-off keeps its record (Place), packed with the others':
// the element's direct number, if any, and where its key's port was found,
// so that a delivery that reads only those touches no line of the element. Before a frame
// delivers the held elements it asks for the lines their values are read
// from a few elements ahead, so that their fetches from the senders' cores
// overlap. A frame's delivery runs under a third lock, which the render
// thread only try-locks and only letGoOfAll and hold wait on, so a held
// element stays while it is being delivered.
class QCElementHandOff {
 public:
  using Deliver = std::function<void(const std::shared_ptr<QCPanelElement>&)>;

  // A held element's record: its direct number (fixed while held) and a
  // renderer listing for the deliverer to keep (render thread).
  struct Place {
    QCPanelElement::DirectNumber number;
    QCPanelElement::RendererListing listing;
  };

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
  // Render thread (one thread at a time): delivers A and B, each only when
  // its lock is free; what is delivered leaves its list. Answers how many
  // were delivered.
  int deliver(const Deliver& deliver);
  // The same with any callable taking the element, called directly (what
  // a frame delivers goes through no std::function). A callable that also
  // takes a Place& is given the held elements' records.
  template <class DeliverOne>
  int deliverEach(DeliverOne&& deliverOne) {
    if (!deliveryLock_.try_lock()) return 0;  // letGoOfAll or hold is under way
    const bool tookA = take(a_, deliveringA_);
    const bool tookB = take(b_, deliveringB_);
    int count = 0;
    if (tookA || tookB) count += deliverHeld(deliverOne);
    if (tookA) count += deliverCarried(deliveringA_, deliverOne);
    if (tookB) count += deliverCarried(deliveringB_, deliverOne);
    deliveryLock_.unlock();
    return count;
  }
  // Empties both, each under its own lock (blocking). Held elements stay
  // held.
  void clear();
  // How many are queued (tests).
  int pendingCount() const;

  // Tests: hold one lock as another thread would.
  std::mutex& lockA() { return a_.lock; }
  std::mutex& lockB() { return b_.lock; }

 private:
  // The queued elements: a bit for each place in held_ whose element
  // waits, and the others, carried with a reference, in the order queued.
  struct Pending {
    std::vector<std::uint64_t> held;  // one word for 64 places
    std::vector<std::shared_ptr<QCPanelElement>> carried;
    void swap(Pending& other) {
      held.swap(other.held);
      carried.swap(other.carried);
    }
  };
  // A list and its lock (the senders write them).
  struct List {
    mutable std::mutex lock;
    Pending pending;
  };
  // Render thread, under deliveryLock_: `delivering` takes the list when
  // its lock is free and hands its room back at the next frame.
  static bool take(List& list, Pending& delivering) {
    if (!list.lock.try_lock()) return false;
    delivering.swap(list.pending);
    list.lock.unlock();
    return true;
  }
  // The held elements waiting in either list taken, each once.
  template <class DeliverOne>
  int deliverHeld(DeliverOne& deliverOne) {
    int count = 0;
    int places[64];
    for (std::size_t word = 0; word < deliveringA_.held.size(); ++word) {
      std::uint64_t bits = deliveringA_.held[word] | deliveringB_.held[word];
      if (!bits) continue;
      deliveringA_.held[word] = 0;
      deliveringB_.held[word] = 0;
      const int first = static_cast<int>(word) * 64;
      int n = 0;
      for (; bits; bits &= bits - 1) places[n++] = first + std::countr_zero(bits);
      for (int i = 0; i < n; ++i) {
        const auto place = static_cast<std::size_t>(places[i]);
        if constexpr (std::is_invocable_v<DeliverOne&, const std::shared_ptr<QCPanelElement>&,
                                          Place&>)
          deliverOne(held_[place], places_[place]);
        else
          deliverOne(held_[place]);
      }
      count += n;
    }
    return count;
  }
  template <class DeliverOne>
  int deliverCarried(Pending& delivering, DeliverOne& deliverOne) {
    if (delivering.carried.empty()) return 0;
    // Every flag is cleared before any value is read: a sender's change
    // from now on queues its element again, and one whose flag this
    // clears is read below (both sides exchange the flag).
    for (const auto& element : delivering.carried)
      element->handOffQueued().exchange(false, std::memory_order_acq_rel);
    bool lastOwner = false;
    for (const auto& element : delivering.carried) {
      deliverOne(element);
      lastOwner |= element.use_count() == 1;
    }
    const int count = static_cast<int>(delivering.carried.size());
    if (lastOwner)
      releaseOnMainThread(delivering.carried);
    else
      delivering.carried.clear();
    return count;
  }
  // Under the list's lock.
  void push(Pending& pending, const std::shared_ptr<QCPanelElement>& element);
  // Under the list's lock: empties it, clearing the carried elements'
  // flags and moving them to `released` (let go of outside the locks).
  static void forget(Pending& pending, std::vector<std::shared_ptr<QCPanelElement>>& released);
  // Called when the hand-off held the last reference of one of them.
  static void releaseOnMainThread(std::vector<std::shared_ptr<QCPanelElement>>& delivered);

  // Taken before the lists' locks by whoever takes more than one.
  std::mutex deliveryLock_;
  List a_;
  List b_;
  // Render thread, under deliveryLock_; their held words are all 0
  // between frames.
  Pending deliveringA_;
  Pending deliveringB_;
  // Written under all three locks; read under any of them. Beside each
  // held element, the line its value is read from (null: none to ask for).
  std::vector<std::shared_ptr<QCPanelElement>> held_;
  std::vector<Place> places_;
};
