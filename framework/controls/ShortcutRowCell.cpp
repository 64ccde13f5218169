/*
 * Passes binding changes to the base button cell, then runs the row's refresh callback, even when
 * the base call reports that the path was not used.
 */
#include "framework/controls/ShortcutRowCell.h"

bool ShortcutRowCell::detecting() const {
  return detectingMIDI() || detectingOSC() || detectingKey() || detectingButton();
}

bool ShortcutRowCell::useThisSource(const KeyPath& path) {
  const bool used = QKButtonCell::useThisSource(path);
  refresh();
  return used;
}

void ShortcutRowCell::setSyncFlagAndRefresh(bool flag) {
  setSyncFlag(flag);
  refresh();
}

void ShortcutRowCell::refresh() const {
  if (!deleted() && refresh_) refresh_();
}
