#include "framework/fx/FXChain.h"

#include "framework/fx/FXChainDisplay.h"
#include "framework/fx/FXChainLayout.h"
#include "framework/fx/FXChainManager.h"
#include "framework/fx/FXObject.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <cmath>

const QString FXChain::kNameKey = QStringLiteral("fxNameString");
const QString FXChain::kFrameHeightKey = QStringLiteral("frameHeight");

namespace {

// `from` minus `minus` as multisets: for each name of `minus`, its first
// remaining occurrence in `from` goes.
QStringList multisetDifference(QStringList from, const QStringList& minus) {
  for (const QString& name : minus) from.removeOne(name);
  return from;
}

}  // namespace

FXChain::FXChain(FXChainManager* manager) : chainManager_(manager) {}

FXChain::~FXChain() {
  if (!deleted_) prepareToBeDeleted();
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
  insertEffectObject(element, static_cast<unsigned>(-1));
}

void FXChain::adopt(FXObject& element) {
  element.setMyChain(this);
  element.setMyChainManager(chainManager_);
}

void FXChain::insertEffectObject(const Element& element, unsigned index) {
  if (!element) return;
  effectWillBeInserted(*element);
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

int FXChain::indexOfNamedLocked(const QString& key, bool fromEnd) const {
  const int n = static_cast<int>(fxArray_.size());
  for (int step = 0; step < n; ++step) {
    const int i = fromEnd ? n - 1 - step : step;
    if (matchKey(snapshotNameOf(*fxArray_[i])) == key) return i;
  }
  return -1;
}

void FXChain::releaseRemoved(std::vector<Element>& removed) {
  for (const Element& element : removed) {
    hidePanel(*element);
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

void FXChain::arrayChangedLocked() {
  count_.store(static_cast<int>(fxArray_.size()), std::memory_order_release);
  fxArrayChangedLocked();
}

void FXChain::passPtrThruChain(void* passed) {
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
    if (!entry) continue;
    entry->insert(kNameKey, snapshotNameOf(*element));
    entry->insert(kFrameHeightKey, static_cast<qint64>(element->localFrame().height()));
    snapshot.append(*entry);
  }
  return snapshot;
}

void FXChain::loadSnapshot(const QVariant& snapshot) {
  if (snapshot.typeId() != QMetaType::QVariantList) {
    if (snapshot.isValid()) Log::line("\t\terr: a chain snapshot that is not an array was ignored");
    return;
  }
  struct Entry {
    QString name;
    QString key;
    QVariantMap settings;
  };
  std::vector<Entry> entries;
  for (const QVariant& value : snapshot.toList()) {
    const QVariantMap settings = value.toMap();
    const QVariant name = settings.value(kNameKey);
    if (value.typeId() != QMetaType::QVariantMap || name.typeId() != QMetaType::QString) {
      Log::line("\t\terr: a chain snapshot entry without a name was skipped");
      continue;
    }
    entries.push_back({name.toString(), matchKey(name.toString()), settings});
  }

  QStringList wanted;
  QStringList wantedNames;
  for (const Entry& entry : entries) {
    wanted.append(entry.key);
    wantedNames.append(entry.name);
  }
  QStringList present;
  for (const Element& element : fxArray()) present.append(matchKey(snapshotNameOf(*element)));

  // The names to make, in snapshot order, by their full names.
  std::vector<Element> created;
  {
    QStringList remaining = present;
    for (const Entry& entry : entries) {
      if (remaining.removeOne(entry.key)) continue;
      if (Element element = makeEffectForSnapshotName(entry.name)) {
        effectWillBeInserted(*element);
        adopt(*element);
        created.push_back(element);
      }
    }
  }
  const QStringList toDelete = multisetDifference(present, wanted);

  std::vector<Element> removed;
  std::vector<Element> paired(entries.size());
  {
    std::lock_guard lock(lock_);
    fxArray_.insert(fxArray_.end(), created.begin(), created.end());
    for (const QString& key : toDelete) {
      const int index = indexOfNamedLocked(key, false);
      if (index < 0) continue;
      removed.push_back(fxArray_[index]);
      fxArray_.erase(fxArray_.begin() + index);
    }
    // The k-th entry of a name takes the k-th element of that name, in the
    // order the elements had; elements no entry names stay after them.
    std::vector<Element> ordered;
    std::vector<bool> taken(fxArray_.size(), false);
    for (size_t i = 0; i < entries.size(); ++i) {
      for (size_t j = 0; j < fxArray_.size(); ++j) {
        if (taken[j] || matchKey(snapshotNameOf(*fxArray_[j])) != entries[i].key) continue;
        taken[j] = true;
        paired[i] = fxArray_[j];
        ordered.push_back(fxArray_[j]);
        break;
      }
    }
    for (size_t j = 0; j < fxArray_.size(); ++j)
      if (!taken[j]) ordered.push_back(fxArray_[j]);
    fxArray_.swap(ordered);
    arrayChangedLocked();
  }
  releaseRemoved(removed);
  for (const Element& element : created) showPanel(*element);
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
  const FXChainLayout::Result layout = FXChainLayout::layout(content, viewFrame_.size(), frames);
  for (size_t i = 0; i < elements.size(); ++i) {
    elements[i]->resizeFXWidth(static_cast<int>(std::trunc(layout.panelFrames[i].width())));
    elements[i]->reposFXOrigin(layout.panelFrames[i].topLeft());
  }
  viewFrame_ = layout.viewFrame;
  boxFrame_ = layout.boxFrame;
  if (display_) display_->layoutChanged();
}

void FXChain::prepareToBeDeleted() {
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
