/*
 * Drives split views built by a shared helper and checks the numbers that come out: pane sizes,
 * divider rectangles and the state of a collapse. Tests change a frame, a limit or a pane's state
 * and read the layout back. A setter may just mark the view, and adjustSubviews() or the event
 * loop then runs the pass. Animations go through one static stepper, which two tests call by hand
 * under a replaced clock while a third leaves it to the timer.
 */
#include "framework/splitview/SplitAnimation.h"
#include "framework/splitview/TQSplitViewDelegate.h"
#include "tests/framework/splitview/SplitViewFixture.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

TEST(TQSplitView, LaysOutPanesAndDividersAndSkipsHiddenPanes) {
  auto view = makeSplitView({100, 200, 100});
  EXPECT_EQ(paneSizes(*view), (std::vector<float>{100, 200, 100}));
  ASSERT_EQ(view->dividerRects().size(), 2u);
  // The second divider starts after a pane, a divider and a pane: 100 + 8 + 200 = 308. The last
  // pane follows 8 later, at 316.
  EXPECT_EQ(view->dividerRects()[1], QRectF(308, 0, 8, 120));
  EXPECT_EQ(view->panes()[2]->frame(), QRectF(316, 0, 100, 120));

  view->panes()[1]->setHidden(true);
  EXPECT_EQ(view->dividerRects().size(), 1u);
  // The view stays 416 wide (400 of panes and two dividers of 8). With one divider left, the two
  // open panes share 416 − 8 = 408.
  EXPECT_EQ(view->panes()[0]->visibleDimension() + view->panes()[2]->visibleDimension(), 408);
  EXPECT_EQ(view->stringWithSavedState().count('H'), 1);  // still counted
  view->panes()[1]->setHidden(false);                     // comes back at its size
  EXPECT_FLOAT_EQ(view->panes()[1]->visibleDimension(), 200);
}

TEST(TQSplitView, APlainWidgetIsWrappedInAPaneThatItFills) {
  TQSplitView view(QRectF(0, 0, 300, 100));
  auto* label = new QLabel("content");
  label->resize(100, 100);
  TQSplitSubview* pane = view.addSubview(label);
  view.addSubview(new TQSplitSubview(QRectF(0, 0, 200, 100)));
  view.adjustSubviews();
  EXPECT_EQ(label->parentWidget(), pane);
  EXPECT_EQ(view.panes().size(), 2);
  EXPECT_EQ(label->size(), pane->frame().size().toSize());
}

TEST(TQSplitView, NestedSplitViewsTakeTheOtherOrientationAndLayOutInside) {
  auto outer = makeSplitView({200, 200});
  auto* inner = new TQSplitView(QRectF(0, 0, 200, 120), 2);
  outer->addSubview(inner, 1);
  outer->adjustSubviews();
  EXPECT_TRUE(inner->isHorizontal());
  EXPECT_TRUE(inner->isCoupled());
  EXPECT_EQ(inner->dividerThickness(), 8);  // the parent's image
  EXPECT_EQ(outer->panes().indexOf(inner), 1);
  ASSERT_EQ(inner->dividerRects().size(), 1u);
  const QList<TQSplitSubview*> panes = inner->panes();
  EXPECT_EQ(panes[0]->frame().height() + panes[1]->frame().height() + 8, inner->frame().height());

  outer->setFrame(QRectF(0, 0, 808, 300));       // wider and taller: every level follows
  EXPECT_FLOAT_EQ(inner->frame().width(), 264);  // a third of 808 − 16
  EXPECT_FLOAT_EQ(inner->frame().height(), 300);
  for (TQSplitSubview* p : inner->panes()) EXPECT_EQ(p->frame().width(), 264);
  EXPECT_EQ(panes[1]->frame().bottom(), 300);
}

// Asks for a layout from inside a pass, which would recurse without end but for the view's guard,
// and for one more after the first pass alone, since a request after each pass would keep passes
// coming for ever.
struct ReentrantDelegate : TQSplitViewDelegate {
  void willAdjustSubviews(TQSplitView* view) override {
    ++will;
    view->adjustSubviews();
  }
  void didAdjustSubviews(TQSplitView* view) override {
    ++did;
    if (did == 1) view->setMustAdjust();
  }
  int will = 0;
  int did = 0;
};

TEST(TQSplitView, ALayoutAskedForDuringAPassRunsNoSecondPassInside) {
  auto view = makeSplitView({100, 100});
  ReentrantDelegate delegate;
  view->setDelegate(&delegate);
  view->adjustSubviews();
  EXPECT_EQ(delegate.will, 1);
  EXPECT_EQ(delegate.did, 1);
  EXPECT_TRUE(view->mustAdjust());  // asked after the pass: one more, later
  QApplication::processEvents();
  EXPECT_EQ(delegate.will, 2);
  // The delegate is declared after the view and so is destroyed first; it is detached before the
  // view could call it again.
  view->setDelegate(nullptr);
}

TEST(TQSplitView, ResizingKeepsTheProportionsOfPanesAcrossSteps) {
  auto view = makeSplitView({101, 101}, true, 0);
  view->setFrame(QRectF(0, 0, 203, 120));
  EXPECT_EQ(paneSizes(*view), (std::vector<float>{101, 102}));
  // Half of 203 is 101.5 and the pane got 102, so the remainder kept is −0.5. At 204 the ideal is
  // then 102 each; scaling the rounded 101 and 102 would instead give about 101.5 and 102.5.
  EXPECT_DOUBLE_EQ(view->panes()[1]->fraction(), -0.5);
  view->setFrame(QRectF(0, 0, 204, 120));
  EXPECT_EQ(paneSizes(*view), (std::vector<float>{102, 102}));
}

TEST(TQSplitView, LimitsTakeEffectAtTheNextPass) {
  auto view = makeSplitView({100, 100}, true, 0);
  // A maximum of 0 means no limit and reads back as 1e6. The minimum waits for the pass, which
  // then splits the 200 points into 150 and 50.
  view->panes()[0]->setMinDimension(150, 0);
  EXPECT_TRUE(view->mustAdjust());
  view->adjustSubviews();
  EXPECT_EQ(paneSizes(*view), (std::vector<float>{150, 50}));
  EXPECT_FLOAT_EQ(view->panes()[0]->maxDimension(), 1e6f);
}

// Replaces the animation clock with a settable time for one scope. The installed function captures
// this object, so the object must stay in place and its destructor has to take the function out
// again.
struct SplitViewClock {
  SplitViewClock() {
    SplitAnimation::setClock([this] { return now; });
  }
  ~SplitViewClock() { SplitAnimation::setClock({}); }
  double now = 0.0;
};

struct CollapseCounter : TQSplitViewDelegate {
  void didCollapse(TQSplitView*, TQSplitSubview*) override { ++collapsed; }
  void didExpand(TQSplitView*, TQSplitSubview*) override { ++expanded; }
  int collapsed = 0;
  int expanded = 0;
};

TEST(TQSplitView, AnimationsStepOnTheClockOneAtATime) {
  SplitViewClock clock;
  auto view = makeSplitView({12, 300, 300});
  CollapseCounter counter;
  view->setDelegate(&counter);
  QList<TQSplitSubview*> panes = view->panes();
  for (TQSplitSubview* p : panes) p->setCanCollapse(true);

  EXPECT_FALSE(panes[0]->collapseWithAnimation());  // 12 points: at once
  EXPECT_EQ(panes[0]->status(), 1);
  EXPECT_FALSE(panes[0]->expandWithAnimation(false, true));
  EXPECT_FALSE(panes[2]->expandWithAnimation());  // open: refused
  EXPECT_EQ(panes[2]->status(), 0);

  EXPECT_TRUE(panes[1]->collapseWithAnimation());
  // Status is 0 for open, 1 for collapsed, −1 while collapsing and −2 while expanding.
  EXPECT_EQ(panes[1]->status(), -1);
  EXPECT_TRUE(view->isDragging());
  EXPECT_FALSE(panes[2]->collapseWithAnimation());  // a second cannot start one
  EXPECT_EQ(panes[2]->status(), 1);                 // … and collapses at once
  panes[2]->expand();

  clock.now = 0.2;  // half way
  TQSplitSubview::stepRunningAnimation();
  EXPECT_NEAR(panes[1]->visibleDimension(), 150, 1);
  clock.now = 1.0;
  TQSplitSubview::stepRunningAnimation();
  EXPECT_EQ(panes[1]->status(), 1);
  EXPECT_FALSE(TQSplitSubview::animating());
  EXPECT_FALSE(view->isDragging());

  EXPECT_TRUE(panes[1]->expandWithAnimation());
  EXPECT_EQ(panes[1]->status(), -2);
  clock.now = 2.0;
  TQSplitSubview::stepRunningAnimation();
  EXPECT_EQ(panes[1]->status(), 0);
  EXPECT_NEAR(panes[1]->visibleDimension(), 300, 1);
  // Panes 0, 2 and 1 each went through one collapse and one expansion; the refused expansion of an
  // open pane adds nothing.
  EXPECT_EQ(counter.collapsed, 3);
  EXPECT_EQ(counter.expanded, 3);
  view->setDelegate(nullptr);
}

TEST(TQSplitView, APaneDestroyedWhileItAnimatesStopsTheAnimation) {
  SplitViewClock clock;
  auto view = makeSplitView({300, 300});
  TQSplitSubview* pane = view->panes()[0];
  pane->setCanCollapse(true);
  ASSERT_TRUE(pane->collapseWithAnimation());
  // The running animation is static state that outlives a pane, so a deleted pane has to withdraw
  // from it and end the view's dragging state.
  delete pane;
  EXPECT_FALSE(TQSplitSubview::animating());
  TQSplitSubview::stepRunningAnimation();  // nothing left to step
  EXPECT_FALSE(view->isDragging());
}

TEST(TQSplitView, TheAnimationTimerRunsTheStepsToTheEnd) {
  auto view = makeSplitView({100, 300});
  TQSplitSubview* pane = view->panes()[0];
  pane->setCanCollapse(true);
  ASSERT_TRUE(pane->collapseWithAnimation());
  EXPECT_TRUE(MainThread::processUntil([&] { return !TQSplitSubview::animating(); }, 3.0));
  EXPECT_EQ(pane->status(), 1);
  QApplication::processEvents();
  // The view is 100 + 8 + 300 = 408 wide. The divider stays beside the collapsed pane, so the
  // other one gets 400.
  EXPECT_EQ(paneSizes(*view), (std::vector<float>{0, 400}));
}

}  // namespace
