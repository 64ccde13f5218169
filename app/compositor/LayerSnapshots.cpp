/*
 * Turns a layer's state into a variant map and applies such a map to a layer again. `create`
 * writes everything into one map, recursing into a group's members. Restoring is split:
 * `loadMiscellanea` applies modes, comp names, size and shortcuts, `loadSource` applies the
 * sources, and neither reads the name, parent, member or effect-chain entries. The remaining four
 * functions work on flat maps from layer name to chain or shortcuts, walking the subtree through
 * the children's own methods.
 */
#include "app/compositor/LayerSnapshots.h"

#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/compositor/LayerChainInterface.h"
#include "app/compositor/LayerFXShortcuts.h"
#include "app/compositor/LayerSizeController.h"
#include "app/compositor/VidSourceObject.h"
#include "framework/taps/QKRTapStub.h"
#include "framework/taps/QKSTap.h"
#include "platform/foundation/Log.h"

#include <cmath>

namespace {

// These keys are the stored format, shared by writing and reading: with a key renamed, snapshots
// saved earlier would be read as lacking that entry.
const QString kSnapLayerName = QStringLiteral("layerName");
const QString kSnapGroupFlag = QStringLiteral("groupFlag");
const QString kParentLayerName = QStringLiteral("parentLayerName");
const QString kSnapLayerArray = QStringLiteral("layerArray");
const QString kCompFilterName = QStringLiteral("compFilterName");
const QString kQCCompFilterName = QStringLiteral("qcCompFilterName");
const QString kDFactor = QStringLiteral("dFactor");
const QString kContentsMode = QStringLiteral("contentsRenderingMode");
const QString kGroupMode = QStringLiteral("groupRenderingMode");
const QString kCompMode = QStringLiteral("compRenderingMode");
const QString kSourceDict = QStringLiteral("sourceDict");
const QString kSourceType = QStringLiteral("sourceType");
const QString kMovieSourceDict = QStringLiteral("movieSourceDict");
const QString kQCSourceDict = QStringLiteral("qcSourceDict");
const QString kWebSourceDict = QStringLiteral("webSourceDict");
const QString kSizeController = QStringLiteral("sizeController");
const QString kSnapFXChain = QStringLiteral("fxChainSnapshot");
const QString kPresetShortcutsDict = QStringLiteral("presetShortcutsDict");

// A number of any stored kind, else none (a value of the wrong type is
// ignored, never read as 0).
std::optional<int> storedInt(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
      return int(value.toLongLong());
    // Fractions are cut toward zero, so 2.9 gives 2. NaN, infinities and magnitudes above 1e9 are
    // refused first, since converting a double that doesn't fit an int is undefined.
    case QMetaType::Double:
    case QMetaType::Float: {
      const double number = value.toDouble();
      if (!std::isfinite(number) || std::abs(number) > 1e9) return std::nullopt;
      return int(number);
    }
    // A missing key arrives here too, as an invalid variant, and so do numbers stored as text.
    default:
      return std::nullopt;
  }
}

// A missing key and a value of another type both give none, while an empty map counts as present.
std::optional<QVariantMap> storedMap(const QVariantMap& snapshot, const QString& key) {
  const QVariant value = snapshot.value(key);
  if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
  return value.toMap();
}

// A stored empty string is returned as such and differs from none, which means missing or of
// another type.
std::optional<QString> storedString(const QVariantMap& snapshot, const QString& key) {
  const QVariant value = snapshot.value(key);
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

// An empty snapshot leaves no key at all, so the restore finds no entry and skips that part.
void insertUnlessEmpty(QVariantMap& snapshot, const QString& key, const QVariantMap& value) {
  if (!value.isEmpty()) snapshot.insert(key, value);
}

// Source type → the source to switch to and the other sources loaded
// besides (without their files, but for the composition source).
struct SourceRestore {
  const char* type;
  Layer::SourceIndex current;
  std::initializer_list<Layer::SourceIndex> besides;
};
// Each `besides` list is the movie, composition and web sources less the current one, matching
// what `create` stores. The tap and image sources are restored only as the current one.
const SourceRestore kSourceRestores[] = {
    {"movieSource", Layer::MovieIdx, {Layer::QC, Layer::WebIdx}},
    {"qcSource", Layer::QC, {Layer::MovieIdx, Layer::WebIdx}},
    {"tapSource", Layer::TapIdx, {Layer::MovieIdx, Layer::QC, Layer::WebIdx}},
    {"webSource", Layer::WebIdx, {Layer::MovieIdx, Layer::QC}},
    {"imageSource", Layer::ImageIdx, {Layer::MovieIdx, Layer::QC, Layer::WebIdx}},
};

// Any index but the movie and composition ones gets the web key, so only the three sources stored
// beside the current one may be passed.
const QString& besideKey(Layer::SourceIndex index) {
  return index == Layer::MovieIdx ? kMovieSourceDict
         : index == Layer::QC     ? kQCSourceDict
                                  : kWebSourceDict;
}

}  // namespace

QVariantMap LayerSnapshots::create(const Layer& layer) {
  QVariantMap snapshot;
  snapshot.insert(kSnapLayerName, layer.layerName());
  snapshot.insert(kSnapGroupFlag, layer.groupFlag());
  // A layer without a parent stores the nil name, so the key is always present.
  snapshot.insert(kParentLayerName, layer.parent_ ? layer.parent_->layerName() : Layer::kNil);
  // Members are stored in child order, each through its own `createSnapshot`, which is how nested
  // groups end up nested in the map. Members with an empty snapshot are left out.
  if (layer.groupFlag()) {
    QVariantList members;
    for (const Layer::Ptr& child : layer.children_) {
      const QVariantMap member = child->createSnapshot();
      if (!member.isEmpty()) members.append(member);
    }
    snapshot.insert(kSnapLayerArray, members);
  }
  // The name asked for, also when no filter of that name exists here.
  snapshot.insert(kCompFilterName, layer.compFilterName());
  const QString composition = layer.compositionName();
  // Without a composition the key is absent, and `loadMiscellanea` then leaves the layer's
  // composition name alone.
  if (!composition.isEmpty()) snapshot.insert(kQCCompFilterName, composition);
  snapshot.insert(kDFactor, int(layer.dFactor()));
  snapshot.insert(kContentsMode, layer.contentsRenderingMode());
  snapshot.insert(kGroupMode, layer.groupRenderingMode());
  snapshot.insert(kCompMode, layer.compRenderingMode());
  // Read once, so that the source stored under `sourceDict` and the one left out of the loop below
  // are the same.
  VidSourceObject* current = layer.current_.load();
  // The nil type at the top level is written only without a source; `loadSource` takes it as the
  // order to show none. If a current source gives an empty snapshot, neither key is written and a
  // restore leaves the sources unchanged.
  if (current)
    insertUnlessEmpty(snapshot, kSourceDict, current->createSnapshot());
  else
    snapshot.insert(kSourceType, Layer::kNil);
  // With the movie source current, only the composition and web entries can be written here; with
  // a tap or image source current, all three can.
  for (Layer::SourceIndex index : {Layer::MovieIdx, Layer::QC, Layer::WebIdx})
    if (layer.sources_[index].get() != current)
      insertUnlessEmpty(snapshot, besideKey(index), layer.sources_[index]->createSnapshot());
  if (layer.sizeController_)
    insertUnlessEmpty(snapshot, kSizeController, layer.sizeController_->createSnapshot());
  // Written even without a chain, as an empty list.
  snapshot.insert(kSnapFXChain, layer.chain_ ? layer.chain_->createSnapshot() : QVariantList());
  snapshot.insert(kPresetShortcutsDict, layer.shortcuts_->createSnapshot());
  return snapshot;
}

void LayerSnapshots::loadMiscellanea(Layer& layer, const QVariantMap& snapshot) {
  // Missing or unusable modes become 0, unlike the names and the factor below, which keep the
  // layer's present value when they are missing.
  const std::optional<int> contents = storedInt(snapshot.value(kContentsMode));
  const std::optional<int> group = storedInt(snapshot.value(kGroupMode));
  layer.setContentsRenderingMode(contents.value_or(0));
  layer.setGroupRenderingMode(group.value_or(0));
  layer.setCompRenderingMode(storedInt(snapshot.value(kCompMode)).value_or(0));
  // The unlocked variants are used because the caller already holds the render lock.
  if (auto name = storedString(snapshot, kCompFilterName)) layer.unlockedUseCompModeNamed(*name);
  if (auto name = storedString(snapshot, kQCCompFilterName))
    layer.unlockedUseQCCompModeNamed(*name);
  // Tests for the keys, not for usable values: a mode of the wrong type still becomes 0 above but
  // doesn't bring the layer in here. This step reaches beyond the layer, setting the contents mode
  // of its parent, or of the compositor for a top-level layer. It must follow the lines above, as
  // it overrides a comp mode they may have read.
  if (!snapshot.contains(kContentsMode) && !snapshot.contains(kGroupMode)) {
    // A layer saved before rendering modes existed: everything in filters.
    if (layer.parent_)
      layer.parent_->setContentsRenderingMode(0);
    else
      layer.compositor_->unlockedSetContentsRenderingMode(0);
    layer.setGroupRenderingMode(0);
    layer.setCompRenderingMode(0);
  }
  if (auto factor = storedInt(snapshot.value(kDFactor))) layer.setDFactor(GLenum(*factor));
  if (auto size = storedMap(snapshot, kSizeController); size && layer.sizeController_)
    layer.sizeController_->loadSnapshot(*size);
  // Passed on as stored, so a missing entry arrives as an invalid variant.
  layer.shortcuts_->loadSnapshot(snapshot.value(kPresetShortcutsDict));
}

void LayerSnapshots::loadSource(Layer& layer, const QVariantMap& snapshot) {
  // Raised for the whole restore; `reset` lowers it on every way out, the early returns included.
  // It holds a reference to the flag, so the layer must outlive this call.
  layer.loadingSourceUnderRenderLock_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{layer.loadingSourceUnderRenderLock_};
  if (layer.deleted() || layer.groupFlag()) return;
  // Only an explicit nil type clears the source. A snapshot with neither key leaves the current
  // one showing.
  if (!snapshot.contains(kSourceDict)) {
    // Saved without a source: a recall shows none either.
    if (storedString(snapshot, kSourceType) == Layer::kNil && layer.current_.load())
      layer.useSourceNamed(Layer::kNil);
    return;
  }
  // A `sourceDict` that isn't a map ends in the same logged error as one without a type, and the
  // layer's sources stay as they were.
  const std::optional<QVariantMap> dict = storedMap(snapshot, kSourceDict);
  const std::optional<QString> type = dict ? storedString(*dict, kSourceType) : std::nullopt;
  if (!type) {
    Log::line(
        QStringLiteral("\t\terr: the source of %1 names no source type").arg(layer.layerName()));
    return;
  }
  // For "tapSource" the layer switches to the tap source and loads `sourceDict` into it, then
  // loads the movie, composition and web entries that exist. A type not in the table changes no
  // source, yet the step after the loop still runs.
  for (const SourceRestore& restore : kSourceRestores) {
    if (*type != QLatin1String(restore.type)) continue;
    layer.useSourceNamed(Layer::sourceNames()[restore.current]);
    layer.sources_[restore.current]->loadSnapshot(*dict);
    for (Layer::SourceIndex index : restore.besides) {
      const std::optional<QVariantMap> beside = storedMap(snapshot, besideKey(index));
      // A source without an entry keeps its present settings.
      if (!beside) continue;
      // The composition source loads its file, the others only their settings.
      layer.sources_[index]->loadSnapshot(*beside, index == Layer::QC);
    }
    break;
  }
  if (layer.sTap_)
    if (std::shared_ptr<QKRTapStub> stub = layer.sTap_->stub()) stub->boundsChanged();
}

QVariantMap LayerSnapshots::createLayerFX(const Layer& layer) {
  QVariantMap snapshot;
  // Merging replaces entries of the same name, so of two children with one name the later wins.
  // The layer's own entry goes in last and wins over any namesake below it.
  for (const Layer::Ptr& child : layer.children_) snapshot.insert(child->createLayerFXSnapshot());
  snapshot.insert(layer.layerName(),
                  layer.chain_ ? layer.chain_->createSnapshot() : QVariantList());
  return snapshot;
}

void LayerSnapshots::matchLayerFX(Layer& layer, const QVariantMap& snapshot) {
  // Walks a copy of the list, so the loop stays valid if loading a chain changes the layer's
  // children.
  for (const Layer::Ptr& child : std::vector<Layer::Ptr>(layer.children_))
    child->matchThisLayerFXSnapshot(snapshot);
  auto it = snapshot.find(layer.layerName());
  // A layer whose name isn't in the map keeps its chain. Layers sharing a name load the same
  // entry.
  if (it != snapshot.end()) layer.loadChainFromSnapshot(*it);
}

QVariantMap LayerSnapshots::createLayerFXShortcuts(const Layer& layer) {
  QVariantMap snapshot;
  // Names collide as in `createLayerFX`: the later child replaces the earlier, and this layer's
  // own entry replaces both.
  for (const Layer::Ptr& child : layer.children_)
    snapshot.insert(child->createLayerFXShortcutSnapshot());
  snapshot.insert(layer.layerName(), layer.shortcuts_->createSnapshot());
  return snapshot;
}

void LayerSnapshots::matchLayerFXShortcuts(Layer& layer, const QVariantMap& snapshot) {
  for (const Layer::Ptr& child : layer.children_) child->matchThisLayerFXShortcutSnapshot(snapshot);
  auto it = snapshot.find(layer.layerName());
  // Checked after the children have been visited, so a deleted layer or one without an entry still
  // passes the map down.
  if (it == snapshot.end() || layer.deleted()) return;
  layer.shortcuts_->loadSnapshot(*it);
}
