/*
 * Draws a slider's overlays through a painter that the constructor switches to slider coordinates
 * and the destructor switches back. Plain rectangles are drawn under that transform, while texts
 * and the padlock are mapped to widget coordinates first and drawn under the saved base transform,
 * so that they come out neither mirrored nor stretched. The nested save and restore pairs rely on
 * stack order, so each helper must leave the painter as it found it. Positions come from the
 * cell's layout and text sizes at the moment of drawing.
 */
#include "framework/controls/SliderCanvas.h"

#include "framework/controls/QKSafeString.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/SliderGeometry.h"
#include "framework/controls/SliderManagerInterface.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

SliderCanvas::SliderCanvas(QPainter& painter, const QSizeF& widgetSize, bool vertical)
    : painter_(painter),
      base_(painter.worldTransform()),
      toWidget_(SliderPainter::toWidget(widgetSize, vertical)),
      vertical_(vertical) {
  // Saved before the transform and hints change, so the destructor's restore undoes them together.
  // Passing true combines the slider transform with the caller's instead of replacing it; base_
  // already holds the caller's alone.
  painter_.save();
  painter_.setWorldTransform(toWidget_, true);
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setRenderHint(QPainter::TextAntialiasing, false);
}

SliderCanvas::~SliderCanvas() { painter_.restore(); }

void SliderCanvas::fill(const QRectF& rect, const QColor& color) {
  // Callers can pass layout rectangles without checking them: a part with no width or height, or
  // with a negative one, is skipped here.
  if (color.isValid() && !rect.isEmpty()) painter_.fillRect(rect, color);
}

void SliderCanvas::drawText(const QKSafeString& text, const QPointF& point,
                            const QVariantMap* attributes) {
  // In slider coordinates y grows upwards, so the top edge is the bottom-left y plus the text
  // height: a text 12 high at y 3 has its top at 15. That corner is mapped to the widget, where
  // the text is then drawn downwards from it.
  const QPointF topLeft = toWidget_.map(QPointF(point.x(), point.y() + text.textSize().height()));
  painter_.save();
  painter_.setWorldTransform(base_);
  painter_.translate(topLeft);
  // Turns the text a quarter counter-clockwise so that it reads upwards along a vertical slider.
  if (vertical_) painter_.rotate(-90.0);
  if (attributes)
    text.drawAtPoint(painter_, QPointF(0, 0), *attributes);
  else
    text.drawAtPoint(painter_, QPointF(0, 0));
  painter_.restore();
}

void SliderCanvas::drawOverlays(const QKSliderCell& cell, const QRectF& track, const QRectF& frame,
                                const SliderPainter::Colors& colors, const QColor& markStroke,
                                bool enabled) {
  // Later layers cover earlier ones, so the order of calls decides what stays visible. Only the
  // name is drawn with text anti-aliasing; the restore then ends both hint changes before the
  // padlock.
  painter_.save();
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setRenderHint(QPainter::TextAntialiasing, false);
  drawMarks(cell, track, frame, colors.marks, markStroke);
  const SliderLayout layout = cell.layout();
  fill(layout.leftEnv, colors.envelope);
  fill(layout.rightEnv, colors.envelope);
  if (cell.selected()) {
    fill(layout.leftEnvHandle, colors.envelopeHandle);
    fill(layout.rightEnvHandle, colors.envelopeHandle);
  }
  drawEdges(track, frame, colors);
  drawTexts(cell, track, frame);
  painter_.setRenderHint(QPainter::TextAntialiasing, true);
  drawText(cell.sliderNameText(), namePoint(cell, track, frame));
  painter_.restore();
  if (cell.lockUIFlag()) drawPadlock(cell, track, frame);
  if (!enabled)
    painter_.fillRect(QRectF(track.x(), frame.y(), track.width(), frame.height()),
                      QColor::fromRgbF(0, 0, 0, 0.5f));
}

void SliderCanvas::drawMarks(const QKSliderCell& cell, const QRectF& track, const QRectF& frame,
                             const QColor& lineColor, const QColor& markStroke) {
  const QList<float> marks = cell.interestingPoints();
  if (marks.isEmpty()) return;
  // Without a manager the squares are left out, just as when marks are locked; the lines are drawn
  // in both cases.
  SliderManagerInterface* manager = cell.sliderManager();
  const bool squares = manager && !manager->lockInterestingPoints();
  for (float mark : marks) {
    fill(QRectF(SliderGeometry::markLineX(track, mark), frame.y(), 1, frame.height()), lineColor);
    if (!squares) continue;
    // Centred on the mark and flush with the top edge: on a track from 0 to 100, mark 0.5 gives a
    // square from 48 to 52. Insetting it by 1 on each side leaves a 2 x 2 white core inside the
    // stroke colour.
    const QRectF square(track.x() + (track.width() * static_cast<double>(mark) - 2.0),
                        frame.y() + frame.height() - 4.0, 4, 4);
    fill(square, markStroke);
    painter_.fillRect(square.adjusted(1, 1, -1, -1), Qt::white);
  }
}

void SliderCanvas::drawEdges(const QRectF& track, const QRectF& frame,
                             const SliderPainter::Colors& colors) {
  const double x = track.x();
  const double w = track.width();
  // Truncating puts the one-unit line on a whole coordinate: a height of 20.5 gives y 19. The
  // shadows are filled after the highlights, so they win the two corners that both cover.
  fill(QRectF(x, std::trunc(frame.height()) - 1.0, w, 1), colors.highlight);
  fill(QRectF(x + w - 1.0, frame.y(), 1, frame.height()), colors.highlight);
  fill(QRectF(x, frame.y(), 1, frame.height()), colors.shadow);
  fill(QRectF(x, frame.y(), w, 1), colors.shadow);
}

// Selected: the path of a bound slider at the bottom right, the envelope and
// the value in the upper row; otherwise only the value. A text whose font
// stands taller than the room above or below its row is moved in until it
// lies whole within the slider.
void SliderCanvas::drawTexts(const QKSliderCell& cell, const QRectF& track, const QRectF& frame) {
  const double right = track.x() + track.width();
  const double row = frame.y() + frame.height() - 7.0;
  const double valueWidth = cell.valueText().textSize().width();
  const auto inside = [&frame](const QKSafeString& text, double x, double y) {
    // The highest bottom edge that keeps the text inside: in a frame from 0 to 20 the row is 13,
    // but a text 12 high is lowered to 8. The outer max comes last, so a text taller than the
    // frame sits on its bottom edge.
    const double highest = frame.y() + frame.height() - text.textSize().height();
    return QPointF(x, std::max(frame.y(), std::min(y, highest)));
  };
  if (!cell.selected()) {
    drawText(cell.valueText(), inside(cell.valueText(), right - 4.0 - valueWidth, row));
    return;
  }
  if (cell.syncFlag())
    drawText(cell.syncText(),
             inside(cell.syncText(), right - cell.syncText().textSize().width(), frame.y() - 1.0));
  const double envWidth = cell.envText().textSize().width();
  drawText(cell.envText(), inside(cell.envText(), right - envWidth, row));
  // The value moves left to make room for the envelope: with the right end at 200, envelope width
  // 40 and value width 30, the envelope starts at 160 and the value at 111.
  drawText(cell.valueText(),
           inside(cell.valueText(), right - 4.0 - envWidth - 15.0 - valueWidth, row));
}

// The name at the left end, or just past the head where the head lies over
// that place and the name fits after it: a head near the bottom of its range
// (a rate of a few cycles out of 32) would otherwise hide the name.
QPointF SliderCanvas::namePoint(const QKSliderCell& cell, const QRectF& track,
                                const QRectF& frame) {
  const double width = cell.sliderNameText().textSize().width();
  const QRectF head = cell.layout().sliderHead;
  const double left = track.x() + 2.0;
  // Tests whether head and name overlap along the slider. With the track starting at 0, a name 30
  // wide spans 2 to 32, so a head from 5 to 10 covers it and the name moves to 12. On a track only
  // 40 wide it would end at 42, so it stays at 2.
  const bool covered = !head.isEmpty() && head.left() < left + width && head.right() > left;
  const double after = head.right() + 2.0;
  if (covered && after + width <= track.x() + track.width()) return {after, frame.y()};
  return {left, frame.y()};
}

void SliderCanvas::drawPadlock(const QKSliderCell& cell, const QRectF& track, const QRectF& frame) {
  SliderManagerInterface* manager = cell.sliderManager();
  const QImage padlock = manager ? manager->padlockImage() : QImage();
  if (padlock.isNull()) return;
  const double side = frame.height() - 2.0;
  // Mapped to a widget rectangle before the base transform is set, so the image stays upright on
  // vertical sliders too. SourceAtop keeps the destination's alpha, so the padlock shows only
  // where something is already painted.
  const QRectF target = toWidget_.mapRect(
      QRectF(track.x() + track.width() / 2.0 - 10.0, frame.y() + 1.0, side, side));
  painter_.save();
  painter_.setWorldTransform(base_);
  painter_.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  painter_.drawImage(target, padlock, QRectF(0, 0, 20, 20));
  painter_.restore();
}
