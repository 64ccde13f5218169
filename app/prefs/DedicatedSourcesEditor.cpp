/*
 * Every edit follows one path: check the request, move nodes in the data-source tree, and only
 * then commit the new mapping. The manager's dictionary is the source of truth; each edit changes
 * a copy of it, and rows_ is a sorted view rebuilt from it. Without a data source controller the
 * edits answer unchanged. Call prepTableData before using row numbers, since rows_ starts empty.
 */
#include "app/prefs/DedicatedSourcesEditor.h"

#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceHolder.h"

#include <algorithm>

namespace {

QString moveRefused(const QString& what) {
  return QStringLiteral("“%1” could not be moved in the source tree; nothing changed.").arg(what);
}

}  // namespace

DedicatedSourcesEditor::DedicatedSourcesEditor(QString rawRoot, QString dedicatedRoot,
                                               DataSourceController* dsc, Manager manager)
    : rawRoot_(std::move(rawRoot)),
      dedicatedRoot_(std::move(dedicatedRoot)),
      dsc_(dsc),
      manager_(std::move(manager)) {}

// The pointer leads into rows_ and dies when prepTableData rebuilds it, which every commit does.
// The edits therefore copy the row before they change anything.
const DedicatedSourcesEditor::Row* DedicatedSourcesEditor::rowAt(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  return &rows_[static_cast<std::size_t>(row)];
}

void DedicatedSourcesEditor::prepTableData() {
  rows_.clear();
  const QVariantMap mapping = manager_.dictionary();
  for (auto it = mapping.cbegin(); it != mapping.cend(); ++it)
    rows_.push_back({it.key(), it.value().toString()});
  // The map is walked in raw name order and the sort is stable, so names that differ only in case,
  // such as "Knob" and "knob", keep the order of their raw names.
  std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) {
    return QString::compare(a.publishedName, b.publishedName, Qt::CaseInsensitive) < 0;
  });
}

bool DedicatedSourcesEditor::nodeAt(const QString& root, const QString& name) const {
  return dsc_ && dsc_->dataSourceForKeyArray({root, name}) != nullptr;
}

// Rows and tree are both searched, because a row may have lost its node and a node may have no
// row. The comparison is case-sensitive. exceptRow leaves out the row being renamed; -1 matches no
// index and so leaves out none.
bool DedicatedSourcesEditor::publishedNameTaken(const QString& name, int exceptRow) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (static_cast<int>(i) != exceptRow && rows_[i].publishedName == name) return true;
  return nodeAt(dedicatedRoot_, name);
}

QString DedicatedSourcesEditor::firstFreeName(const QString& prefix, long first) const {
  // There is no upper limit; the loop ends at the first gap. With the prefix "Knob ", first 1, and
  // 1 and 2 taken, it returns "Knob 3".
  for (long n = first;; ++n) {
    const QString name = prefix + QString::number(n);
    if (!publishedNameTaken(name, -1)) return name;
  }
}

// The caller must have checked dsc_. The flag reports whether this call created the holder, so
// that a failed dedication takes away only a holder it made itself.
bool DedicatedSourcesEditor::ensureDedicatedHolder(bool& made) {
  made = false;
  if (dsc_->dataSourceForKeyArray({dedicatedRoot_})) return true;
  made = dsc_->setDataSource(DataSourceHolder::createWithName(dedicatedRoot_), {dedicatedRoot_});
  return made;
}

void DedicatedSourcesEditor::removeDedicatedHolderIfEmpty() {
  const auto holder =
      std::dynamic_pointer_cast<DataSourceHolder>(dsc_->dataSourceForKeyArray({dedicatedRoot_}));
  if (holder && holder->elementDictCount() == 0) dsc_->setDataSource(nullptr, {dedicatedRoot_});
}

void DedicatedSourcesEditor::commit(const QVariantMap& mapping) {
  // The manager must have the new mapping before the rows are rebuilt, since they are read back
  // from it.
  manager_.setDictionary(mapping);
  prepTableData();
  manager_.save();
}

DedicatedSourcesEditor::Result DedicatedSourcesEditor::dedicate(const QString& rawName) {
  if (!dsc_ || rawName.isEmpty()) return Result::unchanged();
  QVariantMap mapping = manager_.dictionary();
  if (mapping.contains(rawName)) return Result::unchanged();
  bool madeHolder = false;
  if (!ensureDedicatedHolder(madeHolder))
    return Result::refused(QStringLiteral("“%1” could not be made.").arg(dedicatedRoot_));
  const QString published = manager_.uniqueName();
  const bool taken = published.isEmpty() || publishedNameTaken(published, -1);
  bool placed = false;
  if (!taken) {
    // An input that has already sent something has a node, and moving it keeps its subscribers;
    // otherwise a fresh float source is placed straight under the published name.
    placed = nodeAt(rawRoot_, rawName)
                 ? dsc_->changeNameFrom({rawRoot_, rawName}, {dedicatedRoot_, published})
                 : dsc_->setDataSource(DSFloatInfrequent::createWithName(published),
                                       {dedicatedRoot_, published});
  }
  if (!placed) {
    if (madeHolder) removeDedicatedHolderIfEmpty();
    return Result::refused(taken ? QStringLiteral("“%1” is already in use.").arg(published)
                                 : moveRefused(rawName));
  }
  mapping.insert(rawName, published);
  commit(mapping);
  return Result::changed();
}

DedicatedSourcesEditor::Result DedicatedSourcesEditor::setRawName(int row, const QString& rawName) {
  const Row* entry = rowAt(row);
  if (!dsc_ || !entry || rawName.isEmpty() || rawName == entry->rawName) return Result::unchanged();
  QVariantMap mapping = manager_.dictionary();
  if (mapping.contains(rawName)) return Result::unchanged();  // that input is dedicated already
  const Row old = *entry;
  if (!nodeAt(rawRoot_, rawName) &&
      !dsc_->setDataSource(DSFloatInfrequent::createWithName(rawName), {rawRoot_, rawName}))
    return Result::refused(moveRefused(rawName));
  // The published place must be vacated before the new input can take it. With "A" dedicated as
  // "Knob 1" and "B" chosen, the node at "Knob 1" returns to the raw root as "A", then "B" moves
  // to "Knob 1", and the mapping changes from A to B. If the second move fails, the first is
  // reversed.
  const KeyPath published{dedicatedRoot_, old.publishedName};
  if (!dsc_->changeNameFrom(published, {rawRoot_, old.rawName}))
    return Result::refused(moveRefused(old.publishedName));
  if (!dsc_->changeNameFrom({rawRoot_, rawName}, published)) {
    dsc_->changeNameFrom({rawRoot_, old.rawName}, published);  // back as it was
    return Result::refused(moveRefused(rawName));
  }
  mapping.insert(rawName, old.publishedName);
  mapping.remove(old.rawName);
  commit(mapping);
  return Result::changed();
}

DedicatedSourcesEditor::Result DedicatedSourcesEditor::setPublishedName(int row,
                                                                        const QString& name) {
  const Row* entry = rowAt(row);
  if (!dsc_ || !entry || name.isEmpty() || name == entry->publishedName) return Result::unchanged();
  // The tree is asked as well as the other rows, so a rename cannot land on a node that no row
  // lists.
  if (publishedNameTaken(name, row))
    return Result::refused(
        QStringLiteral("“%1” is already the name of another dedicated source.").arg(name));
  const Row old = *entry;
  if (!dsc_->changeNameFrom({dedicatedRoot_, old.publishedName}, {dedicatedRoot_, name}))
    return Result::refused(moveRefused(old.publishedName));
  QVariantMap mapping = manager_.dictionary();
  // The raw name is already a key, so this replaces its published name instead of adding an entry.
  mapping.insert(old.rawName, name);
  commit(mapping);
  return Result::changed();
}

DedicatedSourcesEditor::Result DedicatedSourcesEditor::deleteRow(int row) {
  const Row* entry = rowAt(row);
  if (!dsc_ || !entry) return Result::unchanged();
  const Row old = *entry;
  // A dedication whose node has gone has nothing to move back: it is only
  // forgotten.
  if (nodeAt(dedicatedRoot_, old.publishedName) &&
      !dsc_->changeNameFrom({dedicatedRoot_, old.publishedName}, {rawRoot_, old.rawName}))
    return Result::refused(moveRefused(old.publishedName));
  QVariantMap mapping = manager_.dictionary();
  mapping.remove(old.rawName);
  // This has to follow the move above, or the holder would still count the departing node and
  // stay.
  removeDedicatedHolderIfEmpty();
  commit(mapping);
  return Result::changed();
}
