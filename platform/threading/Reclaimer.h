#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// Lets threads read objects reached through published atomic pointers with
// no lock, no count and no wait, while writers replace them: a writer swaps
// the pointer and frees the object it replaced only once no reader can still
// see it (read-copy-update).
//
// Readers: each thread that reads gets a slot of its own (made at its first
// read, or ahead of it by `claimSlot`; reused after the thread ends). Its
// outermost read costs two plain stores to the slot (odd on entry, even on
// exit); a nested read leaves it as it was. Readers never wait and never lock.
//
// Writers pay instead: `insideNow` runs a process-wide barrier (membarrier;
// where the kernel lacks it, readers fence) that orders every running
// thread's slot store before its next pointer load, then notes the readers
// inside. Whatever they may hold is freed once each of them has left
// (`allLeft`). A writer with a list of its own frees at a later replacement
// or when it is destroyed; others hand the object to `retire`, which queues
// it. One barrier covers everything queued before it: a free pass runs it
// and frees the queue at once when no reader is inside, else once the
// readers then inside have left. A retire runs a pass unless one ran a short
// while ago (a burst of retires, as a project load or close makes, shares one
// barrier); the outermost `Reader` on its way out runs one too when anything
// waits (it only tries the lock), so nothing stays queued for long.
class Reclaimer {
 public:
  // One thread's; on a line of its own, as only that thread writes it.
  struct alignas(64) Slot {
    std::atomic<std::uint32_t> state{0};  // odd while the outermost read is under way
    std::atomic<bool> owned{false};
    Slot* next = nullptr;  // fixed once the slot is listed
  };
  // The readers inside at a replacement, each with its state then.
  using Inside = std::vector<std::pair<const Slot*, std::uint32_t>>;

  // A read under way on the calling thread. Only the thread's outermost read
  // marks its slot; a read nested in it finds the slot marked and, on its
  // way out, stores the same state again.
  struct Read {
    Slot* slot;
    std::uint32_t leaving;  // the state to store on the way out: even when outermost
    bool outermost() const { return (leaving & 1u) == 0; }
  };

  // Around a read of published pointers. Nothing is freed here: fit for the
  // audio thread.
  [[gnu::always_inline]] static Read enter() {
    Slot* slot = mine_;
    if (__builtin_expect(slot == nullptr, 0)) slot = claim();
    const std::uint32_t state = slot->state.load(std::memory_order_relaxed);
    if (__builtin_expect(state & 1u, 0)) return {slot, state};  // nested
    mark(*slot, state + 1);
    return {slot, state + 2};
  }
  [[gnu::always_inline]] static void leave(const Read& read) {
    read.slot->state.store(read.leaving, std::memory_order_release);
  }

  // A read whose end, as the thread's outermost, also runs a free pass when
  // anything retired waits.
  class Reader {
   public:
    Reader() : read_(enter()) {}
    ~Reader() {
      leave(read_);
      if (read_.outermost() && hasRetired_.load(std::memory_order_relaxed)) runFreePass();
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

   private:
    const Read read_;
  };

  // Whether the calling thread is inside a read now (its own reads only).
  static bool readingHere() {
    const Slot* slot = mine_;
    return slot && (slot->state.load(std::memory_order_relaxed) & 1u);
  }

  // Writer's side, after replacing a pointer: the readers that may still
  // hold what it pointed to, and whether each of them has left since.
  static Inside insideNow();
  static bool allLeft(const Inside& inside);

  // Keeps `garbage` alive until no reader can still see it. Call after the
  // pointer to it is replaced, with no lock held that its destructor might
  // take. Its destructor runs on the thread of a later free pass: this one,
  // a later writer's or a reader's on its way out.
  static void retire(std::shared_ptr<const void> garbage);
  // Runs a free pass now, whenever the last one ran, and answers how many
  // retired objects still wait for a reader: for a caller (a test) that
  // must know what is freed by a given point.
  static std::size_t collect();

  // Claims the calling thread's slot now, so that its first read allocates
  // nothing and makes no system call: for a real-time thread's set-up (JACK's
  // thread-init callback), before its first cycle.
  static void claimSlot();

  Reclaimer() = delete;

 private:
  static Slot* claim();
  static void releaseSlot(void* slot);  // at the thread's end
  [[gnu::always_inline]] static void mark(Slot& slot, std::uint32_t state) {
#if defined(__SANITIZE_THREAD__)
    slot.state.store(state, std::memory_order_seq_cst);
#else
    slot.state.store(state, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (__builtin_expect(readersFence_.load(std::memory_order_relaxed), 0))
      std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
  }
  static void runFreePass();

  [[gnu::tls_model("initial-exec")]] static inline thread_local Slot* mine_ = nullptr;
  // Set when the process-wide barrier is not available: readers fence.
  static inline std::atomic<bool> readersFence_{false};
  static inline std::atomic<bool> hasRetired_{false};  // something queued or held
};
