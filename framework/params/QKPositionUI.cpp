/*
 * Shows a point of the unit square and turns left drags into new values. A drag is scaled to the
 * active rectangle and stored in two atomics, which paintEvent() maps back to view coordinates. A
 * right click takes another path: a menu whose chosen key path goes to the callback.
 */
#include "framework/params/QKPositionUI.h"

#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceMenuAdapter.h"
#include "framework/datasource/DataSourceMenus.h"
#include "framework/toolkit/ControllerFinder.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

QKPositionUI::QKPositionUI(QWidget* parent, float aspectRatio) : QKAspectPad(parent, aspectRatio) {
  findDataSourceController(this);
}

void QKPositionUI::setXVal(float x) {
  // Clamping keeps a drag beyond the pad on its edge: 1.3 is stored as 1.
  x_.store(std::clamp(x, 0.0f, 1.0f));
  requestRepaint();
}

void QKPositionUI::setYVal(float y) {
  y_.store(std::clamp(y, 0.0f, 1.0f));
  requestRepaint();
}

QString QKPositionUI::description() const {
  return QString::asprintf("<QKPositionUI:%f,%f>", double(xVal()), double(yVal()));
}

void QKPositionUI::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintBackground(painter);
  const QPointF centre = toView(xVal(), yVal());
  painter.fillRect(QRectF(centre.x() - 5, centre.y() - 5, 10, 10), Qt::red);
}

QMenu* QKPositionUI::prepRawMenu() {
  if (!dataSourceController_) return nullptr;
  QMenu* menu = DataSourceMenuAdapter::createMenu(
      dataSourceController_->menus().getPointDataSourcesMenu(), this);
  if (!menu) return nullptr;
  connect(menu, &QMenu::triggered, this, [this](QAction* item) { pointHolderChosen(item); });
  // Deferred deletion lets the triggered signal arrive, since Qt sends it after the menu hides.
  connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
  return menu;
}

void QKPositionUI::pointHolderChosen(const QAction* item) {
  const KeyPath path = DataSourceMenuAdapter::keyPathForAction(item);
  if (!path.isEmpty() && onChosen_) onChosen_(path);
}

void QKPositionUI::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    // Blocks dragging until a press of another button clears it, even while the left button is
    // held.
    rightMouseDown_ = true;
    if (QMenu* menu = prepRawMenu()) menu->popup(event->globalPosition().toPoint());
    return;
  }
  rightMouseDown_ = false;
  if (event->button() == Qt::LeftButton) dragTo(event->position());
}

void QKPositionUI::mouseMoveEvent(QMouseEvent* event) {
  if (rightMouseDown_ || !(event->buttons() & Qt::LeftButton)) return;
  dragTo(event->position());
}

void QKPositionUI::dragTo(const QPointF& at) {
  const QRectF active = activeRect();
  // A pad without area would make the divisions below divide by zero.
  if (active.width() <= 0 || active.height() <= 0) return;
  setXVal(float((at.x() - active.x()) / active.width()));
  // View y grows downwards but the value grows upwards: with the top at 10 and a height of 100, a
  // mouse y of 35 gives (110 - 35) / 100 = 0.75.
  setYVal(float((active.bottom() - at.y()) / active.height()));
  update();
  // Sent after both coordinates are stored, so a receiver reads the new point and not a mix.
  sendAction();
}
