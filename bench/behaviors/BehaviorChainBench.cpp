// One data-source tick of continuous behaviours over 1,000 sliders whose
// chain is Smooth → Multiply → OffsetWrap → MinMax, beside (a) the same
// sliders with an empty chain and (b) a bare loop doing the same four
// formulas and the envelope clamp over plain records. The three run in
// turn, each first in its turn; allocations during our tick are counted.
#include "bench/AllocationCount.h"
#include "bench/Budget.h"
#include "bench/SideBySide.h"
#include "bench/WidgetBenchMain.h"
#include "framework/behaviors/BehaviorChainManager.h"
#include "framework/behaviors/BehaviorFXChain.h"
#include "framework/behaviors/BehaviorPanels.h"
#include "framework/behaviors/QKMinMaxBehavior.h"
#include "framework/behaviors/QKOffsetBehavior.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderManager.h"
#include "framework/toolkit/LayoutRegistry.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Builds one slider manager with 1,000 sliders and two chains, then times a full tick, an
// empty-chain tick and bareTick once per iteration. The sliders are shared by both chain cases and
// are switched from one chain to the other before each timed tick, outside the measured time. The
// bare records live apart and are never touched by the manager. Seconds are summed per side and
// divided by the number of ticks at the end.
constexpr int kSliders = 1000;
// This and kFactor reach only bareTick; the chain's Smooth and Multiply run with the settings they
// load with, so the constants have to match those for the two sides to compute alike.
constexpr float kSmooth = 0.5f;
constexpr float kFactor = 5.0f;
constexpr float kOffset = 0.25f;
constexpr float kMin = 0.1f;
constexpr float kMax = 0.9f;

// The bare side: a slider reduced to what the four formulas and the clamp need.
struct PlainSlider {
  float input;
  float value;
  // The smoothed value of the previous tick, fed back into the next one.
  float last;
  float minEnv = 0.0f;
  float maxEnv = 1.0f;
};

void bareTick(std::vector<PlainSlider>& sliders) {
  for (PlainSlider& s : sliders) {
    float v = s.input;
    // An input of 0.8 with a last value of 0.4 gives 0.6. Here last starts equal to an input that
    // stays fixed, so the smoothing rests at the input.
    v = static_cast<float>((1.0 - kSmooth) * v + kSmooth * static_cast<double>(s.last));
    s.last = v;
    v *= kFactor;
    v += kOffset;
    // Brings the value back into 0 to 1 by whole steps: 0.6 * 5 + 0.25 = 3.25 becomes 0.25, and
    // -0.3 would become 0.7. Exactly 1 is left alone.
    if (v < 0.0f)
      v += std::ceil(std::fabs(v));
    else if (v > 1.0f)
      v -= std::floor(v);
    if (kMin > v)
      v = kMin;
    else if (v > kMax)
      v = kMax;
    // NaN fails every comparison, so it passes the earlier limits and needs its own test to end at
    // minEnv.
    if (std::isnan(v) || v < s.minEnv) v = s.minEnv;
    if (v > s.maxEnv) v = s.maxEnv;
    s.value = v;
  }
  benchmark::DoNotOptimize(sliders.data());
}

void BM_ContinuousBehaviorTick(benchmark::State& state) {
  LayoutRegistry registry;
  BehaviorPanels::registerLayouts(registry);
  // The shared pointer refers to a local, so it is cleared at the end; the inner block makes the
  // manager, chains and sliders go first, while the registry is still set.
  LayoutRegistry::setShared(&registry);
  {
    QKSliderManager manager;
    auto& chains = dynamic_cast<BehaviorChainManager&>(manager.behaviorChainManager());
    // The chains sit in two chain windows, as a performer may keep them.
    chains.openANewWindow();
    chains.openANewWindow();
    auto full = chains.createNewChain(0);
    for (const char* name : {"Smooth", "Multiply", "OffsetWrap", "MinMax"})
      full->loadEffectNamed(QString::fromLatin1(name));
    std::dynamic_pointer_cast<QKOffsetBehavior>(full->findEffectNamed("OffsetWrap"))
        ->sliderUsed(kOffset);
    auto minMax = std::dynamic_pointer_cast<QKMinMaxBehavior>(full->findEffectNamed("MinMax"));
    minMax->setMinValue(kMin);
    minMax->setMaxValue(kMax);
    auto empty = chains.createNewChain(1);

    std::vector<QKSliderCell::Ptr> sliders;
    std::vector<PlainSlider> plain;
    for (int i = 0; i < kSliders; ++i) {
      const float input = static_cast<float>(i) / kSliders;
      sliders.push_back(QKSliderCell::create());
      sliders.back()->setValue(input, false);
      sliders.back()->setBehaviorFlag(true);
      plain.push_back({input, input, input});
    }
    const auto use = [&sliders](const BehaviorChainManager::ChainPtr& chain) {
      for (const auto& s : sliders) {
        s->useThisBehavior(chain);
        s->setBehaviorFlag(true);
      }
    };
    use(full);
    manager.evaluateContinuousBehaviors();  // every slider's first pass

    double ours = 0, withEmpty = 0, bare = 0;
    long allocations = 0;
    long ticks = 0;
    int turn = 0;
    for (auto _ : state) {
      double iteration = 0;
      for (int k = 0; k < 3; ++k) {
        // Turn 0 runs full, empty, bare; turn 1 empty, bare, full; turn 2 bare, full, empty. No
        // side keeps the advantage or cost of its place.
        switch ((turn + k) % 3) {
          case 0: {
            use(full);
            // Counting starts after the chain switch, so allocations made by use() stay out of the
            // figure.
            bench::startCountingAllocations();
            const double t = bench::secondsOf([&] { manager.evaluateContinuousBehaviors(); });
            allocations += bench::stopCountingAllocations();
            ours += t;
            iteration += t;
            break;
          }
          case 1: {
            use(empty);
            const double t = bench::secondsOf([&] { manager.evaluateContinuousBehaviors(); });
            withEmpty += t;
            iteration += t;
            break;
          }
          default: {
            const double t = bench::secondsOf([&] { bareTick(plain); });
            bare += t;
            iteration += t;
          }
        }
      }
      ++turn;
      ++ticks;
      // The benchmark's own time is the sum of all three sides; the counters hold the separate
      // figures.
      state.SetIterationTime(iteration);
      state.PauseTiming();
      // Delivers events queued during the ticks between measurements, so they don't pile up over
      // the iterations.
      QCoreApplication::sendPostedEvents();
      state.ResumeTiming();
    }
    const double n = static_cast<double>(ticks);
    state.counters["emptyChain_ms"] = withEmpty / n * 1e3;
    state.counters["bare_ms"] = bare / n * 1e3;  // reference only
    bench::reportAgainstBudget(state, "tick_ms", ours / n * 1e3, 0.5,
                               "1,000 bound sliders with behaviour chains, one tick");
    state.counters["allocs_per_tick"] = static_cast<double>(allocations) / n;
    // Done while the manager and both chains still exist, as they are destroyed at the end of this
    // block.
    for (const auto& s : sliders) s->prepareToBeDeleted();
  }
  LayoutRegistry::setShared(nullptr);
}
BENCHMARK(BM_ContinuousBehaviorTick)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return bench::runWithWidgets(argc, argv); }
