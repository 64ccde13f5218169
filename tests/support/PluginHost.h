#pragma once

#include "framework/datasource/DataSourceTarget.h"
#include "tests/support/PluginEnvironment.h"

#include <gtest/gtest.h>

#include <vector>

// The plug-ins' environment (PluginEnvironment) as a test fixture, from
// empty user defaults.
class PluginHost : public testing::Test, public PluginEnvironment {
 protected:
  PluginHost() : PluginEnvironment(Defaults::Fresh) {}
};

// A subscriber that keeps every value it receives and hears of moves and
// deletions.
struct ValueRecorder : DataSourceTarget {
  void updated(DataSource* source) { values.push_back(source->value()); }
  void dataSourceNameChanged(DataSource* source) override { path = source->pathArray(); }
  void currentDataSourceDeletedUnderMe() override { deleted = true; }
  std::vector<float> values;
  KeyPath path;
  bool deleted = false;
};
