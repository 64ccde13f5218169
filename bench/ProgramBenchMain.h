// The main() of a benchmark program that drives ZAPH's own objects the way
// the program runs them: the program's heap set-up, the test environment's
// process setup, web pages ready, the program's application on the X
// display (Xvfb) unless a platform is chosen.

#pragma once

#include "framework/render/TheApplication.h"
#include "platform/foundation/HeapSetup.h"
#include "platform/web/WebEngineSetup.h"
#include "tests/support/TestEnvironment.h"

#include <benchmark/benchmark.h>

namespace bench {

inline int runInTheProgram(int argc, char** argv) {
  HeapSetup::apply();
  TestEnvironment::prepareProcess();
  WebEngineSetup::beforeApplication();
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  TheApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TestEnvironment::cleanUpProcess();
  return 0;
}

}  // namespace bench
