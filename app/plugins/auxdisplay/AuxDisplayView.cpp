/*
 * Sends left clicks either to the palette's content view or to the view's own double-click action.
 * The press decides once, by position, and keeps the answer in passOnTheClick_; the moves and the
 * release follow that flag, so a resize goes on after the pointer has left the corner square.
 */
#include "app/plugins/auxdisplay/AuxDisplayView.h"

#include "framework/toolkit/ModifierKeys.h"
#include "framework/toolkit/PaletteGeometry.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"

#include <QMouseEvent>

namespace {

QPointF screenPoint(const QMouseEvent* event) {
  return PaletteGeometry::pointFromQt(event->globalPosition(),
                                      QKWindow::mainScreenFrame().height());
}

}  // namespace

AuxDisplayView::AuxDisplayView() = default;

bool AuxDisplayView::inCorner(const QPointF& point) const {
  // In a view 200 wide and 100 high the square starts at x 181, y 81; there is no upper bound.
  return point.y() >= height() - kCornerSize && point.x() >= width() - kCornerSize;
}

void AuxDisplayView::press(QMouseEvent* event, int clickCount) {
  if (event->button() != Qt::LeftButton) return;
  passOnTheClick_ = contentView_ && inCorner(event->position());
  if (passOnTheClick_) {
    const QPointF local = contentView_->mapFromGlobal(event->globalPosition());
    // Flips y to count from the bottom: local y 195 in a content view 200 high is passed as 5.
    contentView_->mouseDown(QPointF(local.x(), contentView_->height() - local.y()),
                            screenPoint(event), ModifierKeys::fromEvent(event), clickCount);
  } else if (clickCount == 2 && doubleClicked_) {
    doubleClicked_();
  }
  event->accept();
}

void AuxDisplayView::mousePressEvent(QMouseEvent* event) { press(event, 1); }

void AuxDisplayView::mouseDoubleClickEvent(QMouseEvent* event) { press(event, 2); }

void AuxDisplayView::mouseMoveEvent(QMouseEvent* event) {
  if (passOnTheClick_ && contentView_) contentView_->mouseDragged(screenPoint(event));
  event->accept();
}

void AuxDisplayView::mouseReleaseEvent(QMouseEvent* event) {
  if (passOnTheClick_ && contentView_) contentView_->mouseUp();
  passOnTheClick_ = false;
  event->accept();
}
