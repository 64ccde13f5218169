/*
 * Paints the outline's locate column and turns a click there into a request to the model. Painting
 * and clicking both ask showsButton() and buttonRect(), so the area that reacts is the area drawn.
 * Rows without a button fall back to the standard delegate, which draws the model's own text. A
 * hit goes out through the model's setData(), so nothing here needs to know who carries out the
 * request.
 */
#include "app/shell/PMMissingFilesLocateTableColumn.h"

#include "app/shell/PMMissingFilesOutlineModel.h"
#include "framework/media/QKFile.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

PMMissingFilesLocateTableColumn::PMMissingFilesLocateTableColumn(PMMissingFilesOutlineModel* model,
                                                                 QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

bool PMMissingFilesLocateTableColumn::showsButton(const QModelIndex& index) const {
  // itemAt() casts the index's internal pointer, so the index must come from this outline model
  // itself.
  const PMMissingFilesOutlineModel::Item* item = model_->itemAt(index);
  return item && item->file && !item->file->validFile();
}

// Keeps 2 pixels free at the left and right and 1 above and below, with the width capped at 64. A
// 100 by 20 cell at (10, 0) gives a 64 by 18 button at (12, 1); a 3 pixel wide cell gives width 0,
// never a negative one.
QRect PMMissingFilesLocateTableColumn::buttonRect(const QRect& cell) {
  const int width = std::min(cell.width() - 4, 64);
  return QRect(cell.left() + 2, cell.top() + 1, std::max(width, 0), std::max(cell.height() - 2, 0));
}

void PMMissingFilesLocateTableColumn::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
  if (!showsButton(index)) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionButton button;
  // The window's colours, as its other buttons have them: a bare option
  // carries the application's light ones.
  button.palette = option.palette;
  button.rect = buttonRect(option.rect);
  button.text = locateTitle();
  button.state = QStyle::State_Enabled | QStyle::State_Raised;
  QFont small = option.font;
  small.setPointSizeF(small.pointSizeF() * 0.85);
  painter->save();
  painter->setFont(small);
  button.fontMetrics = QFontMetrics(small);
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
  painter->restore();
}

QSize PMMissingFilesLocateTableColumn::sizeHint(const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Leaves room for the button around its text: with a font height of 16 the row is at least 22
  // high, and buttonRect() then makes the button 20.
  size.setHeight(std::max(size.height(), option.fontMetrics.height() + 6));
  return size;
}

bool PMMissingFilesLocateTableColumn::editorEvent(QEvent* event, QAbstractItemModel* model,
                                                  const QStyleOptionViewItem& option,
                                                  const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonRelease || !showsButton(index)) return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  if (!buttonRect(option.rect).contains(mouse->position().toPoint())) return false;
  // The outline model ignores the value 1; the locate column and the edit role are what make it
  // call its handler.
  model->setData(index, 1, Qt::EditRole);
  return true;
}
