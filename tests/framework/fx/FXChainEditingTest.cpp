/*
 * Edits chains through their widgets, with drops on a chain's box and presses on panels, and
 * checks the order of elements, their identity and the parents of their panels. PanelManager makes
 * PanelElement objects, each owning a RecordingPanel that counts drag starts, so no test enters a
 * drag loop. A drop takes two steps in order: dragMovedTo picks the place, then performDrop uses
 * it up. Two chains share one manager and so one drag type, which lets elements move between them.
 * The final test repeats such moves while another thread passes frames.
 */
#include "tests/framework/fx/FXChainFixture.h"

#include "framework/controls/QKButton.h"
#include "framework/fx/BehaviorObjectPanel.h"
#include "framework/fx/FXChainDragDestBox.h"
#include "framework/fx/FXChainScrollView.h"
#include "framework/fx/FXObjectPanel.h"
#include "framework/fx/QKRedView.h"
#include "framework/fx/FXChainView.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Screenshot.h"

#include <QMimeData>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A panel that records drag starts instead of running the drag's loop.
class RecordingPanel : public BehaviorObjectPanel {
 public:
  using BehaviorObjectPanel::BehaviorObjectPanel;
  int dragsStarted = 0;

 protected:
  void startDrag(const QPointF&) override { ++dragsStarted; }
};

// An element with a panel of its own; a "copyable" one gives a copy
// archive (as filter effects do), the others are moved by an Alt-drag.
class PanelElement : public RecordingElement {
 public:
  explicit PanelElement(const QString& name, int height = 40)
      : RecordingElement(name), height_(height) {}
  // Makes the panel, so myPanel() is null before this runs. Panel and local frame get the same
  // height, as the layout goes by the frame and the fold test by the panel.
  void awakeFromNib() override {
    FXObject::awakeFromNib();
    panel_ = std::make_unique<RecordingPanel>();
    panel_->resize(200, height_);
    setLocalFrame(QRectF(0, 0, 200, height_));
    panel_->setMyFXObject(this);
  }
  QWidget* myPanel() const override { return panel_.get(); }
  RecordingPanel* panel() const { return panel_.get(); }
  QByteArray copyDragData() const override {
    // The test is on the first letter, so an element named "C" gives a copy archive just as
    // "Copyable" does. An empty result means there is nothing to copy.
    if (!myName().startsWith(QLatin1Char('C'))) return {};
    return PropertyList::toXml(QVariantMap{{kArchiveNameKey, myName()}});
  }

 private:
  int height_;
  std::unique_ptr<RecordingPanel> panel_;
};

class PanelManager : public FXChainManager {
 public:
  // The folder name sets families apart: a manager made with another one has a drag type that this
  // family's boxes refuse.
  explicit PanelManager(const QString& folder = QStringLiteral("testFX")) {
    setFXFolder(folder);
    for (const char* name : {"A", "B", "C", "Copyable"})
      addClass([](const QString& n) { return FXObject::make<PanelElement>(n); },
               QLatin1String(name));
  }
};

// The cast is unchecked, so it holds only for elements made by a PanelManager.
PanelElement* panelElement(const FXChain::Element& element) {
  return static_cast<PanelElement*>(element.get());
}

QStringList split(const char* names) {
  return QString::fromLatin1(names).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// The payload may stay empty for a panel's drag, where the drop finds the element through the
// source widget. A drag from a table needs an archive in it.
std::unique_ptr<QMimeData> dragOf(const FXChainManager& manager, const QByteArray& payload = {}) {
  auto data = std::make_unique<QMimeData>();
  data->setData(FXChainManager::mimeTypeFor(manager.chainFXPboardType()), payload);
  return data;
}

// Frames in the chain's layout (y up): A on top (40), B (30), C at the
// bottom (30), 1 point apart.
const std::vector<QRectF> kThree = {QRectF(0, 62, 200, 40), QRectF(0, 31, 200, 30),
                                    QRectF(0, 0, 200, 30)};

TEST(FXChainDropGeometry, InsertionIndexFollowsThePointer) {
  struct Case {
    const char* what;
    std::vector<QRectF> frames;
    double y;
    int index;
  };
  // A panel's middle divides "before" from "after". A spans 62 to 102 with its middle at 82, so 95
  // gives 0 and 70 gives 1. At 61.5 the pointer is in the one-point gap between B and A, over no
  // panel, and the answer is -1.
  const Case cases[] = {
      {"empty chain", {}, 50, 0},
      {"above the first", kThree, 103, 0},
      {"upper half of the first", kThree, 95, 0},
      {"lower half of the first", kThree, 70, 1},
      {"upper half of the middle", kThree, 55, 1},
      {"lower half of the middle", kThree, 40, 2},
      {"lower half of the last", kThree, 5, 3},
      {"below the last", kThree, -4, 3},
      {"the gap between two panels", kThree, 61.5, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FXChainDragDestBox::insertionIndex(c.frames, QPointF(10, c.y)), c.index) << c.what;
}

TEST(FXChainDropGeometry, TheBarSitsOnTheEdgeWhereTheElementLands) {
  const QSizeF box(200, 300);
  struct Case {
    const char* what;
    std::vector<QRectF> frames;
    int index;
    QRectF bar;
  };
  // The bar is 10 high and normally centred on the edge: B's top is at 61, so it runs from 56 to
  // 66. At either end it is kept inside, from 92 to 102 below A's top and from 0 to 10 at the
  // foot.
  const Case cases[] = {
      {"empty chain: the top of the box", {}, 0, QRectF(0, 290, 200, 10)},
      {"before the first: inside the box's top", kThree, 0, QRectF(0, 92, 200, 10)},
      {"before the middle: on its top edge", kThree, 1, QRectF(0, 56, 200, 10)},
      {"after the last: at its foot", kThree, 3, QRectF(0, 0, 200, 10)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FXChainDragDestBox::barRect(c.frames, c.index, box), c.bar) << c.what;
}

TEST(FXObjectPanelGeometry, PressesHitTheTitleStripImages) {
  // Panel coordinates run down from the top here, unlike the chain's layout. At a width of 200 the
  // delete image starts 11 points in from the right edge and the bypass button 48.
  const FXObjectPanel::ImageRects rects = FXObjectPanel::imageRectsFor(200);
  EXPECT_EQ(rects.expandCollapse, QRectF(3, 2, 12, 12));
  EXPECT_EQ(rects.remove, QRectF(189, 1, 10, 10));
  EXPECT_EQ(FXObjectPanel::bypassButtonFrameFor(200), QRectF(152, 1, 36, 12));
  struct Case {
    QPointF point;
    FXObjectPanel::ClickMask mask;
  };
  const Case cases[] = {{{195, 5}, FXObjectPanel::kClickDelete},
                        {{8, 8}, FXObjectPanel::kClickExpandCollapse},
                        {{100, 8}, FXObjectPanel::kClickNothing},
                        {{195, 30}, FXObjectPanel::kClickNothing}};
  for (const Case& c : cases) EXPECT_EQ(FXObjectPanel::clickMaskAt(rects, c.point), c.mask);

  // The limit applies to each axis by itself and must be exceeded: 40 both ways is no drag
  // although the diagonal is about 57, while 41 along one axis is, in either direction.
  EXPECT_FALSE(FXObjectPanel::isDragDistance({10, 10}, {50, 50}));
  EXPECT_TRUE(FXObjectPanel::isDragDistance({10, 10}, {51, 10}));
  EXPECT_TRUE(FXObjectPanel::isDragDistance({10, 50}, {10, 9}));

  // Unfolded the triangle points down (its tip lowest), folded right.
  const QRectF box(0, 0, 12, 12);
  // The second argument says whether the panel is folded. The third point of the polygon is the
  // tip, and with y running down the lowest point has the largest y.
  const QPolygonF down = FXObjectPanel::triangleIn(box, false);
  const QPolygonF right = FXObjectPanel::triangleIn(box, true);
  EXPECT_GT(down.boundingRect().width(), down.boundingRect().height());
  EXPECT_DOUBLE_EQ(down[2].y(), down.boundingRect().bottom());
  EXPECT_GT(right.boundingRect().height(), right.boundingRect().width());
  EXPECT_DOUBLE_EQ(right[2].x(), right.boundingRect().right());
}

class FXChainEditingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both chains get a view before elements are loaded, because the drops need the box of the
    // second one too. The scroll view ends up showing the first.
    for (FXChain* chain : {&first, &second}) {
      scroll.showChain(chain);
      FXChainView::of(*chain).myView();
    }
    scroll.resize(220, 200);
    scroll.showChain(&first);
    for (const QString& name : split("A,B,C")) first.loadEffectNamed(name);
  }
  FXChain::Element at(FXChain& chain, int index) { return chain.fxArray()[size_t(index)]; }
  // Drops the panel of `element` on `chain` at `index`.
  bool dropPanel(FXChain& chain, const FXChain::Element& element, int index,
                 Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction) {
    // Plays a panel's drag onto the box. The place has to be offered first, as a drop without one
    // is refused, and the panel passed as source tells the box which element is meant.
    FXChainDragDestBox* box = FXChainView::of(chain).backgroundBox();
    const auto data = dragOf(manager);
    EXPECT_TRUE(box->dragMovedTo(data.get(), pointFor(chain, index)));
    EXPECT_EQ(box->dropInsertionLocation(), index);
    return box->performDrop(data.get(), panelElement(element)->panel(), actions);
  }
  // A point of the box (widget coordinates) whose insertion index is `index`.
  QPointF pointFor(FXChain& chain, int index) {
    const auto elements = chain.fxArray();
    const double boxHeight = FXChainView::of(chain).backgroundBox()->height();
    // An empty chain has only index 0, so any point will do.
    if (elements.empty()) return {10, 10};
    // The bottom row of the box lies in or below the lower half of the last panel, which means the
    // end of the chain.
    if (index >= int(elements.size())) return {10, boxHeight - 1};
    const QRectF frame = elements[size_t(index)]->localFrame();
    // Turns the frame's top edge, measured upwards, into widget coordinates and goes 2 points down
    // into the upper half of the panel. In a box 200 high, a frame at y 160 with height 40 gives
    // 200 - 200 + 2 = 2.
    return {10, boxHeight - (frame.y() + frame.height()) + 2};
  }

  // The manager comes first because both chains keep its address, and the scroll view last so that
  // it is destroyed before the chains it shows.
  PanelManager manager;
  FXChain first{&manager};
  FXChain second{&manager};
  FXChainScrollView scroll;
};

TEST_F(FXChainEditingTest, PanelsStackTopDownInTheBoxAndLeaveItWithTheirElements) {
  FXChainDragDestBox* box = FXChainView::of(first).backgroundBox();
  ASSERT_EQ(box->parentWidget(), FXChainView::of(first).myView());
  EXPECT_EQ(scroll.widget(), FXChainView::of(first).myView());
  double top = -1;
  for (const auto& element : first.fxArray()) {
    RecordingPanel* panel = panelElement(element)->panel();
    EXPECT_EQ(panel->parentWidget(), box);
    EXPECT_EQ(panel->width(), scroll.viewport()->width());
    // Widget y grows downwards, so a strictly larger y for each element means the chain's first is
    // on top and no two share a position.
    EXPECT_GT(panel->y(), top);
    top = panel->y();
  }
  // This copy keeps the element, and with it the panel it owns, alive after the chain has dropped
  // it, so the panel can still be asked for its parent.
  const auto b = at(first, 1);
  first.deleteThisEffect(b.get());
  EXPECT_EQ(panelElement(b)->panel()->parentWidget(), nullptr);
  EXPECT_FALSE(panelElement(b)->panel()->isVisible());
}

TEST_F(FXChainEditingTest, ReordersCountTheDraggedElementOnce) {
  struct Case {
    int from;
    int drop;
    const char* order;
  };
  // The drop index counts the chain with the dragged element still in it. Dropping A at 2 means in
  // front of C; once A is out, that is index 1 and gives B,A,C. Indices 0 and 1 both leave A where
  // it was.
  const Case cases[] = {
      {0, 3, "B,C,A"},  // the first to the end
      {0, 2, "B,A,C"},  // between the other two
      {0, 1, "A,B,C"},  // just below itself: unchanged
      {0, 0, "A,B,C"}, {2, 0, "C,A,B"},
  };
  for (const Case& c : cases) {
    first.deleteAllEffects();
    for (const QString& name : split("A,B,C")) first.loadEffectNamed(name);
    const auto moved = at(first, c.from);
    EXPECT_TRUE(dropPanel(first, moved, c.drop)) << c.from << "→" << c.drop;
    EXPECT_EQ(namesOf(first), split(c.order)) << c.from << "→" << c.drop;
    // Compares the object itself and not just its name, so a reorder that put a new element in its
    // place would fail.
    EXPECT_EQ(first.indexOf(moved.get()), split(c.order).indexOf(moved->myName()));
    EXPECT_EQ(FXChainView::of(first).backgroundBox()->highlight(), nullptr);
    EXPECT_EQ(FXChainView::of(first).backgroundBox()->dropInsertionLocation(), -1);
  }
}

TEST_F(FXChainEditingTest, AMoveBetweenChainsKeepsTheElementAndItsPanel) {
  second.loadEffectNamed(QStringLiteral("C"));
  const auto b = at(first, 1);
  EXPECT_TRUE(dropPanel(second, b, 0));
  EXPECT_EQ(namesOf(first), split("A,C"));
  EXPECT_EQ(namesOf(second), split("B,C"));
  // The very same object has to arrive and must not be marked as deleted on the way, since a move
  // isn't a deletion followed by a fresh load.
  EXPECT_EQ(at(second, 0), b);
  EXPECT_EQ(b->myChain(), &second);
  EXPECT_FALSE(b->deleted());
  EXPECT_EQ(panelElement(b)->panel()->parentWidget(), FXChainView::of(second).backgroundBox());
}

TEST_F(FXChainEditingTest, AltDragsCopyWhatCanBeCopiedAndMoveTheRest) {
  first.loadEffectNamed(QStringLiteral("Copyable"));
  const auto copyable = at(first, 3);
  // The press is what tells the panel that Alt is held, and it still knows so after the release.
  // The point lies below the title strip, so it hits none of the images.
  QTest::mousePress(panelElement(copyable)->panel(), Qt::LeftButton, Qt::AltModifier,
                    QPoint(100, 20));
  QTest::mouseRelease(panelElement(copyable)->panel(), Qt::LeftButton, Qt::AltModifier,
                      QPoint(100, 20));
  ASSERT_TRUE(panelElement(copyable)->panel()->optOnClick());
  EXPECT_TRUE(dropPanel(second, copyable, 0));
  EXPECT_EQ(namesOf(first), split("A,B,C,Copyable"));
  ASSERT_EQ(namesOf(second), split("Copyable"));
  // The names match, but it must be a new object: a shared one would sit in two chains at once.
  EXPECT_NE(at(second, 0), copyable);

  // An element that gives no copy moves, Alt or not.
  const auto a = at(first, 0);
  QTest::mousePress(panelElement(a)->panel(), Qt::LeftButton, Qt::AltModifier, QPoint(100, 20));
  QTest::mouseRelease(panelElement(a)->panel(), Qt::LeftButton, Qt::AltModifier, QPoint(100, 20));
  EXPECT_TRUE(dropPanel(second, a, 1));
  EXPECT_EQ(namesOf(first), split("B,C,Copyable"));
  EXPECT_EQ(namesOf(second), split("Copyable,A"));
  EXPECT_EQ(at(second, 1), a);
}

TEST_F(FXChainEditingTest, ATableDropInsertsTheArchivedElement) {
  QTableView table;
  FXChainDragDestBox* box = FXChainView::of(first).backgroundBox();
  // The archive holds nothing but a name, which is enough to make the element. Its source is a
  // table and not a panel, so nothing is moved and a second B appears.
  const auto data =
      dragOf(manager, PropertyList::toXml(QVariantMap{{FXObject::kArchiveNameKey, "B"}}));
  ASSERT_TRUE(box->dragMovedTo(data.get(), pointFor(first, 1)));
  EXPECT_NE(box->highlight(), nullptr);
  EXPECT_TRUE(box->performDrop(data.get(), &table, Qt::CopyAction));
  EXPECT_EQ(namesOf(first), split("A,B,B,C"));
}

// Every refused drop answers false and leaves both chains as they were.
TEST_F(FXChainEditingTest, RefusedDropsChangeNothing) {
  PanelManager otherFamily(QStringLiteral("otherFX"));
  FXChain foreign(&otherFamily);
  foreign.loadEffectNamed(QStringLiteral("A"));
  QTableView table;
  const auto a = at(first, 0);
  const auto typed = dragOf(manager);
  const auto wrongType = dragOf(otherFamily);
  const auto notAnArchive = dragOf(manager, "not a property list");
  const auto unknownName =
      dragOf(manager, PropertyList::toXml(QVariantMap{{FXObject::kArchiveNameKey, "Zz"}}));
  struct Case {
    const char* what;
    const QMimeData* data;
    QObject* source;
    Qt::DropActions actions;
  };
  // Each row spoils one thing. The mask has to allow copying even where a panel would be moved, a
  // table has to bring an archive with a name that can be made, and a panel has to be a known
  // source of the same family.
  const Case cases[] = {
      {"another family's type", wrongType.get(), panelElement(a)->panel(), Qt::CopyAction},
      {"no copy in the mask", typed.get(), panelElement(a)->panel(), Qt::MoveAction},
      {"a table without data", typed.get(), &table, Qt::CopyAction},
      {"a table with bad data", notAnArchive.get(), &table, Qt::CopyAction},
      {"a name nobody makes", unknownName.get(), &table, Qt::CopyAction},
      {"a panel of another process", typed.get(), nullptr, Qt::CopyAction},
      {"another family's panel", typed.get(), panelElement(foreign.fxArray()[0])->panel(),
       Qt::CopyAction},
  };
  LogCapture log;
  FXChainDragDestBox* box = FXChainView::of(second).backgroundBox();
  for (const Case& c : cases) {
    // Offers a valid place before each row, because the previous drop used it up. Otherwise every
    // row would be refused for want of a place and say nothing about its own fault.
    box->dragMovedTo(typed.get(), pointFor(second, 0));
    EXPECT_FALSE(box->performDrop(c.data, c.source, c.actions)) << c.what;
    EXPECT_EQ(namesOf(first), split("A,B,C")) << c.what;
    EXPECT_TRUE(namesOf(second).isEmpty()) << c.what;
    EXPECT_EQ(namesOf(foreign), split("A")) << c.what;
    EXPECT_EQ(box->dropInsertionLocation(), -1) << c.what;
  }
  // A drag of another family's type is not even offered a place.
  EXPECT_FALSE(box->dragMovedTo(wrongType.get(), pointFor(second, 0)));
  EXPECT_EQ(box->highlight(), nullptr);
  // Nor is a drop without a place.
  EXPECT_FALSE(box->performDrop(typed.get(), &table, Qt::CopyAction));
}

TEST_F(FXChainEditingTest, PanelPressesDeleteFoldOrDrag) {
  const auto a = at(first, 0);
  RecordingPanel* panel = panelElement(a)->panel();
  const QPoint onDelete = panel->imageRects().remove.center().toPoint();

  // A press on the delete image dragged 60 points deletes on release and
  // starts no drag.
  QTest::mousePress(panel, Qt::LeftButton, {}, onDelete);
  // The move goes beyond the drag limit and off the image, yet the press decides: what began on
  // the delete image still deletes and never becomes a drag.
  QTest::mouseMove(panel, onDelete + QPoint(-60, 60));
  QTest::mouseRelease(panel, Qt::LeftButton, {}, onDelete + QPoint(-60, 60));
  EXPECT_EQ(panel->dragsStarted, 0);
  // The element goes only once the event loop has run, so checking the names right after the
  // release would still find A.
  QTest::qWait(20);  // deleted from the event loop
  EXPECT_EQ(namesOf(first), split("B,C"));
  EXPECT_TRUE(a->deleted());

  // A press on the title dragged past 40 points starts one drag.
  const auto b = at(first, 0);
  RecordingPanel* bPanel = panelElement(b)->panel();
  QTest::mousePress(bPanel, Qt::LeftButton, {}, QPoint(60, 8));
  // From 8 down to 30 is 22 points, short of the limit of 40. The next move, to 49, makes it 41
  // and starts the drag.
  QTest::mouseMove(bPanel, QPoint(60, 30));
  EXPECT_EQ(bPanel->dragsStarted, 0);
  QTest::mouseMove(bPanel, QPoint(60, 49));
  // Still the same press, so going farther must not start a second drag.
  QTest::mouseMove(bPanel, QPoint(60, 80));
  QTest::mouseRelease(bPanel, Qt::LeftButton, {}, QPoint(60, 80));
  EXPECT_EQ(bPanel->dragsStarted, 1);
  EXPECT_EQ(namesOf(first), split("B,C"));

  // The triangle folds to the title strip and unfolds again.
  const QPoint onTriangle = bPanel->imageRects().expandCollapse.center().toPoint();
  QTest::mouseClick(bPanel, Qt::LeftButton, {}, onTriangle);
  EXPECT_TRUE(b->collapsed());
  EXPECT_TRUE(bPanel->collapsedFlag());
  EXPECT_EQ(bPanel->height(), int(FXObject::kCollapsedHeight));
  QTest::mouseClick(bPanel, Qt::LeftButton, {}, onTriangle);
  EXPECT_FALSE(b->collapsed());
  // Unfolding brings back the height the panel was made with, which folding must therefore not
  // overwrite.
  EXPECT_EQ(bPanel->height(), 40);
}

TEST_F(FXChainEditingTest, TheOnOffButtonStartsOnAndBypasses) {
  const auto a = at(first, 0);
  QKButton* button = panelElement(a)->panel()->bypassButton();
  ASSERT_NE(button, nullptr);
  // The button shows "on" while bypass is false: its value is the opposite of the flag, and one
  // click takes the element out of effect.
  EXPECT_EQ(button->intValue(), 1);
  EXPECT_FALSE(a->bypass());
  EXPECT_EQ(QRectF(button->geometry()), FXObjectPanel::bypassButtonFrameFor(200));
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(a->bypass());
}

TEST_F(FXChainEditingTest, ScreenshotOfTwoPanelsOneFoldedWithTheBar) {
  first.deleteEffectNamed(QStringLiteral("C"));
  scroll.resize(240, 160);
  scroll.show();
  const auto b = at(first, 1);
  RecordingPanel* panel = panelElement(b)->panel();
  QTest::mouseClick(panel, Qt::LeftButton, {},
                    panel->imageRects().expandCollapse.center().toPoint());
  const auto data = dragOf(manager);
  ASSERT_TRUE(FXChainView::of(first).backgroundBox()->dragMovedTo(data.get(), pointFor(first, 1)));
  // Lets the event loop run so that the fold, the new layout and the bar are painted before the
  // picture is taken.
  QTest::qWait(50);
  const QImage shot = scroll.grab().toImage();
  EXPECT_FALSE(saveScreenshot(shot, QStringLiteral("fx-chain-panels")).isEmpty());
  // The bar is red where it lies, the title strips are the "stroke" colour.
  const QRect bar = FXChainView::of(first).backgroundBox()->highlight()->geometry();
  // The bar's geometry is relative to the box, while the picture covers the whole scroll view, so
  // the point has to be mapped before its pixel is read.
  const QPoint inBar = FXChainView::of(first).backgroundBox()->mapTo(&scroll, bar.center());
  EXPECT_EQ(shot.pixelColor(inBar).red(), 255);
  FXChainView::of(first).backgroundBox()->dragLeft();
}

// Frames pass both chains on another thread while elements move between
// them and reorder: no pass ever sees a deleted element.
TEST_F(FXChainEditingTest, MovesAndReordersWhileFramesPass) {
  second.loadEffectNamed(QStringLiteral("C"));
  // The counter belongs to the class and not to an element, so passes counted by earlier tests
  // have to be cleared.
  RecordingElement::deletedPassCount = 0;
  std::atomic<bool> stop{false};
  std::thread frames([&] {
    while (!stop) {
      QStringList seen;
      first.passPtrThruChain(&seen);
      second.passPtrThruChain(&seen);
    }
  });
  // Even rounds take the first element of the first chain to the end of the second, odd rounds
  // bring one back, so both chains keep changing under the frame thread. A chain that has run
  // empty is skipped.
  for (int i = 0; i < 200; ++i) {
    FXChain& from = i % 2 ? second : first;
    FXChain& to = i % 2 ? first : second;
    if (from.count() == 0) continue;
    dropPanel(to, at(from, 0), to.count());
    // Also reorders within the receiving chain: its first element is dropped at 2 and ends up
    // second.
    if (to.count() > 1) dropPanel(to, at(to, 0), 2);
  }
  // Has to come before the join, as the frame thread loops until it sees this.
  stop = true;
  frames.join();
  // Three elements from the set-up and one loaded here: no move may lose or double any.
  EXPECT_EQ(first.count() + second.count(), 4);
  EXPECT_EQ(RecordingElement::deletedPassCount.load(), 0);
}

}  // namespace
