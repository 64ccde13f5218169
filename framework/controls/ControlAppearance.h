#pragma once

#include <QVariantMap>

// The three levels the slider and button appearance dictionaries share:
// "selected" or "unselected", then "sync" or "unsync", then "HLM" or
// "non-HLM" (hardware-learn mode), down to a leaf of the control's own
// entries (SliderColorDict, QKButtonManager::defaultAppearanceDict).
class ControlAppearance {
 public:
  // The four leaves of one selection state.
  struct Leaves {
    QVariantMap unsync, unsyncLearning, sync, syncLearning;
  };
  static QVariantMap dictionary(const Leaves& selected, const Leaves& unselected);
  // The leaf for one drawing state; empty when a level is missing or is not
  // a dictionary.
  static QVariantMap leaf(const QVariantMap& all, bool selected, bool sync, bool learnMode);
};
