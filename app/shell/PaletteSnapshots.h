#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class PresetManagerHost;
class QKButton;
class QKWindowContentView;

// The two palette snapshots a set keeps: where the fixed palettes stand
// (with the interface lock), taken into every "Everything" preset, and the
// palette shortcuts (the owners' own dictionaries and the preset window's
// buttons), kept in the project file. Entries of the wrong type are skipped
// with a log line. Main thread.
class PaletteSnapshots {
 public:
  // `presetButton` finds the preset window's button of a snapshot key (null
  // without that window).
  PaletteSnapshots(PresetManagerHost* host, std::function<QKButton*(const QString&)> presetButton)
      : host_(host), presetButton_(std::move(presetButton)) {}

  QVariantMap windowPositions() const;
  // Places the palettes as `snapshot` has them; answers the palettes placed,
  // bottom to top, to be raised in that order once the recall is over.
  QList<QKWindowContentView*> matchWindowPositions(const QVariant& snapshot) const;

  QVariantMap paletteShortcuts() const;
  void matchPaletteShortcuts(const QVariant& snapshot) const;

 private:
  PresetManagerHost* host_;
  std::function<QKButton*(const QString&)> presetButton_;
};
