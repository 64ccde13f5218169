/*
 * Drives the themed table and outline views with hand-made Qt events and checks where keys and
 * clicks end up, and how the views take their fonts, colours and row heights from the theme. Keys
 * are watched at three places: the data-source controller's notification, the delete delegate and
 * the parent widget. The theme is global to the application, so tests that change it hold a
 * SavedTheme; most then post the redraw notification that makes the views read it again. The
 * remaining tests cover cell editing, the image square in a cell and row selection.
 */
#include "framework/controls/ControlSelection.h"
#include "framework/controls/QKBMSMCoordinatorInterface.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/render/TheApplication.h"
#include "framework/toolkit/ActiveDeleteOutlineView.h"
#include "framework/toolkit/ActiveDeleteTableView.h"
#include "framework/toolkit/MouseEventTableView.h"
#include "framework/toolkit/QKNSOutlineView.h"
#include "framework/toolkit/QKNSTableView.h"
#include "framework/toolkit/QKTextImageCell.h"
#include "framework/toolkit/TableViewAdditions.h"
#include "framework/toolkit/ThemedList.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationObservers.h"
#include "tests/framework/toolkit/SavedTheme.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/toolkit/ThemeNotifications.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

// What reached the data-source controller: the key and press or release.
struct ControllerKeys {
  // Listens for the notification that carries a forwarded key. The event belongs to the sender and
  // lives only during the call, so its key and type are copied out at once.
  ControllerKeys() {
    observers.observe(QString::fromLatin1(InputNotifications::KeyDetect), nullptr,
                      [this](const Notification& n) {
                        const auto* event = static_cast<QKeyEvent*>(n.object);
                        seen.push_back({event->key(), event->type()});
                      });
  }
  std::vector<std::pair<int, QEvent::Type>> seen;
  // Declared after seen, so it is destroyed first and the vector its callback fills outlives it.
  NotificationObservers observers;
};

// Counts the keys that come up from its children.
class KeyRecordingParent : public QWidget {
 public:
  int keys = 0;

 protected:
  // Qt offers a key event to the parent widget when the child ignores it, so any count here means
  // the view let one through.
  void keyPressEvent(QKeyEvent*) override { ++keys; }
  void keyReleaseEvent(QKeyEvent*) override { ++keys; }
};

// Counts the requests to clear the control selection; the other selections do nothing.
class CountingCoordinator : public QKBMSMCoordinatorInterface {
 public:
  void selectSlider() override {}
  void selectButton() override {}
  void selectNothing() override { ++deselections; }
  int deselections = 0;
};

class CountingDeleteDelegate : public ActiveDeleteDelegate {
 public:
  void deleteKeyPressed() override { ++presses; }
  int presses = 0;
};

// Builds a one-column model with rows "row 0", "row 1" and so on. The parent owns the model, and
// the model owns its items.
QStandardItemModel* makeModel(QObject* parent, int rows) {
  auto* model = new QStandardItemModel(rows, 1, parent);
  for (int row = 0; row < rows; ++row)
    model->setItem(row, new QStandardItem(QStringLiteral("row %1").arg(row)));
  return model;
}

// sendEvent delivers at once and does not take ownership, so both events can live on the stack and
// their effects are there on return.
void pressAndRelease(QWidget* view, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(view, &press);
  QApplication::sendEvent(view, &release);
}

// Whether a cell editor is open in the view.
bool editing(const QAbstractItemView& view) {
  // A closed editor is hidden first and deleted later, so it may still be found as a child.
  // isHidden is asked rather than isVisible because an open editor in a view that was never shown
  // is not visible either.
  for (const QLineEdit* editor : view.viewport()->findChildren<QLineEdit*>())
    if (!editor->isHidden()) return true;
  return false;
}

// Returns one of the four list classes through their common base; callers cast back for what only
// one class has.
std::unique_ptr<QAbstractItemView> makeList(bool outline, bool activeDelete) {
  if (outline)
    return activeDelete ? std::unique_ptr<QAbstractItemView>(new ActiveDeleteOutlineView)
                        : std::unique_ptr<QAbstractItemView>(new QKNSOutlineView);
  return activeDelete ? std::unique_ptr<QAbstractItemView>(new ActiveDeleteTableView)
                      : std::unique_ptr<QAbstractItemView>(new QKNSTableView);
}

}  // namespace

// Which keys a list keeps and which reach the controller, pressed and
// released; in the active-delete lists Delete reaches only the delegate.
// None goes on to the list's parent.
TEST(ThemedList, KeyRouting) {
  // Declared ahead of the loops, so it outlives every view that forwards keys to it.
  DataSourceController controller(DataSourceController::TickThread::Manual);
  struct Case {
    int key;
    QString text;
    bool tableKeeps;
    bool outlineKeeps;
  };
  // Tables and outlines differ only in Left and Right: an outline uses them to collapse and
  // expand, while a table passes them on.
  const Case keys[] = {
      {Qt::Key_Up, {}, true, true},
      {Qt::Key_Down, {}, true, true},
      {Qt::Key_Left, {}, false, true},
      {Qt::Key_Right, {}, false, true},
      {Qt::Key_A, QStringLiteral("a"), false, false},
      {Qt::Key_Backspace, {}, false, false},
      {Qt::Key_Delete, {}, false, false},
      {Qt::Key_Return, {}, false, false},
      {Qt::Key_Enter, {}, false, false},
  };
  for (bool outline : {false, true}) {
    for (bool activeDelete : {false, true}) {
      for (const Case& c : keys) {
        SCOPED_TRACE(testing::Message()
                     << (outline ? "outline" : "table") << (activeDelete ? " active-delete" : "")
                     << " key " << QKeySequence(c.key).toString().toStdString());
        // Each combination gets its own parent and view, so counts and the current row start
        // afresh.
        KeyRecordingParent parent;
        std::unique_ptr<QAbstractItemView> view = makeList(outline, activeDelete);
        view->setParent(&parent);
        view->setModel(makeModel(view.get(), 3));
        view->setCurrentIndex(view->model()->index(0, 0));  // Up can go nowhere
        CountingDeleteDelegate deletes;
        // Only the active-delete classes take a delegate; for the plain lists both casts give null
        // and the counter must stay at zero.
        if (auto* table = dynamic_cast<ActiveDeleteTableView*>(view.get()))
          table->setDeleteDelegate(&deletes);
        if (auto* tree = dynamic_cast<ActiveDeleteOutlineView*>(view.get()))
          tree->setDeleteDelegate(&deletes);
        ControllerKeys keysSeen;
        pressAndRelease(view.get(), c.key, c.text);

        const bool deleteKey = c.key == Qt::Key_Backspace || c.key == Qt::Key_Delete;
        const bool toDelegate = activeDelete && deleteKey;
        const bool kept = outline ? c.outlineKeeps : c.tableKeeps;
        // A forwarded key arrives twice, press first. Left in a table is expected as its press and
        // release, whereas in an outline nothing is expected.
        const decltype(keysSeen.seen) forwarded{{c.key, QEvent::KeyPress},
                                                {c.key, QEvent::KeyRelease}};
        EXPECT_EQ(keysSeen.seen, (kept || toDelegate) ? decltype(forwarded){} : forwarded);
        // The delegate hears of the press alone, so a press and release count as one.
        EXPECT_EQ(deletes.presses, toDelegate ? 1 : 0);
        EXPECT_EQ(parent.keys, 0);
        // Destroys the view while the delegate it points to still exists; locals go in reverse
        // order, so the delegate would otherwise go first.
        view.reset();
      }
    }
  }
}

// KeyRouting shows only that the arrows are not passed on; here they must also have their effect
// in the list.
TEST(ThemedList, ArrowsTheListKeepsMoveTheSelection) {
  QKNSTableView table;
  table.setModel(makeModel(&table, 3));
  table.setCurrentIndex(table.model()->index(0, 0));
  pressAndRelease(&table, Qt::Key_Down);
  EXPECT_EQ(table.currentIndex().row(), 1);

  QKNSOutlineView outline;
  auto* model = makeModel(&outline, 2);
  // Without a child row, Right would have nothing to expand.
  model->item(0)->appendRow(new QStandardItem(QStringLiteral("child")));
  outline.setModel(model);
  outline.setCurrentIndex(model->index(0, 0));
  pressAndRelease(&outline, Qt::Key_Right);
  EXPECT_TRUE(outline.isExpanded(model->index(0, 0)));
  pressAndRelease(&outline, Qt::Key_Left);
  EXPECT_FALSE(outline.isExpanded(model->index(0, 0)));
}

// The table exists before any controller does. The first key finds none, is logged and is not
// delivered later; after a controller is created the same table finds it, so an early failure must
// not be remembered.
TEST(ThemedList, KeyWithoutControllerIsLoggedAndDroppedThenFound) {
  QKNSTableView table;
  ControllerKeys keysSeen;
  {
    LogCapture log;
    pressAndRelease(&table, Qt::Key_A, QStringLiteral("a"));
    EXPECT_TRUE(log.contains(QStringLiteral("\t\terror: dataSourceController is NIL")));
  }
  EXPECT_TRUE(keysSeen.seen.empty());
  DataSourceController controller(DataSourceController::TickThread::Manual);
  pressAndRelease(&table, Qt::Key_A, QStringLiteral("a"));
  EXPECT_EQ(table.dataSourceController(), &controller);
  // The press and release of the second key alone; the dropped pair did not arrive late.
  EXPECT_EQ(keysSeen.seen.size(), 2u);
}

TEST(ThemedList, ClickAndFocusClearTheControlSelection) {
  DataSourceController controller(DataSourceController::TickThread::Manual);
  CountingCoordinator coordinator;
  // Joins the controller to the coordinator for the whole test, so that a click or focus in a list
  // shows up as a deselection.
  const ControlSelection selection(controller, &coordinator);
  for (bool outline : {false, true}) {
    SCOPED_TRACE(outline ? "outline" : "table");
    coordinator.deselections = 0;
    std::unique_ptr<QAbstractItemView> view = makeList(outline, false);
    view->setModel(makeModel(view.get(), 3));
    view->resize(200, 100);
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::ControlModifier);
    // Mouse events go to the viewport, as Qt delivers them for scroll areas, while the focus event
    // below goes to the view itself.
    QApplication::sendEvent(view->viewport(), &click);
    EXPECT_EQ(coordinator.deselections, 1);
    const int modifiers = outline ? static_cast<QKNSOutlineView*>(view.get())->modifiersOnClick()
                                  : static_cast<QKNSTableView*>(view.get())->modifiersOnClick();
    EXPECT_EQ(modifiers, static_cast<int>(Qt::ControlModifier));
    QFocusEvent focus(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(view.get(), &focus);
    // The count is not reset after the click, so two means that the focus event added exactly one.
    EXPECT_EQ(coordinator.deselections, 2);
  }
}

TEST(ThemedList, ReturnEndsEditingAndTheListKeepsTheFocus) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "needs a window with focus";
  DataSourceController controller(DataSourceController::TickThread::Manual);
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    ActiveDeleteTableView table;
    auto* model = makeModel(&table, 3);
    table.setModel(model);
    table.show();
    table.activateWindow();
    // The window system activates a window in its own time, and focus depends on it, so the test
    // waits up to three seconds.
    MainThread::processUntil([&] { return table.isActiveWindow(); }, 3.0);
    const QModelIndex cell = model->index(1, 0);
    table.edit(cell);
    auto* editor = table.findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("renamed"));
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    // The key goes to the editor, which has the focus while a cell is edited, and not to the
    // table.
    QApplication::sendEvent(editor, &press);
    // Qt's item delegate queues the commit and the closing of the editor on Return, so the event
    // loop must run before the results are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->data(cell).toString(), QStringLiteral("renamed"));
    EXPECT_FALSE(editing(table));
    EXPECT_EQ(table.window()->focusWidget(), &table);
  }
}

TEST(ThemedList, RowHeightFollowsTheThemeFontAtOnce) {
  SavedTheme theme;
  TheApplication* app = TheApplication::instance();
  ASSERT_NE(app, nullptr);
  QKNSTableView table;
  QKNSOutlineView outline;
  table.setModel(makeModel(&table, 2));
  outline.setModel(makeModel(&outline, 2));
  table.resize(200, 200);
  outline.resize(200, 200);
  // Measures the sample text just as the expected row heights need it: a table row is that height
  // rounded up, and an outline row is two pixels less. A text height of 28.5 gives 29 and 27.
  const auto textHeight = [](const QFont& font) {
    return QFontMetricsF(font).size(0, ThemedList::kRowHeightSample).height();
  };
  for (int pixelSize : {9, 24}) {
    SCOPED_TRACE(pixelSize);
    QFont font = table.font();
    font.setPixelSize(pixelSize);
    app->setTableColorDict({{QStringLiteral("font"), font}});
    // The heights are read straight after this post, with no pass through the event loop, so the
    // views must update within the call.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(ThemeNotifications::RedrawTables));
    const int expected = static_cast<int>(std::ceil(textHeight(font)));
    EXPECT_EQ(table.rowHeight(), expected);
    // Checks a real row besides the default height, since a table can keep a size for each row of
    // its own.
    EXPECT_EQ(table.rowHeight(1), expected);
    EXPECT_EQ(outline.rowHeight(), static_cast<int>(std::ceil(textHeight(font) - 2.0)));
    EXPECT_EQ(outline.visualRect(outline.model()->index(1, 0)).height(), outline.rowHeight());
    EXPECT_EQ(table.font().pixelSize(), pixelSize);
  }
}

// The theme has no header colours: a list's column headers take colours made
// from its fill and text, never the style's light ones, and follow a change.
TEST(ThemedList, ColumnHeadersDrawInColoursMadeFromTheTableTheme) {
  SavedTheme theme;
  TheApplication* app = TheApplication::instance();
  ASSERT_NE(app, nullptr);
  QKNSTableView table;
  QKNSOutlineView outline;
  const struct {
    const char* name;
    QAbstractItemView* view;
    QHeaderView* header;
  } lists[] = {
      {"table", &table, table.horizontalHeader()},
      {"outline", &outline, outline.header()},
  };
  for (const auto& list : lists) {
    auto* model = makeModel(list.view, 2);
    // An empty label keeps title text out of the pixel sampled at the middle of the header.
    model->setHorizontalHeaderLabels({QString()});
    list.view->setModel(model);
    list.view->resize(200, 120);
    list.view->show();
  }
  // Colours the style would never pick; the header's colour lies between.
  for (const auto& [fill, text] : {std::pair{QColor(20, 20, 60), QColor(220, 200, 120)},
                                   std::pair{QColor(230, 230, 210), QColor(40, 10, 10)}}) {
    app->setTableColorDict({{QStringLiteral("fill"), fill}, {QStringLiteral("textColor"), text}});
    NotificationCenter::defaultCenter().post(QString::fromLatin1(ThemeNotifications::RedrawTables));
    // Taken from the same function the lists are meant to use, so this test checks that the colour
    // is applied, not how it is mixed.
    const QColor expected = ThemedList::headerFill(fill, text);
    // Makes sure that the expected colour is not simply the list's own fill.
    ASSERT_NE(expected.rgb(), fill.rgb());
    for (const auto& list : lists) {
      SCOPED_TRACE(list.name);
      const QImage picture = list.header->grab().toImage();
      // The style shades the section a little; white is far off either way.
      const QColor drawn = picture.pixelColor(picture.width() / 2, picture.height() / 2);
      EXPECT_NEAR(drawn.red(), expected.red(), 32);
      EXPECT_NEAR(drawn.green(), expected.green(), 32);
      EXPECT_NEAR(drawn.blue(), expected.blue(), 32);
      // The palette entry is compared exactly; only drawn pixels need the tolerance.
      EXPECT_EQ(list.header->palette().color(QPalette::ButtonText), text);
    }
  }
}

// The font entry is a string and the text colour a number, so both are passed over, while the
// valid fill beside them still applies. One bad entry must not spoil the rest.
TEST(ThemedList, MistypedThemeEntriesKeepTheViewsOwn) {
  SavedTheme theme;
  TheApplication* app = TheApplication::instance();
  ASSERT_NE(app, nullptr);
  const QColor fill(1, 2, 3);
  QKNSTableView table;
  const QColor textBefore = table.palette().color(QPalette::Text);
  const QFont fontBefore = table.font();
  app->setTableColorDict({{QStringLiteral("font"), QStringLiteral("Helvetica 12")},
                          {QStringLiteral("textColor"), 42},
                          {QStringLiteral("fill"), fill}});
  // Calls the handler directly, so the theme is read without posting a notification.
  table.tableRedrawNotification();
  EXPECT_EQ(table.palette().color(QPalette::Base), fill);
  EXPECT_EQ(table.palette().color(QPalette::Text), textBefore);
  EXPECT_EQ(table.font(), fontBefore);
  EXPECT_GT(table.rowHeight(), 0);
}

TEST(ThemedList, ImageSquareClickRunsTheActionAndDoesNotEdit) {
  QKNSTableView table;
  auto* model = makeModel(&table, 2);
  table.setModel(model);
  // Any click that reached the normal handling could open an editor, so a closed one shows that
  // the image square took the click.
  table.setEditTriggers(QAbstractItemView::AllEditTriggers);
  table.setColumnWidth(0, 150);
  table.resize(200, 120);
  // The cast relies on the table installing a QKTextImageCell as its own delegate.
  auto* cell = static_cast<QKTextImageCell*>(table.itemDelegate());
  QImage image(8, 8, QImage::Format_ARGB32);
  image.fill(Qt::green);
  cell->setImage(image);
  EXPECT_EQ(cell->imageSrcRect(), QRectF(0, 0, 8, 8));
  std::vector<int> actions;
  cell->setImageAction(
      [&](const QModelIndex& index, const QMouseEvent&) { actions.push_back(index.row()); });
  // The square sits at the right end of the cell, with the row height as its side. QRect::right()
  // is the last pixel inside, hence the added one: a cell from 0, 150 wide and 20 high, has
  // right() 149 and a square starting at 130.
  const QRect rect = table.visualRect(model->index(1, 0));
  EXPECT_EQ(QKTextImageCell::imageSquare(rect),
            QRect(rect.right() + 1 - rect.height(), rect.y(), rect.height(), rect.height()));
  const auto doubleClick = [&](QPoint at) {
    // Qt sends a double-click event in place of the second press, so a double click is press,
    // release, double click, release. No button is held any more on a release.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, at, table.viewport()->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                        Qt::NoModifier);
      QApplication::sendEvent(table.viewport(), &event);
    }
  };
  doubleClick(QKTextImageCell::imageSquare(rect).center());
  EXPECT_EQ(actions, std::vector<int>{1});  // on the press
  EXPECT_FALSE(editing(table));
  // The click is used up by the image, so it does not select the row either.
  EXPECT_FALSE(table.selectionModel()->isRowSelected(1, {}));

  // Five pixels in from the left is the text part: the action count stays at one and editing
  // starts as usual.
  doubleClick(QPoint(rect.x() + 5, rect.center().y()));
  EXPECT_EQ(actions.size(), 1u);
  EXPECT_TRUE(editing(table));
}

TEST(ThemedList, SelectRowIndexAndFirstRow) {
  QKNSTableView table;
  table.setModel(makeModel(&table, 3));
  const auto selectedRows = [&] {
    std::vector<int> rows;
    for (const QModelIndex& index : table.selectionModel()->selectedRows())
      rows.push_back(index.row());
    return rows;
  };
  struct Case {
    int index;
    std::vector<int> selected;
  };
  // Row 1 is selected before each case, so an index outside 0 to 2 is seen to clear the selection
  // and not merely to leave it alone. Index 3 is the first past the end of the three rows.
  for (const Case& c : {Case{2, {2}}, Case{0, {0}}, Case{-1, {}}, Case{3, {}}, Case{99, {}}}) {
    TableViewAdditions::selectRowIndex(&table, 1);
    TableViewAdditions::selectRowIndex(&table, c.index);
    EXPECT_EQ(selectedRows(), c.selected) << c.index;
  }
  // Starts from row 2 so that selecting the first row has to move the selection.
  TableViewAdditions::selectRowIndex(&table, 2);
  TableViewAdditions::selectFirstRow(&table);
  EXPECT_EQ(selectedRows(), std::vector<int>{0});

  QKNSTableView empty;
  empty.setModel(makeModel(&empty, 0));
  TableViewAdditions::selectFirstRow(&empty);
  EXPECT_TRUE(empty.selectionModel()->selectedRows().isEmpty());
  TableViewAdditions::selectRowIndex(nullptr, 0);  // no view: nothing happens
}

TEST(MouseEventTableView, DelegateGetsDeleteAndPresses) {
  // Declared before the table, so the delegate outlives the view that points to it.
  struct Recorder : MouseEventTableViewDelegate {
    void tableViewDeleteKeyPressed(MouseEventTableView*, QKeyEvent*) override { ++deletes; }
    void tableViewMouseDown(MouseEventTableView*, QMouseEvent*) override { ++presses; }
    int deletes = 0;
    int presses = 0;
  } recorder;
  MouseEventTableView table;
  table.setModel(makeModel(&table, 2));
  table.resize(200, 100);
  table.setEventDelegate(&recorder);
  pressAndRelease(&table, Qt::Key_Backspace);
  pressAndRelease(&table, Qt::Key_Delete);
  pressAndRelease(&table, Qt::Key_A, QStringLiteral("a"));
  // One for Backspace and one for Delete; their releases and the letter key add nothing.
  EXPECT_EQ(recorder.deletes, 2);
  QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(table.viewport(), &click);
  EXPECT_EQ(recorder.presses, 1);
  // Telling the delegate does not use up the press: the table still selects the row under the
  // pointer.
  EXPECT_TRUE(table.selectionModel()->isRowSelected(0, {}));
}
