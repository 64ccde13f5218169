/*
 * Paints a borderless window in one translucent colour and passes its key events on. The
 * constructor asks for the controller by notification, and the answer comes back through
 * setDataSourceController; forwardKey asks again for as long as none has answered.
 */
#include "framework/toolkit/BlackTranslucentPanel.h"

#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/toolkit/ControllerFinder.h"

#include <QKeyEvent>
#include <QPainter>

BlackTranslucentPanel::BlackTranslucentPanel(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, (flags & ~Qt::WindowType_Mask) | Qt::Window | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
  findDataSourceController(this);
}

void BlackTranslucentPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Source mode replaces the pixels, alpha included; blending would let repaints add up to a
  // darker panel.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(rect(), bgColor_);
}

void BlackTranslucentPanel::keyPressEvent(QKeyEvent* event) { forwardKey(event); }

void BlackTranslucentPanel::keyReleaseEvent(QKeyEvent* event) { forwardKey(event); }

void BlackTranslucentPanel::forwardKey(QKeyEvent* event) {
  if (!controller_) findDataSourceController(this);
  // Presses and releases both go in through keyDown, so the receiver must tell them apart by the
  // event's type.
  if (controller_) controller_->inputNaming().keyDown(event);
  event->accept();
}

void BlackTranslucentPanel::showAsSheetOn(const QWidget* window) {
  if (!window) return;
  const QRect area = window->geometry();
  // A 400-wide panel over a 600-wide window at x 100 lands at 100 + 200 / 2 = 200.
  move(area.x() + (area.width() - width()) / 2, area.y() + kSheetTop);
  show();
  raise();
}

void BlackTranslucentPanel::closeSheet() {
  if (isVisible()) hide();
}
