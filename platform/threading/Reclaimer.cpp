#include "platform/threading/Reclaimer.h"

#include "platform/foundation/Log.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <mutex>

namespace {

std::atomic<Reclaimer::Slot*> slots{nullptr};

long membarrier(int command) { return syscall(__NR_membarrier, command, 0, 0); }

// Registered once per process; false (readers then fence) where the kernel
// lacks the private expedited barrier.
bool barrierAvailable() {
  static const bool available = [] {
    const long commands = membarrier(MEMBARRIER_CMD_QUERY);
    const bool ok = commands >= 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) &&
                    membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    if (!ok) Log::line(QStringLiteral("Reclaimer: no process-wide barrier, readers fence"));
    return ok;
  }();
  return available;
}

void heavyFence() {
  if (barrierAvailable())
    membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
  else
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

// Gives the slot back when its thread ends; a read after that (from a later
// thread-local destructor) claims one again.
struct SlotRelease {
  Reclaimer::Slot* slot = nullptr;
  Reclaimer::Slot** mine = nullptr;
  ~SlotRelease() {
    if (!slot) return;
    *mine = nullptr;
    slot->owned.store(false, std::memory_order_release);
  }
};

struct Retired {
  Reclaimer::Inside inside;
  std::shared_ptr<const void> object;
};

// Never destroyed: threads may still read or retire while statics go.
struct Collector {
  std::mutex mutex;
  std::vector<Retired> retired;  // under mutex
};
Collector& collector() {
  static Collector* const shared = new Collector;
  return *shared;
}

// Under the collector's lock: takes out what no reader can see any more (to
// be destroyed after the lock).
std::vector<Retired> takeFreeable(Collector& c) {
  const auto held = std::partition(c.retired.begin(), c.retired.end(),
                                   [](const Retired& r) { return !Reclaimer::allLeft(r.inside); });
  std::vector<Retired> freeable(std::make_move_iterator(held),
                                std::make_move_iterator(c.retired.end()));
  c.retired.erase(held, c.retired.end());
  return freeable;
}

}  // namespace

Reclaimer::Slot* Reclaimer::claim() {
  // Before any read of this thread: a writer that finds no barrier must see
  // readers fence from their first read on.
  if (!barrierAvailable()) readersFence_.store(true, std::memory_order_seq_cst);
  Slot* slot = nullptr;
  for (Slot* s = slots.load(std::memory_order_acquire); s && !slot; s = s->next) {
    bool free = false;
    if (!s->owned.load(std::memory_order_relaxed) &&
        s->owned.compare_exchange_strong(free, true, std::memory_order_acq_rel))
      slot = s;
  }
  if (!slot) {
    slot = new Slot;  // once per thread that ever reads; never freed
    slot->owned.store(true, std::memory_order_relaxed);
    Slot* head = slots.load(std::memory_order_relaxed);
    do slot->next = head;
    while (!slots.compare_exchange_weak(head, slot, std::memory_order_release,
                                        std::memory_order_relaxed));
  }
  static thread_local SlotRelease release;
  release.slot = slot;
  release.mine = &mine_;
  mine_ = slot;
  return slot;
}

Reclaimer::Inside Reclaimer::insideNow() {
  heavyFence();
  Inside inside;
  for (const Slot* s = slots.load(std::memory_order_acquire); s; s = s->next) {
    const std::uint32_t state = s->state.load(std::memory_order_acquire);
    if (state & 1u) inside.emplace_back(s, state);
  }
  return inside;
}

bool Reclaimer::allLeft(const Inside& inside) {
  for (const auto& [slot, state] : inside)
    if (slot->state.load(std::memory_order_acquire) == state) return false;
  return true;
}

void Reclaimer::retire(std::shared_ptr<const void> garbage) {
  if (!garbage) return;
  Inside inside = insideNow();
  Collector& c = collector();
  std::vector<Retired> freeable;  // destroyed after the lock, with `garbage`
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!inside.empty()) c.retired.push_back({std::move(inside), std::move(garbage)});
  freeable = takeFreeable(c);
  hasRetired_.store(!c.retired.empty(), std::memory_order_relaxed);
}

std::size_t Reclaimer::collect() {
  Collector& c = collector();
  std::vector<Retired> freeable;  // destroyed after the lock
  std::lock_guard<std::mutex> lock(c.mutex);
  freeable = takeFreeable(c);
  hasRetired_.store(!c.retired.empty(), std::memory_order_relaxed);
  return c.retired.size();
}

void Reclaimer::collectAfterLastReader() {
  Collector& c = collector();
  std::vector<Retired> freeable;  // destroyed after the lock
  std::unique_lock<std::mutex> lock(c.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;
  freeable = takeFreeable(c);
  hasRetired_.store(!c.retired.empty(), std::memory_order_relaxed);
  lock.unlock();
}
