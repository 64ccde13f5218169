/*
 * Keeps named chain presets in step across the base's list in memory, the preset files and the
 * menu of names. Presets from disk, from a project or from a single save are merged into the list
 * by name; the last two are then written through files_. These paths and a deletion end in
 * reloadPresetMenu, which sorts the list, rebuilds menu_ and posts the update, so a new kind of
 * edit has to end there too. Apart from that, the constructor registers an observer that hands the
 * manager to clients asking for it.
 */
#include "app/effects/LayerChainManager.h"

#include "app/effects/LayerChainManagerClient.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "app/effects/EffectsNotifications.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

const QString LayerChainManager::kFolderName = QStringLiteral("layer chains");
const QString LayerChainManager::kExtension = QStringLiteral(".slc");

LayerChainManager::LayerChainManager() {
  setFXFolder(QStringLiteral("vidFX"));
  observers_.observe(
      QString::fromLatin1(EffectsNotifications::LayerChainManagerFinder), nullptr,
      [this](const Notification& n) {
        if (n.object) static_cast<LayerChainManagerClient*>(n.object)->setLayerChainManager(this);
      });
}

// The observation ends before any member is destroyed, because its callback captures this and
// would hand out a manager that is going away.
LayerChainManager::~LayerChainManager() { observers_.clear(); }

void LayerChainManager::updateChainBasedLists() {
  NotificationCenter::defaultCenter().post(QString::fromLatin1(EffectsNotifications::LayersChanged),
                                           this);
}

QString LayerChainManager::fileNameFor(const QString& presetName) {
  return ChainFileFolder(kFolderName, kExtension).fileNameFor(presetName);
}

// Tests the stored types instead of converting: a number under the name key would convert to a
// string, but here it gives an empty name, which the loaders skip.
QString LayerChainManager::presetName(const QVariant& preset) {
  if (preset.typeId() != QMetaType::QVariantMap) return {};
  const QVariant name = preset.toMap().value(kPresetNameKey);
  return name.typeId() == QMetaType::QString ? name.toString() : QString();
}

void LayerChainManager::mergePreset(const QVariantMap& preset) {
  // The base is called by name because this class's own loadSnapshot would also write files and
  // post an update for each preset.
  FXChainManager::loadSnapshot({preset});
}

// --- Disk ---------------------------------------------------------------------------------

void LayerChainManager::loadFXChainPresetsFromDisk() {
  deleteAllPresets();
  QStringList folders = files_.searchFolders();
  std::reverse(folders.begin(), folders.end());  // the shipped folder first
  for (const QString& folder : folders) {
    // A name's file at its own path wins over another of the folder holding
    // that name (a copy the user made): the save writes the preset there.
    QSet<QString> atOwnPath;
    for (const QString& path : files_.chainFilesIn(folder)) {
      const PropertyList::Result read = PropertyList::read(path);
      if (!read.ok()) {
        Log::line(QStringLiteral("\t\terr: a chain preset was skipped: %1").arg(read.error));
        continue;
      }
      if (presetName(read.value).isEmpty()) {
        Log::line(QStringLiteral("\t\terr: a chain preset was skipped: %1: no dictionary with a "
                                 "name")
                      .arg(path));
        continue;
      }
      const QString name = presetName(read.value);
      if (!files_.admits(folder, name)) continue;
      const bool ownPath = QFileInfo(path).fileName() == files_.fileNameFor(name);
      // The order of the files does not matter. If "Glow.slc" and "Glow copy.slc" both hold
      // "Glow", the copy is skipped when it comes second and merged over when it comes first. The
      // set starts empty for each folder, so a copy in the user's folder can still replace a
      // shipped preset.
      if (!ownPath && atOwnPath.contains(name)) {
        Log::line(QStringLiteral("\t\terr: a chain preset was skipped: %1: %2 holds \"%3\"")
                      .arg(path, files_.fileNameFor(name), name));
        continue;
      }
      if (ownPath) atOwnPath.insert(name);
      mergePreset(read.value.toMap());
    }
  }
  reloadPresetMenu();
}

bool LayerChainManager::writeThisFXChainDictToDisk(const QVariantMap& preset) {
  const QString name = presetName(preset);
  return files_.writeIfChanged(
             name, preset, false,
             QStringLiteral("\t\terror writing fx chain to disk! %1 at ").arg(name)) !=
         ChainFileFolder::Outcome::Failed;
}

bool LayerChainManager::saveFXChainPresetsToDisk() {
  bool ok = true;
  // The write stands left of && so that it runs for each preset; with ok first, one failure would
  // skip the writes after it.
  for (const QVariantMap& preset : fxChainPresetArray())
    ok = writeThisFXChainDictToDisk(preset) && ok;
  return ok;
}

// --- The list ---------------------------------------------------------------------------------

void LayerChainManager::reloadPresetMenu() {
  QList<QVariantMap>& presets = mutablePresetArray();
  std::stable_sort(presets.begin(), presets.end(), [](const QVariantMap& a, const QVariantMap& b) {
    return a.value(kPresetNameKey).toString() < b.value(kPresetNameKey).toString();
  });
  // The names are rebuilt after the sort and before the post, so an observer that reads the menu
  // gets the new order. That order compares character codes: "Zoom" comes before "blur".
  menu_.clear();
  for (const QVariantMap& preset : presets) menu_ << preset.value(kPresetNameKey).toString();
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(EffectsNotifications::LayerFXPresetUpdate), this);
}

bool LayerChainManager::savePreset(const QString& name, const QVariantList& chainSnapshot) {
  if (name.isEmpty()) {
    Log::line("\t\terr: a chain preset needs a name");
    return false;
  }
  const QVariantMap preset{{kPresetNameKey, name}, {kPresetSnapshotKey, chainSnapshot}};
  mergePreset(preset);
  const bool written = writeThisFXChainDictToDisk(preset);
  reloadPresetMenu();
  return written;
}

bool LayerChainManager::deletePreset(const QString& name) {
  // The preset has to leave the list before fileListedFor runs, or it would match its own name and
  // its file would never move to the deleted ones.
  if (!deletePresetNamed(name)) return false;
  // Another preset's file stays where it is.
  if (fileListedFor(name))
    files_.hideShipped(name);
  else
    files_.moveToDeleted(name);
  if (clearShortcuts_) clearShortcuts_(name);
  reloadPresetMenu();
  return true;
}

bool LayerChainManager::fileListedFor(const QString& name) const {
  for (const QVariantMap& preset : fxChainPresetArray())
    if (files_.shareAFile(presetName(preset), name)) return true;
  return false;
}

QVariantList LayerChainManager::projectSnapshot() const {
  QVariantList presets = createSnapshot();
  if (presets.size() <= kMaxPresets) return presets;
  Log::line(QStringLiteral("\t\tthe project holds the first %1 of %2 chain presets; the rest stay "
                           "in the user's folder only")
                .arg(QString::number(kMaxPresets), QString::number(presets.size())));
  // With 1200 presets the last 200 are cut. The 1000 that remain are just what refusalOf still
  // accepts, while 1001 would be refused on opening.
  presets.erase(presets.begin() + kMaxPresets, presets.end());
  return presets;
}

QString LayerChainManager::refusalOf(const QVariantList& presets) {
  if (presets.size() <= kMaxPresets) return {};
  return QStringLiteral("The set holds %1 chain presets; a set holds at most %2.")
      .arg(QString::number(presets.size()), QString::number(kMaxPresets));
}

void LayerChainManager::loadSnapshot(const QVariantList& presets) {
  // The size is tested before the list or the folder is touched, so a refusal leaves both as they
  // were.
  if (const QString refusal = refusalOf(presets); !refusal.isEmpty()) {
    Log::line(QStringLiteral("\t\terr: the chain presets were refused: ") + refusal);
    return;
  }
  QVariantList named;
  for (const QVariant& value : presets) {
    if (presetName(value).isEmpty()) {
      Log::line("\t\terr: a project's chain preset without a name was skipped");
      continue;
    }
    named.append(value);
  }
  FXChainManager::loadSnapshot(named);
  // A failed write does not stop the loop or undo the merge: the preset stays in the list and the
  // next one is tried.
  for (const QVariant& value : named) {
    const QString name = presetName(value);
    files_.writeIfChanged(name, value, true,
                          QStringLiteral("\t\terror writing fx chain to disk! %1 at ").arg(name));
  }
  reloadPresetMenu();
}
