#pragma once

#include "framework/fx/ChainFileFolder.h"
#include "framework/fx/FXChainManager.h"
#include "platform/foundation/NotificationObservers.h"

#include <QStringList>

#include <functional>

// The manager of the layers' effect chains (effect folder "vidFX", whose
// name its drag types carry) and of their presets: named chain snapshots
// {"QKPMNameKey", "snapshot"} that any layer can take. The compositor owns
// the one instance.
//
// Presets live in memory, in the project ("layerChainManagerSnapshot", the
// base's snapshot) and as ".slc" property lists in the folder "layer
// chains": the shipped folder and the user's are read at start (a user
// preset replaces a shipped one of its name), files are written to the
// user's folder only, atomically, under the name escaped into a file name.
// Files are never removed: a deleted preset's file moves to "deleted/", a
// file a project replaces, or one at a preset's path that is not that
// preset's, to "replaced/"; neither folder is read.
//
// Main thread only (shortcuts fire their presets on the main thread).
class LayerChainManager : public FXChainManager {
 public:
  static const QString kFolderName;          // "layer chains"
  static const QString kExtension;           // ".slc"
  // The most chain presets a project brings: far above a show's.
  static constexpr int kMaxPresets = 1000;

  LayerChainManager();
  ~LayerChainManager() override;
  void updateChainBasedLists() override;

  // What forgets a deleted preset's shortcuts (the compositor sets it).
  using ShortcutsClearer = std::function<void(const QString& presetName)>;
  void setShortcutsClearer(ShortcutsClearer clearer) { clearShortcuts_ = std::move(clearer); }

  // Replaces the list by the presets of the folders. Only files ending in
  // ".slc" are read; a file that is not a dictionary with a name is skipped
  // (logged), and so is one holding a name whose own file in the folder
  // holds it too.
  void loadFXChainPresetsFromDisk();
  // Every preset, in list order; false when a write failed.
  bool saveFXChainPresetsToDisk();
  // Writes the preset's file unless it holds the preset already; a file
  // there that is no preset of that name first moves to "replaced/". False
  // (logged with the path and reason) when it cannot be written. The preset
  // stays in the list either way.
  bool writeThisFXChainDictToDisk(const QVariantMap& preset);
  // Sorts the list by name (case-sensitive) and posts the update.
  void reloadPresetMenu();
  // The preset names in the order of the list, for the pop-ups.
  QStringList fxChainPresetMenu() const { return menu_; }

  // Saves a chain snapshot as the preset of that name (a preset of the
  // name is replaced): list, file, menu. False for an empty name or when
  // the file cannot be written (the preset is kept in memory).
  bool savePreset(const QString& name, const QVariantList& chainSnapshot);
  // Takes the preset out of the list and the menu, moves its file to
  // "deleted/" and clears every layer's shortcut to it. False when there is
  // no preset of that name.
  bool deletePreset(const QString& name);
  // A project's presets, merged by name (presets not in it stay); the
  // folder gets only those whose file is missing or differs, a differing
  // file first moved to "replaced/". More than `kMaxPresets` are refused
  // whole (`refusalOf`, logged): nothing changes.
  void loadSnapshot(const QVariantList& presets);
  // The presets a project saves: at most `kMaxPresets`, in the menu's
  // order, so that every set saved opens again. Presets merged from several
  // projects may be more; those left out stay in the user's folder (logged).
  QVariantList projectSnapshot() const;
  // Why a project's presets are refused ("The set holds … chain presets; a
  // set holds at most …"), empty when they are not.
  static QString refusalOf(const QVariantList& presets);

  // The preset's file name: its name escaped, then ".slc".
  static QString fileNameFor(const QString& presetName);
  // The name of a dictionary with a string "QKPMNameKey" that is not empty.
  static QString presetName(const QVariant& preset);

 private:
  void mergePreset(const QVariantMap& preset);
  // Whether a listed preset has the file of `name`.
  bool fileListedFor(const QString& name) const;

  ChainFileFolder files_{kFolderName, kExtension};
  ShortcutsClearer clearShortcuts_;
  QStringList menu_;
  NotificationObservers observers_;
};
