/*
 * Turns a set's array of layer dictionaries into a tree of uniquely named entries, or into a
 * refusal. The constructor counts the entries, builds the tree and then checks the effect chains,
 * each step running only while nothing has been refused. A refusal empties the tree and leaves the
 * name lists empty. Uniqueness rests on `taken_` and `nextSuffix_`, which the whole recursive walk
 * shares, so the order of the entries decides who keeps a name.
 */
#include "app/compositor/LayerSetRestorePlan.h"

#include "app/compositor/LayerChainInterface.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StorableText.h"

#include <functional>

namespace {

const QString kLayerName = QStringLiteral("layerName");
const QString kGroupFlag = QStringLiteral("groupFlag");
const QString kLayerArray = QStringLiteral("layerArray");
const QString kPlanChainKey = QStringLiteral("fxChainSnapshot");

// Only booleans and numbers can be true, and any nonzero number is: 0.5 counts as set, while the
// text "1" does not.
bool storedFlag(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
      return value.toDouble() != 0;
    default:
      return false;
  }
}

}  // namespace

LayerSetRestorePlan::LayerSetRestorePlan(const QVariantList& layerSnapArray)
    : LayerSetRestorePlan(layerSnapArray, Logging::On) {}

LayerSetRestorePlan::LayerSetRestorePlan(const QVariantList& layerSnapArray, Logging logging)
    : logging_(logging) {
  // The count runs before cleaning and includes dictionaries that cleaning would drop, so 257
  // entries are refused even if one has no name.
  const long asked = countEntries(layerSnapArray, 0);
  if (asked > kMaxLayers)
    refusal_ = QStringLiteral("The set asks for %1 layers; a set holds at most %2.")
                   .arg(asked)
                   .arg(kMaxLayers);
  QStringList ancestors;
  if (refusal_.isEmpty()) tree_ = clean(layerSnapArray, 0, ancestors);
  if (refusal_.isEmpty()) checkEffects();
  if (!refusal_.isEmpty()) {
    log(QStringLiteral("\t\terr: a layer set was refused: ") + refusal_);
    tree_.clear();
    return;
  }
  // Filled from the finished tree, so the lists hold the names after suffixes were added.
  for (const Entry* entry : entries()) (entry->group ? groupNames_ : layerNames_) << entry->name;
}

QString LayerSetRestorePlan::refusalOf(const QVariantList& layerSnapArray) {
  return LayerSetRestorePlan(layerSnapArray, Logging::Off).refusal();
}

void LayerSetRestorePlan::log(const QString& line) const {
  if (logging_ == Logging::On) Log::line(line);
}

// The dictionaries of the array and of its groups' arrays, as deep as a
// restore goes.
long LayerSetRestorePlan::countEntries(const QVariantList& array, int depth) {
  // The same bound as in `clean`: the outer array is depth 0, so arrays at depths 0 to 31 are read
  // and deeper ones are not.
  if (depth >= kMaxDepth) return 0;
  long count = 0;
  for (const QVariant& value : array) {
    if (value.typeId() != QMetaType::QVariantMap) continue;
    ++count;
    // Members are counted whether or not the entry is flagged as a group.
    const QVariant members = value.toMap().value(kLayerArray);
    if (members.typeId() == QMetaType::QVariantList)
      count += countEntries(members.toList(), depth + 1);
  }
  return count;
}

void LayerSetRestorePlan::checkEffects() {
  for (const Entry* entry : entries()) {
    const QVariant chain = entry->snapshot.value(kPlanChainKey);
    // A chain of exactly `kMaxEffects` passes. The first layer above it sets the refusal and ends
    // the search.
    if (chain.typeId() != QMetaType::QVariantList ||
        chain.toList().size() <= LayerChainInterface::kMaxEffects)
      continue;
    refusal_ = QStringLiteral("The layer %1 asks for %2 effects; a layer's chain holds at most %3.")
                   .arg(entry->name, QString::number(chain.toList().size()),
                        QString::number(LayerChainInterface::kMaxEffects));
    return;
  }
}

std::vector<LayerSetRestorePlan::Entry> LayerSetRestorePlan::clean(const QVariantList& array,
                                                                   int depth,
                                                                   QStringList& ancestors) {
  std::vector<Entry> entries;
  if (depth >= kMaxDepth) {
    if (!array.isEmpty())
      log(QStringLiteral("\t\terr: layers nested deeper than %1 levels were skipped")
              .arg(kMaxDepth));
    return entries;
  }
  for (const QVariant& value : array) {
    if (value.typeId() != QMetaType::QVariantMap) {
      log("\t\terr: a layer snapshot that is not a dictionary was skipped");
      continue;
    }
    Entry entry;
    entry.snapshot = value.toMap();
    const QVariant name = entry.snapshot.value(kLayerName);
    if (name.typeId() != QMetaType::QString || name.toString().isEmpty()) {
      log("\t\terr: a layer snapshot without a name was skipped");
      continue;
    }
    if (ancestors.contains(name.toString())) {
      log(QStringLiteral("\t\terr: the group %1 cannot hold itself: the entry was skipped")
              .arg(name.toString()));
      continue;
    }
    // The name is claimed before the members are walked, so a group wins over a member that shares
    // a name with it.
    entry.name = uniqueName(name.toString());
    // Written back so that whatever later loads from this snapshot sees the unique name and not
    // the stored one.
    entry.snapshot.insert(kLayerName, entry.name);
    entry.group = storedFlag(entry.snapshot.value(kGroupFlag));
    if (entry.group) {
      const QVariant members = entry.snapshot.value(kLayerArray);
      // Both forms are barred below this group: if a second A was renamed A 2, neither an A nor an
      // A 2 may sit inside it. Two entries are pushed even when the forms are equal, which is why
      // two are removed afterwards.
      ancestors << name.toString() << entry.name;
      entry.members =
          clean(members.typeId() == QMetaType::QVariantList ? members.toList() : QVariantList(),
                depth + 1, ancestors);
      ancestors.removeLast();
      ancestors.removeLast();
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The suffixes a name has tried are not tried again: many entries of one
// name cost one step each. Names are compared as a set file holds them:
// two that differ only in what no file can hold (a lone surrogate, a
// control character) are one name once the set is saved.
QString LayerSetRestorePlan::uniqueName(const QString& name) {
  const QString stored = StorableText::cleaned(name);
  QString unique = name;
  if (taken_.contains(stored)) {
    long& n = nextSuffix_[stored];
    // A name not seen before starts at 0 in the hash and is lifted to 2. Three entries called Key
    // become Key, Key 2 and Key 3; if Key 2 was already taken, the second becomes Key 3 instead.
    if (n < 2) n = 2;
    do unique = QStringLiteral("%1 %2").arg(stored, QString::number(n++));
    while (taken_.contains(unique));
    log(QStringLiteral("\t\terr: a second layer named %1 is restored as %2").arg(stored, unique));
  }
  taken_.insert(StorableText::cleaned(unique));
  return unique;
}

// The pointers lead into `tree_` and hold only while the plan lives and its tree is unchanged.
std::vector<const LayerSetRestorePlan::Entry*> LayerSetRestorePlan::entries() const {
  std::vector<const Entry*> all;
  std::function<void(const std::vector<Entry>&)> walk = [&](const std::vector<Entry>& level) {
    for (const Entry& entry : level) {
      all.push_back(&entry);
      walk(entry.members);
    }
  };
  walk(tree_);
  return all;
}

QStringList LayerSetRestorePlan::missingFrom(const QStringList& from, const QStringList& other) {
  // A set keeps each lookup cheap; a name repeated in `from` is repeated in the result.
  const QSet<QString> others(other.begin(), other.end());
  QStringList missing;
  for (const QString& name : from)
    if (!others.contains(name)) missing << name;
  return missing;
}
