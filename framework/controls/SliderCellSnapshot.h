#pragma once

#include <QString>
#include <QVariantMap>

class QKSliderCell;

// A slider cell's snapshot (a set's, a preset's) and its keyed archive (an
// interface layout): what they hold, and the restore key by key through the
// cell's ordinary setters (so locked sliders follow).
//
// The cell's own steps, reached through QKSliderCell; any thread, as the
// cell's setters.
class SliderCellSnapshot {
 public:
  static const QString& valueKey();
  static const QString& nameKey();
  static QVariantMap createSnapshot(const QKSliderCell& cell);
  static void loadSnapshot(QKSliderCell& cell, const QVariantMap& snapshot);
  static void encodeWithCoder(const QKSliderCell& cell, QVariantMap& coder);
  static void decode(QKSliderCell& cell, const QVariantMap& coder);
};
