#include "platform/threading/MainThreadRetirement.h"

#include "platform/foundation/MainThread.h"
#include "platform/threading/Reclaimer.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <vector>

namespace {

struct Waiting {
  Reclaimer::Inside inside;
  std::shared_ptr<const void> object;
};

// Never destroyed: a check may still be queued while statics go.
struct Pending {
  std::mutex mutex;
  std::vector<Waiting> waiting;  // under mutex
  bool checkScheduled = false;   // under mutex
};
Pending& pending() {
  static Pending* const shared = new Pending;
  return *shared;
}

// Under the lock: takes out what no reader can see any more (to be freed
// after the lock).
std::vector<Waiting> takeFreeable(Pending& p) {
  const auto held = std::partition(p.waiting.begin(), p.waiting.end(),
                                   [](const Waiting& w) { return !Reclaimer::allLeft(w.inside); });
  std::vector<Waiting> freeable(std::make_move_iterator(held),
                                std::make_move_iterator(p.waiting.end()));
  p.waiting.erase(held, p.waiting.end());
  return freeable;
}

constexpr double kCheckDelaySeconds = 0.02;

}  // namespace

void MainThreadRetirement::retire(std::shared_ptr<const void> garbage) {
  if (!garbage) return;
  Reclaimer::Inside inside = Reclaimer::insideNow();
  Pending& p = pending();
  std::vector<Waiting> freeable;  // destroyed after the lock, with `garbage`
  std::lock_guard<std::mutex> lock(p.mutex);
  if (!inside.empty()) p.waiting.push_back({std::move(inside), std::move(garbage)});
  freeable = takeFreeable(p);
  if (!p.waiting.empty() && !p.checkScheduled) scheduleCheck();
}

std::size_t MainThreadRetirement::collect() {
  Pending& p = pending();
  std::vector<Waiting> freeable;  // destroyed after the lock
  std::lock_guard<std::mutex> lock(p.mutex);
  freeable = takeFreeable(p);
  return p.waiting.size();
}

// Under the lock.
void MainThreadRetirement::scheduleCheck() {
  pending().checkScheduled = true;
  MainThread::runLater(&pending(), kCheckDelaySeconds, [] {
    Pending& p = pending();
    std::vector<Waiting> freeable;  // destroyed after the lock
    std::lock_guard<std::mutex> lock(p.mutex);
    freeable = takeFreeable(p);
    p.checkScheduled = false;
    if (!p.waiting.empty()) scheduleCheck();
  });
}
