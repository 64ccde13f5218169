/*
 * Builds a document from a property list and gives up at the first error. readState descends
 * through the nested states, appending each playable node to graph_ and turning node and port
 * names into index pairs, so that a nested state's published ports lead straight to inner nodes.
 * Then order sorts the nodes and renumbers the links between them, and publish translates the
 * published ports and moves graph_ into the document. The steps share graph_, error_ and
 * renumbering_, and indices taken before the sort are stale after it.
 */
#include "platform/composition/CompositionReader.h"

#include "platform/composition/CompositionFormat.h"
#include "platform/composition/ShaderSource.h"
#include "platform/foundation/UserFile.h"

#include <QDir>
#include <QImageReader>

#include <algorithm>

namespace composition {

namespace {

// Each of these answers false only for a value present with the wrong type.
bool optionalString(const QVariantMap& map, const char* key, QString* out) {
  const auto it = map.constFind(QLatin1String(key));
  // An absent key leaves *out as the caller set it, which is how readRendered keeps its default
  // port name.
  if (it == map.constEnd()) return true;
  // The stored type must match exactly: QVariant would turn a number into a string without
  // complaint.
  if (it->typeId() != QMetaType::QString) return false;
  *out = it->toString();
  return true;
}

bool optionalMap(const QVariantMap& map, const char* key, QVariantMap* out) {
  const auto it = map.constFind(QLatin1String(key));
  if (it == map.constEnd()) return true;
  if (it->typeId() != QMetaType::QVariantMap) return false;
  *out = it->toMap();
  return true;
}

bool optionalList(const QVariantMap& map, const char* key, QVariantList* out) {
  const auto it = map.constFind(QLatin1String(key));
  if (it == map.constEnd()) return true;
  if (it->typeId() != QMetaType::QVariantList) return false;
  *out = it->toList();
  return true;
}

// Looks at the stored type, since toInt would also accept a boolean or a string such as "12".
bool isNumber(const QVariant& value) {
  return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong ||
         value.typeId() == QMetaType::Int;
}

// Two types that a connection may join: the same, or two of the number kinds.
bool compatible(PortType from, PortType to) {
  // A Boolean may feed an Index or a Number and the other way round, but a String cannot feed a
  // Number, nor a Color an Image.
  if (from == to) return true;
  const auto numeric = [](PortType t) {
    return t == PortType::Number || t == PortType::Boolean || t == PortType::Index;
  };
  return numeric(from) && numeric(to);
}

using Port = CompositionGraph::Port;
using Kind = CompositionGraph::NodeKind;

// One row per node class that just holds a value: its class name, the type shared by its single
// input and output, and the output's name, which differs for images.
struct ValueClass {
  const char* name;
  PortType type;
  const char* output;
};
constexpr ValueClass kValueClasses[] = {
    {kNumberClass, PortType::Number, kValueOutputPort},
    {kBooleanClass, PortType::Boolean, kValueOutputPort},
    {kColorClass, PortType::Color, kValueOutputPort},
    {kPointClass, PortType::Structure, kValueOutputPort},
    {kImageClass, PortType::Image, kImageOutputPort},
};

}  // namespace

// Keeps the first reason, so the detailed message of an inner step survives if a caller fails
// again. The constant false lets callers report and return in one statement.
bool CompositionReader::fail(const QString& why) {
  if (error_.isEmpty()) error_ = why;
  return false;
}

std::shared_ptr<CompositionDocument> CompositionReader::read(const QVariant& root, QString* error) {
  std::shared_ptr<CompositionDocument> document;
  QVariantMap top, rootPatch, state;
  if (root.typeId() != QMetaType::QVariantMap) {
    // The checks run from wrong type to missing key because the optional readers accept an absent
    // key. The later branches use the map that the condition below assigns to top.
    fail(QStringLiteral("the top level is not a dictionary"));
  } else if (top = root.toMap(); !optionalMap(top, kRootPatchKey, &rootPatch) ||
                                 !optionalMap(rootPatch, kStateKey, &state)) {
    fail(QStringLiteral("rootPatch or its state is not a dictionary"));
  } else if (!top.contains(kRootPatchKey) || !rootPatch.contains(kStateKey)) {
    fail(QStringLiteral("no rootPatch with a state"));
  } else {
    QVariantMap parameters;
    StateResult result;
    // The root state's nodes by name, kept after readState because readRendered looks up the
    // rendered node among them.
    Locals locals;
    // Only the type is checked here; publish fetches the values from top again.
    if (!optionalMap(top, kInputParametersKey, &parameters)) {
      fail(QStringLiteral("inputParameters is not a dictionary"));
    } else if (readState(state, QString(), 1, &result, &locals) && readRendered(state, locals) &&
               order()) {
      // The constructor is private and open to this class as a friend, so make_shared could not
      // call it.
      document.reset(new CompositionDocument());
      publish(*document, result, top);
    }
  }
  if (!document && error) *error = error_;
  return document;
}

// Nodes come first because ports and connections are resolved against locals. A nested state is
// finished, published ports included, before the state around it resolves anything. The root has
// depth 1, so with a limit of 32 the 32nd level is still read and the 33rd refused, which also
// bounds the recursion.
bool CompositionReader::readState(const QVariantMap& state, const QString& path, int depth,
                                  StateResult* result, Locals* locals) {
  if (depth > kMaxNestingDepth)
    return fail(QStringLiteral("states are nested deeper than %1").arg(kMaxNestingDepth));
  return readNodes(state, path, depth, locals) &&
         readPublished(state, kPublishedInputPortsKey, true, *locals, &result->inputs) &&
         readPublished(state, kPublishedOutputPortsKey, false, *locals, &result->outputs) &&
         readConnections(state, *locals);
}

// The path is empty for the root and otherwise ends in "/", so a key can be appended directly.
bool CompositionReader::readNodes(const QVariantMap& state, const QString& path, int depth,
                                  Locals* locals) {
  QVariantList nodes;
  if (!optionalList(state, kNodesKey, &nodes))
    return fail(QStringLiteral("%1nodes is not an array").arg(path));
  for (const QVariant& entry : nodes) {
    if (entry.typeId() != QMetaType::QVariantMap)
      return fail(QStringLiteral("a node of %1 is not a dictionary").arg(path));
    Local local;
    if (!readNode(entry.toMap(), path, depth, &local)) return false;
    // Keys need to be unique only within one state, since names are never looked up across states;
    // the same key may appear again in a nested one.
    const bool taken = std::any_of(locals->begin(), locals->end(),
                                   [&](const Local& other) { return other.key == local.key; });
    if (taken) return fail(QStringLiteral("two nodes are named %1%2").arg(path, local.key));
    locals->push_back(std::move(local));
  }
  return true;
}

bool CompositionReader::readNode(const QVariantMap& node, const QString& path, int depth,
                                 Local* local) {
  QString className;
  QVariantMap state;
  if (!optionalString(node, kKeyKey, &local->key) || local->key.isEmpty())
    return fail(QStringLiteral("a node of %1 has no key string").arg(path));
  const QString nodePath = path + local->key;
  if (!optionalString(node, kClassKey, &className) || !optionalMap(node, kStateKey, &state))
    return fail(QStringLiteral("node %1 has a class or state of the wrong type").arg(nodePath));
  // A macro gets no entry in graph_. Its inner nodes are appended there by the recursion, and only
  // its published ports are kept. The inner names are dropped on return, so the enclosing state
  // can reach those nodes through published ports alone. A macro "b" inside "a" has the path
  // "a/b", and its nodes start with "a/b/".
  if (className == QLatin1String(kPatchClass)) {
    local->nested = std::make_shared<StateResult>();
    Locals inner;
    return readState(state, nodePath + '/', depth + 1, local->nested.get(), &inner);
  }
  // The index the node is about to get: makeFlatNode appends exactly one node when it succeeds.
  local->flat = int(graph_.nodes.size());
  return makeFlatNode(className, state, nodePath);
}

// Fills a local node and appends it at the very end, so a refused node leaves no entry in graph_.
bool CompositionReader::makeFlatNode(const QString& className, const QVariantMap& state,
                                     const QString& path) {
  CompositionGraph::Node node;
  node.path = path;
  node.className = className;
  // Invalid when the state has no value; the port then has an empty default.
  const QVariant value = state.value(kValueKey);
  if (className == QLatin1String(kSplitterClass)) {
    QString portClass;
    std::optional<PortType> type;
    if (!optionalString(state, kPortClassKey, &portClass) || !(type = portTypeFromClass(portClass)))
      return fail(QStringLiteral("splitter %1 has no known portClass").arg(path));
    node.kind = Kind::Splitter;
    node.inputs = {{kSplitterInputPort, *type, value}};
    node.outputs = {{kSplitterOutputPort, *type, {}}};
  } else if (className == QLatin1String(kGLSLShaderClass)) {
    QString source, why;
    ShaderSource parsed;
    if (!optionalString(state, kFragmentSourceKey, &source) || source.isEmpty())
      return fail(QStringLiteral("shader %1 has no fragmentSource string").arg(path));
    // Parsing gives the list of uniforms and refuses malformed source early, while the text itself
    // is stored as written.
    if (!parsed.parse(source.toUtf8(), &why))
      return fail(QStringLiteral("shader %1: %2").arg(path, why));
    const QVariant width = state.value(kWidthKey), height = state.value(kHeightKey);
    // Either key demands both: with a width alone, the height is an invalid QVariant and isNumber
    // refuses it. With neither, size stays empty and the target's size applies.
    if (state.contains(kWidthKey) || state.contains(kHeightKey)) {
      if (!isNumber(width) || !isNumber(height) || width.toInt() < 1 || height.toInt() < 1 ||
          width.toInt() > 16384 || height.toInt() > 16384)
        return fail(QStringLiteral("shader %1 has a bad width or height").arg(path));
      node.size = QSize(width.toInt(), height.toInt());
    }
    node.kind = Kind::Shader;
    node.fragmentSource = source.toUtf8();
    // The uniforms become input ports in the parser's order, so a port index is also an index into
    // that list.
    for (const auto& uniform : parsed.uniforms())
      node.inputs.push_back({uniform.name, uniform.type, {}});
    node.outputs = {{kImageOutputPort, PortType::Image, {}}};
  } else if (className == QLatin1String(kImageFileClass)) {
    QString file;
    if (!optionalString(state, kFileKey, &file) || file.isEmpty())
      return fail(QStringLiteral("image node %1 has no file string").arg(path));
    // An absolute file name is kept as it is; a relative one starts at the composition's folder.
    const QString full = QDir(folder_).absoluteFilePath(file);
    const QString refused = UserFile::refusal(full);
    if (!refused.isEmpty())
      return fail(QStringLiteral("image node %1 cannot read %2: %3").arg(path, full, refused));
    QImageReader reader(full);
    // Must be set before read, so that the orientation stored in the image's metadata is applied
    // to the pixels.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
      return fail(
          QStringLiteral("image node %1 cannot read %2: %3").arg(path, full, reader.errorString()));
    node.kind = Kind::ImageFile;
    node.image = image.convertToFormat(QImage::Format_RGBA8888);
    node.outputs = {{kImageOutputPort, PortType::Image, {}}};
  } else if (className == QLatin1String(kTextClass)) {
    node.kind = Kind::Text;
    node.inputs = {{kStringKey, PortType::String, state.value(kStringKey)},
                   {kFontKey, PortType::String, state.value(kFontKey)},
                   {kSizeKey, PortType::Number, state.value(kSizeKey, 24.0)},
                   {kColorKey, PortType::Color, state.value(kColorKey)}};
    node.outputs = {{kImageOutputPort, PortType::Image, {}}};
  } else {
    const auto* found =
        std::find_if(std::begin(kValueClasses), std::end(kValueClasses),
                     [&](const ValueClass& v) { return className == QLatin1String(v.name); });
    if (found == std::end(kValueClasses))
      return fail(QStringLiteral("node %1 has the unknown class \"%2\"").arg(path, className));
    node.kind = Kind::Value;
    node.inputs = {{kValueInputPort, found->type, value}};
    node.outputs = {{found->output, found->type, {}}};
  }
  // One unconnected source per input, so readConnections can index sources with an input's port
  // number.
  node.sources.resize(node.inputs.size());
  graph_.nodes.push_back(std::move(node));
  return true;
}

// Turns a node and port name of one state into a flat endpoint, with `input` choosing the side to
// search. The endpoint holds the node's position before sorting.
bool CompositionReader::resolve(const Locals& locals, const QString& node, const QString& port,
                                bool input, Endpoint* endpoint) {
  const auto local =
      std::find_if(locals.begin(), locals.end(), [&](const Local& l) { return l.key == node; });
  if (local == locals.end()) return fail(QStringLiteral("there is no node %1").arg(node));
  // A macro's published ports already hold flat endpoints, so one lookup is enough however deep
  // the real node lies.
  if (local->nested) {
    const auto& ports = input ? local->nested->inputs : local->nested->outputs;
    const auto found =
        std::find_if(ports.begin(), ports.end(), [&](const Published& p) { return p.key == port; });
    if (found == ports.end()) return fail(QStringLiteral("node %1 has no port %2").arg(node, port));
    *endpoint = found->endpoint;
    return true;
  }
  const int index =
      input ? graph_.inputIndex(local->flat, port) : graph_.outputIndex(local->flat, port);
  if (index < 0) return fail(QStringLiteral("node %1 has no port %2").arg(node, port));
  *endpoint = {local->flat, index};
  return true;
}

// Records the ports in the file's order. Each endpoint is resolved at once, which lets the
// enclosing state use it without knowing the nodes inside.
bool CompositionReader::readPublished(const QVariantMap& state, const char* key, bool inputs,
                                      const Locals& locals, std::vector<Published>* published) {
  QVariantList ports;
  if (!optionalList(state, key, &ports))
    return fail(QStringLiteral("%1 is not an array").arg(QLatin1String(key)));
  for (const QVariant& entry : ports) {
    if (entry.typeId() != QMetaType::QVariantMap)
      return fail(QStringLiteral("a port of %1 is not a dictionary").arg(QLatin1String(key)));
    const QVariantMap port = entry.toMap();
    Published record;
    QString node, nodePort;
    if (!optionalString(port, kKeyKey, &record.key) || !optionalString(port, kNodeKey, &node) ||
        !optionalString(port, kPortKey, &nodePort))
      return fail(QStringLiteral("a port of %1 has a key, node or port that is not a string")
                      .arg(QLatin1String(key)));
    // Skipped before resolve, so an unnamed entry does not need to name an existing node.
    if (record.key.isEmpty()) continue;  // a port without a name is no port
    if (!resolve(locals, node, nodePort, inputs, &record.endpoint)) return false;
    published->push_back(record);
  }
  return true;
}

bool CompositionReader::readConnections(const QVariantMap& state, const Locals& locals) {
  QVariantList connections;
  if (!optionalList(state, kConnectionsKey, &connections))
    return fail(QStringLiteral("connections is not an array"));
  for (const QVariant& entry : connections) {
    // Gives an empty map for any other type; the first pass of the loop below then refuses the
    // entry.
    const QVariantMap c = entry.toMap();
    QString names[4];
    const char* keys[4] = {kSourceNodeKey, kSourcePortKey, kDestinationNodeKey,
                           kDestinationPortKey};
    for (int i = 0; i < 4; ++i)
      if (entry.typeId() != QMetaType::QVariantMap || !optionalString(c, keys[i], &names[i]))
        return fail(QStringLiteral("a connection is not a dictionary of strings"));
    // A name that is absent stays empty and fails here, because readNode allows no empty node key.
    Endpoint from, to;
    if (!resolve(locals, names[0], names[1], false, &from) ||
        !resolve(locals, names[2], names[3], true, &to))
      return false;
    // The reference stays valid because no nodes are added while connections are read.
    auto& source = graph_.nodes[to.node].sources[to.port];
    // An input takes one source, while an output may feed several inputs. The check works on the
    // flat graph, so it also catches an inner input connected once inside its macro and again from
    // outside through a published port.
    if (source.node >= 0)
      return fail(QStringLiteral("two connections lead into %1 of %2").arg(names[3], names[2]));
    if (!compatible(graph_.nodes[from.node].outputs[from.port].type,
                    graph_.nodes[to.node].inputs[to.port].type))
      return fail(QStringLiteral("%1 of %2 cannot feed %3 of %4")
                      .arg(names[1], names[0], names[3], names[2]));
    source = {from.node, from.port};
  }
  return true;
}

bool CompositionReader::readRendered(const QVariantMap& state, const Locals& locals) {
  QString node, port = QString::fromLatin1(kImageOutputPort);
  if (!optionalString(state, kRenderedNodeKey, &node) ||
      !optionalString(state, kRenderedPortKey, &port))
    return fail(QStringLiteral("renderedNode or renderedPort is not a string"));
  // Without a rendered node, graph_.rendered keeps node -1 and nothing is drawn into the target.
  if (node.isEmpty()) return true;
  if (!resolve(locals, node, port, false, &graph_.rendered)) return false;
  if (graph_.nodes[graph_.rendered.node].outputs[graph_.rendered.port].type != PortType::Image)
    return fail(QStringLiteral("the rendered port %1 of %2 is not an image").arg(port, node));
  return true;
}

// A topological sort: nodes without sources go first, and each finished node releases its readers.
// If node 0 reads 2 and node 1 reads 0, waiting starts as {1, 1, 0}, sorted becomes {2, 0, 1} and
// renumber, from old index to new, {1, 2, 0}.
bool CompositionReader::order() {
  const int count = int(graph_.nodes.size());
  std::vector<int> waiting(count, 0), sorted, renumber(count, -1);
  std::vector<std::vector<int>> readers(count);
  for (int n = 0; n < count; ++n)
    for (const auto& source : graph_.nodes[n].sources)
      if (source.node >= 0) {
        // Counts connections, not distinct nodes: a node fed twice by the same source waits for
        // two and is listed twice among its readers, so the counts still reach zero.
        ++waiting[n];
        readers[source.node].push_back(n);
      }
  for (int n = 0; n < count; ++n)
    if (waiting[n] == 0) sorted.push_back(n);
  // sorted grows while it is walked, so it is indexed and its size read anew each time; iterators
  // would be invalidated by push_back.
  for (size_t i = 0; i < sorted.size(); ++i)
    for (int reader : readers[sorted[i]])
      if (--waiting[reader] == 0) sorted.push_back(reader);
  // Nodes on a cycle, and those that depend on one, never reach zero and are absent from sorted.
  if (int(sorted.size()) != count) return fail(QStringLiteral("the connections make a cycle"));
  std::vector<CompositionGraph::Node> nodes;
  for (int n : sorted) {
    renumber[n] = int(nodes.size());
    nodes.push_back(std::move(graph_.nodes[n]));
  }
  // The moved nodes still name their sources by old index.
  for (auto& node : nodes)
    for (auto& source : node.sources)
      if (source.node >= 0) source.node = renumber[source.node];
  if (graph_.rendered.node >= 0) graph_.rendered.node = renumber[graph_.rendered.node];
  graph_.nodes = std::move(nodes);
  // Kept for publish, because the root's published endpoints were recorded before the sort.
  renumbering_ = std::move(renumber);
  return true;
}

void CompositionReader::publish(CompositionDocument& document, const StateResult& root,
                                const QVariantMap& top) {
  const QVariantMap parameters = top.value(kInputParametersKey).toMap();
  // Published endpoints come from a successful resolve, so the node is never -1 here.
  const auto endpoint = [&](Endpoint e) { return Endpoint{renumbering_[e.node], e.port}; };
  for (const Published& p : root.inputs) {
    const Endpoint e = endpoint(p.endpoint);
    const Port& port = graph_.nodes[e.node].inputs[e.port];
    // A value in inputParameters under the published key wins over the port's own default.
    document.inputs_.push_back({p.key, port.type, parameters.value(p.key, port.defaultValue)});
    // Appended in step with the document's list, so the same index finds a port's key and type
    // there and its endpoint in the graph.
    graph_.inputs.push_back(e);
  }
  for (const Published& p : root.outputs) {
    const Endpoint e = endpoint(p.endpoint);
    document.outputs_.push_back({p.key, graph_.nodes[e.node].outputs[e.port].type, {}});
    graph_.outputs.push_back(e);
  }
  optionalString(top, kCategoryKey, &document.category_);
  optionalString(top, kDescriptionKey, &document.description_);
  *document.graph_ = std::move(graph_);
}

}  // namespace composition
