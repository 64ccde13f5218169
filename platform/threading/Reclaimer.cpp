#include "platform/threading/Reclaimer.h"

#include "platform/foundation/Log.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// A retire within this long of the last free pass only queues: a burst of
// retires pays one barrier per interval instead of one each, and the
// queue's rest goes with the next pass (a later retire's, or a reader's on
// its way out).
constexpr auto kPassInterval =
    std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(1));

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

using Objects = std::vector<std::shared_ptr<const void>>;

// Retired objects that the same barrier covered, with the readers it found
// inside.
struct Held {
  Reclaimer::Inside inside;
  Objects objects;
};

// Never destroyed: threads may still read or retire while statics go.
struct Collector {
  std::mutex mutex;  // guards the rest
  Objects queued;    // retired since the last barrier
  std::vector<Held> held;
  Clock::time_point lastPass{};
};
Collector& collector() {
  static Collector* const shared = new Collector;
  return *shared;
}

void append(Objects& to, Objects& from) {
  if (to.empty()) {
    to.swap(from);
    return;
  }
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  from.clear();
}

// Under the collector's lock: one barrier for everything queued before it,
// then takes out what no reader can see any more (to be destroyed after the
// lock).
Objects freePass(Collector& c) {
  Objects freeable;
  if (!c.queued.empty()) {
    c.lastPass = Clock::now();
    Reclaimer::Inside inside = Reclaimer::insideNow();
    if (inside.empty())
      freeable.swap(c.queued);
    else
      c.held.push_back({std::move(inside), std::move(c.queued)});
    c.queued.clear();
  }
  const auto stillHeld = std::partition(
      c.held.begin(), c.held.end(), [](const Held& h) { return !Reclaimer::allLeft(h.inside); });
  for (auto h = stillHeld; h != c.held.end(); ++h) append(freeable, h->objects);
  c.held.erase(stillHeld, c.held.end());
  return freeable;
}

}  // namespace

Reclaimer::Slot* Reclaimer::claim() {
  // Before any read of this thread: a writer that finds no barrier must see
  // readers fence from their first read on.
  if (!barrierAvailable()) readersFence_.store(true, std::memory_order_seq_cst);
  // Released by the key's destructor, which runs after the thread's C++
  // thread-local destructors: a read from one of those still has its slot.
  // A read from another key's destructor claims again and is released in
  // the next round of key destructors.
  static const pthread_key_t releaseKey = [] {
    pthread_key_t key{};
    if (pthread_key_create(&key, &Reclaimer::releaseSlot) != 0)
      Log::line(
          QStringLiteral("\t\terr: Reclaimer: no thread key, slots of ended threads stay taken"));
    return key;
  }();
  Slot* slot = nullptr;
  for (Slot* s = slots.load(std::memory_order_acquire); s && !slot; s = s->next) {
    bool free = false;
    if (!s->owned.load(std::memory_order_relaxed) &&
        s->owned.compare_exchange_strong(free, true, std::memory_order_acq_rel))
      slot = s;
  }
  if (!slot) {
    slot = new Slot;  // once per thread that ever reads at the same time; never freed
    slot->owned.store(true, std::memory_order_relaxed);
    Slot* head = slots.load(std::memory_order_relaxed);
    do slot->next = head;
    while (!slots.compare_exchange_weak(head, slot, std::memory_order_release,
                                        std::memory_order_relaxed));
  }
  pthread_setspecific(releaseKey, slot);
  mine_ = slot;
  return slot;
}

void Reclaimer::releaseSlot(void* released) {
  auto* slot = static_cast<Slot*>(released);
  if (mine_ == slot) mine_ = nullptr;
  // A thread that ended inside a read leaves: its next owner starts outside.
  const std::uint32_t state = slot->state.load(std::memory_order_relaxed);
  if (state & 1u) slot->state.store(state + 1, std::memory_order_release);
  slot->owned.store(false, std::memory_order_release);
}

void Reclaimer::claimSlot() {
  if (!mine_) claim();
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
  Collector& c = collector();
  Objects freeable;  // destroyed after the lock, with `garbage`
  std::lock_guard<std::mutex> lock(c.mutex);
  c.queued.push_back(std::move(garbage));
  hasRetired_.store(true, std::memory_order_relaxed);
  if (Clock::now() - c.lastPass < kPassInterval) return;
  freeable = freePass(c);
  hasRetired_.store(!c.held.empty(), std::memory_order_relaxed);
}

std::size_t Reclaimer::collect() {
  Collector& c = collector();
  Objects freeable;  // destroyed after the lock
  std::lock_guard<std::mutex> lock(c.mutex);
  freeable = freePass(c);
  hasRetired_.store(!c.held.empty(), std::memory_order_relaxed);
  std::size_t waiting = 0;
  for (const Held& h : c.held) waiting += h.objects.size();
  return waiting;
}

// Only tries the lock: the pass under way takes what this one would have.
void Reclaimer::runFreePass() {
  Collector& c = collector();
  Objects freeable;  // destroyed after the lock
  std::unique_lock<std::mutex> lock(c.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;
  freeable = freePass(c);
  hasRetired_.store(!c.held.empty(), std::memory_order_relaxed);
  lock.unlock();
}
