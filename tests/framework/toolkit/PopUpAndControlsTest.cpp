/*
 * Exercises the pop-up button and its table cell, the path shapes, the scrollers and several small
 * controls. Drawing is tested by painting widgets into images and comparing pixels with the
 * colours the theme holds at that moment, so the expectations follow the theme. Theme changes take
 * two steps: the dictionary is set on TheApplication, then a redraw notification tells the
 * controls to pick it up. Controls that report keys or focus find the DataSourceController by
 * themselves, so the tests create one in the same scope. Events are sent directly to the widgets,
 * with no need for real input.
 */
#include "framework/controls/ControlSelection.h"
#include "framework/controls/QKBMSMCoordinatorInterface.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/render/InterfaceColorScheme.h"
#include "framework/render/TheApplication.h"
#include "framework/toolkit/BezierPathAdditions.h"
#include "framework/toolkit/BlackTranslucentPanel.h"
#include "framework/toolkit/FirstResponderTextField.h"
#include "framework/toolkit/QKFallThruPopUpButtonCell.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/QKNSTextLabel.h"
#include "framework/toolkit/QKNSView.h"
#include "framework/toolkit/QKScrollView.h"
#include "framework/toolkit/QKScroller.h"
#include "framework/toolkit/ThemeDict.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationObservers.h"
#include "tests/framework/toolkit/SavedTheme.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnvironment.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/toolkit/ThemeNotifications.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace {

QColor popUpColor(const char* key) {
  // Looked up on every call, so a test that changes the theme gets the new colour.
  return ThemeDict::color(ThemeDict::popUpColors(), QString::fromLatin1(key));
}

// Pixels of `area` that differ from `color`.
int pixelsOtherThan(const QImage& image, const QRect& area, QColor color) {
  int count = 0;
  // QRect's bottom() and right() are the last row and column inside the area, hence <=. The
  // comparison includes alpha, and QColor::rgb() is opaque, so a translucent pixel counts as
  // different.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixel(x, y) != color.rgb()) ++count;
  return count;
}

// Takes QPointF so that QPainterPath elements, which convert to it, can be passed as they are.
double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

}  // namespace

TEST(PopUpButton, RebuildsItsShapesOnlyWhenTheSizeChanges) {
  QKNSPopUpButton button;
  button.addItemWithTitle(QStringLiteral("one"));
  button.resize(120, 20);
  // grab() paints the button without showing it. The first paint builds the shapes and the second
  // must reuse them, so the count stays at 1 until the size changes.
  button.grab();
  button.grab();
  EXPECT_EQ(button.pathBuilds(), 1);
  button.resize(150, 20);
  button.grab();
  button.grab();
  EXPECT_EQ(button.pathBuilds(), 2);
}

TEST(PopUpButton, DrawsNoTitleWithoutSelectionAndOnlyRealImages) {
  QKNSPopUpButton button;
  button.resize(160, 40);
  // The title's (and image's) area, clear of the frame and the arrow box.
  const QRect textArea(4, 8, 90, 24);
  const QColor fill = popUpColor("fillColor");
  EXPECT_EQ(pixelsOtherThan(button.grab().toImage(), textArea, fill), 0);

  QAction* titled = button.addItemWithTitle(QStringLiteral("Layer 1"));
  // The first item added by title becomes the selection without a call to select it. Actions added
  // straight to the menu below are selected explicitly.
  ASSERT_EQ(button.selectedItem(), titled);
  EXPECT_GT(pixelsOtherThan(button.grab().toImage(), textArea, fill), 0);

  // An item with no title and a null image draws nothing there either.
  QAction* blank = button.menu()->addAction(QIcon(QPixmap()), QString());
  button.selectItem(blank);
  EXPECT_EQ(pixelsOtherThan(button.grab().toImage(), textArea, fill), 0);

  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(Qt::red);
  QAction* pictured = button.menu()->addAction(QIcon(QPixmap::fromImage(red)), QString());
  button.selectItem(pictured);
  // The image square reaches from 4 to 18.5 across and from 13.5 to 28 down, so (10, 20) lies well
  // inside it, away from edges blended by scaling.
  const QImage shown = button.grab().toImage();
  EXPECT_EQ(shown.pixel(10, 20), QColor(Qt::red).rgb());  // square at (4, 13.5), side 14.5
}

TEST(PopUpButton, SelectsByIndexTitleTagAndInsideSubmenus) {
  QKNSPopUpButton button;
  QMenu* menu = new QMenu;
  menu->addAction(QStringLiteral("top"));
  QMenu* level = menu->addMenu(QStringLiteral("sub"));
  // Eight more levels go under "sub", so "deep" sits inside nine nested submenus and the search
  // has to recurse.
  for (int depth = 1; depth < 9; ++depth)
    level = level->addMenu(QStringLiteral("sub%1").arg(depth));
  QAction* deep = level->addAction(QStringLiteral("deep"));
  QKNSPopUpButton::setTag(deep, 77);
  button.setMenu(menu);
  // Setting a whole menu selects nothing, even though it has a usable first entry.
  EXPECT_EQ(button.selectedItem(), nullptr);
  EXPECT_EQ(button.indexOfSelectedItem(), -1);

  button.selectItemWithTitle(QStringLiteral("deep"));
  EXPECT_EQ(button.selectedItem(), deep);
  EXPECT_EQ(button.titleOfSelectedItem(), QStringLiteral("deep"));
  // The index counts top-level entries, so −1 here does not mean that nothing is selected;
  // selectedItem tells the two apart.
  EXPECT_EQ(button.indexOfSelectedItem(), -1);  // not a top-level item

  struct Case {
    const char* name;
    std::function<void()> select;
    QString title;
    int index;
  };
  // The menu has two top-level entries, so 5 is past the end. An entry that opens a submenu cannot
  // be chosen, though its title is found in the menu. Whatever cannot be selected clears the
  // selection instead of leaving the old one.
  const Case cases[] = {
      {"index 0", [&] { button.selectItemAtIndex(0); }, QStringLiteral("top"), 0},
      {"index -1", [&] { button.selectItemAtIndex(-1); }, QString(), -1},
      {"index past the end", [&] { button.selectItemAtIndex(5); }, QString(), -1},
      {"a submenu's entry", [&] { button.selectItemWithTitle(QStringLiteral("sub3")); }, QString(),
       -1},
      {"tag", [&] { button.selectItemWithTag(77); }, QStringLiteral("deep"), -1},
      {"unknown tag", [&] { button.selectItemWithTag(5); }, QString(), -1},
      {"foreign item",
       [&] {
         // This action dies when the lambda returns. Had the button kept it, the title read
         // afterwards would go through a dangling pointer.
         QAction other(QStringLiteral("x"));
         button.selectItem(&other);
       },
       QString(), -1},
  };
  for (const Case& c : cases) {
    // Starting from "top" makes a cleared selection distinguishable from a call that did nothing.
    button.selectItemAtIndex(0);
    c.select();
    EXPECT_EQ(button.titleOfSelectedItem(), c.title) << c.name;
    EXPECT_EQ(button.indexOfSelectedItem(), c.index) << c.name;
  }

  // Choosing an item deep in the submenus selects it and says so.
  std::vector<QAction*> activated;
  // Connected after the selections made in code, so the list holds just what the trigger below
  // causes. The last case left nothing selected, so trigger() itself has to select the item.
  QObject::connect(&button, &QKNSPopUpButton::activated,
                   [&](QAction* item) { activated.push_back(item); });
  deep->trigger();
  EXPECT_EQ(button.selectedItem(), deep);
  EXPECT_EQ(activated, std::vector<QAction*>{deep});

  button.removeAllItems();
  EXPECT_EQ(button.selectedItem(), nullptr);
  EXPECT_EQ(button.titleOfSelectedItem(), QString());
  // On an emptied menu even index 0 is out of range and must select nothing.
  button.selectItemAtIndex(0);
  EXPECT_EQ(button.selectedItem(), nullptr);
}

TEST(PopUpButton, ThemeRedrawNotificationRepaints) {
  SavedTheme theme;
  QKNSPopUpButton button;
  button.resize(100, 20);
  // Setting the dictionary is the first half; the post below is what tells the button to take the
  // new colour.
  TheApplication::instance()->setPopUpColorDict({{QStringLiteral("fillColor"), QColor(0, 90, 0)}});
  NotificationCenter::defaultCenter().post(QString::fromLatin1(ThemeNotifications::RedrawPopUps));
  // With nothing selected there is no title, and (30, 10) is far from the arrow box in the last 20
  // points, so plain fill is expected.
  EXPECT_EQ(button.grab().toImage().pixel(30, 10), QColor(0, 90, 0).rgb());
}

TEST(PopUpButton, Screenshot) {
  QWidget window;
  window.resize(220, 150);
  window.setAutoFillBackground(true);
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, QColor(26, 26, 26));
  window.setPalette(palette);
  auto* layout = new QVBoxLayout(&window);
  auto* button = new QKNSPopUpButton;
  button->setFixedSize(160, 20);
  QMenu* menu = new QMenu;
  menu->addAction(QStringLiteral("Layer 1"));
  menu->addMenu(QStringLiteral("Effects"))->addAction(QStringLiteral("Blur"));
  button->setMenu(menu);
  button->selectItemAtIndex(0);
  auto* empty = new QKNSPopUpButton;
  empty->setFixedSize(160, 20);
  auto* table = new QTableView;
  auto* model = new QStandardItemModel(2, 1, table);
  model->setItem(0, new QStandardItem(QStringLiteral("Folder")));
  model->setItem(1, new QStandardItem(QString()));
  table->setModel(model);
  // A view does not take ownership of its delegate, so the table is given as the parent to free
  // it. The model is tied to the table in the same way.
  table->setItemDelegate(new QKFallThruPopUpButtonCell(table));
  layout->addWidget(button);
  layout->addWidget(empty);
  layout->addWidget(table);
  window.show();
  // Waits until the window is visible, for two seconds at most, before taking the picture.
  MainThread::processUntil([&] { return window.isVisible(); }, 2.0);
  const QImage image = window.grab().toImage();
  EXPECT_FALSE(saveScreenshot(image, QStringLiteral("pop-up")).isEmpty());
  // The arrow box of the selected button, at its trailing end, is drawn.
  const QImage selected = button->grab().toImage();
  // In a button 160 wide and 20 high the arrow box is the trailing square from about x = 140. The
  // arrow itself starts lower than y = 3, so this pixel shows the box.
  EXPECT_EQ(selected.pixel(150, 3), popUpColor("strokeColor").rgb());
}

TEST(PopUpCell, NoTitleWithoutSelectionAndToolTipLookUp) {
  QKFallThruPopUpButtonCell cell;
  QStandardItemModel model(2, 1);
  model.setItem(0, new QStandardItem(QStringLiteral("chosen")));
  model.setItem(1, new QStandardItem(QString()));
  // Paints one row the way a view would, but into an image, so the cell can be checked without a
  // table.
  const auto draw = [&](int row) {
    QImage image(160, 40, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 160, 40);
    cell.paint(&painter, option, model.index(row, 0));
    return image;
  };
  const QRect textArea(6, 9, 90, 24);
  EXPECT_GT(pixelsOtherThan(draw(0), textArea, popUpColor("fillColor")), 0);
  EXPECT_EQ(pixelsOtherThan(draw(1), textArea, popUpColor("fillColor")), 0);
  EXPECT_EQ(cell.lastRenderedRect(), QRectF(1, 1, 160, 39));

  QMenu menu;
  menu.addAction(QStringLiteral("a"))->setToolTip(QStringLiteral("port-1"));
  // The titles differ from the tool tips, so a look-up by title would not find "port-2". A missing
  // tip and a null menu both answer −1.
  menu.addAction(QStringLiteral("b"))->setToolTip(QStringLiteral("port-2"));
  EXPECT_EQ(QKFallThruPopUpButtonCell::indexOfItemWithToolTip(&menu, QStringLiteral("port-2")), 1);
  EXPECT_EQ(QKFallThruPopUpButtonCell::indexOfItemWithToolTip(&menu, QStringLiteral("port-3")), -1);
  EXPECT_EQ(QKFallThruPopUpButtonCell::indexOfItemWithToolTip(nullptr, QStringLiteral("x")), -1);
}

// PostScript's arct: the arc tangent to P0→P1 and P1→P2.
TEST(BezierPathAdditions, TangentArcMeetsComputedPoints) {
  struct Case {
    const char* name;
    QPointF p0, p1, p2;
    double radius;
    QPointF tangent1, tangent2, centre;
  };
  const double s = std::sqrt(3.0);
  // The tangent points lie r / tan(angle / 2) from P1. At 90° that is r itself, so with r = 2 they
  // are (8, 0) and (10, 2). At 60° it is √3 for r = 1, which puts the second at (10 − √3 / 2,
  // 1.5).
  const Case cases[] = {
      {"right angle", {0, 0}, {10, 0}, {10, 10}, 2, {8, 0}, {10, 2}, {8, 2}},
      {"right angle the other way", {10, 10}, {0, 10}, {0, 0}, 3, {3, 10}, {0, 7}, {3, 7}},
      // 60° at P1: the tangent points lie r·√3 from it.
      {"sixty degrees",
       {0, 0},
       {10, 0},
       {10 - 5, 5 * s},
       1,
       {10 - s, 0},
       {10 - s / 2, 1.5},
       {10 - s, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QPainterPath path;
    path.moveTo(c.p0);
    BezierPathAdditions::appendArcFromPointToPoint(path, c.p1, c.p2, c.radius);
    // Element 0 is the move and 1 the line's end at the first tangent point; the arc needs at
    // least one more. ASSERT stops here because the indexing below relies on them.
    ASSERT_GE(path.elementCount(), 3);
    EXPECT_NEAR(distance(path.elementAt(1), c.tangent1), 0.0, 1e-9);
    EXPECT_NEAR(distance(path.currentPosition(), c.tangent2), 0.0, 1e-6);
    // Every curve ends on the circle.
    for (int i = 2; i < path.elementCount(); ++i) {
      // A cubic curve is stored as a CurveToElement for its first control point, then two data
      // elements: the second control point and the end. The end is thus the data element not
      // followed by another one. Control points lie off the circle and must be skipped.
      const bool curveEnd = path.elementAt(i).type == QPainterPath::CurveToDataElement &&
                            (i + 1 == path.elementCount() ||
                             path.elementAt(i + 1).type != QPainterPath::CurveToDataElement);
      if (curveEnd) {
        EXPECT_NEAR(distance(path.elementAt(i), c.centre), c.radius, 1e-6) << i;
      }
    }
    // The middle of the arc is on the circle, on the side of P1.
    const double lineLength = distance(c.p0, c.tangent1);
    const double length = path.length();
    // Halfway between the line's end and the path's end, measured along the path. For the first
    // case the line is 8 long and the arc about 3.14, so the point is about 9.57 along. The
    // tolerance is looser because curves only approximate a circle and lengths are computed
    // numerically.
    const QPointF middle = path.pointAtPercent(path.percentAtLength((lineLength + length) / 2));
    EXPECT_NEAR(distance(middle, c.centre), c.radius, 0.02);
    // Tells the short arc from the long way round, whose middle is on the same circle but on the
    // far side of the centre. In the first case the distances are about 0.83 and 2.83.
    EXPECT_LT(distance(middle, c.p1), distance(c.centre, c.p1));
  }
  // Degenerate: collinear points or no radius draw a line to P1.
  for (double radius : {0.0, 2.0}) {
    QPainterPath path;
    path.moveTo(0, 0);
    // Each radius meets its own degenerate case: 2 gets three points on one line, 0 gets a proper
    // corner. Two elements mean a move and a line, with no curve.
    const QPointF p2 = radius > 0 ? QPointF(20, 0) : QPointF(10, 10);
    BezierPathAdditions::appendArcFromPointToPoint(path, {10, 0}, p2, radius);
    EXPECT_EQ(path.currentPosition(), QPointF(10, 0)) << radius;
    EXPECT_EQ(path.elementCount(), 2);
  }
}

TEST(BezierPathAdditions, ShapesKeepTheirCorners) {
  const QRectF rect(0, 0, 100, 20);
  // The pop-up arrow: apex at the larger y, base h/2 wide.
  const QPainterPath arrow = BezierPathAdditions::popUpArrowPath(rect);
  // The box is the last 20 × 20 square, centred on x = 90. The base is 20 / 2 = 10 wide, so it
  // runs from 85 to 95.
  EXPECT_EQ(arrow.elementAt(0), QPointF(90, 15));
  EXPECT_EQ(arrow.elementAt(1), QPointF(95, 5));
  EXPECT_EQ(arrow.elementAt(2), QPointF(85, 5));
  // The arrow box spans the trailing square.
  EXPECT_EQ(BezierPathAdditions::popUpArrowBoxPath(rect, 4).boundingRect(), QRectF(80, 0, 20, 20));
  // The half-rounded rectangle keeps its square corners at the smaller y.
  const QPainterPath half = BezierPathAdditions::halfRoundRectPath(rect, 5);
  // With radius 5 the corner's circle is centred at (5, 5), and (0.2, 0.2) is about 6.8 from it.
  // The point is therefore inside a square corner and outside a rounded one.
  EXPECT_TRUE(half.contains(QPointF(0.2, 0.2)));
  EXPECT_FALSE(half.contains(QPointF(0.2, 19.8)));
  const QPainterPath round = BezierPathAdditions::roundRectPath(rect, 5);
  EXPECT_FALSE(round.contains(QPointF(0.2, 0.2)));
  EXPECT_TRUE(round.contains(QPointF(50, 10)));
}

TEST(QKScrollView, HorizontalScrollerHasNoArrowsAndAnEmptyKnobIsNotDrawn) {
  QKScrollView view;
  EXPECT_TRUE(view.horizontalScroller()->arrowsNone());
  EXPECT_FALSE(view.verticalScroller()->arrowsNone());
  // Drawn on their own (the view hides and sizes its own as it likes).
  QKScroller horizontalScroller(Qt::Horizontal, true);
  QKScroller verticalScroller(Qt::Vertical);
  QKScroller* horizontal = &horizontalScroller;
  QKScroller* vertical = &verticalScroller;
  horizontal->resize(200, 11);
  vertical->resize(11, 200);

  // Fills the style option by hand because QScrollBar::initStyleOption is protected, then asks the
  // bar's own style where a part lies.
  const auto part = [](QScrollBar* bar, QStyle::SubControl control) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.pageStep = bar->pageStep();
    option.rect = bar->rect();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, control, bar);
  };
  EXPECT_TRUE(part(horizontal, QStyle::SC_ScrollBarAddLine).isEmpty());
  EXPECT_TRUE(part(horizontal, QStyle::SC_ScrollBarSubLine).isEmpty());
  // Without arrows the groove takes the full length of the bar.
  EXPECT_EQ(part(horizontal, QStyle::SC_ScrollBarGroove), QRect(0, 0, 200, 11));
  EXPECT_FALSE(part(vertical, QStyle::SC_ScrollBarAddLine).isEmpty());

  const QColor text = ThemeDict::color(ThemeDict::tableColors(), QStringLiteral("textColor"));
  const QColor fill = ThemeDict::color(ThemeDict::tableColors(), QStringLiteral("fill"));
  // An empty range leaves nothing to scroll, so the knob has no rectangle and the middle of the
  // bar shows plain fill.
  horizontal->setRange(0, 0);
  EXPECT_TRUE(part(horizontal, QStyle::SC_ScrollBarSlider).isEmpty());
  EXPECT_EQ(horizontal->grab().toImage().pixel(100, 5), fill.rgb());

  horizontal->setRange(0, 100);
  horizontal->setPageStep(100);
  horizontal->setValue(0);
  const QRect knob = part(horizontal, QStyle::SC_ScrollBarSlider);
  ASSERT_FALSE(knob.isEmpty());
  EXPECT_EQ(horizontal->grab().toImage().pixel(knob.center()), text.rgb());
  // The same rectangles answer the hit test.
  QStyleOptionSlider option;
  // The minimum and slider position keep their defaults of 0. At that position the knob begins at
  // the left end, so (2, 5) hits it where a bar with arrows would have its button.
  option.initFrom(horizontal);
  option.orientation = Qt::Horizontal;
  option.maximum = 100;
  option.pageStep = 100;
  option.rect = horizontal->rect();
  EXPECT_EQ(
      horizontal->style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, {2, 5}, horizontal),
      QStyle::SC_ScrollBarSlider);
}

TEST(BlackTranslucentPanel, BorderlessWhateverItIsGivenAndKeysGoToTheController) {
  // Made before the panel, which has to find it by itself.
  DataSourceController controller(DataSourceController::TickThread::Manual);
  BlackTranslucentPanel panel(nullptr, Qt::Dialog | Qt::WindowTitleHint);
  EXPECT_TRUE(panel.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(panel.isWindow());
  EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_EQ(panel.backgroundColor().alpha(), 230);
  EXPECT_EQ(panel.dataSourceController(), &controller);
  std::vector<QEvent::Type> seen;
  NotificationObservers observers;
  // The notification carries the key event as its object. The type is copied out at once, because
  // the event is only borrowed.
  observers.observe(
      QString::fromLatin1(InputNotifications::KeyDetect), nullptr,
      [&](const Notification& n) { seen.push_back(static_cast<QKeyEvent*>(n.object)->type()); });
  QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
  QApplication::sendEvent(&panel, &press);
  QApplication::sendEvent(&panel, &release);
  // No event loop runs between sending and checking, so both notifications have to arrive while
  // the events are being handled, press first.
  EXPECT_EQ(seen, (std::vector<QEvent::Type>{QEvent::KeyPress, QEvent::KeyRelease}));
}

TEST(QKNSTextLabel, FollowsTheLabelTheme) {
  SavedTheme theme;
  TheApplication* app = TheApplication::instance();
  ASSERT_NE(app, nullptr);
  QKNSTextLabel label(QStringLiteral("Speed"));
  const QColor green(20, 200, 40);
  app->setLabelColorDict({{InterfaceColorScheme::kForegroundColorAttribute, green}});
  // Setting the dictionary alone must not touch the label; the colour changes with the
  // notification.
  EXPECT_NE(label.palette().color(QPalette::WindowText), green);
  NotificationCenter::defaultCenter().post(QString::fromLatin1(ThemeNotifications::RedrawLabels));
  EXPECT_EQ(label.palette().color(QPalette::WindowText), green);
  // A mistyped font keeps the label's own.
  const QFont font = label.font();
  // A number stands where a font belongs, and redrawing has to ignore it.
  app->setLabelColorDict({{InterfaceColorScheme::kFontAttribute, 3}});
  label.redrawNotification();
  EXPECT_EQ(label.font(), font);
}

TEST(QKNSView, FocusClearsTheControlSelection) {
  struct Coordinator : QKBMSMCoordinatorInterface {
    void selectSlider() override {}
    void selectButton() override {}
    void selectNothing() override { ++deselections; }
    int deselections = 0;
  } coordinator;
  // The two views cover both ways of finding the controller: at construction and, for this one,
  // when focus arrives.
  QKNSView early;  // made before there is a controller: finds it on focus
  DataSourceController controller(DataSourceController::TickThread::Manual);
  // Links the controller to the coordinator and must stay alive while the focus events are sent.
  // The coordinator is declared earlier, so it outlives this object.
  const ControlSelection selection(controller, &coordinator);
  QKNSView view;
  EXPECT_EQ(view.dataSourceController(), &controller);
  for (QKNSView* v : {&view, &early}) {
    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(v, &focus);
  }
  // One deselection for each of the two views, so the early view's focus counted as well.
  EXPECT_EQ(coordinator.deselections, 2);
  EXPECT_EQ(early.dataSourceController(), &controller);
}

TEST(FirstResponderTextField, SelectsAllItsTextOnceFocused) {
  FirstResponderTextField field(QStringLiteral("Layer 1"));
  QFocusEvent focus(QEvent::FocusIn, Qt::MouseFocusReason);
  QApplication::sendEvent(&field, &focus);
  field.deselect();  // as the focusing click would
  // The selection has to come back after the deselect above, so the field must select its text
  // later, from the event loop. Selecting straight in the focus handler would be undone by the
  // click.
  EXPECT_TRUE(MainThread::processUntil([&] { return field.selectedText() == field.text(); }, 2.0));
}
