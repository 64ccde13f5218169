/*
 * Turns a drag over a chain's panels into an insertion index and, on the drop, into an edit of the
 * chain. Enter and move events go through dragMovedTo, which flips the pointer into the chain's
 * y-up coordinates, stores the index and places the red bar; leaving clears both. performDrop uses
 * the index stored by the last move, not the drop's own position, so a drop needs a hover before
 * it. The elements and their frames are read afresh from the chain at each move, and the box keeps
 * no list of its own.
 */
#include "framework/fx/FXChainDragDestBox.h"

#include "framework/datasource/ControlSelectionInterface.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/fx/FXChain.h"
#include "framework/fx/FXChainManager.h"
#include "framework/fx/FXObject.h"
#include "framework/fx/FXObjectPanel.h"
#include "framework/fx/QKRedView.h"
#include "framework/toolkit/ControllerFinder.h"
#include "framework/toolkit/QKWindow.h"
#include "platform/foundation/Log.h"

#include <QAbstractItemView>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>

int FXChainDragDestBox::insertionIndex(const std::vector<QRectF>& frames, const QPointF& point) {
  if (frames.empty()) return 0;
  const QRectF& first = frames.front();
  if (point.y() > first.y() + first.height()) return 0;
  const int count = static_cast<int>(frames.size());
  if (point.y() < frames.back().y()) return count;
  for (int i = 0; i < count; ++i) {
    const QRectF& frame = frames[size_t(i)];
    if (frame.y() < point.y() && point.y() <= frame.y() + frame.height())
      return point.y() < frame.y() + frame.height() / 2 ? i + 1 : i;
  }
  return -1;
}

QRectF FXChainDragDestBox::barRect(const std::vector<QRectF>& frames, int index,
                                   const QSizeF& boxSize) {
  if (frames.empty()) return QRectF(0, boxSize.height() - kBarHeight, boxSize.width(), kBarHeight);
  const int count = static_cast<int>(frames.size());
  if (index >= count) {
    const QRectF& last = frames.back();
    return QRectF(last.x(), last.y(), last.width(), kBarHeight);
  }
  const QRectF& frame = frames[size_t(std::max(index, 0))];
  // The bar is centred on the upper edge of the panel it would push down. At index 0 it sits
  // another 5 points lower, wholly over the first panel: with that edge at 151, y is 141 instead
  // of 146.
  double y = frame.y() + frame.height() - kBarHeight / 2;
  if (index <= 0) y -= kBarHeight / 2;
  return QRectF(frame.x(), y, frame.width(), kBarHeight);
}

// Drop indices are counted with the element still in its slot; once it is out, the later slots sit
// one lower. From 1, a drop at 3 gives 2, and drops at 1 or 2 both give 1, its present place.
int FXChainDragDestBox::reorderedIndex(int from, int drop) { return drop > from ? drop - 1 : drop; }

FXChainDragDestBox::FXChainDragDestBox(FXChain* chain, QWidget* parent)
    : QWidget(parent), myChain_(chain) {
  setAcceptDrops(true);
  // With this attribute Qt does not clear the background first, so paintEvent has to fill the
  // whole exposed rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
  findDataSourceController(this);
}

// QWidget's destructor deletes the children it still has, which would destroy panels the box does
// not own. The highlight is left in place and goes with the box.
FXChainDragDestBox::~FXChainDragDestBox() {
  // The panels belong to their elements: out before the box goes.
  for (QWidget* panel : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (panel != theHighlight_) {
      panel->hide();
      panel->setParent(nullptr);
    }
}

QKRedView* FXChainDragDestBox::highlight() const { return theHighlight_; }

void FXChainDragDestBox::setDataSourceController(DataSourceController* controller) {
  dataSourceController_ = controller;
}

void FXChainDragDestBox::paintEvent(QPaintEvent* event) {
  QColor fill = QKWindow::windowFillColor();
  if (!fill.isValid()) fill = palette().color(QPalette::Window);
  QPainter(this).fillRect(event->rect(), fill);
}

void FXChainDragDestBox::mousePressEvent(QMouseEvent* event) {
  // The constructor's lookup may have found no controller, so it is repeated at each press until
  // one is set.
  if (!dataSourceController_) findDataSourceController(this);
  ControlSelectionInterface::deselectEverythingIn(dataSourceController_);
  QWidget::mousePressEvent(event);
}

std::vector<QRectF> FXChainDragDestBox::elementFrames() const {
  std::vector<QRectF> frames;
  if (!myChain_) return frames;
  for (const FXChain::Element& element : myChain_->fxArray())
    frames.push_back(element->localFrame());
  return frames;
}

bool FXChainDragDestBox::offersElementType(const QMimeData* data) const {
  const FXChainManager* manager = myChain_ ? myChain_->chainManager() : nullptr;
  return data && manager && !manager->chainFXPboardType().isEmpty() &&
         data->hasFormat(FXChainManager::mimeTypeFor(manager->chainFXPboardType()));
}

bool FXChainDragDestBox::dragMovedTo(const QMimeData* data, const QPointF& point) {
  if (!offersElementType(data) || !myChain_ || myChain_->deleted()) {
    dragLeft();
    return false;
  }
  const std::vector<QRectF> frames = elementFrames();
  // Widget y runs down and layout y runs up: in a box 200 high, y 30 becomes 170. The bar is
  // flipped back by its upper edge, so one at 141 with height 10 lands at 200 - 141 - 10 = 49.
  const QPointF up(point.x(), height() - point.y());
  dropInsertionLocation_ = insertionIndex(frames, up);
  if (dropInsertionLocation_ < 0) {
    removeHighlight();
    return false;
  }
  const QRectF bar = barRect(frames, dropInsertionLocation_, QSizeF(size()));
  if (!theHighlight_) theHighlight_ = new QKRedView(this);
  theHighlight_->setGeometry(
      QRectF(bar.x(), height() - bar.y() - bar.height(), bar.width(), bar.height()).toRect());
  theHighlight_->show();
  theHighlight_->raise();
  update();
  return true;
}

void FXChainDragDestBox::dragLeft() {
  dropInsertionLocation_ = -1;
  removeHighlight();
}

void FXChainDragDestBox::removeHighlight() {
  if (!theHighlight_) return;
  theHighlight_->hide();
  // The bar is destroyed later, from the event loop; clearing the pointer at once lets the next
  // move make a new one.
  theHighlight_->deleteLater();
  theHighlight_ = nullptr;
}

bool FXChainDragDestBox::performDrop(const QMimeData* data, QObject* source,
                                     Qt::DropActions actions) {
  // Read before dragLeft, which resets the stored index to -1.
  const int index = dropInsertionLocation_;
  dragLeft();
  if (!myChain_ || myChain_->deleted() || index < 0 || !offersElementType(data) ||
      !(actions & Qt::CopyAction))
    return false;
  if (auto* panel = qobject_cast<FXObjectPanel*>(source)) {
    const std::shared_ptr<FXObject> element = panel->myFXObject();
    FXChain* from = element ? element->myChain() : nullptr;
    const FXChainManager* family = element ? element->myChainManager() : nullptr;
    // The target chain's manager can be used without a check because offersElementType has already
    // found it non-null.
    if (!from || element->deleted() || !family ||
        family->chainFXPboardType() != myChain_->chainManager()->chainFXPboardType()) {
      Log::line("\t\terr: an element of another chain family was not taken");
      return false;
    }
    // With no archive to copy, the drop falls through and moves the element instead.
    if (panel->optOnClick())
      if (const QByteArray copy = element->copyDragData(); !copy.isEmpty())
        return myChain_->insertEffectData(copy, unsigned(index));
    if (from != myChain_) {
      // Kept alive between the two edits; each takes its own chain's lock.
      const FXChain::Element moved = from->removeEffectFromChain(element.get());
      if (!moved) return false;
      myChain_->insertEffectObject(moved, unsigned(index));
      return true;
    }
    const int at = myChain_->indexOf(element.get());
    if (at < 0) return false;
    myChain_->moveEffect(element.get(), unsigned(reorderedIndex(at, index)));
    return true;
  }
  // A table hands over an archive, not a live element, so the chain makes a new one from the bytes
  // and its answer becomes the result.
  if (qobject_cast<QAbstractItemView*>(source)) {
    const QByteArray payload =
        data->data(FXChainManager::mimeTypeFor(myChain_->chainManager()->chainFXPboardType()));
    if (payload.isEmpty()) {
      Log::line("\t\tERROR: no FXObject data as NSData in the pboard");
      return false;
    }
    return myChain_->insertEffectData(payload, unsigned(index));
  }
  Log::line("\t\terr: a dragged element from outside the program was not taken");
  return false;
}

void FXChainDragDestBox::dragEnterEvent(QDragEnterEvent* event) {
  dropInsertionLocation_ = -1;
  // QDragEnterEvent derives from QDragMoveEvent, so the entry point is handled like a first move.
  dragMoveEvent(event);
}

void FXChainDragDestBox::dragMoveEvent(QDragMoveEvent* event) {
  if (dragMovedTo(event->mimeData(), event->position())) {
    event->setDropAction(event->proposedAction());
    event->accept();
  } else {
    // Still accepted while the type is ours, so moves between panels go on.
    if (offersElementType(event->mimeData()))
      event->accept();
    else
      event->ignore();
  }
}

void FXChainDragDestBox::dragLeaveEvent(QDragLeaveEvent* event) {
  dragLeft();
  QWidget::dragLeaveEvent(event);
}

void FXChainDragDestBox::dropEvent(QDropEvent* event) {
  if (performDrop(event->mimeData(), event->source(), event->possibleActions())) {
    // The drag's source is told of a copy even when the element moved, since performDrop has
    // already taken it out of its old chain.
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}
