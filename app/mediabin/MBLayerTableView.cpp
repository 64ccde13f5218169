/*
 * Shows the layer queue and turns mouse input into calls on the controller, which is also the
 * table's model. A press is routed by column and hardware learn state, and reaches the base table
 * only when neither claims it. A drop becomes an insertion row; the rows to move are those the
 * controller remembers from the drag.
 */
#include "app/mediabin/MBLayerTableView.h"

#include "app/mediabin/MBLayerController.h"
#include "framework/controls/QKButtonManager.h"
#include "framework/datasource/ControlSelectionInterface.h"
#include "framework/datasource/DataSourceController.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

MBLayerTableView::MBLayerTableView(QWidget* parent) : QKNSTableView(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
  verticalHeader()->setVisible(false);
}

void MBLayerTableView::setController(MBLayerController* controller) {
  controller_ = controller;
  // The model goes in first: the header has no sections to size until it knows the columns.
  setModel(controller);
  horizontalHeader()->setSectionResizeMode(MBLayerController::kNameColumn, QHeaderView::Stretch);
  horizontalHeader()->resizeSection(MBLayerController::kNextColumn, 18);
  horizontalHeader()->resizeSection(MBLayerController::kActiveColumn, 28);
}

void MBLayerTableView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  // Column in x, row in y: a press on the fourth row's name gives (1, 3).
  lastClickedColAndRow_ = index.isValid() ? QPoint(index.column(), index.row()) : QPoint(-1, -1);
  MBLayerController* c = controller_;
  if (!c) return QKNSTableView::mousePressEvent(event);
  c->lastClickedColAndRow_ = lastClickedColAndRow_;
  // In learn mode the first press only selects the controller as the item to learn; it does
  // nothing to the row under it.
  if (c->hardwareLearnMode() && !c->selected()) {
    QKButtonManager* manager = c->buttonManager();
    DataSourceController* dsc = manager ? manager->dataSourceController() : nullptr;
    if (ControlSelectionInterface* selection = ControlSelectionInterface::of(dsc))
      selection->selectThisAltUIItem(c);
    else
      c->select();
    return;
  }
  const int column = lastClickedColAndRow_.x();
  const int row = lastClickedColAndRow_.y();
  if (column == MBLayerController::kNextColumn && row >= 0)
    return c->makeNextLayerColumnPressed(row);
  if (column == MBLayerController::kShortcutColumn && row >= 0)
    return c->detectShortcutForItemAtIndex(row);
  // Once selected, a press in the remaining columns learns that row's shortcut too; the next
  // column was handled above and keeps its own action.
  if (c->hardwareLearnMode() && c->selected() && row >= 0)
    return c->detectShortcutForItemAtIndex(row);
  QKNSTableView::mousePressEvent(event);
}

void MBLayerTableView::paintEvent(QPaintEvent* event) {
  // Rows are painted first so that the translucent blue lies over them.
  QKNSTableView::paintEvent(event);
  if (!controller_ || !controller_->hardwareLearnMode()) return;
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), QColor::fromRgbF(0, 0, 1, 0.33f));
}

int MBLayerTableView::dropRowAt(const QPoint& point) const {
  const QModelIndex index = indexAt(point);
  if (!index.isValid()) return model() ? model()->rowCount() : 0;
  const QRect rect = visualRect(index);
  // The lower half of a row means "after it": with row 2 spanning y 40 to 59 the center is 49, so
  // y 49 gives 2 and y 50 gives 3.
  return point.y() > rect.center().y() ? index.row() + 1 : index.row();
}

bool MBLayerTableView::acceptDrop(const QMimeData* mime, const QObject* source, int row) {
  // The format alone is not enough: another bin's table offers the same one, and its rows would be
  // meaningless here.
  const auto* from = qobject_cast<const MBLayerTableView*>(source);
  if (!controller_ || !mime || !mime->hasFormat(MBLayerController::kDragType) || !from ||
      from->controller() != controller_)
    return false;
  return controller_->moveDraggedRows(row);
}

void MBLayerTableView::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasFormat(MBLayerController::kDragType))
    event->acceptProposedAction();
  else
    event->ignore();
}

void MBLayerTableView::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasFormat(MBLayerController::kDragType))
    event->acceptProposedAction();
  else
    event->ignore();
}

void MBLayerTableView::dropEvent(QDropEvent* event) {
  if (acceptDrop(event->mimeData(), event->source(), dropRowAt(event->position().toPoint())))
    event->acceptProposedAction();
  else
    event->ignore();
}
