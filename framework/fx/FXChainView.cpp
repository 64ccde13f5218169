/*
 * Puts a chain's layout on screen as three nested levels of widgets: view, drop box and element
 * panels. Calls arrive when elements join or leave and when the layout changes; they are answered
 * by reparenting panels and by turning bottom-left frames into Qt's top-left geometry. The widgets
 * are built lazily, so the guards on the view and the box let such calls come before `myView`. The
 * scroll view and the widgets are held through QPointer, since Qt may delete them first.
 */
#include "framework/fx/FXChainView.h"

#include "framework/fx/FXChain.h"
#include "framework/fx/FXChainDragDestBox.h"
#include "framework/fx/FXChainScrollView.h"
#include "framework/fx/FXObject.h"
#include "framework/fx/FXObjectPanel.h"

#include <QAbstractScrollArea>
#include <QSet>
#include <QWidget>

FXChainView& FXChainView::of(FXChain& chain) {
  if (FXChainView* view = find(chain)) return *view;
  auto made = std::make_unique<FXChainView>(chain);
  FXChainView& view = *made;
  chain.setDisplay(std::move(made));
  return view;
}

FXChainView* FXChainView::find(const FXChain& chain) {
  return dynamic_cast<FXChainView*>(chain.display());
}

FXChainView::FXChainView(FXChain& chain) : chain_(chain) {}

FXChainView::~FXChainView() {
  // `showChain(nullptr)` takes the widget out of the scroll view before it is deleted below. A
  // scroll view of another kind, or one showing another chain, is left alone.
  if (auto* scroll = qobject_cast<FXChainScrollView*>(parentScrollView_.data());
      scroll && scroll->shownChain() == &chain_)
    scroll->showChain(nullptr);
  delete view_.data();
}

QWidget* FXChainView::myView() {
  const bool made = !view_;
  if (made) {
    view_ = new QWidget;
    box_ = new FXChainDragDestBox(&chain_, view_);
  }
  for (const FXChain::Element& element : chain_.fxArray()) place(*element);
  // Sizes the new view and box; panels are placed by a layout that runs once the view has a
  // parent.
  if (made) layoutChanged();
  return view_;
}

FXChainDragDestBox* FXChainView::backgroundBox() {
  myView();
  return box_;
}

void FXChainView::setParentScrollView(QAbstractScrollArea* scrollView) {
  parentScrollView_ = scrollView;
}

QSizeF FXChainView::contentSize(const QSizeF& laidOut) const {
  // The visible area replaces the laid-out size while there is a scroll view; otherwise the
  // layout's own size stands.
  if (parentScrollView_ && parentScrollView_->viewport())
    return QSizeF(parentScrollView_->viewport()->size());
  return laidOut;
}

void FXChainView::elementJoined(FXObject& element) {
  if (view_ && view_->parentWidget()) place(element);
}

void FXChainView::place(FXObject& element) {
  QWidget* panel = box_ ? element.myPanel() : nullptr;
  // Without a box the panel is not even asked for, so it isn't made early.
  if (!panel || panel->parentWidget() == box_) return;
  panel->setParent(box_);
  if (auto* titled = qobject_cast<FXObjectPanel*>(panel)) titled->loadImagesFromManager();
  panel->show();
}

void FXChainView::elementLeft(FXObject& element) { elementsLeft({&element}); }

// The panels leave in the order the box holds its children: each is then
// found at the front of the box's list and taken out at once, where taking
// them in any other order would search the list for each.
void FXChainView::elementsLeft(const std::vector<FXObject*>& elements) {
  if (!box_) return;
  QSet<QObject*> leaving;
  for (FXObject* element : elements)
    if (QWidget* panel = element->myPanel(); panel && panel->parentWidget() == box_)
      leaving.insert(panel);
  if (leaving.isEmpty()) return;
  // A copy, because `setParent(nullptr)` removes the child from the box's own list during the
  // loop.
  const QObjectList children = box_->children();
  for (QObject* child : children) {
    if (!leaving.contains(child)) continue;
    auto* panel = static_cast<QWidget*>(child);
    panel->hide();
    panel->setParent(nullptr);
  }
}

// The layout's frames (bottom-left origin) placed as widget geometry.
void FXChainView::layoutChanged() {
  if (!view_ || !box_) return;
  const QRectF viewFrame = chain_.viewFrame();
  const QRectF boxFrame = chain_.boxFrame();
  view_->setFixedHeight(int(viewFrame.height()));
  view_->resize(int(viewFrame.width()), int(viewFrame.height()));
  const double viewHeight = viewFrame.height();
  // Flips y: in a view 300 high, a box at y 20 and 200 high gets its top at 300 - 20 - 200 = 80.
  box_->setGeometry(QRectF(boxFrame.x(), viewHeight - boxFrame.y() - boxFrame.height(),
                           boxFrame.width(), boxFrame.height())
                        .toRect());
  const double boxHeight = boxFrame.height();
  // A view shown nowhere places its panels, made then, when it is shown.
  if (!view_->parentWidget()) return;
  for (const FXChain::Element& element : chain_.fxArray()) {
    QWidget* panel = element->myPanel();
    if (!panel || panel->parentWidget() != box_) continue;
    const QRectF frame = element->localFrame();
    panel->setGeometry(
        QRectF(frame.x(), boxHeight - frame.y() - frame.height(), frame.width(), frame.height())
            .toRect());
  }
  view_->update();
}
