/*
 * Learns, stores and fires the shortcuts that apply a layer's presets. Starting a learning
 * switches on the detect observers; the first usable event is handed to the main thread, which
 * makes a button cell for its path and keeps it under the preset's name. A generation number,
 * raised whenever a learning starts or ends, lets a late result be recognised and dropped.
 * Snapshots rebuild the same cells from saved entries, and a cell that fires passes its title on
 * as the preset's name.
 */
#include "app/compositor/LayerFXShortcuts.h"

#include "framework/controls/DetectPaths.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/datasource/KeyPath.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"

#include <QDir>

const QString LayerFXShortcuts::kPresetNameKey = QStringLiteral("presetName");

namespace {

const QString kSyncArray = QStringLiteral("syncArray");
const QString kGen = QStringLiteral("gen");
const QString kSpec = QStringLiteral("spec");

// The path an entry names: "syncArray", else the older "gen" and "spec".
std::optional<KeyPath> entryPath(const QVariantMap& entry) {
  // The presence of "syncArray" decides, so an entry that has one does not fall back on the older
  // keys even when its value gives no path.
  if (entry.contains(kSyncArray)) return KeyPathAdditions::fromStored(entry.value(kSyncArray));
  const QVariant gen = entry.value(kGen), spec = entry.value(kSpec);
  // Both parts must be non-empty strings: "MIDI" with "note [60] ch. 1" gives a path of two parts,
  // while either one alone gives none.
  if (gen.typeId() == QMetaType::QString && spec.typeId() == QMetaType::QString &&
      !gen.toString().isEmpty() && !spec.toString().isEmpty())
    return KeyPath{gen.toString(), spec.toString()};
  return std::nullopt;
}

}  // namespace

LayerFXShortcuts::LayerFXShortcuts(Apply apply, Changed changed)
    : apply_(std::move(apply)), changed_(std::move(changed)) {}

LayerFXShortcuts::~LayerFXShortcuts() { prepareToBeDeleted(); }

void LayerFXShortcuts::prepareToBeDeleted() {
  // Makes a second call harmless, such as the destructor's after an explicit one. The lifetime
  // ends before the rest, so startDetect, fire and loadSnapshot already refuse while the observers
  // close and the cells go.
  if (lifetime_.ended()) return;
  lifetime_.end();
  detect_.close();
  learning_.clear();
  clearAll();
}

// --- Learning ------------------------------------------------------------------------

void LayerFXShortcuts::stopObserving() { detect_.turnOff(); }

void LayerFXShortcuts::startDetect(const QString& presetName) {
  if (lifetime_.ended() || presetName.isEmpty()) return;
  cancelDetect();
  // A preset that has a shortcut loses it and no learning starts; a third click would start one.
  if (cells_.count(presetName)) {
    clear(presetName);
    if (changed_) changed_();
    return;
  }
  // The name and the generation are set before the observers go on, because a handler may run on
  // another thread at once and reads the generation.
  learning_ = presetName;
  ++generation_;
  detect_.turnOn([this](const Notification& n, const QString& name) { detected(n, name); });
}

void LayerFXShortcuts::cancelDetect() {
  stopObserving();
  learning_.clear();
  // Raised even when nothing was being learnt. A result already on its way to the main thread then
  // carries an old number and is ignored.
  ++generation_;
}

// Any thread. The handler only hands the path on: the main thread ends the
// learning (a handler switching off the other kinds' observers would wait
// for their deliveries on other threads, which may be waiting for it).
void LayerFXShortcuts::detected(const Notification& notification, const QString& name) {
  const std::optional<KeyPath> path = DetectPaths::named(notification, name);
  // MIDI clock, program change and the like name no source and end nothing.
  if (!path && name == QLatin1String(InputNotifications::MIDIDetect)) return;
  // One call a learning: the first event ends it, and the calls of later
  // ones (a fader sends a stream) would only find it ended.
  const std::uint64_t generation = generation_.load();
  // The exchange is atomic, so of several threads arriving together just one gets through. In the
  // first learning the generation goes from 0 to 1 in cancelDetect and to 2 in startDetect: the
  // first event swaps 0 for 2 and goes on, the next finds 2 and returns.
  if (handedOver_.exchange(generation) == generation) return;
  MainThread::run(lifetime_, [this, generation, path] { learnt(generation, path); });
}

void LayerFXShortcuts::learnt(std::uint64_t generation, const std::optional<KeyPath>& path) {
  // The empty name needs its own test. A handler still running as a learning ends may read the new
  // generation, say 3, and hand over a result whose number matches although nothing is being
  // learnt.
  if (generation != generation_.load() || learning_.isEmpty()) return;
  stopObserving();
  // Copied because the member is cleared before the name is used. Clearing first also means that
  // the changed callback already sees detecting() as false.
  const QString name = learning_;
  learning_.clear();
  ++generation_;
  // An event without a path still ends the learning, but stores nothing and leaves the shortcuts
  // as they were.
  if (path) store(name, makeCell(name, *path));
  if (changed_) changed_();
}

// --- Cells -----------------------------------------------------------------------------

std::shared_ptr<QKButtonCell> LayerFXShortcuts::makeCell(const QString& presetName,
                                                         const KeyPath& path) {
  std::shared_ptr<QKButtonCell> cell = QKButtonCell::createWithTitle(presetName, path);
  if (!cell) return nullptr;
  // Every shortcut fires on the main thread: a preset rebuilds a chain and
  // its panels.
  cell->setTriggerOnMain(true);
  cell->setTarget(lifetime_.target());
  cell->setAction([this, alive = lifetime_.weak()](QKButtonCell& sender) {
    // The preset is found by the cell's title, so the title must stay equal to the key the cell is
    // stored under.
    const QString name = sender.title();
    alive.run([this, &name] { fire(name); });
  });
  return cell;
}

void LayerFXShortcuts::store(const QString& presetName, std::shared_ptr<QKButtonCell> cell) {
  // A cell that could not be made leaves the preset's existing shortcut in place.
  if (!cell) return;
  clear(presetName);
  cells_[presetName] = std::move(cell);
}

void LayerFXShortcuts::fire(const QString& presetName) {
  if (!lifetime_.ended() && !presetName.isNull() && apply_) apply_(presetName);
}

void LayerFXShortcuts::clear(const QString& presetName) {
  auto it = cells_.find(presetName);
  if (it == cells_.end()) return;
  // The cell leaves the map before it is wound down, so a lookup made meanwhile no longer finds
  // it.
  std::shared_ptr<QKButtonCell> cell = std::move(it->second);
  cells_.erase(it);
  if (cell) cell->prepareToBeDeleted();
}

void LayerFXShortcuts::clearAll() {
  std::map<QString, std::shared_ptr<QKButtonCell>> cells;
  // Swapped out first for the same reason: the map is already empty while the cells wind down.
  cells.swap(cells_);
  for (auto& [name, cell] : cells)
    if (cell) cell->prepareToBeDeleted();
}

QString LayerFXShortcuts::shortcutString(const QString& presetName) const {
  auto it = cells_.find(presetName);
  if (it == cells_.end() || !it->second) return {};
  return KeyPathAdditions::joined(it->second->syncArray());
}

QStringList LayerFXShortcuts::presetNames() const {
  QStringList names;
  for (const auto& [name, cell] : cells_) names << name;
  return names;
}

std::shared_ptr<QKButtonCell> LayerFXShortcuts::cellFor(const QString& presetName) const {
  auto it = cells_.find(presetName);
  return it == cells_.end() ? nullptr : it->second;
}

// --- Snapshots ----------------------------------------------------------------------------

QVariantMap LayerFXShortcuts::createSnapshot() const {
  QVariantMap shortcuts;
  for (const auto& [name, cell] : cells_) {
    if (!cell) continue;
    QVariantMap entry = cell->createSnapshot();
    // A cell with nothing to save is left out, as an entry holding only the preset's name could
    // not be loaded again.
    if (entry.isEmpty()) continue;
    entry.insert(kPresetNameKey, name);
    shortcuts.insert(name, entry);
  }
  return shortcuts;
}

void LayerFXShortcuts::loadSnapshot(const QVariant& shortcuts) {
  // The old shortcuts go before the new data is looked at, so an invalid or malformed snapshot
  // leaves none.
  clearAll();
  if (lifetime_.ended() || !shortcuts.isValid()) return;
  if (shortcuts.typeId() != QMetaType::QVariantMap) {
    Log::line("\t\terr: a layer's shortcuts that are not a dictionary were skipped");
    return;
  }
  const QVariantMap entries = shortcuts.toMap();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it.value().typeId() != QMetaType::QVariantMap) {
      Log::line(QStringLiteral("\t\terr: the shortcut of %1 is not a dictionary").arg(it.key()));
      continue;
    }
    const QVariantMap entry = it.value().toMap();
    const QVariant named = entry.value(kPresetNameKey);
    // The stored name wins over the dictionary key: an entry under "A" with the presetName "B"
    // becomes the shortcut of "B".
    const QString name = named.typeId() == QMetaType::QString ? named.toString() : it.key();
    const std::optional<KeyPath> path = entryPath(entry);
    if (name.isEmpty() || !path) {
      Log::line(QStringLiteral("\t\terr: the shortcut of %1 names no source").arg(it.key()));
      continue;
    }
    std::shared_ptr<QKButtonCell> cell = makeCell(name, *path);
    if (!cell) continue;
    // The cell's own settings too: threshold, trigger mode and edges, toggle.
    QVariantMap settings = entry;
    // The path goes in as "syncArray" whichever form it was read from, and the older keys go, so
    // the cell finds a single form of it.
    settings.insert(kSyncArray, *path);
    settings.remove(kGen);
    settings.remove(kSpec);
    settings.remove(QStringLiteral("buttonValue"));
    cell->loadSnapshot(settings, false);
    // Set after the settings are loaded, so that whatever title they leave, the cell fires for
    // this preset.
    cell->setTitle(name);
    if (!cell->syncFlag()) cell->setSyncFlag(true);
    // When two entries give the same name, the later one in key order replaces the earlier.
    store(name, std::move(cell));
  }
}
