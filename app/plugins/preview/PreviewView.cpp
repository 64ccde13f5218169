/*
 * Follows a left-button drag from press to release and hands it to the owner's callbacks, each of
 * which may be unset.
 */
#include "app/plugins/preview/PreviewView.h"

#include <QMouseEvent>

PreviewView::PreviewView() = default;

void PreviewView::mousePressEvent(QMouseEvent* event) {
  // Right clicks do nothing here.
  if (event->button() != Qt::LeftButton) return;
  tracking_ = true;
  // Qt reports the Command key as ControlModifier on macOS.
  if (mouse_.down)
    mouse_.down(event->position(), QSizeF(size()),
                event->modifiers().testFlag(Qt::ControlModifier));
  event->accept();
}

void PreviewView::mouseMoveEvent(QMouseEvent* event) {
  // Moves without a left press before them go no further.
  if (tracking_ && mouse_.dragged) mouse_.dragged(event->position(), QSizeF(size()));
  event->accept();
}

void PreviewView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !tracking_) return;
  tracking_ = false;
  if (mouse_.up) mouse_.up();
  event->accept();
}
