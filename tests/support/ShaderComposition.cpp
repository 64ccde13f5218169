/*
 * Builds the nested maps that describe a small graph of nodes and writes them as a property list.
 * compositionSplitter() and publishedPort() each make one entry for a graph the caller puts
 * together, while writeShaderComposition() makes a whole one. Entries refer to nodes by key alone,
 * so a key must be spelled alike throughout.
 */
#include "tests/support/ShaderComposition.h"

#include "platform/foundation/PropertyList.h"

#include <QVariantMap>

QVariantMap compositionSplitter(const QString& key, const QString& portClass,
                                const QVariant& value) {
  QVariantMap state{{"portClass", portClass}};
  // An invalid QVariant leaves the entry out altogether instead of storing an empty one.
  if (value.isValid()) state.insert("value", value);
  return {{"key", key}, {"class", "QCSplitter"}, {"state", state}};
}

// `key` serves as both the published name and the node's key, so the two must be equal.
QVariantMap publishedPort(const QString& key, const QString& nodePort) {
  return {{"key", key}, {"node", key}, {"port", nodePort}};
}

QString writeShaderComposition(const QString& folder, const QString& name,
                               const QString& fragmentSource, const QString& input,
                               const QString& portClass, const QVariant& value) {
  const QVariantMap splitter{
      {"key", "Input"}, {"class", "QCSplitter"}, {"state", QVariantMap{{"portClass", portClass}}}};
  const QVariantMap draw{{"key", "Draw"},
                         {"class", "QCGLSLShader"},
                         {"state", QVariantMap{{"fragmentSource", fragmentSource}}}};
  // The value travels from the published port to Input, then from its "output" to the port of Draw
  // named `input`, so the shader must use that same name.
  const QVariantMap connection{{"sourceNode", "Input"},
                               {"sourcePort", "output"},
                               {"destinationNode", "Draw"},
                               {"destinationPort", input}};
  const QVariantMap published{{"key", input}, {"node", "Input"}, {"port", "input"}};
  const QVariantMap root{{"class", "QCPatch"},
                         {"state", QVariantMap{{"nodes", QVariantList{splitter, draw}},
                                               {"connections", QVariantList{connection}},
                                               {"publishedInputPorts", QVariantList{published}},
                                               {"renderedNode", "Draw"}}}};
  const QString path = folder + "/" + name;
  // The starting value is stored under the published key, not in the splitter's state.
  PropertyList::write(
      QVariantMap{{"inputParameters", QVariantMap{{input, value}}}, {"rootPatch", root}}, path);
  return path;
}
