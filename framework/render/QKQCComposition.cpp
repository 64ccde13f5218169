/*
 * Extracts the published ports, default values and a live-input flag from a composition's property
 * list by walking nested dictionaries. Loading goes from the file to the root state, checks its
 * depth, collects the port records, adds the defaults to the input records and last searches for
 * video input. The static searches work on a state passed in and touch no object, so they can be
 * used without loading a file. Values of an unexpected type count as absent, and some of them are
 * logged.
 */
#include "framework/render/QKQCComposition.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace {

const QString kRootPatch = QStringLiteral("rootPatch");
const QString kState = QStringLiteral("state");
const QString kNodes = QStringLiteral("nodes");
const QString kKey = QStringLiteral("key");
const QString kClass = QStringLiteral("class");
const QString kNode = QStringLiteral("node");
const QString kPort = QStringLiteral("port");
const QString kInputPorts = QStringLiteral("publishedInputPorts");
const QString kOutputPorts = QStringLiteral("publishedOutputPorts");
const QString kInputParameters = QStringLiteral("inputParameters");
const QString kDefaultVal = QStringLiteral("defaultVal");
const QString kSplitter = QStringLiteral("QCSplitter");
const QString kVideoInput = QStringLiteral("QCVideoInput");

// These tests compare the exact type and do not ask whether a conversion is possible, so a number
// is not taken for a string.
bool isMap(const QVariant& value) { return value.typeId() == QMetaType::QVariantMap; }
bool isList(const QVariant& value) { return value.typeId() == QMetaType::QVariantList; }
bool isString(const QVariant& value) { return value.typeId() == QMetaType::QString; }

// The value under `key` when it is a dictionary, else none.
std::optional<QVariantMap> mapAt(const QVariantMap& map, const QString& key) {
  const QVariant value = map.value(key);
  if (!isMap(value)) return std::nullopt;
  return value.toMap();
}

// An array of a state ("nodes", the published ports); empty when the value
// is missing or not an array (logged when `logWrongType`).
QVariantList listAt(const QVariantMap& state, const QString& key, bool logWrongType = false) {
  const QVariant value = state.value(key);
  // A missing array is normal and stays silent; only a value of another type can be logged.
  if (!value.isValid()) return {};
  if (!isList(value)) {
    if (logWrongType)
      Log::line(QStringLiteral("\t\terr: composition's \"%1\" is not an array").arg(key));
    return {};
  }
  return value.toList();
}

// A port's or node's string value under `key`; empty when absent or not a
// string.
QString stringAt(const QVariantMap& map, const QString& key) {
  const QVariant value = map.value(key);
  return isString(value) ? value.toString() : QString();
}

// The published key of a port dictionary; empty (logged when the key is
// there but not a string) when it has none.
QString portKey(const QVariant& port) {
  if (!isMap(port)) return {};
  const QVariant key = port.toMap().value(kKey);
  if (!key.isValid()) return {};
  if (!isString(key)) {
    Log::line(QStringLiteral("\t\terr: composition port's \"key\" is not a string"));
    return {};
  }
  return key.toString();
}

// Follows a published port down to its splitter. For a port "a" with node "n1" and port "b", the
// node keyed "n1" is looked up; if it is a splitter it is the answer, otherwise the search repeats
// for port "b" inside that node's own state. The same ports key is used at each level, so inputs
// lead to inputs and outputs to outputs.
std::optional<QVariantMap> findSplitter(const QString& name, const QVariantMap& state,
                                        const QString& portsKey, int depth) {
  if (depth > QKQCComposition::kMaxStateDepth) return std::nullopt;
  QVariantMap port;
  bool found = false;
  for (const QVariant& candidate : listAt(state, portsKey)) {
    // With duplicate keys the first port wins.
    if (isMap(candidate) && stringAt(candidate.toMap(), kKey) == name) {
      port = candidate.toMap();
      found = true;
      break;
    }
  }
  if (!found) return std::nullopt;
  const QString nodeKey = stringAt(port, kNode);
  const QString innerPort = stringAt(port, kPort);
  if (nodeKey.isEmpty() || innerPort.isEmpty()) return std::nullopt;
  for (const QVariant& candidate : listAt(state, kNodes)) {
    if (!isMap(candidate)) continue;
    const QVariantMap node = candidate.toMap();
    if (stringAt(node, kKey) != nodeKey) continue;
    // The class is tested before the state because a splitter can hold a state too, which
    // readPorts() later uses; descending into it would miss the splitter itself.
    if (stringAt(node, kClass) == kSplitter) return node;
    const std::optional<QVariantMap> inner = mapAt(node, kState);
    // The first node with the matching key decides the result; later nodes are not tried when it
    // leads nowhere.
    if (!inner) return std::nullopt;
    return findSplitter(innerPort, *inner, portsKey, depth + 1);
  }
  return std::nullopt;
}

// Searches depth first and stops at the first hit. Beyond the depth limit it answers false, which
// is why initWithFile() refuses such files before relying on it.
bool findVideoInput(const QVariantMap& state, int depth) {
  if (depth > QKQCComposition::kMaxStateDepth) return false;
  for (const QVariant& candidate : listAt(state, kNodes)) {
    if (!isMap(candidate)) continue;
    const QVariantMap node = candidate.toMap();
    if (stringAt(node, kClass) == kVideoInput) return true;
    const std::optional<QVariantMap> inner = mapAt(node, kState);
    if (inner && !inner->isEmpty() && findVideoInput(*inner, depth + 1)) return true;
  }
  return false;
}

// Whether the states nest deeper than `limit` below `state` (depth 1). It
// visits every state once, so it also reports a "nodes" of the wrong type.
bool nestsDeeperThan(const QVariantMap& state, int limit, int depth = 1) {
  // The root state counts as depth 1, so with a limit of 32 a chain of 32 states passes and a 33rd
  // makes the answer true.
  if (depth > limit) return true;
  for (const QVariant& candidate : listAt(state, kNodes, true)) {
    if (!isMap(candidate)) continue;
    const std::optional<QVariantMap> inner = mapAt(candidate.toMap(), kState);
    if (inner && nestsDeeperThan(*inner, limit, depth + 1)) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<QKQCComposition> QKQCComposition::compositionWithFile(const QString& path) {
  // The constructor is private, so std::make_shared cannot be used here.
  std::shared_ptr<QKQCComposition> composition(new QKQCComposition());
  if (!composition->initWithFile(path)) return nullptr;
  return composition;
}

std::optional<QVariantMap> QKQCComposition::readFile(const QString& path, QString* error) {
  QString why;
  std::optional<QVariantMap> file;
  if (path.isEmpty()) {
    why = QStringLiteral("no path");
  } else {
    const PropertyList::Result read = PropertyList::read(path);
    if (!read.ok())
      why = read.error;
    else if (!isMap(read.value))
      why = QStringLiteral("%1: not a dictionary").arg(path);
    else
      file = read.value.toMap();
  }
  // Written on success as well, as an empty string, so a caller's old message does not survive.
  if (error) *error = why;
  return file;
}

std::optional<QVariantMap> QKQCComposition::rootState(const QVariantMap& file) {
  const std::optional<QVariantMap> root = mapAt(file, kRootPatch);
  if (!root) return std::nullopt;
  return mapAt(*root, kState);
}

QStringList QKQCComposition::publishedKeys(const QVariantMap& state, const QString& portsKey) {
  QStringList keys;
  for (const QVariant& port : listAt(state, portsKey, true)) {
    const QString key = portKey(port);
    if (!key.isEmpty()) keys << key;
  }
  return keys;
}

// Fills the object step by step and may return false with some members already set;
// compositionWithFile() then drops the whole object, so no half-read composition gets out.
bool QKQCComposition::initWithFile(const QString& path) {
  compositionPath_ = path;
  QString error;
  const std::optional<QVariantMap> file = readFile(path, &error);
  if (!file) {
    Log::line(QStringLiteral("\t\terr: composition unreadable: %1").arg(error));
    return false;
  }
  category_ = stringAt(*file, QStringLiteral("category"));
  description_ = stringAt(*file, QStringLiteral("description"));
  const std::optional<QVariantMap> state = rootState(*file);
  if (!state) {
    Log::line(QStringLiteral("\t\terr: composition %1 has no root patch state").arg(path));
    return false;
  }
  // Must come before the searches below. They give up quietly at the same depth, so a deeper file
  // would otherwise load with empty records or an undetected live input.
  if (nestsDeeperThan(*state, kMaxStateDepth)) {
    Log::line(QStringLiteral("\t\terr: composition %1 nests states deeper than %2")
                  .arg(path, QString::number(kMaxStateDepth)));
    return false;
  }
  readPorts(*state, kInputPorts, publishedInputsDict_, &inputKeys_);
  readPorts(*state, kOutputPorts, publishedOutputsDict_, nullptr);
  // Needs the input records in place, because defaults are only added to records that exist.
  readDefaults(*file);
  hasLiveInput_ = findVideoInputInStateDict(*state);
  return true;
}

void QKQCComposition::readPorts(const QVariantMap& rootState, const QString& portsKey,
                                QVariantMap& records, QStringList* order) {
  for (const QString& key : publishedKeys(rootState, portsKey)) {
    QVariantMap record;
    if (const std::optional<QVariantMap> splitter = findSplitter(key, rootState, portsKey, 1)) {
      // A splitter without a state gives an empty record, the same as a port without a splitter.
      record = mapAt(*splitter, kState).value_or(QVariantMap());
      cleanUpStateDict(record);
    }
    // Tested before the insert, so a key published twice is listed once. The second insert stores
    // an equal record, since findSplitter() settles on the first port of that name both times.
    if (order && !records.contains(key)) order->append(key);
    records.insert(key, record);
  }
}

void QKQCComposition::readDefaults(const QVariantMap& file) {
  const std::optional<QVariantMap> defaults = mapAt(file, kInputParameters);
  if (!defaults) return;
  for (auto it = defaults->cbegin(); it != defaults->cend(); ++it) {
    auto record = publishedInputsDict_.find(it.key());
    // A default for a key that is not a published input is ignored.
    if (record == publishedInputsDict_.end()) continue;
    // The record is stored inside a QVariant, so toMap() gives a copy, and the changed copy has to
    // be written back.
    QVariantMap updated = record->toMap();
    updated.insert(kDefaultVal, it.value());
    *record = updated;
  }
}

std::optional<QVariantMap> QKQCComposition::findSplitterForPublishedInputNamed(
    const QString& name, const QVariantMap& state) {
  return findSplitter(name, state, kInputPorts, 1);
}

std::optional<QVariantMap> QKQCComposition::findSplitterForPublishedOutputNamed(
    const QString& name, const QVariantMap& state) {
  return findSplitter(name, state, kOutputPorts, 1);
}

bool QKQCComposition::findVideoInputInStateDict(const QVariantMap& state) {
  return findVideoInput(state, 1);
}

// Changes the caller's map in place; keys that are absent make no difference. "defaultVal" is not
// affected, as readDefaults() adds it after the records have been cleaned.
void QKQCComposition::cleanUpStateDict(QVariantMap& state) {
  for (const char* key :
       {"userInfo", "version", "nodes", "publishedInputPorts", "publishedOutputPorts",
        "ivarInputPortStates", "systemInputPortStates", "connections"})
    state.remove(QString::fromLatin1(key));
}
