/*
 * Paints one shared curve and feeds it mouse events through the forwarder, repainting when the
 * forwarder answers true. The curve object holds the geometry and the built paths; the view
 * supplies its own size as the bounds, and `drawEditor` asks for paths that do not exist yet. A
 * resize or a load goes through `resetCursorRects`, which passes the bounds on, clears and
 * reinstalls the tracking rects and repaints. After `prepareToBeDeleted` the view neither paints
 * nor installs tracking rects.
 */
#include "framework/curves/QKSingleSplineView.h"

#include "framework/curves/CurveColors.h"
#include "framework/curves/QKSingleSpline.h"
#include "platform/foundation/NotificationCenter.h"
#include "framework/curves/CurvesNotifications.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

QKSingleSplineView::QKSingleSplineView(QWidget* parent)
    : QKSingleSplineView(std::make_shared<QKSingleSpline>(), parent) {}

// Members initialise in declaration order, so `spline_` is already set when `mouse_` takes it. The
// parameter has been moved from by then and must not be used in the body.
QKSingleSplineView::QKSingleSplineView(std::shared_ptr<QKSingleSpline> spline, QWidget* parent)
    : QWidget(parent), spline_(std::move(spline)), mouse_(this, spline_) {
  // Without tracking, Qt sends moves only while a button is held, and the hover branch of
  // `mouseMoveEvent` would not run.
  setMouseTracking(true);
  // Qt no longer clears the background, so `drawEditor` has to fill the whole rectangle before
  // anything else.
  setAttribute(Qt::WA_OpaquePaintEvent);
  observers_.observe(QString::fromLatin1(CurvesNotifications::RedrawBeziers), nullptr,
                     [this](const Notification&) { update(); });
}

QKSingleSplineView::~QKSingleSplineView() = default;

void QKSingleSplineView::awakeFromNib() {
  spline_->setBounds(QRectF(QPointF(0, 0), QSizeF(size())));
  update();
}

void QKSingleSplineView::prepareToBeDeleted() {
  deleted_ = true;
  spline_->prepareToBeDeleted();
  spline_->clearTrackingRects();
}

void QKSingleSplineView::prepareTrackingRects() {
  if (!deleted_ && window()) spline_->prepareTrackingRects();
}

// Refreshes the bounds as well, so the `prepareTrackingRects` that follows in `resetCursorRects`
// finds the current size.
void QKSingleSplineView::clearTrackingRects() {
  spline_->setBounds(QRectF(QPointF(0, 0), QSizeF(size())));
  spline_->clearTrackingRects();
}

void QKSingleSplineView::resetCursorRects() {
  clearTrackingRects();
  prepareTrackingRects();
  update();
}

float QKSingleSplineView::evaluateAt(float phase) const { return spline_->evaluateAt(phase); }

QVariantMap QKSingleSplineView::createSnapshot() const { return spline_->createSnapshot(); }

bool QKSingleSplineView::loadSnapshot(const QVariantMap& snapshot) {
  const bool loaded = spline_->loadSnapshot(snapshot);
  // Runs after a refused snapshot too, so the rects and the picture follow whatever the curve now
  // holds.
  resetCursorRects();
  return loaded;
}

QString QKSingleSplineView::saveToDisk(const QString& name) {
  const QString error = spline_->saveWaveformToDiskWithName(name);
  // Posted after the write so that a relisting finds the new file; a failed save posts it too.
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(CurvesNotifications::WaveformMenuNeedsUpdate));
  return error;
}

QString QKSingleSplineView::loadFromDisk(const QString& title) {
  QString why;
  // An empty title leaves `why` empty, which callers read as no error.
  if (!title.isEmpty()) spline_->loadWaveformFromDisk(title, &why);
  resetCursorRects();
  return why;
}

void QKSingleSplineView::paintEvent(QPaintEvent*) {
  if (deleted_) return;
  QPainter painter(this);
  drawEditor(painter);
}

void QKSingleSplineView::drawEditor(QPainter& painter) {
  const QRectF area(QPointF(0, 0), QSizeF(size()));
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(area, CurveColors::background(this));
  // The curve's coordinates grow upwards.
  painter.save();
  // Together these map y to height - y: in a view 100 high, curve y 0 lands at the bottom (100)
  // and y 100 at the top (0).
  painter.translate(0, area.height());
  painter.scale(1, -1);
  QKSingleSpline& curve = *spline_;
  if (!curve.hasGridPath() || curve.bounds() != area) curve.prepareGridPath();
  painter.setBrush(Qt::NoBrush);
  // Asked again because preparing need not leave a grid to draw.
  if (curve.hasGridPath()) {
    painter.setPen(QPen(CurveColors::division(), 1));
    painter.drawPath(curve.gridPath());
  }
  if (!curve.hasCurvePath()) curve.prepareCurvePath();
  if (curve.bounds() != area) curve.setBounds(area);
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (curve.hasCurvePath()) {
    painter.setPen(QPen(CurveColors::handle(), 1));
    painter.drawPath(curve.controlPointsPath());
    // Filled before the outline is stroked, so the fill cannot cover the line.
    painter.fillPath(curve.curvePath(), CurveColors::curve());
    painter.setPen(QPen(CurveColors::line(), 1));
    painter.drawPath(curve.curvePath());
    painter.drawPath(curve.curveHandlesPath());
  }
  painter.setPen(QPen(CurveColors::line(), 1));
  const double h = curve.hOffset();
  const double v = curve.vOffset();
  // The phase origin wraps: offsets 1.25 and -0.75 both leave 0.25, which is x = 50 in a view 200
  // wide.
  const double originX = (h - std::floor(h)) * area.width();
  painter.drawLine(QPointF(originX, 0), QPointF(originX, area.height()));
  // Unlike the phase origin, an offset outside 0 to 1 draws no line. In a view 80 high, 0.25 is
  // drawn 20 above the bottom edge.
  if (v >= 0 && v <= 1) {
    const double offsetY = (v - std::floor(v)) * area.height();
    painter.drawLine(QPointF(0, offsetY), QPointF(area.width(), offsetY));
  }
  // Undoes the flip and the render hints set since the save, as the painter may belong to a
  // caller.
  painter.restore();
}

void QKSingleSplineView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (mouse_.press(event)) update();
}

void QKSingleSplineView::mouseMoveEvent(QMouseEvent* event) {
  // A move event carries no single `button()`, so the held buttons decide between a drag and a
  // hover.
  if (event->buttons() & Qt::LeftButton) {
    if (mouse_.drag(event)) update();
  } else {
    mouse_.move(event);
  }
}

void QKSingleSplineView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (mouse_.release(event)) update();
}

void QKSingleSplineView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  mouse_.leave();
}

void QKSingleSplineView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  resetCursorRects();
}
