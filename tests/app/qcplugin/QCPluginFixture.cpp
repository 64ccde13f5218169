/*
 * Writes small compositions as property lists into the user's plug-in folder and builds the
 * surroundings in which they run as plug-ins. A test describes a composition, has it written,
 * listed and instantiated under its file name, then advances it by hand with a preview pass and a
 * data-source tick, and reads the published values back. The managers and the data-source
 * controller point at each other, so setup links them and teardown unlinks them.
 */
#include "tests/app/qcplugin/QCPluginFixture.h"

#include "framework/datasource/DataSource.h"
#include "framework/params/QCAttributeLoader.h"
#include "framework/params/QKQCGLAttrPubBuffContext.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/ShaderComposition.h"

#include <QDir>

QString userPluginsFolder() {
  const QString folder = Paths::userDataDir() + QStringLiteral("/plugins");
  QDir().mkpath(folder);
  return folder;
}

// Connections name their nodes by key, so the input and switch keys must differ from each other
// and from the fixed "level", "frame" and "green"; nothing here checks that.
QString writePluginComposition(const QString& fileName, const CompositionSpec& spec) {
  QVariantList nodes, inputPorts, outputPorts, connections;
  for (const QString& key : spec.inputs) {
    nodes << compositionSplitter(key, "QCNumberPort");
    inputPorts << publishedPort(key, "input");
  }
  if (spec.outputs) {
    nodes << compositionSplitter("level", "QCNumberPort", 0.7)
          << compositionSplitter("frame", "QCGLImagePort")
          << QVariantMap{{"key", "green"},
                         {"class", "QCGLSLShader"},
                         {"state", QVariantMap{{"fragmentSource",
                                                "vec4 shaderMain() { return vec4(0.0, 1.0, "
                                                "0.0, 1.0); }"}}}};
    connections << QVariantMap{{"sourceNode", "green"},
                               {"sourcePort", "outputImage"},
                               {"destinationNode", "frame"},
                               {"destinationPort", "input"}};
    outputPorts << publishedPort("level", "output") << publishedPort("frame", "output");
  }
  // The second node makes the switch readable as a number: a key "lit" gives the input "lit",
  // wired to the output "litState".
  for (const QString& key : spec.switches) {
    const QString state = key + QStringLiteral("State");
    nodes << compositionSplitter(key, "QCBooleanPort")
          << compositionSplitter(state, "QCNumberPort");
    inputPorts << publishedPort(key, "input");
    outputPorts << publishedPort(state, "output");
    connections << QVariantMap{{"sourceNode", key},
                               {"sourcePort", "output"},
                               {"destinationNode", state},
                               {"destinationPort", "input"}};
  }
  if (spec.videoInput) nodes << QVariantMap{{"key", "camera"}, {"class", "QCVideoInput"}};
  const QVariantMap state{{"nodes", nodes},
                          {"connections", connections},
                          {"publishedInputPorts", inputPorts},
                          {"publishedOutputPorts", outputPorts}};
  const QString path = userPluginsFolder() + QLatin1Char('/') + fileName;
  // A failed write marks the test as failed without stopping it; the path is returned either way.
  EXPECT_EQ(PropertyList::write(QVariantMap{{"rootPatch", QVariantMap{{"state", state}}}}, path),
            QString());
  return path;
}

void QCPluginTest::SetUp() {
  GLTest::SetUp();
  // A skipped test leaves the compositor and plug-in manager null, and teardown still runs.
  if (IsSkipped()) return;
  UserDefaults::standard().resetForTesting();
  Alert::clearRecorded();
  LayoutRegistry::setShared(&layouts);
  sliderManager.setDataSourceController(&dsc);
  buttonManager.setDataSourceController(&dsc);
  dsc.setSliderManager(&sliderManager);
  dsc.setButtonManager(&buttonManager);
  compositor = std::make_unique<Compositor>(std::make_unique<QKTapManager>(),
                                            Compositor::Environment{{"NVIDIA"}});
  compositor->awake();
  // The fixture itself serves as the app controller, and plug-in IDs count up from 1.
  manager = std::make_unique<QKPluginManager>(
      this, [this] { return ++lastID; }, BuiltInPluginTypes::entries());
}

// Plug-ins go first, while the compositor and data sources they work with still exist.
void QCPluginTest::TearDown() {
  if (manager) manager.reset();
  compositor.reset();
  // The slider and button managers are declared after the controller and so destroyed before it;
  // without this it would be left with dangling pointers. The shared layout registry is a member
  // too, and is withdrawn for the same reason.
  dsc.setSliderManager(nullptr);
  dsc.setButtonManager(nullptr);
  LayoutRegistry::setShared(nullptr);
  Alert::clearScriptedAnswers();
  GLTest::TearDown();
}

// The file has to be on disk before the classes are reloaded, since its name is the type to
// instantiate. The result is null if no plug-in was made or it is of another class.
QKGenericQCPlugin* QCPluginTest::make(const QString& fileName, const CompositionSpec& spec) {
  writePluginComposition(fileName, spec);
  manager->reloadPluginClasses();
  return qobject_cast<QKGenericQCPlugin*>(manager->instantiatePluginType(fileName));
}

void QCPluginTest::frame() {
  onRenderThread([&] {
    compositor->lockForRender();
    compositor->drawPreviews();
    compositor->unlockRender();
  });
  dsc.threadProc();
}

// A missing source reads as -1, which a test cannot tell from a published -1.
float QCPluginTest::valueAt(const KeyPath& path) const {
  auto source = dsc.dataSourceForKeyArray(path);
  return source ? source->value() : -1.0f;
}

QStringList QCPluginTest::inputKeys(const QKGenericQCPlugin& plugin) {
  QStringList keys;
  // A plug-in without a context or loader yields an empty list.
  if (plugin.contextHolder() && plugin.contextHolder()->attributeLoader())
    for (const auto& element : plugin.contextHolder()->attributeLoader()->elementArray())
      keys << element->key();
  return keys;
}
