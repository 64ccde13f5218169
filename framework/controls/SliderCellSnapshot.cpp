/*
 * Turns a slider cell into a QVariantMap and back, in two separate formats: the snapshot, which
 * also carries marks, source binding, behaviour and toggle buttons, and a smaller keyed archive.
 * Both loaders read through typed helpers that return nothing when an entry is absent or has the
 * wrong type, so a damaged entry counts as a missing one. loadSnapshot works mostly through the
 * cell's setters, in an order that matters because later steps test what earlier ones set. decode
 * writes the fields directly under the cell's state lock.
 */
#include "framework/controls/SliderCellSnapshot.h"

#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKSliderCellDelegate.h"
#include "framework/datasource/KeyPath.h"
#include "platform/foundation/VariantNumbers.h"

#include <algorithm>
#include <cmath>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// A NaN would pass through std::clamp unchanged, so callers rely on the readers having dropped it.
// Infinities end up at 0 or 1.
float snapshotClampToUnit(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

namespace SnapshotKey {
// These strings are the stored format, so changing one makes existing snapshots lose that entry on
// load. syncGen and syncSpec are only read here: createSnapshot writes the path as syncArray
// instead.
const QString value = QStringLiteral("value");
const QString minEnv = QStringLiteral("minenv");
const QString maxEnv = QStringLiteral("maxenv");
const QString behaviorFlag = QStringLiteral("behaviorFlag");
const QString behaviorName = QStringLiteral("behaviorName");
const QString syncFlag = QStringLiteral("syncFlag");
const QString syncArray = QStringLiteral("syncArray");
const QString syncGen = QStringLiteral("syncGen");
const QString syncSpec = QStringLiteral("syncSpec");
const QString interestingPoints = QStringLiteral("interestingPoints");
const QString lockUIFlag = QStringLiteral("lockUIFlag");
const QString sliderName = QStringLiteral("sliderName");
const QString key = QStringLiteral("key");
const QString syncToggleFlag = QStringLiteral("syncToggleFlag");
const QString syncToggle = QStringLiteral("syncToggle");
const QString behavToggleFlag = QStringLiteral("behavToggleFlag");
const QString behavToggle = QStringLiteral("behavToggle");
}  // namespace SnapshotKey

namespace {

// Drops NaN because it would defeat the comparisons, swaps and clamps made later. Infinities are
// let through, and each caller deals with them.
std::optional<float> numberIn(const QVariantMap& map, const QString& key) {
  const QVariant v = map.value(key);
  if (!VariantNumbers::isNumber(v)) return std::nullopt;
  const float f = static_cast<float>(v.toDouble());
  if (std::isnan(f)) return std::nullopt;
  return f;
}

// Accepts numbers as well, with anything but 0 as true. A string such as "true" has neither type
// and counts as missing.
std::optional<bool> boolIn(const QVariantMap& map, const QString& key) {
  const QVariant v = map.value(key);
  if (v.metaType().id() == QMetaType::Bool) return v.toBool();
  if (VariantNumbers::isNumber(v)) return v.toDouble() != 0.0;
  return std::nullopt;
}

std::optional<QString> stringIn(const QVariantMap& map, const QString& key) {
  const QVariant v = map.value(key);
  if (v.metaType().id() != QMetaType::QString) return std::nullopt;
  return v.toString();
}

std::optional<QVariantMap> mapIn(const QVariantMap& map, const QString& key) {
  const QVariant v = map.value(key);
  if (v.metaType().id() != QMetaType::QVariantMap) return std::nullopt;
  return v.toMap();
}

// Takes a string list or a general list of strings. One entry of another type rejects the whole
// path, since leaving out a name would make it point elsewhere. An empty list still counts as a
// path that is present.
std::optional<KeyPath> pathIn(const QVariantMap& map, const QString& key) {
  const QVariant v = map.value(key);
  if (v.metaType().id() == QMetaType::QStringList) return v.toStringList();
  if (v.metaType().id() != QMetaType::QVariantList) return std::nullopt;
  KeyPath path;
  for (const QVariant& name : v.toList()) {
    if (name.metaType().id() != QMetaType::QString) return std::nullopt;
    path.append(name.toString());
  }
  return path;
}

QVariantList pathAsList(const KeyPath& path) {
  QVariantList list;
  for (const QString& name : path) list.append(name);
  return list;
}

// Stored marks are clamped into 0..1 and sorted; entries that are not
// numbers are left out.
std::optional<QList<float>> marksIn(const QVariantMap& map, const QString& key) {
  const QVariant v = map.value(key);
  if (v.metaType().id() != QMetaType::QVariantList) return std::nullopt;
  QList<float> marks;
  for (const QVariant& entry : v.toList()) {
    if (!VariantNumbers::isNumber(entry)) continue;
    // For example 1.5, "x", 0.2 becomes 0.2, 1.0. Duplicates are kept, and a list without a usable
    // number gives an empty result, which is not the same as a missing entry.
    const float mark = static_cast<float>(entry.toDouble());
    if (!std::isnan(mark)) marks.append(snapshotClampToUnit(mark));
  }
  std::sort(marks.begin(), marks.end());
  return marks;
}

}  // namespace

// Widening floats to double is exact, so a later load gets the same float back. The public getters
// are called one after another with no lock held across them, so the entries need not all stem
// from one instant if another thread is changing the cell.
QVariantMap SliderCellSnapshot::createSnapshot(const QKSliderCell& cell) {
  QVariantMap snapshot;
  snapshot.insert(SnapshotKey::value, static_cast<double>(cell.value()));
  snapshot.insert(SnapshotKey::minEnv, static_cast<double>(cell.minEnv()));
  snapshot.insert(SnapshotKey::maxEnv, static_cast<double>(cell.maxEnv()));
  snapshot.insert(SnapshotKey::behaviorFlag, cell.behaviorFlag());
  snapshot.insert(SnapshotKey::syncFlag, cell.syncFlag());
  snapshot.insert(SnapshotKey::lockUIFlag, cell.lockUIFlag());
  QVariantList marks;
  {
    Lock lock(cell.stateLock_);
    // Name and path are left out when there is nothing to store. Loading such a snapshot therefore
    // leaves the target cell's chain and source as they were.
    if (!cell.behaviorName_.isNull())
      snapshot.insert(SnapshotKey::behaviorName, cell.behaviorName_);
    if (!cell.syncArray_.isEmpty())
      snapshot.insert(SnapshotKey::syncArray, pathAsList(cell.syncArray_));
    for (float mark : cell.interestingPoints_) marks.append(static_cast<double>(mark));
    snapshot.insert(SnapshotKey::sliderName, cell.sliderName_);
    if (!cell.key_.isNull()) snapshot.insert(SnapshotKey::key, cell.key_);
  }
  // Stored even when empty, so that loading clears marks the target cell already has.
  snapshot.insert(SnapshotKey::interestingPoints, marks);

  // A shown button's own snapshot, otherwise the one stored for it.
  auto putToggle = [&snapshot](const std::shared_ptr<QKButtonCell>& button,
                               const QVariantMap& stored, const QString& flagKey,
                               const QString& key) {
    // The flag is stored in either case, so a hidden button can still carry its settings in the
    // map.
    snapshot.insert(flagKey, button != nullptr);
    const QVariantMap state = button ? button->createSnapshot() : stored;
    if (!state.isEmpty()) snapshot.insert(key, state);
  };
  // Called after the lock block has ended, so this method does not hold the slider's state lock
  // while a button builds its own snapshot.
  putToggle(cell.syncToggle(), cell.syncToggleDict(), SnapshotKey::syncToggleFlag,
            SnapshotKey::syncToggle);
  putToggle(cell.behavToggle(), cell.behavToggleDict(), SnapshotKey::behavToggleFlag,
            SnapshotKey::behavToggle);
  return snapshot;
}

// Entries that are missing mostly leave the cell as it is; lockUIFlag is the exception. The source
// comes before syncFlag and the chain before behaviorFlag, so each flag is set with its stored
// partner already in place. The value follows the flags because its test reads the resulting sync
// state.
void SliderCellSnapshot::loadSnapshot(QKSliderCell& cell, const QVariantMap& snapshot) {
  if (std::optional<bool> shown = boolIn(snapshot, SnapshotKey::syncToggleFlag))
    cell.setSyncToggleState(*shown);
  if (std::optional<QVariantMap> state = mapIn(snapshot, SnapshotKey::syncToggle))
    cell.setSyncToggleDict(*state);
  if (std::optional<bool> shown = boolIn(snapshot, SnapshotKey::behavToggleFlag))
    cell.setBehavToggleState(*shown);
  if (std::optional<QVariantMap> state = mapIn(snapshot, SnapshotKey::behavToggle))
    cell.setBehavToggleDict(*state);

  // Envelopes: stored as they are with no output, but put in order and kept
  // inside 0..1 so that a damaged file cannot invert them.
  {
    Lock lock(cell.stateLock_);
    // A missing end is taken from the cell, so the pair can be out of order even in an undamaged
    // map: a stored minenv of 0.8 with the cell's upper end at 0.5 becomes 0.5 to 0.8. Clamping
    // after the swap cannot reverse the order again.
    float lower = numberIn(snapshot, SnapshotKey::minEnv).value_or(cell.minEnv_.load());
    float upper = numberIn(snapshot, SnapshotKey::maxEnv).value_or(cell.maxEnv_.load());
    if (lower > upper) std::swap(lower, upper);
    cell.minEnv_ = snapshotClampToUnit(lower);
    cell.maxEnv_ = snapshotClampToUnit(upper);
    cell.updateMinEnvRects();
    cell.updateMaxEnvRects();
    cell.updateEnvTextLocked();
  }

  // The legacy pair is tried only when no usable syncArray exists, and only when both of its
  // halves are present.
  if (std::optional<KeyPath> path = pathIn(snapshot, SnapshotKey::syncArray)) {
    cell.useThisSource(path);
  } else {
    const std::optional<QString> generator = stringIn(snapshot, SnapshotKey::syncGen);
    const std::optional<QString> specific = stringIn(snapshot, SnapshotKey::syncSpec);
    if (generator && specific)
      cell.useThisSource(KeyPathAdditions::fromLegacy(*generator, *specific));
  }

  if (std::optional<QList<float>> marks = marksIn(snapshot, SnapshotKey::interestingPoints)) {
    {
      Lock lock(cell.stateLock_);
      cell.interestingPoints_ = *marks;
    }
    // Told after the lock is released, so the delegate's reaction does not run while this method
    // holds the cell's state.
    cell.tellDelegate(&QKSliderCellDelegate::QKSliderInterestingPointsChanged);
  }

  if (std::optional<QString> name = stringIn(snapshot, SnapshotKey::behaviorName))
    cell.useBehaviorNamed(*name);

  if (std::optional<bool> bound = boolIn(snapshot, SnapshotKey::syncFlag)) {
    cell.setSyncFlag(*bound);
    // Turning sync on may not take effect. When the snapshot asked for it but the cell still
    // reports it off, this flag records that the binding was wanted.
    if (*bound && !cell.syncFlag()) cell.syncDeletedUnderMe_ = true;
  }

  if (std::optional<bool> chainOn = boolIn(snapshot, SnapshotKey::behaviorFlag))
    cell.setBehaviorFlag(*chainOn);

  // A bound slider keeps the value its source delivered on subscription,
  // unless the source only pushes on change and never had a value.
  if (std::optional<float> stored = numberIn(snapshot, SnapshotKey::value)) {
    // An unbound slider takes the stored value; a bound one takes it only while its source has no
    // valid value.
    if (!cell.syncFlag() || !cell.validDataSourceValAvailable()) cell.setValue(*stored);
  }

  // A snapshot without this entry unlocks the interface instead of keeping the current state. The
  // value text is rewritten last, once the value and bindings are settled.
  cell.lockUIFlag_ = boolIn(snapshot, SnapshotKey::lockUIFlag).value_or(false);
  Lock lock(cell.stateLock_);
  cell.writeValueTextLocked();
}

// Keyed archive -------------------------------------------------------------------------------

namespace CoderKey {
// Keys are case-sensitive: "minEnv" and "maxEnv" here differ from the snapshot's "minenv" and
// "maxenv", so neither loader finds the other format's envelopes.
const QString sliderName = QStringLiteral("sliderName");
const QString key = QStringLiteral("key");
const QString minRange = QStringLiteral("minRange");
const QString maxRange = QStringLiteral("maxRange");
const QString minEnv = QStringLiteral("minEnv");
const QString maxEnv = QStringLiteral("maxEnv");
const QString fillValue = QStringLiteral("fillValue");
const QString value = QStringLiteral("value");
}  // namespace CoderKey

void SliderCellSnapshot::encodeWithCoder(const QKSliderCell& cell, QVariantMap& coder) {
  coder.insert(CoderKey::sliderName, cell.sliderName());
  const QString k = cell.key();
  // Left out when null, so that decode leaves the key of the receiving cell alone.
  if (!k.isNull()) coder.insert(CoderKey::key, k);
  coder.insert(CoderKey::minRange, static_cast<double>(cell.minRange()));
  coder.insert(CoderKey::maxRange, static_cast<double>(cell.maxRange()));
  coder.insert(CoderKey::minEnv, static_cast<double>(cell.minEnv()));
  coder.insert(CoderKey::maxEnv, static_cast<double>(cell.maxEnv()));
  coder.insert(CoderKey::fillValue, static_cast<double>(cell.fillValue()));
  coder.insert(CoderKey::value, static_cast<double>(cell.value()));
}

// Every key is read only when present; envelopes are put in order as in a
// snapshot, and range ends that are not finite keep their defaults.
void SliderCellSnapshot::decode(QKSliderCell& cell, const QVariantMap& coder) {
  // Held to the end, so other users of the state lock see the cell before or after the whole load,
  // not halfway.
  Lock lock(cell.stateLock_);
  if (std::optional<QString> name = stringIn(coder, CoderKey::sliderName)) {
    cell.sliderName_ = *name;
    cell.sliderNameText_.setString(*name);
  }
  if (std::optional<QString> k = stringIn(coder, CoderKey::key)) cell.key_ = *k;
  // numberIn has already dropped NaN; this also turns infinities into missing entries, so they
  // fall back to the defaults below.
  auto finite = [&coder](const QString& key) {
    std::optional<float> v = numberIn(coder, key);
    return v && std::isfinite(*v) ? v : std::nullopt;
  };
  // Missing numbers are reset to fixed defaults, while a missing name or key keeps the cell's own.
  // The range ends are not sorted as the envelopes are, so a stored range from 1 to 0 stays
  // reversed.
  cell.values_.minRange = finite(CoderKey::minRange).value_or(0.0f);
  cell.values_.maxRange = finite(CoderKey::maxRange).value_or(1.0f);
  // Unlike loadSnapshot, a missing end does not come from the cell: a lone minEnv of 0.3 gives 0.3
  // to 1.
  float lower = finite(CoderKey::minEnv).value_or(0.0f);
  float upper = finite(CoderKey::maxEnv).value_or(1.0f);
  if (lower > upper) std::swap(lower, upper);
  cell.minEnv_ = snapshotClampToUnit(lower);
  cell.maxEnv_ = snapshotClampToUnit(upper);
  cell.fillValue_ = finite(CoderKey::fillValue).value_or(0.0f);
  cell.values_.value = finite(CoderKey::value).value_or(0.5f);
  cell.updateEnvTextLocked();
}

// Lets other code find this entry in a snapshot without repeating the string. It is the snapshot's
// key, and the reference stays valid because the string has static storage.
const QString& SliderCellSnapshot::valueKey() { return SnapshotKey::value; }

const QString& SliderCellSnapshot::nameKey() { return SnapshotKey::sliderName; }
