/*
 * Collects menu entries as plain data, with indentation held within 0 to 15 (20 is stored as 15)
 * and separators carrying the inert tag.
 */
#include "framework/media/QKPageListMenu.h"

#include <algorithm>

void QKPageListMenu::addItem(const QString& title, int tag, int indentation, bool enabled) {
  items_.push_back({title, tag, std::clamp(indentation, 0, kMaxIndentation), enabled, false});
}

void QKPageListMenu::addSeparator() { items_.push_back({{}, kInertTag, 0, false, true}); }

QFont QKPageListMenu::font() {
  QFont font(QStringLiteral("Lucida Grande"));
  font.setPointSizeF(9);
  return font;
}
