#pragma once

#include <QRectF>
#include <QString>

#include <vector>

class QWidget;

// The texts a widget and its children draw and where: the widget is
// rendered into a device that keeps every text drawn instead of pixels.
// A text's box is its advance wide and its ascent plus descent high, in the
// widget's coordinates (through the painter's transform, so a text drawn
// turned has a turned box). Fonts differ between machines; the boxes come
// from the fonts actually drawn with, so a test reads where a text lies
// without reading glyphs.
class DrawnTexts {
 public:
  struct Text {
    QString text;
    QRectF box;
  };

  static std::vector<Text> of(QWidget* widget);
  // The drawn text equal to `text`; an empty box when none is.
  static QRectF boxOf(const std::vector<Text>& texts, const QString& text);
};
