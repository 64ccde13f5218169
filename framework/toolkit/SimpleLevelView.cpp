#include "framework/toolkit/SimpleLevelView.h"

#include "framework/toolkit/ThemeDict.h"
#include "platform/foundation/MainThread.h"
#include "framework/toolkit/ThemeNotifications.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

const QString SimpleLevelView::kSimpleStyle = QStringLiteral("simpleLevelView");
const QString SimpleLevelView::kTitleBarStyle = QStringLiteral("titleBarLevelView");

SimpleLevelView::SimpleLevelView(QWidget* parent)
    : QWidget(parent), repaint_(this, [this] { showValue(); }) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  observers_.observe(QString::fromLatin1(ThemeNotifications::RedrawLevels), nullptr,
                     [this](const Notification&) {
                       // New colours: every pixel. The theme editor posts on the main thread;
                       // from any other poster the update is queued to it.
                       MainThread::run(lifetime_, [this] { update(); });
                     });
}

SimpleLevelView::~SimpleLevelView() { lifetime_.end(); }

QRect SimpleLevelView::barPixels(const QSizeF& size, float level, double pixelRatio) const {
  if (!showsLevel() || !std::isfinite(level)) return {};
  QRectF bar(1.0, 1.0, size.width() - 2.0, size.height() - 2.0);
  if (bar.width() >= bar.height()) {
    bar.setWidth(bar.width() * level);
  } else {
    const double length = bar.height() * level;
    if (!growsFromTop()) bar.moveTop(size.height() - 1.0 - length);
    bar.setHeight(length);
  }
  bar = bar.normalized();
  // As a fill without antialiasing rounds a rectangle's edges.
  const int left = qRound(bar.left() * pixelRatio);
  const int top = qRound(bar.top() * pixelRatio);
  const QRect pixels(left, top, qRound(bar.right() * pixelRatio) - left,
                     qRound(bar.bottom() * pixelRatio) - top);
  return pixels.isEmpty() ? QRect() : pixels;
}

QRegion SimpleLevelView::barChange(const QRect& from, const QRect& to) const {
  const QRegion change = QRegion(from).xored(QRegion(to));
  const double ratio = devicePixelRatioF();
  if (ratio == 1.0) return change;
  QRegion logical;
  for (const QRect& pixels : change) {
    const QRectF scaled(pixels.x() / ratio, pixels.y() / ratio, pixels.width() / ratio,
                        pixels.height() / ratio);
    logical += scaled.toAlignedRect();
  }
  return logical;
}

// Marks the pixels for redisplay: Qt paints them with the window's next
// update, with whatever else changed meanwhile. A repaint here would paint
// and flush at once, a round trip to the window server for each meter, and
// the main thread would wait for it each time.
void SimpleLevelView::showValue() {
  const QRect bar = barPixels(size(), val(), devicePixelRatioF());
  if (bar == paintedBar_) return;
  update(barChange(paintedBar_, bar));
}

void SimpleLevelView::fillBar(QPainter& painter, const QSizeF& size, const QRect& bar) const {
  if (!showsLevel()) {
    painter.fillRect(QRectF(QPointF(0, 0), size), inactiveColor());
    return;
  }
  const QVariantMap colors = ThemeDict::map(ThemeDict::levelViewColors(), colorStyle());
  painter.fillRect(QRectF(QPointF(0, 0), size),
                   ThemeDict::color(colors, QStringLiteral("backgroundColor"), Qt::black));
  if (bar.isEmpty()) return;
  const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QRectF logical(bar.x() / ratio, bar.y() / ratio, bar.width() / ratio, bar.height() / ratio);
  painter.fillRect(logical, ThemeDict::color(colors, QStringLiteral("levelColor"), Qt::red));
}

// Shown again, the view is painted whole by Qt, with the value set meanwhile.
bool SimpleLevelView::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::Show || event->type() == QEvent::Hide) barShownChanged();
  return handled;
}

void SimpleLevelView::barShownChanged() {
  barSeen_.store(isVisible() && showsLevel(), std::memory_order_seq_cst);
}

void SimpleLevelView::paintEvent(QPaintEvent* event) {
  const QRect bar = barPixels(size(), val(), devicePixelRatioF());
  const QRegion change = barChange(paintedBar_, bar);
  paintedBar_ = bar;
  {
    QPainter painter(this);
    fillBar(painter, size(), bar);
  }
  // The value moved again after this paint was asked for, past the pixels
  // it covers: the rest follows.
  const QRegion missed = change.subtracted(event->region());
  if (!missed.isEmpty()) update(missed);
}
