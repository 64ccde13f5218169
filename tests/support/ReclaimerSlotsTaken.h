// Threads that each read once through Reclaimer and stay until destroyed,
// started until one of them had to make a new slot: while they stay, no
// slot is free, so a thread's first read makes one unless the thread claimed
// its slot ahead. Counts allocations through bench/AllocationCount.h, so
// include it in one source file of a test program only.
#pragma once

#include "bench/AllocationCount.h"
#include "platform/threading/Reclaimer.h"

#include <future>
#include <thread>
#include <vector>

class ReclaimerSlotsTaken {
 public:
  ReclaimerSlotsTaken() {
    for (int i = 0; i < kMostThreads; ++i) {
      std::promise<long> firstRead;
      std::future<long> counted = firstRead.get_future();
      holders_.emplace_back([firstRead = std::move(firstRead), ended = ended_]() mutable {
        bench::startCountingAllocations();
        Reclaimer::leave(Reclaimer::enter());
        firstRead.set_value(bench::stopCountingAllocations());
        ended.wait();
      });
      if (counted.get() > 0) break;
    }
  }
  ~ReclaimerSlotsTaken() {
    end_.set_value();
    for (std::thread& holder : holders_) holder.join();
  }
  ReclaimerSlotsTaken(const ReclaimerSlotsTaken&) = delete;
  ReclaimerSlotsTaken& operator=(const ReclaimerSlotsTaken&) = delete;

 private:
  static constexpr int kMostThreads = 64;
  std::promise<void> end_;
  const std::shared_future<void> ended_ = end_.get_future().share();
  std::vector<std::thread> holders_;
};
