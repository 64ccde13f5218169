#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

// Whether the controls of a window show their whole titles at the fonts they
// draw with: each title's width (or its wrapped height) by those fonts' metrics
// fits the control, and the control lies inside every widget around it.
class WholeTitles {
 public:
  // One line per control whose title is cut: its title and what cuts it.
  static QStringList cutIn(QWidget* window);
  // The part of `widget` its parents let show, in `window`'s coordinates.
  static QRect shownRect(QWidget* widget, QWidget* window);
  // The box holding every pixel of `picture` inside `area` within a small
  // distance of `colour` (an empty box when none is): where a control drew
  // its text in that colour.
  static QRect inkIn(const QImage& picture, const QRect& area, const QColor& colour);
};
