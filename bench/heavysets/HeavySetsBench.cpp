// What one more item costs where a set or a chain is made or replaced, at
// 1,000, 10,000 and 100,000 items: the figure per item must stay flat (a
// cost that grows with the count makes a large set quadratic).
//
//   - a post among that many observers of other names and objects (every
//     control made posts one), and adding and removing one observer;
//   - a chain swap: a chain of that many elements replaced by a snapshot
//     naming as many others (each element carries its on/off control), and
//     back.
//
// Printed per item beside the budget for a chain at its bound
// (`LayerFXChain::kMaxEffects` effects swapped within 100 ms of the main
// thread: the cost per item times the bound). Run alone:
//
//   build/bin/bench_heavysets
#include "app/effects/LayerFXChain.h"
#include "bench/Budget.h"
#include "bench/WidgetBenchMain.h"
#include "framework/fx/FXChain.h"
#include "framework/fx/FXChainManager.h"
#include "framework/fx/FXObject.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr double kSwapBudgetMs = 100.0;

void BM_NotificationPostAmongObservers(benchmark::State& state) {
  const int observers = int(state.range(0));
  NotificationCenter center;
  std::vector<int> owners(static_cast<size_t>(observers));
  for (int i = 0; i < observers; ++i)
    center.addObserver(&owners[size_t(i)], QStringLiteral("Other %1").arg(i), &owners[size_t(i)],
                       [](const Notification&) {});
  int delivered = 0;
  int self = 0;
  center.addObserver(&self, QStringLiteral("Made"), nullptr,
                     [&](const Notification&) { ++delivered; });
  const QString made = QStringLiteral("Made");
  for (auto _ : state) {
    center.post(made, &self);
    const auto id = center.addObserver(&self, made, &self, [](const Notification&) {});
    center.removeObserver(id);
  }
  benchmark::DoNotOptimize(delivered);

  state.SetLabel(std::to_string(observers) +
                 " observers of other names; a post, an add and a "
                 "remove per iteration");
}
BENCHMARK(BM_NotificationPostAmongObservers)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_ChainSwapPerElement(benchmark::State& state) {
  const Log::Sink sink = Log::setSink([](const QString&) {});
  const int elements = int(state.range(0));
  FXChainManager manager;
  for (const QString& name : {QStringLiteral("a"), QStringLiteral("b")})
    manager.addClass([](const QString& n) { return FXObject::make<FXObject>(n); }, name);
  const auto snapshotOf = [&](const QString& name) {
    QVariantList chain;
    for (int i = 0; i < elements; ++i) chain << QVariantMap{{FXChain::kNameKey, name}};
    return chain;
  };
  const QVariantList first = snapshotOf(QStringLiteral("a"));
  const QVariantList second = snapshotOf(QStringLiteral("b"));
  FXChain chain(&manager);
  chain.loadSnapshot(first);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    chain.loadSnapshot(second);
    chain.loadSnapshot(first);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  chain.prepareToBeDeleted();
  Log::setSink(sink);
  const double perElementUs = seconds * 1e6 / double(state.iterations() * 2 * elements);
  state.counters["us_per_element"] = perElementUs;
  bench::reportAgainstBudget(
      state, "swap_at_bound_ms", perElementUs * LayerFXChain::kMaxEffects / 1e3, kSwapBudgetMs,
      std::to_string(elements) + " elements replaced by as many others and back; at the bound, " +
          std::to_string(LayerFXChain::kMaxEffects) + " elements");
}
BENCHMARK(BM_ChainSwapPerElement)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runWithWidgets(argc, argv); }
