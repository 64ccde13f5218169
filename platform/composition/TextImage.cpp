/*
 * Turns text, font family, pixel size and colour into an image. render() builds the font and hands
 * it to the registered drawer, or to the QPainter routine when none is set. identity() joins the
 * same fields into a key. The drawer is one process-wide slot behind a mutex.
 */
#include "platform/composition/TextImage.h"

#include "platform/gl/PixelUploader.h"

#include <QFont>
#include <QMutex>
#include <QPainter>

#include <algorithm>

namespace composition {

namespace {

QMutex& drawerMutex() {
  static QMutex mutex;
  return mutex;
}

TextImage::Drawer& drawer() {
  static TextImage::Drawer current;
  return current;
}

}  // namespace

QString TextImage::identity() const {
  // One arg() call fills all places in a single pass, so a "%2" typed in the string stays literal.
  return QStringLiteral("%1\x1f%2\x1f%3\x1f%4\x1f%5x%6")
      .arg(string, family, QString::number(pixelSize), colour.name(QColor::HexArgb),
           QString::number(size.width()), QString::number(size.height()));
}

QImage TextImage::render() const {
  QFont font(family);
  // A size of 0.3 rounds to 0 and is raised to 1.
  font.setPixelSize(std::clamp(int(std::lround(pixelSize)), 1, 4096));
  Drawer current;
  {
    // Copied under the lock but called after it, so a drawer may itself call setDrawer().
    QMutexLocker lock(&drawerMutex());
    current = drawer();
  }
  return current ? current(string, font, colour, size)
                 : drawWithPainter(string, font, colour, size);
}

TextImage::Drawer TextImage::setDrawer(Drawer replacement) {
  QMutexLocker lock(&drawerMutex());
  return std::exchange(drawer(), std::move(replacement));
}

QImage TextImage::drawWithPainter(const QString& string, const QFont& font, const QColor& colour,
                                  QSize size) {
  QImage canvas(size.expandedTo(QSize(1, 1)), QImage::Format_RGBA8888_Premultiplied);
  canvas.fill(Qt::transparent);
  {
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(canvas.rect(), Qt::AlignCenter, string);
  }
  return gl::PixelUploader::toStraightRGBA(canvas);
}

}  // namespace composition
