#pragma once

#include "framework/datasource/DataSource.h"
#include "framework/datasource/DataSourceTarget.h"

#include <atomic>

// A subscriber that keeps the last value it receives, from whichever thread
// delivers it (the tick, an input thread); -1 until the first.
struct LastValueTarget : DataSourceTarget {
  void updated(DataSource* source) { last.store(source->value()); }
  float value() const { return last.load(); }

  std::atomic<float> last{-1.0f};
};
