/*
 * Corrects the message box's size after QMessageBox has handled a show or a layout request.
 * fitButtonRow() compares the button row with the screen, stacks it if needed and fixes the
 * resulting size.
 */
#include "platform/foundation/AlertMessageBox.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLayout>
#include <QScreen>

#include <algorithm>

bool AlertMessageBox::event(QEvent* event) {
  const bool handled = QMessageBox::event(event);
  // The message box sizes itself again at every layout request.
  if (event->type() == QEvent::LayoutRequest && isVisible()) fitButtonRow();
  return handled;
}

void AlertMessageBox::showEvent(QShowEvent* event) {
  QMessageBox::showEvent(event);
  fitButtonRow();
}

void AlertMessageBox::fitButtonRow() {
  auto* row = findChild<QDialogButtonBox*>();
  if (!row || !layout()) return;
  const QMargins margins = layout()->contentsMargins();
  const int available = screen() ? screen()->availableGeometry().width() : width();
  const auto rowWidth = [&] { return row->sizeHint().width() + margins.left() + margins.right(); };
  if (rowWidth() > available) row->setOrientation(Qt::Vertical);
  // The row is measured afresh, after any stacking. A 400 wide box with a 520 row on a 1000 wide
  // screen becomes 520.
  const int wanted = std::min(std::max(width(), rowWidth()), available);
  layout()->activate();
  const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(wanted)
                                                   : layout()->totalMinimumSize().height();
  if (wanted == width() && height <= this->height()) return;
  setFixedSize(wanted, std::max(height, this->height()));
  // A layout request still queued would make the message box size itself again, undoing this size.
  QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
}
