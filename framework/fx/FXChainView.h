#pragma once

#include "framework/fx/FXChainDisplay.h"

#include <QPointer>

class FXChain;
class FXChainDragDestBox;
class QAbstractScrollArea;
class QWidget;

// A chain on screen: the view a scroll view shows, holding the drop box,
// which holds the panels of the elements in the chain, placed from the
// chain's layout (bottom-left origin) as widget geometry. A panel leaves
// the box when its element leaves the chain. The chain owns its view; the
// widgets are made at the first call of `myView`. An element that joins
// while the view is shown nowhere (its view has no parent) gets its panel
// when the view is asked for again to be shown: a recall that changes the
// effects of every layer makes the panels of the chain on screen only.
//
// Main thread only.
class FXChainView : public FXChainDisplay {
 public:
  // The chain's view, made and given to the chain at the first call.
  static FXChainView& of(FXChain& chain);
  // The chain's view when it has one, else null.
  static FXChainView* find(const FXChain& chain);

  explicit FXChainView(FXChain& chain);
  // Takes the view out of the scroll view showing it and deletes it.
  ~FXChainView() override;
  FXChainView(const FXChainView&) = delete;
  FXChainView& operator=(const FXChainView&) = delete;

  // The view a scroll view shows (made at the first call, every element's
  // panel placed in it) and its drop box.
  QWidget* myView();
  FXChainDragDestBox* backgroundBox();
  // The scroll view whose visible area the chain is laid out in.
  QAbstractScrollArea* parentScrollView() const { return parentScrollView_; }
  void setParentScrollView(QAbstractScrollArea* scrollView);

  QSizeF contentSize(const QSizeF& laidOut) const override;
  void elementJoined(FXObject& element) override;
  void elementLeft(FXObject& element) override;
  void elementsLeft(const std::vector<FXObject*>& elements) override;
  void layoutChanged() override;

 private:
  // Puts the element's panel (made now if need be) in the box.
  void place(FXObject& element);

  FXChain& chain_;
  QPointer<QAbstractScrollArea> parentScrollView_;
  QPointer<QWidget> view_;
  QPointer<FXChainDragDestBox> box_;
};
