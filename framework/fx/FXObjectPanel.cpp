/*
 * Draws an element's panel (title bar, delete image, expand/collapse triangle, name) and turns
 * mouse input into actions on the element. A press records what was hit; a move that began off the
 * images can become a drag; the release deletes, collapses or expands, or clears the selection.
 * The element is held weakly, so code here locks it before use and copes with null. Colours are
 * read from the scheme at each paint, so a redraw notification only has to ask for an update.
 */
#include "framework/fx/FXObjectPanel.h"

#include "framework/controls/QKButton.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/datasource/ControlSelectionInterface.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/fx/FXChainManager.h"
#include "framework/fx/FXObject.h"
#include "framework/render/InterfaceColorScheme.h"
#include "framework/render/InterfaceColorScheme.h"
#include "framework/toolkit/ControllerFinder.h"
#include "framework/fx/FXNotifications.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace {

QVariantMap fxColors() {
  return InterfaceColorScheme::currentDictionary(InterfaceColorScheme::kFxColorDict);
}

// A missing key, or a value that is no colour, converts to an invalid QColor, which selects the
// fallback.
QColor colorOf(const QVariantMap& colors, const QString& key, const QColor& fallback) {
  const QColor color = colors.value(key).value<QColor>();
  return color.isValid() ? color : fallback;
}

}  // namespace

FXObjectPanel::ImageRects FXObjectPanel::imageRectsFor(double width) {
  // At width 200 the second rectangle spans x 189 to 199 and follows the right edge; the first
  // stays at 3 to 15.
  return {QRectF(3, 2, 12, 12), QRectF(width - 11, 1, 10, 10)};
}

FXObjectPanel::ClickMask FXObjectPanel::clickMaskAt(const ImageRects& rects, const QPointF& point) {
  if (rects.remove.contains(point)) return kClickDelete;
  if (rects.expandCollapse.contains(point)) return kClickExpandCollapse;
  return kClickNothing;
}

bool FXObjectPanel::isDragDistance(const QPointF& down, const QPointF& now) {
  // Either axis alone is enough; a move of exactly `kDragDistance` is not yet a drag.
  return std::abs(now.x() - down.x()) > kDragDistance ||
         std::abs(now.y() - down.y()) > kDragDistance;
}

QPolygonF FXObjectPanel::triangleIn(const QRectF& rect, bool collapsed) {
  const double x = rect.left();
  const double y = rect.top();
  // Points right when collapsed, down when expanded.
  if (collapsed)
    return QPolygonF({{x + 2.006, y + 1.389}, {x + 2.006, y + 10.611}, {x + 9.994, y + 6}});
  return QPolygonF({{x + 1.389, y + 2.007}, {x + 10.611, y + 2.007}, {x + 6, y + 9.994}});
}

// At width 200 the button spans x 152 to 188, one pixel short of the image rectangle that starts
// at 189.
QRectF FXObjectPanel::bypassButtonFrameFor(double width) { return QRectF(width - 48, 1, 36, 12); }

FXObjectPanel::FXObjectPanel(QWidget* parent) : QWidget(parent) {
  // Qt won't clear the background for this widget, so `paintEvent` has to fill the whole rectangle
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  findDataSourceController(this);
  observers_.observe(QString::fromLatin1(FXNotifications::RedrawFX), nullptr,
                     [this](const Notification&) { update(); });
}

FXObjectPanel::~FXObjectPanel() { prepareToBeDeleted(); }

QKButton* FXObjectPanel::bypassButton() const { return bypassButton_; }

void FXObjectPanel::setDataSourceController(DataSourceController* controller) {
  dataSourceController_ = controller;
}

void FXObjectPanel::setMyFXObject(FXObject* element) {
  // A null element drops the link but leaves an existing button in place.
  element_ = element ? element->weak_from_this() : std::weak_ptr<FXObject>();
  if (!element) return;
  // Made once: the first element that has a button supplies the cell, and later calls keep it.
  if (!bypassButton_ && element->bypassButton()) {
    bypassButton_ = new QKButton(element->bypassButton(), this);
    bypassButton_->setFrame(bypassButtonFrameFor(width()));
    bypassButton_->show();
    // The element's set-up switched the button on; a panel made later (a
    // layer effect's, when first shown) keeps what a snapshot set since.
    element->bypassToggleUsed();
  }
  loadImagesFromManager();
  update();
}

void FXObjectPanel::loadImagesFromManager() {
  const std::shared_ptr<FXObject> element = myFXObject();
  const FXChainManager* manager = element ? element->myChainManager() : nullptr;
  // Without a manager, the image already loaded stays.
  if (manager) deleteImg_ = manager->pluginResourceDict().value(QStringLiteral("delete"));
}

void FXObjectPanel::setCollapsedFlag(bool collapsed) {
  collapsedFlag_ = collapsed;
  update();
}

void FXObjectPanel::prepareToBeDeleted() {
  if (deleted_) return;
  deleted_ = true;
  observers_.clear();
  if (bypassButton_) bypassButton_->prepareToBeDeleted();
}

void FXObjectPanel::resizeEvent(QResizeEvent* event) {
  if (bypassButton_) bypassButton_->setFrame(bypassButtonFrameFor(width()));
  QWidget::resizeEvent(event);
}

void FXObjectPanel::paintEvent(QPaintEvent*) {
  const QVariantMap colors = fxColors();
  const QColor fill = colorOf(colors, QStringLiteral("fill"), QColor(27, 27, 27));
  const QColor stroke = colorOf(colors, QStringLiteral("stroke"), Qt::black);
  const QVariantMap title = colors.value(QStringLiteral("titleFontAttribs")).toMap();
  const QColor titleColor =
      colorOf(title, InterfaceColorScheme::kForegroundColorAttribute, QColor(77, 77, 77));
  QFont titleFont = title.value(InterfaceColorScheme::kFontAttribute).value<QFont>();
  if (title.value(InterfaceColorScheme::kFontAttribute).isNull()) titleFont.setPixelSize(9);

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The inset of 1 keeps the 2-wide outline, which is centred on the rectangle's edge, inside the
  // widget: at width 200 it covers 0 to 2 and 198 to 200.
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
  painter.fillRect(rect(), fill);
  painter.fillRect(QRectF(r.x(), r.y(), r.width(), kTitleHeight), stroke);
  painter.setPen(QPen(stroke, 2.0));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(r);

  const ImageRects rects = imageRects();
  if (!deleteImg_.isNull()) painter.drawImage(rects.remove, deleteImg_);
  painter.setPen(Qt::NoPen);
  painter.setBrush(titleColor);
  painter.drawPolygon(triangleIn(rects.expandCollapse, collapsedFlag_));

  const std::shared_ptr<FXObject> element = myFXObject();
  if (!element) return;
  painter.setPen(titleColor);
  painter.setFont(titleFont);
  // With the button at x 152 the name gets x 18 to 150, 132 wide; a panel too narrow for it gets
  // width 0, not a negative one.
  const double right = bypassButton_ ? bypassButton_->x() - 2 : rects.remove.left() - 2;
  painter.drawText(QRectF(18, 0, std::max(0.0, right - 18), kTitleHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, element->myName());
}

void FXObjectPanel::mousePressEvent(QMouseEvent* event) {
  optOnClick_ = event->modifiers() & Qt::AltModifier;
  mouseDownClickLoc_ = event->position();
  clickMask_ = clickMaskAt(imageRects(), mouseDownClickLoc_);
  dragging_ = false;
  event->accept();
}

void FXObjectPanel::mouseMoveEvent(QMouseEvent* event) {
  // A press on one of the images never becomes a drag.
  if (clickMask_ != kClickNothing || dragging_ || !(event->buttons() & Qt::LeftButton)) return;
  if (!isDragDistance(mouseDownClickLoc_, event->position())) return;
  // Set before the drag starts: `exec` runs its own event loop, and a move arriving meanwhile must
  // not start a second drag.
  dragging_ = true;
  startDrag(event->position());
}

void FXObjectPanel::startDrag(const QPointF& hotSpot) {
  const std::shared_ptr<FXObject> element = myFXObject();
  const FXChainManager* manager = element ? element->myChainManager() : nullptr;
  if (!manager) return;
  auto* data = new QMimeData;
  // The data is empty: a drop gets the type, and can reach this panel through the drag's source.
  data->setData(FXChainManager::mimeTypeFor(manager->chainFXPboardType()), QByteArray());
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->setPixmap(grab());
  drag->setHotSpot(hotSpot.toPoint());
  drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
  drag->deleteLater();
}

void FXObjectPanel::mouseReleaseEvent(QMouseEvent* event) {
  // Read before the reset below; the release that ends a drag does nothing more.
  const ClickMask mask = dragging_ ? kClickNothing : clickMask_;
  const bool dragged = dragging_;
  clickMask_ = kClickNothing;
  dragging_ = false;
  event->accept();
  const std::shared_ptr<FXObject> element = myFXObject();
  if (mask == kClickDelete && element) {
    // The chain takes this panel away: delete from the event loop, outside
    // this handler, with the element kept alive until then.
    QTimer::singleShot(0, qApp, [element] {
      // The element may have been deleted in another way before the event loop got here.
      if (!element->deleted()) element->tellMyChainToDeleteMe();
    });
  } else if (mask == kClickExpandCollapse && element) {
    setCollapsedFlag(!collapsedFlag_);
    if (collapsedFlag_)
      element->collapse();
    else
      element->expand();
  } else if (!dragged) {
    deselectEverything();
  }
}

void FXObjectPanel::deselectEverything() {
  // Tries again, as the lookup at construction may have found nothing.
  if (!dataSourceController_) findDataSourceController(this);
  ControlSelectionInterface::deselectEverythingIn(dataSourceController_);
}
