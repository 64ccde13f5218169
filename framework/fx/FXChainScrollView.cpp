/*
 * Shows one chain at a time by borrowing the widget the chain's view owns, and hands it back
 * before another is shown or on destruction. Each resize lays out the current chain again unless
 * it is deleted.
 */
#include "framework/fx/FXChainScrollView.h"

#include "framework/fx/FXChain.h"
#include "framework/fx/FXChainView.h"

#include <QResizeEvent>

FXChainScrollView::FXChainScrollView(QWidget* parent) : QKScrollView(parent) {
  setWidgetResizable(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

FXChainScrollView::~FXChainScrollView() { handBack(); }

void FXChainScrollView::handBack() {
  if (shownView_ && widget() == shownView_) {
    // QScrollArea deletes the widget it still holds, so taking it out first keeps the chain's view
    // alive.
    QWidget* view = takeWidget();
    view->hide();
    view->setParent(nullptr);
  }
  shownView_ = nullptr;
  if (FXChainView* view = chain_ ? FXChainView::find(*chain_) : nullptr;
      view && view->parentScrollView() == this)
    view->setParentScrollView(nullptr);
  chain_ = nullptr;
}

void FXChainScrollView::showChain(FXChain* chain) {
  // The same chain is set up again when its view has since left this scroll view.
  if (chain == chain_ && (!chain || (shownView_ && widget() == shownView_))) return;
  handBack();
  chain_ = chain;
  if (!chain) return;
  FXChainView& view = FXChainView::of(*chain);
  // Set before the layout, which can then measure this viewport.
  view.setParentScrollView(this);
  shownView_ = view.myView();
  setWidget(shownView_);
  shownView_->show();
  chain->resizeChain();
}

void FXChainScrollView::resizeEvent(QResizeEvent* event) {
  QKScrollView::resizeEvent(event);
  if (chain_ && !chain_->deleted()) chain_->resizeChain();
}
