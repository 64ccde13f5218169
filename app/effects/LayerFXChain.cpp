/*
 * Carries out edits, drags and restores of one layer's effects on top of the base chain. A locking
 * edit takes the host's render lock, calls its unlocked twin, releases the lock and only then
 * tells the host. Effects come from the composition or filter loader, chosen by a type string in
 * dragged data and by the name's ending in a snapshot. A restore may be prepared by
 * makeEffectsAhead, whose results wait in madeAhead_ until loadSnapshot takes them by name and
 * drops the rest. The host may be null: locks and notices are then skipped and a default size is
 * used.
 */
#include "app/effects/LayerFXChain.h"

#include "app/effects/CIFXLoader.h"
#include "app/effects/LayerFXHost.h"
#include "app/effects/MissingFXObject.h"
#include "app/effects/QCFXLoader.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <QFileInfo>

const QString LayerFXChain::kFilterTypeKey = QStringLiteral("filterType");
const QString LayerFXChain::kFilterNameKey = QStringLiteral("filterName");
const QString LayerFXChain::kFilterSnapKey = QStringLiteral("filterSnap");
const QString LayerFXChain::kTypeComposition = QStringLiteral("QTZ");
const QString LayerFXChain::kTypeFilter = QStringLiteral("CIFilter");

namespace {
QString lastPathComponent(const QString& name) { return QFileInfo(name).fileName(); }
}  // namespace

LayerFXChain::LayerFXChain(FXChainManager* manager) : FXChain(manager) {}

LayerFXChain::~LayerFXChain() = default;

bool LayerFXChain::isCompositionName(const QString& name) {
  return name.endsWith(QLatin1String("qtz")) || name.endsWith(QLatin1String("QTZ"));
}

QRectF LayerFXChain::layerRect() const {
  // Without a host, effects are made at 320 by 240; effectWillBeInserted sets the rectangle again
  // from the host known at that time.
  return QRectF(QPointF(0, 0), host_ ? host_->layerSize() : QSizeF(320, 240));
}

QString LayerFXChain::snapshotNameOf(const FXObject& element) const {
  const auto* effect = dynamic_cast<const LayerFXObject*>(&element);
  return effect ? effect->filterName() : element.myName();
}

// Compositions match by file name alone, so "/a/Glow.qtz" and "/b/Glow.qtz" count as the same
// effect wherever the file lies. Filter names are compared whole.
QString LayerFXChain::matchKey(const QString& name) const {
  return isCompositionName(name) ? lastPathComponent(name) : name;
}

void LayerFXChain::notifyModified() {
  if (host_) host_->fxChainModified();
}

void LayerFXChain::effectWillBeInserted(FXObject& element) {
  auto* effect = dynamic_cast<LayerFXObject*>(&element);
  if (!effect) return;
  effect->setActiveRect(layerRect());
  if (auto* composition = dynamic_cast<QCFXLoader*>(effect)) {
    const QString path = host_ ? host_->currentSourcePath() : QString();
    // A composition is given a single space when the layer has no file, as in
    // setLayerFilePathForQCFX; the two places must agree.
    composition->setLayerFilePath(path.isEmpty() ? QStringLiteral(" ") : path);
  }
}

// --- Edits ---------------------------------------------------------------------

void LayerFXChain::unlockedInsertEffectObject(const Element& element, unsigned index) {
  // The base is named explicitly here and in the other unlocked edits. A plain virtual call would
  // reach the locking override, which takes the render lock that the caller already holds.
  FXChain::insertEffectObject(element, index);
}

void LayerFXChain::unlockedDeleteThisEffect(FXObject* element) {
  FXChain::deleteThisEffect(element);
}

void LayerFXChain::unlockedDeleteEffectNamed(const QString& name) {
  if (Element found = findEffectNamed(name)) FXChain::deleteThisEffect(found.get());
}

FXChain::Element LayerFXChain::unlockedRemoveEffectFromChain(FXObject* element) {
  return FXChain::removeEffectFromChain(element);
}

void LayerFXChain::insertEffectObject(const Element& element, unsigned index) {
  // A null element is turned away before the lock is taken, so the host hears of no change.
  if (!element) return;
  if (host_) host_->lockCompositorForRender();
  unlockedInsertEffectObject(element, index);
  if (host_) host_->unlockCompositorRender();
  // The host is told after the unlock, so its handler does not run inside this call's lock. Lock
  // and unlock are plain calls here and in the edits below, so an early return added between them
  // would leave the lock held.
  notifyModified();
}

void LayerFXChain::deleteThisEffect(FXObject* element) {
  if (host_) host_->lockCompositorForRender();
  unlockedDeleteThisEffect(element);
  if (host_) host_->unlockCompositorRender();
  notifyModified();
}

void LayerFXChain::deleteEffectNamed(const QString& name) {
  if (host_) host_->lockCompositorForRender();
  unlockedDeleteEffectNamed(name);
  if (host_) host_->unlockCompositorRender();
  // The notice goes out even when no effect has the name and the chain is unchanged.
  notifyModified();
}

FXChain::Element LayerFXChain::removeEffectFromChain(FXObject* element) {
  if (host_) host_->lockCompositorForRender();
  Element removed = unlockedRemoveEffectFromChain(element);
  if (host_) host_->unlockCompositorRender();
  notifyModified();
  return removed;
}

void LayerFXChain::moveEffect(FXObject* element, unsigned index) {
  FXChain::moveEffect(element, index);
  notifyModified();
}

bool LayerFXChain::addCIFXNamed(const QString& filterName) {
  Element effect = CIFXLoader::create(filterName, layerRect());
  if (!effect) return false;
  // The cast gives the largest unsigned value, 4294967295 with 32 bits, an index past the end of
  // any chain, which stands for appending.
  insertEffectObject(effect, static_cast<unsigned>(-1));
  return true;
}

bool LayerFXChain::addQCFXFromPath(const QString& path) {
  Element effect = QCFXLoader::createWithPath(path, layerRect(), host_);
  if (!effect) return false;
  insertEffectObject(effect, static_cast<unsigned>(-1));
  return true;
}

QByteArray LayerFXChain::dragDataFor(const LayerFXObject& element) {
  const bool composition = dynamic_cast<const QCFXLoader*>(&element) != nullptr;
  QVariantMap data{{kFilterTypeKey, composition ? kTypeComposition : kTypeFilter},
                   {kFilterNameKey, element.filterName()}};
  // An effect without a snapshot leaves the key out, and insertEffectData then keeps the new
  // effect's own settings.
  if (std::optional<QVariantMap> snapshot = element.createSnapshot())
    data.insert(kFilterSnapKey, *snapshot);
  return PropertyList::toXml(data);
}

bool LayerFXChain::insertEffectData(const QByteArray& data, unsigned index) {
  const PropertyList::Result parsed = PropertyList::parse(data, QStringLiteral("dragged effect"));
  const QVariantMap dict = parsed.value.toMap();
  const QVariant type = dict.value(kFilterTypeKey);
  const QVariant name = dict.value(kFilterNameKey);
  // The lookups above may run on bad data because toMap() gives an empty map for anything else;
  // this one test then catches a parse error, a wrong top level and a missing or non-string entry.
  if (!parsed.ok() || parsed.value.typeId() != QMetaType::QVariantMap ||
      type.typeId() != QMetaType::QString || name.typeId() != QMetaType::QString) {
    Log::line(QStringLiteral("\t\terr: dragged effect data is not an effect: %1")
                  .arg(parsed.ok() ? QStringLiteral("wrong types") : parsed.error));
    return false;
  }
  Element effect;
  if (type.toString() == kTypeComposition)
    effect = QCFXLoader::create(lastPathComponent(name.toString()), layerRect(), host_);
  else if (type.toString() == kTypeFilter)
    effect = CIFXLoader::create(name.toString(), layerRect());
  // A type that is neither of the two known strings also ends here with a null effect. Unlike
  // makeEffect, a drag leaves no placeholder behind.
  if (!effect) {
    Log::line(QStringLiteral("\t\terr: the dragged effect %1 (%2) could not be made")
                  .arg(name.toString(), type.toString()));
    return false;
  }
  const QVariant snapshot = dict.value(kFilterSnapKey);
  // The settings are loaded before the insertion, so no frame draws the effect with its defaults.
  if (snapshot.typeId() == QMetaType::QVariantMap) effect->loadSnapshot(snapshot.toMap());
  insertEffectObject(effect, index);
  return true;
}

// --- Queries ---------------------------------------------------------------------

bool LayerFXChain::isFirstActiveEffectQC() const {
  // The first active effect alone decides: an inactive composition followed by an active filter
  // and an active composition gives false.
  for (const Element& element : fxArray()) {
    auto* effect = dynamic_cast<LayerFXObject*>(element.get());
    if (effect && effect->firstActiveObjectInChain())
      return dynamic_cast<QCFXLoader*>(effect) != nullptr;
  }
  return false;
}

void LayerFXChain::setLayerFilePathForQCFX(const QString& path) {
  for (const Element& element : fxArray())
    if (auto* composition = dynamic_cast<QCFXLoader*>(element.get()))
      composition->setLayerFilePath(path.isEmpty() ? QStringLiteral(" ") : path);
}

void LayerFXChain::setActiveRect(const QRectF& rect) {
  for (const Element& element : fxArray())
    if (auto* effect = dynamic_cast<LayerFXObject*>(element.get())) effect->setActiveRect(rect);
}

// --- Restore -----------------------------------------------------------------------

FXChain::Element LayerFXChain::makeEffect(const QString& name, const QVariantMap& snapshot) {
  Element effect;
  if (isCompositionName(name)) {
    // The saved path first, then the file name in the effect folders.
    if (QFileInfo(name).isAbsolute() && QFileInfo::exists(name))
      effect = QCFXLoader::createWithPath(name, layerRect(), host_);
    // This is also reached when the file exists at its saved path but no effect could be made from
    // it.
    if (!effect) effect = QCFXLoader::create(lastPathComponent(name), layerRect(), host_);
  } else {
    effect = CIFXLoader::create(name, layerRect());
  }
  if (!effect) {
    Log::line(QStringLiteral("\t\terr: the effect %1 is missing; its settings are kept").arg(name));
    effect = FXObject::make<MissingFXObject>(name, layerRect().size());
    // Only a placeholder takes the snapshot here. An effect that was really made comes back
    // without it, so loading its settings is left to the caller.
    if (!snapshot.isEmpty()) effect->loadSnapshot(snapshot);
  }
  return effect;
}

FXChain::Element LayerFXChain::makeEffectForSnapshotName(const QString& name) {
  for (auto it = madeAhead_.begin(); it != madeAhead_.end(); ++it)
    if (it->first == name) {
      // The effect is moved out before its entry is erased, and the erasure means each one is
      // handed out once. A chain with the same filter twice has two entries, taken in the order
      // they were made.
      Element made = std::move(it->second);
      madeAhead_.erase(it);
      return made;
    }
  return makeEffect(name);
}

void LayerFXChain::makeEffectsAhead(const QVariant& snapshot) {
  dropEffectsMadeAhead();
  // The same bound as in loadSnapshot: 64 effects are made, while for 65, which the restore would
  // refuse, none are.
  if (snapshot.typeId() != QMetaType::QVariantList || snapshot.toList().size() > kMaxEffects)
    return;
  for (const QString& name : namesARestoreMakes(snapshot))
    madeAhead_.emplace_back(name, makeEffect(name));
}

void LayerFXChain::prepareToBeDeleted() {
  // Effects made ahead are not in the chain yet, so the base's own clean-up would not reach them.
  dropEffectsMadeAhead();
  FXChain::prepareToBeDeleted();
}

void LayerFXChain::dropEffectsMadeAhead() {
  std::vector<std::pair<QString, Element>> made;
  // The member is emptied first, so anything that calls back into the chain during the clean-up
  // finds no effect that is being let go.
  made.swap(madeAhead_);
  for (auto& [name, effect] : made)
    if (effect) effect->prepareToBeDeleted();
}

void LayerFXChain::loadSnapshot(const QVariant& snapshot) {
  struct Dropped {
    LayerFXChain& chain;
    // Runs on each way out of loadSnapshot, so a refused or invalid snapshot also releases what
    // was made ahead for it.
    ~Dropped() { chain.dropEffectsMadeAhead(); }
  } dropped{*this};
  if (snapshot.typeId() != QMetaType::QVariantList) {
    // An invalid variant means there is no snapshot and passes silently; only a value of another
    // type is logged.
    if (snapshot.isValid()) Log::line("\t\terr: a layer's effect snapshot that is not an array");
    return;
  }
  if (const qsizetype count = snapshot.toList().size(); count > kMaxEffects) {
    Log::line(QStringLiteral("\t\terr: a chain of %1 effects was refused (at most %2)")
                  .arg(count)
                  .arg(kMaxEffects));
    return;
  }
  FXChain::loadSnapshot(snapshot);
  notifyModified();
}
