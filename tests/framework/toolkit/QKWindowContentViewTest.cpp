/*
 * Drives palette windows on a real display and checks their frames and drawing through collapsing,
 * dragging, snapshots, locks and default places. Frames count y upwards from the bottom of the
 * screen, while mouse points, drag distances and image pixels count downwards, so much of the
 * arithmetic converts between the two. A palette looks for its controllers by itself when it
 * wakes, so a test that needs them from the start builds them first. A new frame shows at once in
 * actualLocation() but reaches the window later, which is why the tests wait with waitForFrame().
 */
#include "framework/controls/QKButtonManager.h"
#include "framework/controls/QKSliderManager.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/render/TheApplication.h"
#include "framework/toolkit/FrameSnapshot.h"
#include "framework/toolkit/PaletteGeometry.h"
#include "framework/toolkit/QKWindowDelegate.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/framework/toolkit/PaletteFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NotificationCounter.h"
#include "framework/datasource/InputNotifications.h"

#include <QImage>
#include <QKeyEvent>

#include <stdexcept>

namespace {

namespace N = PaletteNotifications;

// Converts between the two directions of y: a top edge at 660 lies at screenHeight() - 660 in Qt's
// geometry(). Snapshots need it too, since their vertical origin counts down to the frame's bottom
// edge.
double screenHeight() { return QKWindow::mainScreenFrame().height(); }

// Counts the calls a palette makes to its delegate, one for each collapse or expansion. It is
// declared before the palette, so it is still there when the palette is destroyed.
class CollapseCounter : public QKWindowDelegate {
 public:
  void QKWindowContentViewCollapsedStateChanged(QKWindowContentView*) override { ++changes; }
  int changes = 0;
};

TEST(QKWindowContentView, CollapsesToTheBarAndExpandsBack) {
  SKIP_WITHOUT_DISPLAY();
  FakeMenuController menu;
  CollapseCounter delegate;
  PalettePtr palette = makePalette(QStringLiteral("Sticky"), {100, 500, 260, 160}, false);
  palette->setDelegate(&delegate);
  QKWindowContentView* view = palette->contentView();
  ASSERT_TRUE(view->body()->isVisible());

  view->collapse();
  EXPECT_TRUE(view->collapsed());
  // The top edge stays: 500 + 160 = 660, and a bar 19 high below it starts at 641. The expanded
  // size is kept apart from the current frame, or expand() couldn't return to a height of 160.
  EXPECT_EQ(view->actualLocation(), QRectF(100, 641, 260, 19));
  EXPECT_EQ(view->expandedSize(), QSizeF(260, 160));
  EXPECT_FALSE(view->body()->isVisible());
  EXPECT_TRUE(waitForFrame(palette.get(), {100, 641, 260, 19}));
  EXPECT_EQ(palette->geometry().top(), static_cast<int>(screenHeight()) - 660);

  view->expand();
  EXPECT_FALSE(view->collapsed());
  EXPECT_TRUE(waitForFrame(palette.get(), {100, 500, 260, 160}));
  EXPECT_TRUE(view->body()->isVisible());
  // Counted from the view's top left: 17 is left free at the top and 3 at the sides and bottom, so
  // the body is 260 - 6 = 254 wide and 160 - 17 - 3 = 140 high.
  EXPECT_EQ(view->body()->geometry(), QRect(3, 17, 254, 140));
  EXPECT_EQ(delegate.changes, 2);
}

// A plain toggle takes the column hanging below along; a command-toggle
// does not.
TEST(QKWindowContentView, CollapseMovesTheColumnBelowByItsHeightLess19) {
  SKIP_WITHOUT_DISPLAY();
  FakeMenuController menu;
  PalettePtr top = makePalette(QStringLiteral("A"), {100, 500, 260, 160}, false);
  // Neighbours in the column overlap by 3: B's top is 403 + 100 = 503 while A ends at 500, and C
  // meets B in the same way. C doesn't reach A, so it belongs to the column only through B. D is
  // level with B but stands aside at x = 600.
  PalettePtr below = makePalette(QStringLiteral("B"), {100, 403, 260, 100}, false);
  PalettePtr further = makePalette(QStringLiteral("C"), {100, 306, 260, 100}, false);
  PalettePtr aside = makePalette(QStringLiteral("D"), {600, 403, 260, 100}, false);
  QKWindowContentView* view = top->contentView();
  // A click on the triangle ({5, T + 1, 12, 12} with T = 160 − 17).
  MouseDrag(view, {10, 10}).release();
  // The point {10, 10} hits the triangle, which counted from the top covers y from 160 - 156 = 4
  // to 160 - 144 = 16. Collapsing lifts A's lower edge by 160 - 19 = 141, and the column follows:
  // 403 + 141 = 544 and 306 + 141 = 447.
  EXPECT_TRUE(view->collapsed());
  EXPECT_TRUE(waitForFrame(below.get(), {100, 544, 260, 100}));
  EXPECT_TRUE(waitForFrame(further.get(), {100, 447, 260, 100}));
  EXPECT_TRUE(waitForFrame(aside.get(), {600, 403, 260, 100}));

  MouseDrag(view, {10, 10}, Qt::ControlModifier).release();
  EXPECT_FALSE(view->collapsed());
  EXPECT_TRUE(waitForFrame(top.get(), {100, 500, 260, 160}));
  // B stays at 544 although A reaches down to 500 again, so the two now overlap; the modifier
  // limits the toggle to the palette clicked.
  EXPECT_TRUE(waitForFrame(below.get(), {100, 544, 260, 100}));
}

TEST(QKWindowContentView, DoubleClickInTheTitleBarTogglesUnlessFullyLocked) {
  SKIP_WITHOUT_DISPLAY();
  FakeMenuController menu;
  PalettePtr palette = makePalette(QStringLiteral("Sticky"), {100, 500, 260, 160}, false);
  QKWindowContentView* view = palette->contentView();
  MouseDrag(view, {150, 8}, Qt::NoModifier, Qt::LeftButton, true).release();
  EXPECT_TRUE(view->collapsed());
  // With the second lock on, the palette has to be still collapsed after a double click in the bar
  // and a click on the triangle.
  menu.setLocks(false, true);
  MouseDrag(view, {150, 8}, Qt::NoModifier, Qt::LeftButton, true).release();
  MouseDrag(view, {10, 10}).release();
  EXPECT_TRUE(view->collapsed());
}

TEST(QKWindowContentView, SnapshotLoadCases) {
  SKIP_WITHOUT_DISPLAY();
  const double h = screenHeight();
  // A snapshot holds the expanded frame even for a collapsed palette. With h - 300 the bottom is
  // at 300 and the top at 400, so the bar starts at 400 - 19 = 381. In the last case 460 + 200 =
  // 660 gives the bar the palette already has: the window doesn't move, yet the new height must be
  // taken over, as the final snapshot comparison shows.
  struct Case {
    const char* what;
    bool startCollapsed;
    QVariantMap snapshot;
    QRectF frame;  // the window's frame after the load
    bool collapsed;
  };
  // The palette starts at {100, 500, 260, 160} (its bar {100, 641, 260, 19}).
  const Case cases[] = {
      {"expanded, snapshot expanded",
       false,
       FrameSnapshot::make(50, h - 300, 200, 100, false),
       {50, 300, 200, 100},
       false},
      {"expanded, snapshot collapsed",
       false,
       FrameSnapshot::make(50, h - 300, 200, 100, true),
       {50, 381, 200, 19},
       true},
      {"collapsed, snapshot expanded",
       true,
       FrameSnapshot::make(50, h - 300, 200, 100, false),
       {50, 300, 200, 100},
       false},
      {"collapsed, snapshot collapsed",
       true,
       FrameSnapshot::make(50, h - 300, 200, 100, true),
       {50, 381, 200, 19},
       true},
      {"collapsed, same bar, taller",
       true,
       FrameSnapshot::make(100, h - 460, 260, 200, true),
       {100, 641, 260, 19},
       true},
  };
  FakeMenuController menu;
  for (const Case& c : cases) {
    PalettePtr palette = makePalette(QStringLiteral("Sticky"), {100, 500, 260, 160}, false);
    QKWindowContentView* view = palette->contentView();
    if (c.startCollapsed) view->collapse();
    view->loadSnapshot(c.snapshot);
    EXPECT_EQ(view->collapsed(), c.collapsed) << c.what;
    EXPECT_EQ(view->actualLocation(), c.frame) << c.what;
    EXPECT_TRUE(waitForFrame(palette.get(), c.frame)) << c.what;
    EXPECT_EQ(view->createSnapshot(), c.snapshot) << c.what;
  }
}

TEST(QKWindowContentView, AnEqualSnapshotChangesAndRedrawsNothing) {
  SKIP_WITHOUT_DISPLAY();
  FakeMenuController menu;
  for (bool collapsed : {false, true}) {
    PalettePtr palette = makePalette(QStringLiteral("Sticky"), {100, 500, 260, 160}, false);
    CountingContentView* view = viewOf(palette);
    if (collapsed) view->collapse();
    const QVariantMap snapshot = view->createSnapshot();
    const QRectF before = palette->frame();
    // Cleared after collapse(), which may itself redraw. The flag is lowered as well, so a load
    // that merely marks the view for drawing is noticed too.
    view->redraws = 0;
    view->setReRender(false);
    view->loadSnapshot(snapshot);
    // An empty snapshot has none of the keys, so the present values must stay.
    view->loadSnapshot({});
    EXPECT_EQ(view->redraws, 0);
    EXPECT_EQ(palette->frame(), before);
    EXPECT_FALSE(view->reRender());
  }
}

TEST(QKWindowContentView, BadSnapshotFieldsKeepTheFrame) {
  SKIP_WITHOUT_DISPLAY();
  FakeMenuController menu;
  PalettePtr palette = makePalette(QStringLiteral("Sticky"), {100, 500, 260, 160}, false);
  QKWindowContentView* view = palette->contentView();
  LogCapture log;
  // 40000 is out of range, a width of 0 leaves nothing to show, and "tall" is no number. The bad
  // fields fall back on the present values and originY isn't given, so the whole frame stays as it
  // was.
  view->loadSnapshot({{FrameSnapshot::kOriginX, 40000},
                      {FrameSnapshot::kWidth, 0},
                      {FrameSnapshot::kHeight, QStringLiteral("tall")}});
  EXPECT_EQ(view->actualLocation(), QRectF(100, 500, 260, 160));
  EXPECT_TRUE(log.contains(QStringLiteral("originX")));
  EXPECT_TRUE(log.contains(QStringLiteral("height")));
}

TEST(QKWindowContentView, FixedPalettesGoToTheirDefaultPlaces) {
  SKIP_WITHOUT_DISPLAY();
  FakeMenuController menu;
  PalettePtr clock = makePalette(QStringLiteral("Clock"), {700, 100, 300, 300});
  // The title has to match in full: "Clocks" gets no default place and stays where it was built.
  PalettePtr other = makePalette(QStringLiteral("Clocks"), {700, 100, 300, 300});
  // "originY" 261 counts down to the bottom of the expanded frame.
  const QRectF bar(0, screenHeight() - 261 + 127 - 19, 260, 19);
  // The bar is found in three steps: h - 261 is the expanded bottom, adding 127 gives the top
  // edge, and taking off 19 gives the start of the bar. On a screen 1000 high these are 739, 866
  // and 847.
  EXPECT_TRUE(clock->contentView()->collapsed());
  EXPECT_TRUE(waitForFrame(clock.get(), bar));
  EXPECT_TRUE(waitForFrame(other.get(), {700, 100, 300, 300}));

  clock->contentView()->expand();
  // Opened and hidden first, so the notification has to collapse the palette and show it as well
  // as put it in place.
  clock->hide();
  NotificationCenter::defaultCenter().post(QString::fromLatin1(N::PalettesToDefaultLocation));
  EXPECT_TRUE(clock->contentView()->collapsed());
  EXPECT_TRUE(clock->isVisible());
  EXPECT_TRUE(waitForFrame(clock.get(), bar));
}

// A fixed palette built before its frame (Qt's default size) or larger than
// its default place starts at the default frame and takes that as its
// smallest: a drag from the corner never jumps it to the size it was built at.
TEST(QKWindowContentView, AFixedPaletteIsNoSmallerThanItsDefaultFrame) {
  SKIP_WITHOUT_DISPLAY();
  FakeMenuController menu;
  const struct {
    const char* title;
    QRectF built;
    QSizeF defaultSize;
  } cases[] = {
      {"Clock", {}, {260, 127}},
      {"Media Inspector", {300, 100, 520, 700}, {260, 600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    PalettePtr palette = makePalette(QString::fromLatin1(c.title), c.built);
    QKWindowContentView* view = palette->contentView();
    view->expand();
    const QRectF start = palette->frame();
    ASSERT_EQ(start.size(), c.defaultSize);
    EXPECT_EQ(view->minSize(), c.defaultSize);
    // A point 8 in from the right and lower edges, in view coordinates, lies on the resize handle.
    const QPointF handle(start.width() - 8, start.height() - 8);
    {
      MouseDrag drag(view, handle);
      drag.moveBy({-20, -20});
      drag.release();
    }
    // No change is expected, so there is no frame to wait for; events get a fixed time to do any
    // harm before the comparison.
    MainThread::processUntil([] { return false; }, 0.05);
    EXPECT_EQ(palette->frame(), start) << "no smaller than its default frame";
    MouseDrag grow(view, handle);
    // Drag distances count downwards: {30, 30} lowers the bottom edge by 30 and adds 30 to width
    // and height, while the top edge stays.
    grow.moveBy({30, 30});
    grow.release();
    EXPECT_TRUE(waitForFrame(palette.get(),
                             {start.x(), start.y() - 30, start.width() + 30, start.height() + 30}));
  }
}

// A smallest size a palette is built with survives its waking: a corner drag
// stops there, not at the first frame. A fixed palette's own smallest size is
// still never larger than the frame it starts at.
TEST(QKWindowContentView, ASmallestSizeSetWhenBuiltSurvivesTheWaking) {
  SKIP_WITHOUT_DISPLAY();
  FakeMenuController menu;
  const struct {
    const char* title;
    bool fixed;
    QSizeF own;
    QSizeF expected;
  } cases[] = {
      {"Sticky", false, {120, 90}, {120, 90}},
      {"Clock", true, {400, 400}, {260, 127}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const QRectF built(300, 300, 300, 200);
    // Built step by step because the smallest size has to be set before awakeFromNib(). For the
    // Clock, 400 x 400 exceeds the default frame and is cut to 260 x 127; the Sticky keeps its 120
    // x 90.
    PalettePtr palette(c.fixed ? new QKPaletteWindow(built) : new QKWindow(built));
    palette->setWindowTitle(QString::fromLatin1(c.title));
    palette->setContentView(new CountingContentView);
    palette->contentView()->setMinSize(c.own);
    palette->show();
    MainThread::processUntil(
        [&] { return palette->windowHandle() && palette->windowHandle()->isExposed(); }, 3.0);
    palette->awakeFromNib();
    QKWindowContentView* view = palette->contentView();
    view->expand();
    EXPECT_EQ(view->minSize(), c.expected);
    const QRectF start = palette->frame();
    MouseDrag drag(view, {start.width() - 8, start.height() - 8});
    drag.moveBy({-1000, -1000});
    drag.release();
    // bottom() is y + height, which is the top edge when y counts upwards. For the Sticky that is
    // 300 + 200 = 500, so the smallest frame is {300, 410, 120, 90}. The drag by -1000 goes far
    // beyond it, so the limit and not the mouse decides where the corner stops.
    const QRectF smallest(start.x(), start.bottom() - c.expected.height(), c.expected.width(),
                          c.expected.height());
    EXPECT_TRUE(waitForFrame(palette.get(), smallest)) << "the top edge stays";
  }
}

// Every fixed palette writes its frame whenever any palette moves.
TEST(QKWindowContentView, FixedPalettesStoreTheirFramesWhenAnyPaletteMoves) {
  SKIP_WITHOUT_DISPLAY();
  FakeMenuController menu;
  PalettePtr clock = makePalette(QStringLiteral("Clock"), {700, 100, 300, 300});
  PalettePtr inspector = makePalette(QStringLiteral("Slider Inspector"), {300, 300, 200, 120});
  PalettePtr sticky = makePalette(QStringLiteral("Sticky"), {900, 600, 200, 120}, false);
  UserDefaults& defaults = UserDefaults::standard();
  const QString clockKey = QStringLiteral("Clock_windAttribs");
  const QString inspectorKey = QStringLiteral("Slider Inspector_windAttribs");
  // Removed once the palettes stand, so what is found below was written by the drag, not during
  // set-up or by an earlier run.
  defaults.remove(clockKey);
  defaults.remove(inspectorKey);

  MouseDrag drag(sticky->contentView(), {150, 8});
  drag.moveBy({-40, 30});
  drag.release();
  EXPECT_TRUE(waitForFrame(sticky.get(), {860, 570, 200, 120}));
  EXPECT_EQ(defaults.dictionaryValue(clockKey), clock->contentView()->createSnapshot());
  EXPECT_EQ(defaults.dictionaryValue(inspectorKey), inspector->contentView()->createSnapshot());
  EXPECT_TRUE(defaults.dictionaryValue(inspectorKey).value(FrameSnapshot::kVisible).toBool());
  // The Sticky is the palette that moved, yet it isn't a fixed one: its move makes the others
  // store their frames but leaves no entry of its own.
  EXPECT_FALSE(defaults.contains(QStringLiteral("Sticky_windAttribs")));

  // A frame that did not change is stored again once its key is gone.
  defaults.remove(clockKey);
  NotificationCenter::defaultCenter().post(QString::fromLatin1(N::SizePosReport));
  EXPECT_EQ(defaults.dictionaryValue(clockKey), clock->contentView()->createSnapshot());
}

TEST(QKWindowContentView, LockRefusesMovingResizingAndTheToggle) {
  SKIP_WITHOUT_DISPLAY();
  FakeMenuController menu;
  PalettePtr palette = makePalette(QStringLiteral("Sticky"), {100, 500, 260, 160}, false);
  QKWindowContentView* view = palette->contentView();
  menu.setLocks(true, false);
  EXPECT_TRUE(view->locked());
  EXPECT_FALSE(view->allowResize());
  MouseDrag move(view, {150, 8});
  move.moveBy({50, 50});
  move.release();
  MouseDrag resize(view, {250, 150});  // the resize handle
  resize.moveBy({50, 50});
  resize.release();
  // Neither drag may change the frame, although one starts in the title bar and the other on the
  // handle, 10 in from the lower right corner.
  EXPECT_TRUE(waitForFrame(palette.get(), {100, 500, 260, 160}));
  // With just the first lock on, a click on the triangle still collapses the palette; it is the
  // second lock that refuses it.
  MouseDrag(view, {10, 10}).release();
  EXPECT_TRUE(view->collapsed());

  menu.setLocks(false, false);
  EXPECT_FALSE(view->locked());
  EXPECT_TRUE(view->allowResize());
}

// The controller's lock notification without an object: a view that knows
// no controller asks for one.
TEST(QKWindowContentView, LockNotificationWithoutControllerFindsOne) {
  SKIP_WITHOUT_DISPLAY();
  PalettePtr palette = makePalette(QStringLiteral("Sticky"), {100, 500, 260, 160}, false);
  // The menu controller is built after the palette here, so the search at waking found none. The
  // notification carries no object to take it from, so the view has to search again before it can
  // read the lock.
  EXPECT_EQ(palette->contentView()->menuController(), nullptr);
  FakeMenuController menu;
  menu.setLocks(true, false, false);
  EXPECT_EQ(palette->contentView()->menuController(), &menu);
  EXPECT_TRUE(palette->contentView()->locked());
}

QColor pixel(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

TEST(QKWindowContentView, DrawsTitleBarAndFrameStrokeOnlyWhileUnlocked) {
  SKIP_WITHOUT_DISPLAY();
  TheApplication* app = TheApplication::instance();
  ASSERT_NE(app, nullptr);
  const auto state = [](QColor titleBar, QColor fill, QColor frame, QColor text) {
    return QVariantMap{{QStringLiteral("titleBar"), titleBar},
                       {QStringLiteral("fill"), fill},
                       {QStringLiteral("frame"), frame},
                       {QStringLiteral("titleTextAttribs"),
                        QVariantMap{{InterfaceColorScheme::kForegroundColorAttribute, text}}}};
  };
  // Both sets have a green frame, so a dark blue pixel at the edge proves that the stroke is left
  // out while locked, not drawn in another colour.
  app->setWinColorDict(
      {{QStringLiteral("unlocked"), state(Qt::red, Qt::blue, Qt::green, Qt::white)},
       {QStringLiteral("locked"), state(Qt::darkRed, Qt::darkBlue, Qt::green, Qt::yellow)}});
  FakeMenuController menu;
  PalettePtr palette = makePalette(QStringLiteral("Sticky"), {100, 500, 260, 160}, false);
  QKWindowContentView* view = palette->contentView();
  const auto grab = [&] { return view->grab().toImage(); };
  // The edge stroke, the title bar right of the title, the content, and the
  // middle of the disclosure triangle.
  QImage image = grab();
  EXPECT_EQ(pixel(image, 1, 80), QColor(Qt::green));
  EXPECT_EQ(pixel(image, 250, 8), QColor(Qt::red));
  EXPECT_EQ(pixel(image, 130, 80), QColor(Qt::blue));
  EXPECT_EQ(pixel(image, 11, 9), QColor(Qt::white));

  menu.setLocks(true, false);
  image = grab();
  EXPECT_EQ(pixel(image, 1, 80), QColor(Qt::darkBlue));  // no stroke
  EXPECT_EQ(pixel(image, 250, 8), QColor(Qt::darkRed));
  EXPECT_EQ(pixel(image, 11, 9), QColor(Qt::yellow));

  menu.setLocks(false, true);
  image = grab();
  // The second lock alone also selects the "locked" colours. The title bar colour shows where the
  // triangle was.
  EXPECT_EQ(pixel(image, 11, 9), QColor(Qt::darkRed));  // no triangle
  EXPECT_EQ(pixel(image, 1, 80), QColor(Qt::darkBlue));

  menu.setLocks(false, false);
  view->collapse();
  image = grab();
  ASSERT_EQ(image.height(), 19);
  EXPECT_EQ(pixel(image, 250, 8), QColor(Qt::red));
  // The stroke is probed at row 8 because the collapsed image has rows 0 to 18 and no row 80.
  EXPECT_EQ(pixel(image, 1, 8), QColor(Qt::green));
}

// A size the palette did not set itself (the window system's, a plain
// resize) becomes its own: drawn to the new edges, kept over a collapse and
// stored as its frame.
TEST(QKWindowContentView, ASizeSetFromOutsideBecomesThePalettesOwn) {
  SKIP_WITHOUT_DISPLAY();
  FakeMenuController menu;
  struct Case {
    const char* how;
    // The two ways enter at different levels: through the widget, and through its QWindow, from
    // which the new size has to travel back to the widget.
    void (*resize)(QKWindow&);
  };
  const Case cases[] = {
      {"widget resize", [](QKWindow& w) { w.resize(360, 300); }},
      {"window handle", [](QKWindow& w) { w.windowHandle()->resize(360, 300); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    PalettePtr palette = makePalette(QStringLiteral("Sticky"), {100, 500, 260, 160}, false);
    QKWindowContentView* view = palette->contentView();
    c.resize(*palette);
    // The size may arrive with a later event, so events are run until the view has it.
    ASSERT_TRUE(MainThread::processUntil([&] { return view->size() == QSize(360, 300); }, 3.0));
    EXPECT_EQ(view->expandedSize(), QSizeF(360, 300));
    EXPECT_EQ(view->actualLocation(), palette->frame());
    EXPECT_EQ(view->body()->geometry(), QRect(3, 17, 354, 280));

    const QImage image = view->grab().toImage();
    const QRgb fill = view->backgroundColor().rgb();
    const QRgb frame = view->frameColor().rgb();
    // These points lie outside the former 260 x 160: (180, 165) is just below the old lower edge
    // and (350, 250) right of the old side. The edge points sit in the new last row, 299, and the
    // new last column, 359.
    for (const QPoint inside : {QPoint(180, 290), QPoint(350, 250), QPoint(180, 165)})
      EXPECT_EQ(image.pixel(inside), fill) << inside.x() << "," << inside.y();
    for (const QPoint edge : {QPoint(180, 299), QPoint(359, 250)})
      EXPECT_EQ(image.pixel(edge), frame) << edge.x() << "," << edge.y();

    // expand() works from the remembered size; if that were still the old one, the window would
    // come back at 260 x 160.
    view->collapse();
    view->expand();
    EXPECT_TRUE(waitForFrame(palette.get(), view->actualLocation()));
    EXPECT_EQ(palette->size(), QSize(360, 300));
  }
}

// Throws whenever it is asked to draw, so the log shows whether drawing was reached.
class ThrowingView : public CountingContentView {
 protected:
  void drawRect(QPainter&, const QRectF&) override { throw std::runtime_error("no paint"); }
};

TEST(QKWindowContentView, APaintThatThrowsIsLoggedAndDeletedWindowsDrawNothing) {
  SKIP_WITHOUT_DISPLAY();
  QKWindow window(QRectF(100, 100, 100, 100));
  window.setContentView(new ThrowingView);
  window.awakeFromNib();
  LogCapture log;
  // grab() paints at once, without the window being shown. The exception has to be caught within
  // the painting, because Qt doesn't support exceptions passing through its event handling.
  window.contentView()->grab();
  EXPECT_TRUE(log.contains(QStringLiteral("window caught exception on displayIfNeeded: no paint")));
  log.clear();
  window.prepareToBeDeleted();
  // Painting must now stop before drawRect(): had it been called, it would throw again and the
  // cleared log would hold a new line.
  window.contentView()->grab();
  EXPECT_FALSE(log.contains(QStringLiteral("displayIfNeeded")));
}

TEST(QKWindowContentView, KeysReachTheDataSourceControllerAsPressAndRelease) {
  SKIP_WITHOUT_DISPLAY();
  DataSourceController dsc(DataSourceController::TickThread::Manual);
  // Declared before the observers, whose lambda refers to it, so it outlives them.
  std::vector<QEvent::Type> seen;
  NotificationObservers keyDetect;
  // The notification's object is a key event on this test's stack, so its type is copied during
  // the call and the pointer isn't kept.
  keyDetect.observe(
      QString::fromLatin1(InputNotifications::KeyDetect), nullptr,
      [&](const Notification& n) { seen.push_back(static_cast<QKeyEvent*>(n.object)->type()); });
  PalettePtr palette = makePalette(QStringLiteral("Sticky"), {100, 500, 260, 160}, false);
  EXPECT_EQ(palette->contentView()->dataSourceController(), &dsc);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0, QStringLiteral("a"));
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38, 0, 0, QStringLiteral("a"));
  QApplication::sendEvent(palette->contentView(), &press);
  QApplication::sendEvent(palette.get(), &release);  // the window passes it on
  EXPECT_EQ(seen, (std::vector<QEvent::Type>{QEvent::KeyPress, QEvent::KeyRelease}));
}

TEST(QKWindowContentView, FindsItsManagersAtWakeUp) {
  SKIP_WITHOUT_DISPLAY();
  DataSourceController dsc(DataSourceController::TickThread::Manual);
  // Nothing hands these objects to the palette. They must exist before makePalette(), because the
  // view looks for them when it wakes.
  QKSliderManager sliders;
  QKButtonManager buttons;
  FakeMenuController menu;
  PalettePtr palette = makePalette(QStringLiteral("Sticky"), {100, 500, 260, 160}, false);
  QKWindowContentView* view = palette->contentView();
  EXPECT_EQ(view->dataSourceController(), &dsc);
  EXPECT_EQ(view->sliderManager(), &sliders);
  EXPECT_EQ(view->buttonManager(), &buttons);
  EXPECT_EQ(view->menuController(), &menu);
  // Asked until it answers, then no more.
  EXPECT_EQ(menu.finderAnswers, 1);
}

TEST(QKWindowContentView, KeysWithoutControllerAreLoggedAndDropped) {
  SKIP_WITHOUT_DISPLAY();
  PalettePtr palette = makePalette(QStringLiteral("Sticky"), {100, 500, 260, 160}, false);
  // This test builds no controller, so the key has no receiver; it must end in a log line and not
  // in a call through a null pointer.
  LogCapture log;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0, QStringLiteral("a"));
  QApplication::sendEvent(palette->contentView(), &press);
  EXPECT_TRUE(log.contains(QStringLiteral("dataSourceController is NIL")));
}

TEST(QKWindow, BringingForwardRescuesAFrameOffScreen) {
  SKIP_WITHOUT_DISPLAY();
  FakeMenuController menu;
  PalettePtr palette = makePalette(QStringLiteral("Sticky"), {100, 500, 260, 160}, false);
  QKWindowContentView* view = palette->contentView();
  view->moveWindowToHere({-5000, -5000, 260, 160});
  palette->selectedInWindowMenu();
  const QRectF screen = QKWindow::mainScreenFrame();
  // The frame is centred at its old size, with 22 taken off the screen height first. A 1024 x 768
  // screen gives x = (1024 - 260) / 2 = 382 and y = (768 - 22 - 160) / 2 = 293.
  const QRectF expected((screen.width() - 260) / 2, (screen.height() - 22 - 160) / 2, 260, 160);
  EXPECT_EQ(view->actualLocation(), expected);
  EXPECT_TRUE(waitForFrame(palette.get(), expected));
  EXPECT_TRUE(palette->isVisible());
}

TEST(QKPaletteWindow, MenuToggleHidesAndShowsAndAsksForAReload) {
  SKIP_WITHOUT_DISPLAY();
  FakeMenuController menu;
  NotificationCounter reloads(N::ReloadMenu);
  NotificationCounter removals(N::RemoveWindow);
  PalettePtr palette = makePalette(QStringLiteral("Sticky"), {100, 500, 260, 160});
  // For this window class the menu entry is a toggle, while the plain window in the test above
  // stays visible. Two calls hide and show it, with one menu reload each.
  palette->selectedInWindowMenu();
  EXPECT_FALSE(palette->isVisible());
  EXPECT_EQ(palette->contentView()->createSnapshot().value(FrameSnapshot::kVisible), false);
  palette->selectedInWindowMenu();
  EXPECT_TRUE(palette->isVisible());
  EXPECT_EQ(reloads.count(), 2);
  // A snapshot of a visible palette hides it.
  QVariantMap hidden = palette->contentView()->createSnapshot();
  // The rest equals the present state, so a load that compared just the frame would miss the
  // change and leave the palette visible.
  hidden.insert(FrameSnapshot::kVisible, false);
  palette->contentView()->loadSnapshot(hidden);
  EXPECT_FALSE(palette->isVisible());
  // Taken before reset() destroys the window; afterwards the address is compared and not followed.
  QKWindow* window = palette.get();
  palette.reset();
  ASSERT_EQ(removals.count(), 1);
  EXPECT_EQ(removals.notes().front().object, window);
}

}  // namespace
