#pragma once

#include <QColor>
#include <QPalette>

// Qt palettes made from the interface theme, for the standard widgets that
// draw themselves from a QPalette (text fields, spin boxes, scroll bars,
// push buttons, menus) and so would otherwise keep Qt's light colours in the
// dark palettes. A colour missing from the theme keeps the given palette's.
class WidgetTheme {
 public:
  // A palette's body over its fill: text fields in the table colours, button
  // faces and scroll bars in the pop-up face colours, plain text in the label
  // colour.
  static QPalette bodyPalette(QPalette palette, const QColor& windowFill);
  // Menus in the pop-up colours, the row under the pointer in "strokeColor".
  static QPalette menuPalette(QPalette palette);

  // The text colour, moved towards white on a dark background (black on a
  // light one) only as far as it takes to read at `ratio` (the contrast of
  // the two luminances, 1 to 21); a colour that reads already is kept.
  static QColor legibleOn(const QColor& text, const QColor& background, double ratio = 4.5);
  static double contrast(const QColor& a, const QColor& b);

  // Sets the role in the active and inactive groups, and a dimmer text role
  // (halfway to `dimTowards`) in the disabled group when given.
  static void setRole(QPalette& palette, QPalette::ColorRole role, const QColor& color,
                      const QColor& dimTowards = {});
};
