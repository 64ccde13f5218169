#pragma once

#include "platform/foundation/WorkerPool.h"

#include <future>
#include <memory>
#include <vector>

// Every worker of the shared pool kept busy until `release` (or the end of
// the scope): work posted meanwhile waits, so whatever is done at once was
// done on the calling thread.
class HeldWorkers {
 public:
  HeldWorkers() {
    for (int i = 0; i < WorkerPool::shared().limits().threads; ++i) {
      auto gate = std::make_shared<std::promise<void>>();
      WorkerPool::shared().post([opened = gate->get_future().share()] { opened.wait(); });
      gates_.push_back(gate);
    }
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
