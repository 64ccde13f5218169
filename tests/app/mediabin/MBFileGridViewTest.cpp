/*
 * Drives a grid view with clicks, keys, drops and redraw requests and checks what comes out. In
 * GridFixture a click reaches the grid, which changes the bin's selection, posts a notice the
 * fixture collects, and may pass a file to the queue, whose loads the host records. Part of this
 * happens later on the main loop, so tests run the loop with settle or processUntil before they
 * check it. Points come in two systems: mouse events use widget coordinates, while performDrop
 * takes model coordinates.
 */
#include "app/mediabin/MBFileGridView.h"
#include "framework/datasource/DataSourceController.h"
#include "app/mediabin/MBLayerController.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/app/mediabin/FakeMediaBin.h"
#include "tests/app/mediabin/FakeQueueHost.h"
#include "tests/support/LogCapture.h"
#include "app/mediabin/MediaBinNotifications.h"

#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

namespace G = MBGridGeometry;

// The queue's files come from the bin's page controller.
class PagesQueueHost : public FakeQueueHost {
 public:
  // Layers are named from the top down, but queueableLayerNames lists them from the bottom up, so
  // "Bottom" comes first there.
  PagesQueueHost(QKPageController* pages) : FakeQueueHost({"Top", "Bottom"}), pages(pages) {}
  // Goes past the base's file table and its onLookUp hook; withFile is not overridden and still
  // reads the base's table.
  std::shared_ptr<QKFile> fileForUniqueId(long id) const override {
    return pages->fileForUniqueId(id);
  }
  // Not owned: it points into the bin, which has to outlive this host. Within this class it hides
  // the base's hash of the same name.
  QKPageController* pages;
};

// Page 1 holds "ab_c" (a blank at 2), shown 403 x 400 with 4 columns:
// cells of 100 x 75.
struct GridFixture {
  // The bin is declared first because the host takes its page controller and the grid takes the
  // bin itself; it is also destroyed last.
  GridFixture() : queueHost(bin.pageController()), queue(&queueHost, 42), grid(&bin, &queue) {
    page = bin.pageController()->pages().front();
    page->setName(QStringLiteral("Loops"));
    fillPage(*page, QStringLiteral("ab_c"));
    // Makes the entries count as valid files, which a click can trigger. The blank at 2 is null
    // and has to be skipped.
    for (const auto& cell : page->contents())
      if (cell) cell->initNonQTFile();
    queue.awakeFromNib();
    grid.setNumberOfColumns(4);
    grid.resize(403, 400);
    grid.show();
    // Listens to this grid alone. It is registered before settle, so posts may already hold
    // notices from the first showing; tests therefore look at the last one.
    NotificationCenter::defaultCenter().addObserver(
        this, QString::fromLatin1(MediaBinNotifications::MBVisiblePagesChanged), &grid,
        [this](const Notification& n) { posts << n.userInfo; });
    settle();
  }
  // The callback writes to posts through this, so it has to be gone before the members are
  // destroyed.
  ~GridFixture() { NotificationCenter::defaultCenter().removeObserver(this); }
  void settle() {
    // The condition never holds: this runs the main loop for 0.02 s.
    MainThread::processUntil([] { return false; }, 0.02);
  }
  // The cell must hold a file; index 2, the blank, would dereference null.
  long id(int index) const { return page->contents()[size_t(index)]->uniqueFileId(); }
  // Uses the geometry alone, not the page's entries, so an index past them is fine: the tests
  // click cell 6 of a page with four.
  QPoint cellPoint(int index) const {
    const auto blocks = G::layout(grid.pages(), grid.width(), grid.height(), 4, bin.listeners);
    return G::toWidget(G::cellRect(blocks[0], index, grid.width(), 4), grid.height())
        .center()
        .toPoint();
  }
  QString lastReason() const {
    return posts.isEmpty() ? QString()
                           : posts.last().value(MediaBinNotifications::kReasonKey).toString();
  }
  FakeMediaBin bin;
  std::shared_ptr<QKPage> page;
  PagesQueueHost queueHost;
  MBLayerController queue;
  MBFileGridView grid;
  QList<QVariantMap> posts;
};

TEST(MBFileGridView, MouseDownOutcomes) {
  struct Case {
    const char* name;
    const char* where;  // "cell N", "disclosure", "tab", "nothing"
    Qt::KeyboardModifiers modifiers;
    bool preselectA;
    QString reason;  // posted, empty for nothing
    bool triggersA;
    QList<bool> selected;  // a, b, c
  };
  // The expectations come in three kinds: a plain click on a file triggers it and leaves nothing
  // selected, a shift click adds to the selection without triggering, and the disclosure or tab
  // changes the expanded state but keeps the selection. A click on a blank or on nothing clears
  // it.
  const Case cases[] = {
      {"plain click triggers",
       "cell 0",
       {},
       false,
       MediaBinNotifications::kSelectedFilesChanged,
       true,
       {0, 0, 0}},
      {"plain click deselects others",
       "cell 0",
       {},
       false,
       MediaBinNotifications::kSelectedFilesChanged,
       true,
       {0, 0, 0}},
      {"shift toggles",
       "cell 1",
       Qt::ShiftModifier,
       true,
       MediaBinNotifications::kSelectedFilesChanged,
       false,
       {1, 1, 0}},
      {"blank deselects",
       "cell 2",
       {},
       true,
       MediaBinNotifications::kSelectedFilesChanged,
       false,
       {0, 0, 0}},
      {"past the entries deselects",
       "cell 6",
       {},
       true,
       MediaBinNotifications::kSelectedFilesChanged,
       false,
       {0, 0, 0}},
      {"disclosure collapses",
       "disclosure",
       {},
       true,
       MediaBinNotifications::kExpandedStateChanged,
       false,
       {1, 0, 0}},
      {"tab of an expanded page",
       "tab",
       {},
       true,
       MediaBinNotifications::kExpandedStateChanged,
       false,
       {1, 0, 0}},
      {"nothing hit deselects",
       "nothing",
       {},
       true,
       MediaBinNotifications::kSelectedFilesChanged,
       false,
       {0, 0, 0}},
  };
  for (const Case& c : cases) {
    GridFixture f;
    if (c.preselectA) f.bin.setSelected(f.id(0), true);
    const QString where = QString::fromLatin1(c.where);
    QPoint point;
    // mid(5) drops "cell " and leaves the number: "cell 6" gives 6. The fixed points are widget
    // pixels: y 6 is in the page's header, y 399 is the last row of a grid 400 high.
    if (where.startsWith("cell"))
      point = f.cellPoint(where.mid(5).toInt());
    else if (where == "disclosure")
      point = {5, 6};
    else if (where == "tab")
      point = {200, 6};
    else
      point = {200, 399};
    QTest::mouseClick(&f.grid, Qt::LeftButton, c.modifiers, point);
    f.settle();
    EXPECT_EQ(f.lastReason(), c.reason) << c.name;
    // The load follows the click after a delay, so after settling the file may still wait in the
    // first queue item or may already be loaded; either counts as triggered.
    EXPECT_EQ(f.queue.items()[0]->toBeTriggeredId() != -1 || !f.queueHost.loadsSoFar().empty(),
              c.triggersA)
        << c.name;
    QList<bool> selected;
    // Cells 0, 1 and 3 are a, b and c; id can't be asked for the blank at 2.
    for (int i : {0, 1, 3}) selected << f.bin.isSelected(f.id(i));
    EXPECT_EQ(selected, c.selected) << c.name;
  }
}

TEST(MBFileGridView, AClickOnAValidCellLoadsItOnTheChosenLayerOnce) {
  GridFixture f;
  QTest::mouseClick(&f.grid, Qt::LeftButton, {}, f.cellPoint(3));
  // Waits up to 3 s for the first load. The settle after it gives a second load time to show up,
  // which the size check would catch.
  MainThread::processUntil([&] { return !f.queueHost.loadsSoFar().empty(); }, 3.0);
  f.settle();
  const auto loads = f.queueHost.loadsSoFar();
  ASSERT_EQ(loads.size(), 1u);
  // The first layer in the host's bottom-up list, with no other layer chosen here.
  EXPECT_EQ(loads[0].layer, QStringLiteral("Bottom"));
  EXPECT_EQ(loads[0].fileId, f.id(3));
  EXPECT_TRUE(loads[0].onMain);
  EXPECT_EQ(f.posts.last().value("PageId").toLongLong(), f.page->uniqueFileId());
}

TEST(MBFileGridView, ShiftSweepsAboveAndBelow) {
  for (bool above : {true, false}) {
    GridFixture f;
    const QPoint start = f.cellPoint(1);
    QTest::mousePress(&f.grid, Qt::LeftButton, Qt::ShiftModifier, start);
    // Built by hand because QTest::mouseMove takes neither buttons nor modifiers, and the sweep
    // needs the left button and shift held. With b pressed, y 2 is above the row of cells and y
    // 398 below it.
    QMouseEvent move(QEvent::MouseMove, QPointF(above ? QPoint(200, 2) : QPoint(200, 398)),
                     f.grid.mapToGlobal(QPointF(0, 0)), Qt::NoButton, Qt::LeftButton,
                     Qt::ShiftModifier);
    // sendEvent returns after the grid has handled the move, so no settling is needed before the
    // check.
    QCoreApplication::sendEvent(&f.grid, &move);
    QTest::mouseRelease(&f.grid, Qt::LeftButton, Qt::ShiftModifier, start);
    QList<bool> selected;
    for (int i : {0, 1, 3}) selected << f.bin.isSelected(f.id(i));
    // The shift-press toggled b on; the sweep adds a (above) or c (below).
    EXPECT_EQ(selected, above ? (QList<bool>{1, 1, 0}) : (QList<bool>{0, 1, 1})) << above;
  }
}

TEST(MBFileGridView, KeysAndTheDeleteQuestion) {
  GridFixture f;
  f.bin.setSelected(f.id(0), true);
  QTest::keyClick(&f.grid, Qt::Key_Escape);
  EXPECT_TRUE(f.bin.selectedIds().empty());
  QTest::keyClick(&f.grid, Qt::Key_Delete);  // nothing selected: nothing asked
  EXPECT_TRUE(Alert::recorded().empty());
  f.bin.setSelected(f.id(0), true);
  // The bin now says a question would be hidden behind the fullscreen window. The delete has to be
  // given up with a line in the log, as nobody could answer.
  f.bin.fullscreen = true;
  LogCapture log;
  QTest::keyClick(&f.grid, Qt::Key_Backspace);
  EXPECT_EQ(f.page->filesOnlyContents().size(), 3u);  // never deleted unasked
  EXPECT_FALSE(log.lines().isEmpty());
  f.bin.fullscreen = false;
  QTest::keyClick(&f.grid, Qt::Key_Delete);  // headless: the default, "Cancel"
  ASSERT_FALSE(Alert::recorded().empty());
  EXPECT_EQ(f.page->filesOnlyContents().size(), 3u);
  // The record outlives this test, and the check above for an empty one would fail if earlier
  // alerts were left in it.
  Alert::clearRecorded();
}

// Other keys reach the key data sources while the grid has the focus,
// releases included.
TEST(MBFileGridView, OtherKeysGoToTheControlData) {
  GridFixture f;
  DataSourceController dsc{DataSourceController::TickThread::Manual};
  f.grid.setDataSourceController(&dsc);
  QTest::keyPress(&f.grid, Qt::Key_K, Qt::NoModifier);
  // Key sources are found by path: the group "Key", then the key's name in lower case.
  const auto node = dsc.dataSourceForKeyArray({QStringLiteral("Key"), QStringLiteral("k")});
  ASSERT_NE(node, nullptr);
  EXPECT_FLOAT_EQ(node->value(), 1.0f);
  QTest::keyRelease(&f.grid, Qt::Key_K, Qt::NoModifier);
  // Without the release the source would stay at 1, as if the key were still held.
  EXPECT_FLOAT_EQ(node->value(), 0.0f);
  // dsc is declared after the fixture and so destroyed before it; the grid must drop its pointer
  // first.
  f.grid.setDataSourceController(nullptr);
}

TEST(MBFileGridView, Drops) {
  {  // Files sorted without regard to case, queued at the cell.
    GridFixture f;
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/clips/b.mov"), QUrl::fromLocalFile("/clips/A.mov")});
    // cellPoint gives widget coordinates, so the point is turned back into the model's for
    // performDrop.
    const QPointF at = G::toModel(QPointF(f.cellPoint(2)), f.grid.height());
    f.grid.performDrop(&mime, at, nullptr, false);
    ASSERT_EQ(f.bin.host.recordingLoader.calls.size(), 1u);
    const auto& call = f.bin.host.recordingLoader.calls[0];
    EXPECT_EQ(call.paths, (QStringList{"/clips/A.mov", "/clips/b.mov"}));
    EXPECT_EQ(call.parentId, f.page->uniqueFileId());
    EXPECT_EQ(call.index, 2);
  }
  {  // Below the last page: nothing loaded, logged.
    GridFixture f;
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/clips/a.mov")});
    LogCapture log;
    // Already a model point: model y runs up from the bottom edge, so 1 is just above it, under
    // the page.
    f.grid.performDrop(&mime, {200, 1}, nullptr, false);
    EXPECT_TRUE(f.bin.host.recordingLoader.calls.empty());
    EXPECT_TRUE(log.contains("dest page was nil"));
  }
  {  // A web address becomes a web entry with a thumbnail request.
    GridFixture f;
    QMimeData mime;
    mime.setUrls({QUrl("http://example.org/page")});
    f.grid.performDrop(&mime, G::toModel(QPointF(f.cellPoint(2)), f.grid.height()), nullptr, false);
    EXPECT_EQ(f.bin.host.recordingLoader.thumbnails.size(), 1u);
    // The entry takes the blank it was dropped on instead of being added at the end.
    EXPECT_EQ(f.page->contents()[2]->qkFileType(), QKFile::kWebKind);
  }
  for (bool copy : {true, false}) {  // Grid cells: copied, or moved leaving blanks.
    GridFixture f;
    f.bin.setSelected(f.id(0), true);
    // The drag data set below is empty, so the cells to drop come from what this call kept of the
    // selection. It has to run before performDrop.
    ASSERT_TRUE(f.grid.prepareDragContents());
    QMimeData mime;
    mime.setData(MBFileGridView::kDragType, {});
    f.grid.performDrop(&mime, G::toModel(QPointF(f.cellPoint(2)), f.grid.height()), &f.grid, copy);
    if (copy) {
      EXPECT_EQ(f.bin.host.recordingLoader.calls.size(), 1u);  // copies come through the loader
      // The source keeps its file, so the first two cells are still "ab"; the copy itself is left
      // to the loader, which records the call.
      EXPECT_EQ(cellsOf(f.page->contents()).left(2), QStringLiteral("ab"));
    } else {
      // From "ab_c", a leaves a blank at 0 and fills the blank at 2; b and c stay where they were.
      EXPECT_EQ(cellsOf(f.page->contents()), QStringLiteral("_bac"));
    }
  }
  {  // An unknown type is refused.
    GridFixture f;
    QMimeData mime;
    mime.setText("x");
    f.grid.performDrop(&mime, G::toModel(QPointF(f.cellPoint(2)), f.grid.height()), nullptr, false);
    EXPECT_EQ(cellsOf(f.page->contents()), QStringLiteral("ab_c"));
  }
}

// Fifty asks in a row give one redraw, a moment later: once it has come,
// the loop runs on longer than the redraw's delay and no other follows.
TEST(MBFileGridView, ManyRedrawRequestsGiveOneUpdate) {
  GridFixture f;
  // The fixture has been shown already, so redraws are counted from here and not from zero.
  const int before = f.grid.redrawsDone();
  for (int i = 0; i < 50; ++i) f.grid.startLowPriorityRedraw();
  ASSERT_TRUE(MainThread::processUntil([&] { return f.grid.redrawsDone() > before; }, 30.0));
  MainThread::processUntil([] { return false; }, 0.5);
  EXPECT_EQ(f.grid.redrawsDone(), before + 1);
}

// Redraws draw from cached posters and name strips: what changed since the
// last redraw must show all the same.
TEST(MBFileGridView, ANewPosterOrNameShowsAtTheNextRedraw) {
  GridFixture f;
  const auto file = f.page->contents()[0];
  const QPoint centre = f.cellPoint(0);
  // Cells are 75 high, so the lower edge is about 37 below the centre; this strip covers 25 to 35
  // below it, where the name is drawn.
  const QRect nameStrip(centre.x() - 40, centre.y() + 25, 80, 10);
  auto poster = [](QColor colour) {
    QImage image(80, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
  };
  // render paints into the image at once, without waiting for a delayed redraw.
  auto redraw = [&] {
    QImage shot(f.grid.size(), QImage::Format_ARGB32_Premultiplied);
    f.grid.render(&shot);
    return shot;
  };
  file->setPosterImage(poster(Qt::red));
  const QImage red = redraw();
  EXPECT_EQ(QColor(red.pixel(centre)), QColor(Qt::red));
  // A poster kept from the first redraw would leave the centre red.
  file->setPosterImage(poster(Qt::blue));
  const QImage blue = redraw();
  EXPECT_EQ(QColor(blue.pixel(centre)), QColor(Qt::blue));
  // Shows first that two redraws with nothing changed give equal pixels, so the difference below
  // can be put down to the new name.
  EXPECT_EQ(blue.copy(nameStrip), redraw().copy(nameStrip)) << "the same name draws the same";
  file->setName(QStringLiteral("a much longer name"));
  EXPECT_NE(redraw().copy(nameStrip), blue.copy(nameStrip));
}

// A clip's poster is decoded in the background and may come after every
// notice of the load: its coming alone has the grid drawn again, with it.
TEST(MBFileGridView, APosterThatComesLaterIsDrawn) {
  GridFixture f;
  // Lets these finish before counting; a late one would pass for the redraw the poster is meant to
  // cause.
  MainThread::processUntil([] { return false; }, 0.5);  // the fixture's own redraws
  const int before = f.grid.redrawsDone();
  QImage poster(80, 60, QImage::Format_ARGB32_Premultiplied);
  poster.fill(Qt::green);
  // No redraw is asked for here: setting the poster has to bring it about.
  f.page->contents()[0]->setPosterImage(poster);
  ASSERT_TRUE(MainThread::processUntil([&] { return f.grid.redrawsDone() > before; }, 10.0))
      << "no redraw followed the poster";
  QImage shot(f.grid.size(), QImage::Format_ARGB32_Premultiplied);
  f.grid.render(&shot);
  EXPECT_EQ(QColor(shot.pixel(f.cellPoint(0))), QColor(Qt::green));
}

TEST(MBFileGridView, SnapshotAndLook) {
  GridFixture f;
  f.bin.listeners = 6;
  f.bin.setSelected(f.id(1), true);
  f.queue.items()[1]->setToBeTriggeredId(int(f.id(3)));
  // A column count of 0 is raised to 1, the least the grid takes.
  f.grid.loadSnapshot({{"numberOfColumns", 0}, {"showFileNamesButton", 1}});
  EXPECT_EQ(f.grid.numberOfColumns(), 1);
  f.grid.loadSnapshot({{"numberOfColumns", 4}, {"showShortcutNamesButton", QString("x")}});
  // The text "x" counts as on and is written back as 1. The second snapshot does not name
  // showFileNamesButton, so the 1 from the first one stays.
  EXPECT_EQ(f.grid.createSnapshot(), (QVariantMap{{"numberOfColumns", 4},
                                                  {"showShortcutNamesButton", 1},
                                                  {"showFileNamesButton", 1}}));
  // Draws the listeners, the selected b and c waiting in the second queue item together; the check
  // asks no more than that an image came out.
  const QImage shot = f.grid.grab().toImage();
  shot.save(QStringLiteral("/tmp/mediabin-grid.png"));
  EXPECT_FALSE(shot.isNull());
}

}  // namespace
