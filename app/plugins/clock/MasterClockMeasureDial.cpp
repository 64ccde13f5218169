/*
 * Takes clock positions from any thread into separate atomics and turns them into a picture on the
 * main thread. setCurrentPosition packs what would be visible into one number, and asks for a
 * repaint when that number changes or a red flash is due or under way. paintEvent later reads the
 * stored values, fits the disc beside the counter and draws both. The atomics are read one by one,
 * so a paint that overlaps a tick can mix old and new values.
 */
#include "app/plugins/clock/MasterClockMeasureDial.h"

#include "framework/render/InterfaceColorScheme.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "framework/toolkit/ThemeDict.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Shared by counterWidth and drawText: if they spaced colons differently, the disc would be fitted
// to the wrong text width.
constexpr int kColonSpace = 7;
const QColor kDisc = QColor::fromRgbF(0.39f, 0.39f, 1.0f);
const QColor kSector = QColor::fromRgbF(0.195f, 0.195f, 0.5f);

// A rim point at `degrees` clockwise from twelve o'clock (y grows downward).
QPointF rimPoint(const QPointF& centre, double radius, double degrees) {
  const double a = degrees * M_PI / 180.0;
  return {centre.x() + radius * std::sin(a), centre.y() - radius * std::cos(a)};
}

}  // namespace

MasterClockMeasureDial::MasterClockMeasureDial(QWidget* parent) : QWidget(parent), repaint_(this) {}

void MasterClockMeasureDial::setCurrentPosition(double position, long measure, long beat,
                                                long subdivision) {
  // A fall from the previous position, such as 0.98 to 0.01, marks a new measure. The mark stays
  // set until drawDial consumes it, so a wrap while the dial is hidden still shows red at the next
  // paint.
  const double last = currentPosition_.exchange(position);
  lastPosition_.store(last);
  if (position < last) newMeasure_.store(true);
  measureCount_.store(measure);
  beatCount_.store(beat);
  subdivisionCount_.store(subdivision);
  const std::uint64_t look = lookOf(position, measure, beat, subdivision);
  const bool moved = look_.exchange(look) != look;
  // flashing_ keeps requests coming on ticks of an unchanged look until a paint has drawn the dark
  // sector; without it the sector could stay red.
  if (shown_.load() && (moved || newMeasure_.load() || flashing_.load())) repaint_.request();
}

// Packs the sector's start (a multiple of 12 up to 360) and the counts, each
// wrapping in its bits: two positions of one look draw the same picture.
std::uint64_t MasterClockMeasureDial::lookOf(double position, long measure, long beat,
                                             long subdivision) {
  const auto bits = [](long value, int width) {
    return std::uint64_t(value) & ((std::uint64_t(1) << width) - 1);
  };
  // The fields fill 6 + 12 + 12 + 34 = 64 bits without overlap. Position 0.5 starts its sector at
  // 180 degrees, which puts 15 in the low six bits.
  return bits(sectorStart(position) / 12, 6) | bits(subdivision, 12) << 6 | bits(beat, 12) << 18 |
         bits(measure, 34) << 30;
}

// A dial shown again is painted anew by Qt, with the values stored meanwhile.
void MasterClockMeasureDial::showEvent(QShowEvent* event) {
  shown_.store(true);
  QWidget::showEvent(event);
}

void MasterClockMeasureDial::hideEvent(QHideEvent* event) {
  shown_.store(false);
  QWidget::hideEvent(event);
}

int MasterClockMeasureDial::sectorStart(double position) {
  // Position 0.37 gives 133.2, cut to 133; 133 % 12 is 1, so the sector starts at 132.
  const int degrees = int(position * 360.0);
  return degrees - degrees % 12;
}

QList<int> MasterClockMeasureDial::sectorAngles(int start) {
  QList<int> angles{start};
  // From 132 the loop adds 150, 168 and so on to 330; 348 is past the limit, so 360 follows
  // directly. A start of 348 gives just 348 and 360.
  for (int a = start + 18; a <= 341; a += 18) angles << a;
  angles << 360;
  return angles;
}

QString MasterClockMeasureDial::counterText(long measure, long beat, long subdivision) {
  return QStringLiteral("%1:%2:%3").arg(measure).arg(beat).arg(subdivision);
}

QColor MasterClockMeasureDial::background() const {
  // Red stands in when no view is set, when the view has been destroyed (the QPointer is then
  // null) or when its colour is invalid.
  if (!contentView_) return Qt::red;
  QColor c = contentView_->backgroundColor();
  if (!c.isValid()) return Qt::red;
  c.setAlphaF(1.0f);
  return c;
}

void MasterClockMeasureDial::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), background());
  // Read once for the whole paint: a tick between two reads could size the disc for one counter
  // and draw another.
  const QString counter = currentCounterText();
  drawDial(painter, dialRect(counter));
  drawText(painter, counter);
}

QString MasterClockMeasureDial::currentCounterText() const {
  return counterText(measureCount_.load(), beatCount_.load(), subdivisionCount_.load());
}

QRectF MasterClockMeasureDial::dialRect() const { return dialRect(currentCounterText()); }

QRectF MasterClockMeasureDial::dialRect(const QString& counter) const {
  // In a view of 134 by 70, a counter 60 wide leaves 134 - 60 - 4 = 70, so the disc keeps the full
  // height. One 80 wide leaves 50, and the square sits at x 84, y 10. A counter too wide for any
  // disc gives side 0, which drawDial skips.
  const double h = height();
  const double side =
      std::max(0.0, std::min(h, double(width() - counterWidth(counter) - kCounterGap)));
  return {width() - side, (h - side) / 2.0, side, side};
}

void MasterClockMeasureDial::drawDial(QPainter& painter, const QRectF& rect) {
  if (rect.width() < 1 || rect.height() < 1) return;
  const QPointF centre = rect.center();
  const QRectF inner = rect.adjusted(1, 1, -1, -1);
  const double radius = std::min(inner.width(), inner.height()) / 2.0;

  QPolygonF disc;
  for (int a = 0; a <= 360; a += 30) disc << rimPoint(centre, radius, a);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kDisc);
  painter.drawPolygon(disc);

  // A new measure restarts the count: paints at counts 0, 1 and 2 are red, and the fourth is dark
  // and clears flashing_. The early return above leaves the mark set for a later paint.
  if (newMeasure_.exchange(false)) redrawCount_ = 0;
  const bool red = redrawCount_ <= 2;
  if (red) ++redrawCount_;
  flashing_.store(red);
  QPolygonF sector{centre};
  for (int a : sectorAngles(sectorStart(currentPosition_.load())))
    sector << rimPoint(centre, radius, a);
  painter.setBrush(red ? QColor(Qt::red) : kSector);
  painter.drawPolygon(sector);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(Qt::black);
  painter.drawPolygon(sector);
}

QFont MasterClockMeasureDial::counterFont() const {
  return ThemeDict::font(ThemeDict::labelColors(), InterfaceColorScheme::kFontAttribute,
                         this->font());
}

int MasterClockMeasureDial::counterWidth(const QString& counter) const {
  const QFontMetrics metrics(counterFont());
  // With digits 8 wide and a colon 4 wide, "1:2:3" measures 3 × 8 + 2 × (4 + 14) = 60.
  int x = 0;
  for (QChar c : counter)
    x += metrics.horizontalAdvance(c) + (c == QLatin1Char(':') ? 2 * kColonSpace : 0);
  return x;
}

// Digits packed tight, kColonSpace pixels on each side of each colon.
void MasterClockMeasureDial::drawText(QPainter& painter, const QString& counter) {
  const QVariantMap labels = ThemeDict::labelColors();
  const QFont font = counterFont();
  painter.setFont(font);
  painter.setPen(
      ThemeDict::color(labels, InterfaceColorScheme::kForegroundColorAttribute, Qt::white));
  const QFontMetrics metrics(font);
  int x = 0;
  for (QChar c : counter) {
    if (c == QLatin1Char(':')) x += kColonSpace;
    painter.drawText(x, metrics.ascent(), QString(c));
    x += metrics.horizontalAdvance(c);
    if (c == QLatin1Char(':')) x += kColonSpace;
  }
}
