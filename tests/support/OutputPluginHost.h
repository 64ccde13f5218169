#pragma once

#include "app/plugins/output/OutputItem.h"
#include "app/plugins/output/OutputPlugin.h"
#include "framework/datasource/DSFloatInfreqRepeat.h"
#include "framework/datasource/DataSourceHolder.h"
#include "tests/support/PluginHost.h"

#include <memory>

// The MIDI and OSC output plug-ins' tests: sources under a group "T" of the
// host's tree, and the rows of the output under test bound to them.
class OutputPluginHost : public PluginHost {
 protected:
  OutputPluginHost() {
    dsc.setDataSource(DataSourceHolder::createWithName(QStringLiteral("T")), {QStringLiteral("T")});
  }
  // The source ["T", name].
  std::shared_ptr<DSFloatInfreqRepeat> addSource(const QString& name) {
    auto source = DSFloatInfreqRepeat::createWithName(name);
    dsc.setDataSource(source, {QStringLiteral("T"), name});
    return source;
  }
  // The row of `outputUnderTest` follows ["T", name].
  void bind(int row, const QString& name) {
    outputUnderTest->items()[row]->setSource({QStringLiteral("T"), name});
    outputUnderTest->items()[row]->setSyncFlag(true);
  }

  OutputPlugin* outputUnderTest = nullptr;
};
