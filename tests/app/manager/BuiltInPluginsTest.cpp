#include "app/plugins/manager/BuiltInPlugins.h"
#include "app/shell/BuiltInPluginTypes.h"
#include "tests/app/manager/ManagerFixture.h"

namespace {

// A plug-in type of this program's own, registered the way a plug-in's
// folder registers its type, and nowhere else.
class SelfRegistered : public FakePlugin {
 public:
  static const QString kTypeName;
  using FakePlugin::FakePlugin;
  static PluginClass pluginClass() { return fakeClass(); }
};
const QString SelfRegistered::kTypeName = QStringLiteral("SelfRegistered");
ZAPH_BUILT_IN_PLUGIN(SelfRegistered);

// The program's manager, made with the built-in types as ZAPH makes it.
class BuiltInPluginsTest : public ManagerTest {
 protected:
  BuiltInPluginsTest() {
    manager.reset();
    manager = std::make_unique<QKPluginManager>(
        &app, [this] { return ++lastID; }, BuiltInPluginTypes::entries());
  }
};

TEST_F(BuiltInPluginsTest, ATypeRegisteredInItsOwnSourceIsOfferedAndMade) {
  EXPECT_TRUE(manager->registry().contains(SelfRegistered::kTypeName));
  EXPECT_TRUE(manager->sortedPluginClassKeys().contains(SelfRegistered::kTypeName));
  QKPlugin* made = manager->instantiatePluginType(SelfRegistered::kTypeName);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->windowTitle(), QStringLiteral("SelfRegistered 1"));
  manager->deleteAllPlugins();
}

// Every plug-in of ZAPH's registers itself from its own folder: none is lost
// on the way, and they come in one order, whatever order the program's
// sources were made in.
TEST_F(BuiltInPluginsTest, ZAPHsTypesAreAllRegisteredInTheirNamesOrder) {
  const QStringList zaph{"AudioAnalysis", "AuxDisplay",    "Buttons",         "ColorSwatch",
                         "LayerControls", "MediaBin",      "MIDIDisplay",     "MIDIOutput",
                         "Multiplexer",   "NotesToValue",  "OSCDisplay",      "Oscillator",
                         "OSCOutput",     "PreviewWindow", "SelfRegistered",  "Sliders",
                         "StepSequencer", "Sticky",        "TwoChannelMixer", "Waveform",
                         "WiiMote"};
  EXPECT_EQ(QKPluginManager::builtInTypeNames(), zaph);
  QStringList entered;
  for (const auto& [type, pluginClass] : BuiltInPlugins::entries()) {
    entered << type;
    EXPECT_TRUE(bool(pluginClass.create)) << type.toStdString();
  }
  EXPECT_EQ(entered, zaph);
  EXPECT_EQ(manager->registry().keys().mid(0, zaph.size()), zaph);
}

}  // namespace
