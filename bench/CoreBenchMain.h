// The main() of a benchmark program without widgets that works on files it
// makes itself: a QCoreApplication in the tests' isolated environment
// (temporary home and folders).

#pragma once

#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace bench {

// `conditions`, when given, is printed with the context of the run: what the
// figures are and under which conditions they were taken.
inline int runInTestEnvironment(int argc, char** argv, const char* conditions = nullptr) {
  TestEnvironment::prepareProcess();
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (conditions) benchmark::AddCustomContext("conditions", conditions);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TestEnvironment::cleanUpProcess();
  return 0;
}

}  // namespace bench
