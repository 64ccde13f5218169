#pragma once

#include "platform/foundation/WorkerPool.h"

#include <chrono>
#include <future>
#include <memory>
#include <vector>

// Every worker of the shared pool kept busy until `release` (or the end of
// the scope): work posted meanwhile waits, so whatever is done at once was
// done on the calling thread. The constructor returns once each worker has
// taken its hold (a few seconds at most, for one busy elsewhere), so a slot
// in the queue is not freed later by a worker taking up its hold.
class HeldWorkers {
 public:
  HeldWorkers() {
    std::vector<std::future<void>> taken;
    for (int i = 0; i < WorkerPool::shared().limits().threads; ++i) {
      auto gate = std::make_shared<std::promise<void>>();
      auto holding = std::make_shared<std::promise<void>>();
      taken.push_back(holding->get_future());
      WorkerPool::shared().post([opened = gate->get_future().share(), holding] {
        holding->set_value();
        opened.wait();
      });
      gates_.push_back(gate);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (auto& hold : taken) hold.wait_until(deadline);
  }
  ~HeldWorkers() { release(); }
  HeldWorkers(const HeldWorkers&) = delete;
  HeldWorkers& operator=(const HeldWorkers&) = delete;
  void release() {
    for (auto& gate : gates_) gate->set_value();
    gates_.clear();
  }

 private:
  std::vector<std::shared_ptr<std::promise<void>>> gates_;
};
