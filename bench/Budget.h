// A figure printed beside the absolute budget it must stay within, with the
// conditions it was measured under. A bare loop timed beside it is a
// reference only.

#pragma once

#include <benchmark/benchmark.h>

#include <string>

#ifndef ZAPH_BUILD_TYPE
#define ZAPH_BUILD_TYPE "unknown"
#endif

namespace bench {

// Counters `<name>`, `<name>_budget` and `<name>_within` (1 or 0), and the
// conditions with the build type as the label.
inline void reportAgainstBudget(benchmark::State& state, const std::string& name, double measured,
                                double budget, const std::string& conditions) {
  state.counters[name] = measured;
  state.counters[name + "_budget"] = budget;
  state.counters[name + "_within"] = measured <= budget ? 1.0 : 0.0;
  state.SetLabel(conditions + "; " + ZAPH_BUILD_TYPE + " build");
}

}  // namespace bench
