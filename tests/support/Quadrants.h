#pragma once

#include <QColor>
#include <QImage>

// A 4 x 4 picture: red and green on top, blue and white below; shows
// whether an image arrives upright and unmirrored.
inline QImage quadrants() {
  QImage image(4, 4, QImage::Format_RGBA8888);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      image.setPixelColor(x, y,
                          y < 2 ? (x < 2 ? Qt::red : Qt::green) : (x < 2 ? Qt::blue : Qt::white));
  return image;
}
