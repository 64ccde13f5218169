/*
 * Draws a cell's text through the widget's style, then lays an image over a square at the cell's
 * right edge and passes presses there to a callback. Painting and event handling both use imageFor
 * and imageSquare, so the image takes clicks where it is drawn.
 */
#include "framework/toolkit/QKTextImageCell.h"

#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

QKTextImageCell::QKTextImageCell(QObject* parent) : QStyledItemDelegate(parent) {}

void QKTextImageCell::setImage(const QImage& image) { image_ = image; }

QRect QKTextImageCell::imageSquare(const QRect& cell) {
  // A cell at (0, 0) of 200 by 20 gives the square at (180, 0) with side 20.
  return QRect(cell.x() + cell.width() - cell.height(), cell.y(), cell.height(), cell.height());
}

QImage QKTextImageCell::imageFor(const QModelIndex& index) const {
  const QVariant decoration = index.data(Qt::DecorationRole);
  if (decoration.typeId() == QMetaType::QImage) return decoration.value<QImage>();
  if (decoration.typeId() == QMetaType::QPixmap) return decoration.value<QPixmap>().toImage();
  if (decoration.typeId() == QMetaType::QIcon) {
    const QIcon icon = decoration.value<QIcon>();
    const QList<QSize> sizes = icon.availableSizes();
    // An icon may list no sizes, for instance one drawn from a scalable source; 32 by 32 is then
    // requested.
    return icon.pixmap(sizes.isEmpty() ? QSize(32, 32) : sizes.last()).toImage();
  }
  return image_;
}

void QKTextImageCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  QStyleOptionViewItem text(option);
  initStyleOption(&text, index);
  // The decoration is removed before the style draws, or the style would paint it a second time
  // and shift the text to make room.
  text.features &= ~QStyleOptionViewItem::HasDecoration;
  text.icon = QIcon();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  style->drawControl(QStyle::CE_ItemViewItem, &text, painter, widget);
  const QImage image = imageFor(index);
  if (!image.isNull()) {
    // Source-atop keeps the destination's alpha, so the image shows only where something is
    // already painted.
    painter->setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter->drawImage(QRectF(imageSquare(option.rect)), image, QRectF(image.rect()));
  }
  painter->restore();
}

QSize QKTextImageCell::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  // Only the height is replaced; the width stays Qt's.
  if (rowHeight_ > 0) size.setHeight(rowHeight_);
  return size;
}

// Press, release and double click in the image square are the image's: the
// action runs on the press, and the view neither selects nor edits.
bool QKTextImageCell::editorEvent(QEvent* event, QAbstractItemModel* model,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
  const QEvent::Type type = event->type();
  const bool click = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                     type == QEvent::MouseButtonDblClick;
  // Without an image the square is ordinary cell area, and clicks there select and edit as usual.
  if (click && !imageFor(index).isNull()) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (imageSquare(option.rect).contains(mouse->position().toPoint())) {
      // The event is consumed even when no action is set.
      if (type == QEvent::MouseButtonPress && imageAction_) imageAction_(index, *mouse);
      return true;
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}
