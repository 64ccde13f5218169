// One data-source tick pulling 64 multiplexers, each passing one input
// through its follower, beside a bare loop that reads 64 floats and sets
// each on its own float source. Both run with the inputs steady, then with
// every input changed before each tick (the change itself untimed); each
// case once back to back and once with the core's own caches emptied before
// each tick, as the program's tick finds them every 0.0222 s (the data then
// comes from the shared cache). The tick of the same tree without
// multiplexers is reported beside them.
#include "app/plugins/multiplexer/QKMultiplexerPlugin.h"
#include "bench/Budget.h"
#include "bench/SideBySide.h"
#include "bench/WidgetBenchMain.h"
#include "framework/datasource/DSFloatFrequent.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DataSourceHolder.h"
#include "tests/support/PluginEnvironment.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

namespace {

constexpr int kMultiplexers = 64;

// The program's side: 64 multiplexers, input 0 of each bound to a source of
// its own.
class Multiplexers : public PluginEnvironment {
 public:
  explicit Multiplexers(int count = kMultiplexers) {
    dsc.setDataSource(DataSourceHolder::createWithName(QStringLiteral("In")),
                      {QStringLiteral("In")});
    for (int i = 0; i < count; ++i) {
      const QString name = QString::number(i);
      auto input = DSFloatInfrequent::createWithName(name);
      dsc.setDataSource(input, {QStringLiteral("In"), name});
      inputs_.push_back(input);
      auto* m = make<QKMultiplexerPlugin>();
      m->addInputWithSliderSyncArray(KeyPath{QStringLiteral("In"), name});
      m->deleteInputsAtIndicies({0, 1});
    }
  }

  void tick() { dsc.threadProc(); }
  void change(float value) {
    for (const auto& input : inputs_) input->setValue(value);
  }

 private:
  std::vector<std::shared_ptr<DSFloatInfrequent>> inputs_;
};

// The bare work: 64 floats read and set on 64 float sources.
struct Bare {
  Bare() {
    for (int i = 0; i < kMultiplexers; ++i)
      outputs.push_back(DSFloatFrequent::createWithName(QString::number(i)));
  }
  void tick() {
    for (int i = 0; i < kMultiplexers; ++i) outputs[size_t(i)]->setValue(values[size_t(i)]);
  }
  void change(float value) { values.fill(value); }

  std::array<float, kMultiplexers> values{};
  std::vector<std::shared_ptr<DSFloatFrequent>> outputs;
};

// Reads a buffer larger than the core's own caches, pushing out what the
// last tick left there (untimed).
void emptyCoreCaches() {
  constexpr std::size_t kBytes = std::size_t(4) << 20;
  static std::vector<char> buffer(kBytes, 1);
  long sum = 0;
  for (std::size_t i = 0; i < kBytes; i += 64) sum += buffer[i];
  benchmark::DoNotOptimize(sum);
}

void MultiplexerTick(benchmark::State& state) {
  const bool changing = state.range(0) != 0;
  const bool cold = state.range(1) != 0;
  Multiplexers ours;
  Bare bare;
  float value = 0.0f;
  const bench::SideBySideSeconds total = bench::sideBySide(
      state, [&] { bare.tick(); }, [&] { ours.tick(); },
      [&] {
        if (changing) {
          value = value == 0.25f ? 0.75f : 0.25f;
          bare.change(value);
          ours.change(value);
        }
        if (cold) emptyCoreCaches();
      });
  const double n = double(state.iterations());
  // The tick's own cost, with the same managers and no multiplexer.
  Multiplexers none(0);
  constexpr int kEmptyTicks = 20000;
  const double empty = bench::secondsOf([&] {
    for (int i = 0; i < kEmptyTicks; ++i) none.tick();
  });
  state.counters["empty_tick_us"] = empty / kEmptyTicks * 1e6;
  state.counters["bare_us"] = total.first / n * 1e6;  // reference only
  bench::reportAgainstBudget(state, "tick_us", total.second / n * 1e6, 20.0,
                             "64 multiplexers, one tick");
}

BENCHMARK(MultiplexerTick)
    ->ArgNames({"changing", "cold"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) { return bench::runWithWidgets(argc, argv); }
