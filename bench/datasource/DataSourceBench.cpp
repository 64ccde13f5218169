// The cost of the data-source tick and of setting a value.
#include "bench/Budget.h"
#include "bench/SideBySide.h"
#include "framework/datasource/DSFloatFrequent.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceHolder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// A subscriber that does the least a real one does: read the value.
class Sink : public DataSourceTarget {
 public:
  void received(DataSource* source) { benchmark::DoNotOptimize(sum_ += source->value()); }

 private:
  float sum_ = 0.0f;
};

// ZAPH / `holders` holders / 100 frequent floats each, one subscriber on
// every fifth node.
struct Tree {
  static constexpr int kPerHolder = 100;
  static constexpr int kSubscribeEvery = 5;

  DataSourceController dsc{DataSourceController::TickThread::Manual};
  std::vector<std::shared_ptr<DSFloatFrequent>> subscribedNodes;
  std::vector<std::shared_ptr<Sink>> sinks;
  const int holders;

  explicit Tree(int holderCount = 100) : holders(holderCount) {
    const QString zaph = QStringLiteral("ZAPH");
    for (int h = 0; h < holders; ++h) {
      const QString holder = QStringLiteral("g%1").arg(h, 3, 10, QLatin1Char('0'));
      dsc.setDataSource(DataSourceHolder::createWithName(holder), {zaph, holder});
      for (int n = 0; n < kPerHolder; ++n) {
        const QString name = QStringLiteral("n%1").arg(n, 3, 10, QLatin1Char('0'));
        const auto node = DSFloatFrequent::createWithName(name);
        dsc.setDataSource(node, {zaph, holder, name});
        if (n % kSubscribeEvery) continue;
        // Destroyed on the main thread, as the program's bound controls are.
        auto sink = DataSourceTarget::makeShared<Sink>();
        dsc.subscribeObject(sink, &Sink::received, {zaph, holder, name});
        sinks.push_back(std::move(sink));
        subscribedNodes.push_back(node);
      }
    }
  }
};

// One tick of the tree with a tenth of the subscribed nodes pending (the
// sets untimed): 2,000 nodes / 400 subscribers / 40 pending (argument 20
// holders) and 10,000 / 2,000 / 200 (100 holders), against their budgets.
void BM_TickPending(benchmark::State& state) {
  Tree tree(int(state.range(0)));
  const std::size_t pending = tree.subscribedNodes.size() / 10;
  float value = 0.0f;
  double seconds = 0;
  for (auto _ : state) {
    value += 1.0f;
    for (std::size_t i = 0; i < pending; ++i) tree.subscribedNodes[i * 10]->setValue(value);
    const double tick = bench::secondsOf([&] { tree.dsc.threadProc(); });
    seconds += tick;
    state.SetIterationTime(tick);
  }
  const int nodes = tree.holders * Tree::kPerHolder;
  bench::reportAgainstBudget(state, "tick_us", seconds / double(state.iterations()) * 1e6,
                             nodes > 2000 ? 300.0 : 50.0,
                             QStringLiteral("%1 nodes / %2 subscribers / %3 pending")
                                 .arg(nodes)
                                 .arg(tree.sinks.size())
                                 .arg(pending)
                                 .toStdString());
}
BENCHMARK(BM_TickPending)
    ->ArgName("holders")
    ->Arg(20)
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_TickTenThousandNodesNothingPending(benchmark::State& state) {
  Tree tree;
  for (auto _ : state) tree.dsc.threadProc();
}
BENCHMARK(BM_TickTenThousandNodesNothingPending)->Unit(benchmark::kMicrosecond);

// setValue on an immediate node with one subscriber: the delivery happens
// inside the call. Values alternate so that none is dropped as equal. The
// subscriber is plain (argument 0) or destroyed on the main thread (1).
void BM_SetValueImmediateOneSubscriber(benchmark::State& state) {
  const auto node = DSFloatInfrequent::createWithName(QStringLiteral("input"));
  const auto sink =
      state.range(0) ? DataSourceTarget::makeShared<Sink>() : std::make_shared<Sink>();
  node->addThisFetchCall(DataSourceCall::createWithTarget(sink, &Sink::received));
  float value = 0.0f;
  for (auto _ : state) {
    value = value == 0.0f ? 1.0f : 0.0f;
    node->setValue(value);
  }
}
BENCHMARK(BM_SetValueImmediateOneSubscriber)->ArgName("mainThreadTarget")->Arg(0)->Arg(1);

void BM_SetValueFrequent(benchmark::State& state) {
  const auto node = DSFloatFrequent::createWithName(QStringLiteral("frequent"));
  float value = 0.0f;
  for (auto _ : state) node->setValue(value += 1.0f);
}
BENCHMARK(BM_SetValueFrequent);

void BM_LookupThreeNames(benchmark::State& state) {
  Tree tree;
  const KeyPath path{QStringLiteral("ZAPH"), QStringLiteral("g050"), QStringLiteral("n050")};
  for (auto _ : state) benchmark::DoNotOptimize(tree.dsc.dataSourceForKeyArray(path));
}
BENCHMARK(BM_LookupThreeNames);

}  // namespace

BENCHMARK_MAIN();
