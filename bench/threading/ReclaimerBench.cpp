// What retiring 10,000 objects one after another costs a writer (a project
// load or close retires a subscriber list per subscription), with no other
// thread and with threads that read back to back. A Reader at the end frees
// what is still queued, so each run ends with everything freed. The bare
// baseline makes and frees the same objects with no reclamation.
#include "platform/threading/Reclaimer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kObjects = 10000;

class BusyReaders {
 public:
  explicit BusyReaders(int count) {
    for (int i = 0; i < count; ++i)
      threads_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
          const Reclaimer::Reader reader;
          for (int k = 0; k < 200; ++k) benchmark::DoNotOptimize(k);
        }
      });
  }
  ~BusyReaders() {
    stop_ = true;
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void BM_Retire10000(benchmark::State& state) {
  const BusyReaders readers(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (int i = 0; i < kObjects; ++i) Reclaimer::retire(std::make_shared<int>(i));
    const Reclaimer::Reader flush;
  }
  state.counters["per_object"] =
      benchmark::Counter(double(kObjects) * double(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MakeAndFree10000Bare(benchmark::State& state) {
  const BusyReaders readers(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (int i = 0; i < kObjects; ++i) {
      auto object = std::make_shared<int>(i);
      benchmark::DoNotOptimize(object.get());
    }
  }
  state.counters["per_object"] =
      benchmark::Counter(double(kObjects) * double(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_Retire10000)->Arg(0)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeAndFree10000Bare)->Arg(0)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);
