/*
 * Gathers the state of the palettes into maps keyed by name and puts such maps back. Window
 * positions go through the content views the host finds, shortcuts through the owners'
 * dictionaries and the buttons presetButton_ finds. The key tables below drive both saving and
 * restoring, so renaming a key there also cuts off the entries already saved under it. A nested
 * map has its type checked before use, and a bad one costs only its own part of the restore.
 */
#include "app/shell/PaletteSnapshots.h"

#include "app/shell/PresetManagerHost.h"
#include "framework/controls/QKButton.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/Log.h"

namespace {

// Window positions: the fixed palettes in the order they are made and
// restored.
constexpr const char* kWindowPositionKeys[] = {
    "pluginManager", "masterClock", "buttonSliderInspector", "behaviorChainManager", "compositor",
    "presetManager", "fxPalette",   "mediaInspector",        "SGController",
};

// Palette shortcuts: the owners that fill their own dictionaries, and the
// log line of those that miss theirs on restore.
struct ShortcutOwner {
  // Names both the owner the host is asked for and its entry in the snapshot.
  const char* key;
  const char* missingLog;  // null: a missing entry is not logged
};
// The slider and button inspectors are two owners here, though the window positions know them as
// one palette, "buttonSliderInspector".
constexpr ShortcutOwner kShortcutOwners[] = {
    {"pluginManager", "\t\terror loading plugin palette shortcut snap"},
    {"masterClock", "\t\terror loading masterclock palette shortcut snap"},
    {"sliderInspector", nullptr},
    {"buttonInspector", nullptr},
    {"compositor", "\t\terror loading compositor palette shortcut snap"},
};

// The preset window's buttons: snapshot order, then restore order.
constexpr const char* kPresetButtonSaveOrder[] = {
    "triggerButton",     "updateButton",      "prevFullButton",    "prevPluginsButton",
    "prevLayersButton",  "prevLayerFXButton", "prevAnyButton",     "nextFullButton",
    "nextPluginsButton", "nextLayersButton",  "nextLayerFXButton", "nextAnyButton",
};
// The same twelve keys as the save order, with the first two swapped. A button added to only one
// list would be saved and not restored, or looked for and not found.
constexpr const char* kPresetButtonLoadOrder[] = {
    "updateButton",      "triggerButton",     "prevFullButton",    "prevPluginsButton",
    "prevLayersButton",  "prevLayerFXButton", "prevAnyButton",     "nextFullButton",
    "nextPluginsButton", "nextLayersButton",  "nextLayerFXButton", "nextAnyButton",
};

// Tests the exact type without converting. The invalid value a map returns for a missing key fails
// too, so missing and mistyped entries can share one check.
bool isDictionary(const QVariant& value) { return value.typeId() == QMetaType::QVariantMap; }

}  // namespace

QVariantMap PaletteSnapshots::windowPositions() const {
  QVariantMap snapshot;
  if (!host_) return snapshot;
  // A palette without a view gets no entry, and restoring that snapshot later leaves the palette
  // where it stands.
  for (const char* key : kWindowPositionKeys)
    if (QKWindowContentView* view = host_->paletteContentView(QString::fromLatin1(key)))
      snapshot.insert(QString::fromLatin1(key), view->createSnapshot());
  snapshot.insert(QStringLiteral("interfaceLockDict"),
                  QVariantMap{{QStringLiteral("lock"), host_->interfaceLock()},
                              {QStringLiteral("lockAll"), host_->interfaceLockAll()}});
  return snapshot;
}

QList<QKWindowContentView*> PaletteSnapshots::matchWindowPositions(const QVariant& value) const {
  if (!host_ || !isDictionary(value)) return {};
  const QVariantMap snapshot = value.toMap();
  // Palettes whose entry is missing or mistyped keep their places whatever
  // they cover; the others keep the places saved, stacked so that every
  // title bar can be reached, and those saved off the screen come back
  // where they hide no bar.
  QList<QKWindowContentView*> loaded, staying;
  for (const char* name : kWindowPositionKeys) {
    QKWindowContentView* view = host_->paletteContentView(QString::fromLatin1(name));
    QString key = QString::fromLatin1(name);
    // A snapshot holding only "sliderInspector" places the same palette from that entry; where
    // both keys are present, "buttonSliderInspector" wins.
    if (key == QLatin1String("buttonSliderInspector") && !snapshot.contains(key))
      key = QStringLiteral("sliderInspector");
    if (!snapshot.contains(key)) {
      staying << view;
      continue;
    }
    // Unlike a missing entry, which passes silently above, a mistyped one is logged.
    if (!isDictionary(snapshot.value(key))) {
      Log::line(
          QStringLiteral("\t\terr: window position \"%1\" is no dictionary; skipped").arg(key));
      staying << view;
      continue;
    }
    if (!view) continue;
    view->loadSnapshot(snapshot.value(key).toMap());
    loaded << view;
  }
  // Runs after the loop because it takes the placed and the staying palettes together, so both
  // lists must be complete.
  const QList<QKWindowContentView*> stacking =
      QKWindowContentView::arrangeReachable(loaded, staying);
  const QVariant lock = snapshot.value(QStringLiteral("interfaceLockDict"));
  // Without a usable lock entry the current lock stays. Within one, an absent flag reads as false:
  // "lock" true on its own sets the lock and clears lockAll.
  if (!isDictionary(lock)) return stacking;
  const QVariantMap flags = lock.toMap();
  host_->setLock(flags.value(QStringLiteral("lock")).toBool(),
                 flags.value(QStringLiteral("lockAll")).toBool());
  return stacking;
}

QVariantMap PaletteSnapshots::paletteShortcuts() const {
  QVariantMap snapshot;
  for (const ShortcutOwner& owner : kShortcutOwners) {
    // The entry is inserted even if nothing fills it, so a restore finds a dictionary and does not
    // log the owner as missing.
    QVariantMap inner;
    if (host_) host_->putPaletteSnapInDict(QString::fromLatin1(owner.key), inner);
    snapshot.insert(QString::fromLatin1(owner.key), inner);
  }
  QVariantMap own;
  for (const char* key : kPresetButtonSaveOrder)
    if (QKButton* button = presetButton_(QString::fromLatin1(key)))
      own.insert(QString::fromLatin1(key), button->createSnapshot());
  snapshot.insert(QStringLiteral("presetManager"), own);
  return snapshot;
}

void PaletteSnapshots::matchPaletteShortcuts(const QVariant& value) const {
  // A value of the wrong type is read as an empty map instead of ending the call, so the log still
  // gets its lines: three from the owners and one for the preset window.
  const QVariantMap snapshot = isDictionary(value) ? value.toMap() : QVariantMap();
  for (const ShortcutOwner& owner : kShortcutOwners) {
    const QVariant inner = snapshot.value(QString::fromLatin1(owner.key));
    if (!isDictionary(inner)) {
      if (owner.missingLog) Log::line(QString::fromLatin1(owner.missingLog));
      continue;
    }
    if (host_)
      host_->matchThisPaletteShortcutSnapshot(QString::fromLatin1(owner.key), inner.toMap());
  }
  const QVariant own = snapshot.value(QStringLiteral("presetManager"));
  if (!isDictionary(own)) {
    Log::line(QStringLiteral("\t\terror loading presetmanager palette shortcut snap"));
    return;
  }
  const QVariantMap buttons = own.toMap();
  for (const char* key : kPresetButtonLoadOrder) {
    const QVariant button = buttons.value(QString::fromLatin1(key));
    // A button whose entry is missing or mistyped is left as it is, with no log line.
    if (QKButton* target = presetButton_(QString::fromLatin1(key)); target && isDictionary(button))
      target->loadSnapshot(button.toMap());
  }
}
