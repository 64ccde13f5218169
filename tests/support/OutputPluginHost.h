#pragma once

#include "app/plugins/output/OutputItem.h"
#include "app/plugins/output/OutputPlugin.h"
#include "framework/datasource/DSFloatInfreqRepeat.h"
#include "framework/datasource/DataSourceHolder.h"
#include "tests/support/PluginHost.h"

#include <memory>
#include <utility>

// The MIDI and OSC output plug-ins' tests: sources under a group "T" of the
// host's tree, and the rows of the output under test bound to them.
//
// The two plug-ins differ on purpose in one thing their tests show: a value
// solo mutes counts as sent for a MIDI row (after solo only a new value
// leaves) but not for an OSC row (after solo the same value leaves).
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
  // A second row, and the rows bound to the sources ["T", "a"] and
  // ["T", "b"], which it answers.
  std::pair<std::shared_ptr<DSFloatInfreqRepeat>, std::shared_ptr<DSFloatInfreqRepeat>>
  bindTwoRows() {
    outputUnderTest->createItem();
    auto a = addSource(QStringLiteral("a"));
    auto b = addSource(QStringLiteral("b"));
    bind(0, QStringLiteral("a"));
    bind(1, QStringLiteral("b"));
    return {a, b};
  }

  OutputPlugin* outputUnderTest = nullptr;
};
