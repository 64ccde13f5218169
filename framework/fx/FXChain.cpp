/*
 * Keeps an ordered list of effect elements and brings their panels, layout and snapshots in line
 * with it. An edit changes the array and its published count under the lock; then, with the lock
 * released, it updates the panels, lays the chain out and reports the change. Work on the elements
 * mostly runs on copies of the array, so that the lock is held briefly. A snapshot is restored by
 * matching names, which reuses the elements already there and makes only the missing ones.
 */
#include "framework/fx/FXChain.h"

#include "framework/fx/FXChainDisplay.h"
#include "framework/fx/FXChainLayout.h"
#include "framework/fx/FXChainManager.h"
#include "framework/fx/FXObject.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <QHash>

#include <algorithm>
#include <cmath>

const QString FXChain::kNameKey = QStringLiteral("fxNameString");
const QString FXChain::kFrameHeightKey = QStringLiteral("frameHeight");

FXChain::FXChain(FXChainManager* manager) : chainManager_(manager) {}

FXChain::~FXChain() {
  if (!deleted_) prepareToBeDeleted();
  // The display goes last, because the teardown above still tells it which elements leave.
  display_.reset();
}

void FXChain::setDisplay(std::unique_ptr<FXChainDisplay> display) { display_ = std::move(display); }

void FXChain::releaseView() { display_.reset(); }

void FXChain::showPanel(FXObject& element) {
  if (display_) display_->elementJoined(element);
}

void FXChain::hidePanel(FXObject& element) {
  if (display_) display_->elementLeft(element);
}

FXChain::Element FXChain::returnNewEffectNamed(const QString& name) {
  return chainManager_ ? chainManager_->returnNewEffectNamed(name) : nullptr;
}

void FXChain::loadEffectNamed(const QString& name) { addEffectObject(returnNewEffectNamed(name)); }

void FXChain::addEffectObject(const Element& element) {
  // The cast gives the largest unsigned value, which is past the end of the array, so the element
  // is appended.
  insertEffectObject(element, static_cast<unsigned>(-1));
}

void FXChain::adopt(FXObject& element) {
  element.setMyChain(this);
  element.setMyChainManager(chainManager_);
}

void FXChain::insertEffectObject(const Element& element, unsigned index) {
  if (!element) return;
  effectWillBeInserted(*element);
  // The owner pointers are set before the element enters the array, since from then on a pass on
  // another thread can reach it.
  adopt(*element);
  {
    std::lock_guard lock(lock_);
    if (index >= fxArray_.size())
      fxArray_.push_back(element);
    else
      fxArray_.insert(fxArray_.begin() + index, element);
    arrayChangedLocked();
  }
  showPanel(*element);
  resizeChain();
  chainChanged();
}

bool FXChain::insertEffectData(const QByteArray& data, unsigned index) {
  if (data.isEmpty()) {
    Log::line("\t\terror:the passed drag data is nil");
    return false;
  }
  const PropertyList::Result archive = PropertyList::parse(data, QStringLiteral("drag data"));
  const QVariant name = archive.value.toMap().value(FXObject::kArchiveNameKey);
  if (!archive.ok() || name.typeId() != QMetaType::QString) {
    Log::line("\t\terror:the passed drag data is nil");
    return false;
  }
  Element element = returnNewEffectNamed(name.toString());
  if (!element) return false;
  insertEffectObject(element, index);
  return true;
}

int FXChain::indexOfLocked(const FXObject* element) const {
  for (size_t i = 0; i < fxArray_.size(); ++i)
    if (fxArray_[i].get() == element) return static_cast<int>(i);
  return -1;
}

// Expects `key` to have been through `matchKey` already and the caller to hold the lock. From the
// end, an array of three is searched in the order 2, 1, 0, so the last element of a repeated name
// is found.
int FXChain::indexOfNamedLocked(const QString& key, bool fromEnd) const {
  const int n = static_cast<int>(fxArray_.size());
  for (int step = 0; step < n; ++step) {
    const int i = fromEnd ? n - 1 - step : step;
    if (matchKey(snapshotNameOf(*fxArray_[i])) == key) return i;
  }
  return -1;
}

// Takes elements that are already out of the array and is called after the lock is released, so
// their teardown does not hold up a reader of the chain. The display hears of them in one call,
// while they are still whole and attached to the chain.
void FXChain::releaseRemoved(std::vector<Element>& removed) {
  if (display_ && !removed.empty()) {
    std::vector<FXObject*> leaving;
    leaving.reserve(removed.size());
    for (const Element& element : removed) leaving.push_back(element.get());
    display_->elementsLeft(leaving);
  }
  for (const Element& element : removed) {
    element->prepareToBeDeleted();
    element->setMyChain(nullptr);
  }
  removed.clear();
}

void FXChain::deleteThisEffect(FXObject* element) {
  std::vector<Element> removed;
  {
    std::lock_guard lock(lock_);
    const int index = indexOfLocked(element);
    if (index < 0) return;
    // Copied before the erase, so that the element outlives its place in the array and is torn
    // down after the lock is released.
    removed.push_back(fxArray_[index]);
    fxArray_.erase(fxArray_.begin() + index);
    arrayChangedLocked();
  }
  releaseRemoved(removed);
  resizeChain();
  chainChanged();
}

void FXChain::deleteEffectNamed(const QString& name) {
  Element found = findEffectNamed(name);
  if (found) deleteThisEffect(found.get());
}

void FXChain::deleteAllEffects() {
  std::vector<Element> removed;
  {
    std::lock_guard lock(lock_);
    // The swap empties the array in one step and keeps the elements in `removed` until the lock is
    // released.
    removed.swap(fxArray_);
    arrayChangedLocked();
  }
  releaseRemoved(removed);
  resizeChain();
  chainChanged();
}

FXChain::Element FXChain::removeEffectFromChain(FXObject* element) {
  Element taken;
  {
    std::lock_guard lock(lock_);
    const int index = indexOfLocked(element);
    if (index < 0) return nullptr;
    taken = fxArray_[index];
    fxArray_.erase(fxArray_.begin() + index);
    arrayChangedLocked();
  }
  // Unlike a deletion, this does not prepare the element for its end: it is only detached and
  // handed to the caller, who can insert it again. Its manager pointer stays set.
  taken->setMyChain(nullptr);
  hidePanel(*taken);
  resizeChain();
  chainChanged();
  return taken;
}

void FXChain::moveEffect(FXObject* element, unsigned index) {
  {
    std::lock_guard lock(lock_);
    const int from = indexOfLocked(element);
    if (from < 0) return;
    Element moved = fxArray_[from];
    fxArray_.erase(fxArray_.begin() + from);
    // The index counts positions after the element was taken out. Moving A in [A, B, C] to 1 gives
    // [B, A, C], and an index of 2 or more puts it at the end.
    if (index >= fxArray_.size())
      fxArray_.push_back(moved);
    else
      fxArray_.insert(fxArray_.begin() + index, moved);
    arrayChangedLocked();
  }
  resizeChain();
  chainChanged();
}

FXChain::Element FXChain::findEffectNamed(const QString& name) const {
  std::lock_guard lock(lock_);
  const int index = indexOfNamedLocked(matchKey(name), false);
  return index < 0 ? nullptr : fxArray_[index];
}

FXChain::Element FXChain::fromEndFindEffectNamed(const QString& name) const {
  std::lock_guard lock(lock_);
  const int index = indexOfNamedLocked(matchKey(name), true);
  return index < 0 ? nullptr : fxArray_[index];
}

std::vector<FXChain::Element> FXChain::fxArray() const {
  std::lock_guard lock(lock_);
  return fxArray_;
}

int FXChain::indexOf(const FXObject* element) const {
  std::lock_guard lock(lock_);
  return indexOfLocked(element);
}

int FXChain::count() const { return count_.load(std::memory_order_acquire); }

// The caller holds the lock and calls this after changing the array. The release store pairs with
// the acquire load in `count`, which can therefore answer without the lock.
void FXChain::arrayChangedLocked() {
  count_.store(static_cast<int>(fxArray_.size()), std::memory_order_release);
  fxArrayChangedLocked();
}

void FXChain::passPtrThruChain(void* passed) {
  // Held for the whole pass, so that an edit waits until the last element has processed the
  // pointer.
  std::lock_guard lock(lock_);
  for (const Element& element : fxArray_) element->processPassedPtr(passed);
}

QString FXChain::snapshotNameOf(const FXObject& element) const { return element.myName(); }

FXChain::Element FXChain::makeEffectForSnapshotName(const QString& name) {
  return returnNewEffectNamed(name);
}

QVariantList FXChain::createSnapshot() const {
  QVariantList snapshot;
  for (const Element& element : fxArray()) {
    std::optional<QVariantMap> entry = element->createSnapshot();
    // An element without a snapshot gets no entry. A later restore of this list then finds it in
    // surplus and removes it, unless another entry has its name.
    if (!entry) continue;
    entry->insert(kNameKey, snapshotNameOf(*element));
    // The cast drops the fraction, so a height of 120.7 is stored as 120.
    entry->insert(kFrameHeightKey, static_cast<qint64>(element->localFrame().height()));
    snapshot.append(*entry);
  }
  return snapshot;
}

std::vector<FXChain::SnapshotEntry> FXChain::entriesOf(const QVariant& snapshot,
                                                       bool logSkipped) const {
  std::vector<SnapshotEntry> entries;
  for (const QVariant& value : snapshot.toList()) {
    const QVariantMap settings = value.toMap();
    const QVariant name = settings.value(kNameKey);
    if (value.typeId() != QMetaType::QVariantMap || name.typeId() != QMetaType::QString) {
      if (logSkipped) Log::line("\t\terr: a chain snapshot entry without a name was skipped");
      continue;
    }
    entries.push_back({name.toString(), matchKey(name.toString()), settings});
  }
  return entries;
}

// Counted by name, so that the work grows with the entries and the
// elements, not with their product.
QHash<QString, int> FXChain::presentKeys() const {
  // Read without the lock, which a frame holds while it passes the chain:
  // the main thread, where this runs, is the array's only writer.
  QHash<QString, int> present;
  for (const Element& element : fxArray_) ++present[matchKey(snapshotNameOf(*element))];
  return present;
}

std::vector<QString> FXChain::namesToMake(const std::vector<SnapshotEntry>& entries,
                                          QHash<QString, int> present) {
  std::vector<QString> names;
  for (const SnapshotEntry& entry : entries) {
    // `present` is this method's own copy, and its counts are used up as entries claim elements.
    // With one Blur present, the entries Blur, Blur, Glow give the names Blur and Glow; a name not
    // present starts at 0.
    if (int& left = present[entry.key]; left > 0) {
      --left;
      continue;
    }
    names.push_back(entry.name);
  }
  return names;
}

std::vector<QString> FXChain::namesARestoreMakes(const QVariant& snapshot) const {
  if (snapshot.typeId() != QMetaType::QVariantList) return {};
  // Uses the same counting as `loadSnapshot`, so it names what a restore begun now would try to
  // make, but it changes nothing and logs no skipped entries.
  return namesToMake(entriesOf(snapshot, false), presentKeys());
}

// Makes the missing elements first, rebuilds the array under one lock, then loads the settings, so
// a reader sees the old chain or the new one and nothing between. With [A1, A2, B1] and the
// entries B, A, C, a C1 is made, A1 is in surplus and goes, and the result is [B1, A2, C1].
void FXChain::loadSnapshot(const QVariant& snapshot) {
  if (snapshot.typeId() != QMetaType::QVariantList) {
    if (snapshot.isValid()) Log::line("\t\terr: a chain snapshot that is not an array was ignored");
    return;
  }
  using Entry = SnapshotEntry;
  const std::vector<Entry> entries = entriesOf(snapshot, true);
  QHash<QString, int> wanted;
  for (const Entry& entry : entries) ++wanted[entry.key];
  const QHash<QString, int> present = presentKeys();

  // The names to make, in snapshot order, by their full names.
  std::vector<Element> created;
  // A name that yields no element is passed over; if nothing else matches its entry, the entry's
  // settings are not loaded.
  for (const QString& name : namesToMake(entries, present))
    if (Element element = makeEffectForSnapshotName(name)) {
      effectWillBeInserted(*element);
      adopt(*element);
      created.push_back(element);
    }

  std::vector<Element> removed;
  std::vector<Element> paired(entries.size());
  {
    std::lock_guard lock(lock_);
    // Of a name with more elements than entries, the first ones go.
    QHash<QString, int> surplus;
    for (auto it = present.cbegin(); it != present.cend(); ++it)
      if (const int over = it.value() - wanted.value(it.key()); over > 0)
        surplus.insert(it.key(), over);
    std::vector<Element> kept;
    std::vector<QString> keptKeys;
    kept.reserve(fxArray_.size() + created.size());
    for (const Element& element : fxArray_) {
      QString key = matchKey(snapshotNameOf(*element));
      if (auto over = surplus.find(key); over != surplus.end() && over.value() > 0) {
        --over.value();
        // Keeps a reference, so that dropping the old array below destroys no element while the
        // lock is held.
        removed.push_back(element);
        continue;
      }
      kept.push_back(element);
      keptKeys.push_back(std::move(key));
    }
    for (const Element& element : created) {
      kept.push_back(element);
      keptKeys.push_back(matchKey(snapshotNameOf(*element)));
    }
    // The k-th entry of a name takes the k-th element of that name, in the
    // order the elements had; elements no entry names stay after them.
    QHash<QString, std::vector<size_t>> byKey;
    for (size_t j = 0; j < kept.size(); ++j) byKey[keptKeys[j]].push_back(j);
    QHash<QString, size_t> used;
    std::vector<Element> ordered;
    ordered.reserve(kept.size());
    std::vector<bool> taken(kept.size(), false);
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto candidates = byKey.constFind(entries[i].key);
      if (candidates == byKey.cend()) continue;
      size_t& next = used[entries[i].key];
      if (next >= candidates->size()) continue;
      // `next` refers to the count in `used`, so the step forward is remembered for the next entry
      // of the same name.
      const size_t j = (*candidates)[next++];
      taken[j] = true;
      paired[i] = kept[j];
      ordered.push_back(kept[j]);
    }
    // Surplus elements are gone by now, and existing ones are paired before new ones. What is left
    // over is therefore a newly made element, for instance when its own name gives another key
    // than its entry's.
    for (size_t j = 0; j < kept.size(); ++j)
      if (!taken[j]) ordered.push_back(kept[j]);
    fxArray_.swap(ordered);
    arrayChangedLocked();
  }
  releaseRemoved(removed);
  for (const Element& element : created) showPanel(*element);
  // Settings are loaded once the panels are shown and before the layout, which then reads the
  // frames as loading left them.
  for (size_t i = 0; i < entries.size(); ++i)
    if (paired[i]) paired[i]->loadSnapshot(entries[i].settings);
  resizeChain();
  chainChanged();
}

void FXChain::resizeChain() {
  const QSizeF content = display_ ? display_->contentSize(viewFrame_.size()) : viewFrame_.size();
  const std::vector<Element> elements = fxArray();
  std::vector<QRectF> frames;
  frames.reserve(elements.size());
  for (const Element& element : elements) frames.push_back(element->localFrame());
  // The frames are passed in the order of `elements`, and the loop below relies on the result
  // keeping that order, with one panel frame for each element. Widths are cut to whole units:
  // 319.9 becomes 319.
  const FXChainLayout::Result layout = FXChainLayout::layout(content, viewFrame_.size(), frames);
  for (size_t i = 0; i < elements.size(); ++i) {
    elements[i]->resizeFXWidth(static_cast<int>(std::trunc(layout.panelFrames[i].width())));
    elements[i]->reposFXOrigin(layout.panelFrames[i].topLeft());
  }
  // Stored as the starting size for the next layout, so each call builds on the result of the one
  // before.
  viewFrame_ = layout.viewFrame;
  boxFrame_ = layout.boxFrame;
  if (display_) display_->layoutChanged();
}

void FXChain::prepareToBeDeleted() {
  // A second call does nothing, which lets an owner call this before the destructor does. Unlike
  // `deleteAllEffects`, it neither lays the chain out nor reports a change.
  if (deleted_) return;
  std::vector<Element> removed;
  {
    std::lock_guard lock(lock_);
    removed.swap(fxArray_);
    arrayChangedLocked();
  }
  releaseRemoved(removed);
  deleted_ = true;
}
