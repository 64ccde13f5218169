#include "platform/threading/HandOffGate.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace {

long membarrier(int command) { return syscall(__NR_membarrier, command, 0, 0); }

// Registered once per process (as Reclaimer does; registering twice is
// harmless); false where the kernel lacks the private expedited barrier.
bool barrierAvailable() {
  static const bool available = [] {
    const long commands = membarrier(MEMBARRIER_CMD_QUERY);
    return commands >= 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) &&
           membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
  }();
  return available;
}

}  // namespace

// Before any use of this gate: a replacer that finds no barrier must see
// users fence from their first use on.
HandOffGate::HandOffGate() {
  if (!barrierAvailable()) usersFence_.store(true, std::memory_order_seq_cst);
}

void HandOffGate::waitOutUse() const {
#if defined(__SANITIZE_THREAD__)
  std::atomic_thread_fence(std::memory_order_seq_cst);
#else
  // Every running thread's flag store is ordered before its next load of
  // what was replaced: a user that raised its flag too late to be seen
  // here reads the replacement.
  if (barrierAvailable())
    membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
  else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
  while (busy_.load(std::memory_order_acquire)) std::this_thread::yield();
}
