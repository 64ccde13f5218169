/*
 * Tests the layer queue as a table: what its cells return, what clicks in them do, and how rows
 * are dragged. The fixture joins a real table view to the controller, which serves as its model,
 * and shows it, so that simulated clicks travel from the viewport to the controller and the result
 * can be read back from the items or from painted pixels. The last tests need no table: they check
 * the text made from a shortcut's key path and the snapshot of a single item.
 */
#include "app/mediabin/MBLayerController.h"
#include "app/mediabin/MBLayerTableView.h"
#include "app/mediabin/MBShortcutName.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/mediabin/FakeQueueHost.h"
#include "tests/support/Screenshot.h"

#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct TableFixture {
  TableFixture() : host({"A", "B", "C", "D"}), controller(&host, 1) {
    controller.setTableView(&table);
    controller.awakeFromNib();
    // The table needs a size and must be shown before cells have places to click and paint.
    table.resize(400, 200);
    table.show();
    settle();
  }
  void settle() {
    MainThread::processUntil([] { return false; }, 0.02);
  }
  QStringList names() const {
    QStringList list;
    for (const auto& item : controller.items()) list << item->layerName();
    return list;
  }
  // In viewport coordinates, which is why the clicks are sent to the viewport and not to the table
  // itself.
  QPoint cellCentre(int row, int column) const {
    return table.visualRect(controller.index(row, column)).center();
  }
  FakeQueueHost host;
  MBLayerController controller;
  // Declared last, so the view is destroyed before the controller whose rows it shows.
  MBLayerTableView table;
};

TEST(MBLayerTable, ColumnsShowNameActiveFlagAndShortcut) {
  TableFixture f;
  f.controller.items()[1]->setActive(false);
  EXPECT_EQ(f.controller.data(f.controller.index(0, MBLayerController::kNameColumn)).toString(),
            QStringLiteral("D"));
  EXPECT_EQ(f.controller.data(f.controller.index(1, MBLayerController::kActiveColumn),
                              Qt::CheckStateRole),
            QVariant(Qt::Unchecked));
  // Row 0 is on deck and has an image in the next column; row 1 has none.
  EXPECT_FALSE(
      f.controller.data(f.controller.index(0, MBLayerController::kNextColumn), Qt::DecorationRole)
          .isNull());
  EXPECT_TRUE(
      f.controller.data(f.controller.index(1, MBLayerController::kNextColumn), Qt::DecorationRole)
          .isNull());
  EXPECT_EQ(f.controller.shortcutText(0), QStringLiteral("click to set shortcut"));
  // No on-deck text while "Immediately" fires at once (no picker: first entry).
  f.controller.items()[0]->setToBeTriggeredId(int(f.host.addFile(QStringLiteral("clip"))));
  EXPECT_TRUE(f.controller.data(f.controller.index(0, MBLayerController::kOnDeckColumn)).isNull());
  // Unchecking the active box.
  EXPECT_TRUE(f.controller.setData(f.controller.index(2, MBLayerController::kActiveColumn),
                                   Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_FALSE(f.controller.items()[2]->active());
}

// The on-deck row carries the orange arrow in the next column, drawn on
// screen; a click in another row's next column moves it there.
TEST(MBLayerTable, TheOnDeckRowShowsTheArrowWhereTheNextClickPutsIt) {
  TableFixture f;
  // Paints the table and counts orange pixels in one row's next cell: red above 200, green between
  // 90 and 190, blue below 60. More than 10 of them count as the arrow.
  const auto orangeIn = [&](int row) {
    const QImage painted = f.table.viewport()->grab().toImage();
    const QRect cell = f.table.visualRect(f.controller.index(row, MBLayerController::kNextColumn));
    int count = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= cell.right(); ++x) {
        const QColor c = painted.pixelColor(x, y);
        count += c.red() > 200 && c.green() > 90 && c.green() < 190 && c.blue() < 60;
      }
    return count;
  };
  ASSERT_EQ(f.controller.nextTriggerRow(), 0);
  EXPECT_GT(orangeIn(0), 10) << "no arrow on the on-deck row";
  for (int row : {1, 2, 3}) EXPECT_EQ(orangeIn(row), 0) << row;

  QTest::mouseClick(f.table.viewport(), Qt::LeftButton, {},
                    f.cellCentre(2, MBLayerController::kNextColumn));
  // Lets the click's changes reach the table before it is painted again.
  f.settle();
  EXPECT_EQ(f.controller.nextTriggerRow(), 2);
  EXPECT_GT(orangeIn(2), 10);
  EXPECT_EQ(orangeIn(0), 0);
  saveScreenshot(f.table.grab().toImage(), "layer-queue-next-column");
}

// Clicks in the shortcut column: idle → detecting → idle; another row's
// click moves the learning there.
TEST(MBLayerTable, LearningClicks) {
  TableFixture f;
  auto click = [&](int row) {
    QTest::mouseClick(f.table.viewport(), Qt::LeftButton, {},
                      f.cellCentre(row, MBLayerController::kShortcutColumn));
  };
  auto detecting = [&] {
    // One flag per row, so a check shows both that the clicked row learns and that the others do
    // not.
    QList<bool> list;
    for (const auto& item : f.controller.items()) list << item->detecting();
    return list;
  };
  click(1);
  EXPECT_EQ(detecting(), (QList<bool>{false, true, false, false}));
  EXPECT_EQ(f.controller.shortcutText(1), QStringLiteral("press note, key, or button"));
  click(2);
  EXPECT_EQ(detecting(), (QList<bool>{false, false, true, false}));
  click(2);
  EXPECT_EQ(detecting(), (QList<bool>{false, false, false, false}));
  EXPECT_EQ(f.controller.shortcutText(2), QStringLiteral("click to set shortcut"));
  // A row past the end must be ignored, not used to reach into the items.
  f.controller.detectShortcutForItemAtIndex(9);  // outside: nothing
  EXPECT_EQ(detecting(), (QList<bool>{false, false, false, false}));
  // A click in the next column puts the row on deck.
  QTest::mouseClick(f.table.viewport(), Qt::LeftButton, {},
                    f.cellCentre(3, MBLayerController::kNextColumn));
  EXPECT_EQ(f.controller.nextTriggerRow(), 3);
}

TEST(MBLayerTable, HardwareLearnFirstClickSelectsAndVeilsTheTable) {
  TableFixture f;
  f.controller.hardwareLearnModeUpdated(true);
  f.settle();
  QTest::mouseClick(f.table.viewport(), Qt::LeftButton, {},
                    f.cellCentre(2, MBLayerController::kNameColumn));
  EXPECT_TRUE(f.controller.selected());
  EXPECT_TRUE(f.controller.items()[2]->detecting());
  // The click on row 2 starts learning there and leaves row 0 on deck.
  EXPECT_EQ(f.controller.nextTriggerRow(), 0);
  const QImage shot = f.table.viewport()->grab().toImage();
  // Near the bottom right corner, so the veil must reach the table's edge. Its tint shows as blue
  // more than 40 above red.
  const QColor pixel = shot.pixelColor(shot.width() - 3, shot.height() - 3);
  EXPECT_GT(pixel.blue(), pixel.red() + 40);
  f.controller.hardwareLearnModeUpdated(false);
  EXPECT_FALSE(f.controller.items()[2]->detecting());
}

TEST(MBLayerTable, DragReorderWithinOneQueueOnly) {
  TableFixture f;  // D, C, B, A
  const int onDeck = 1;
  f.controller.setNextTriggerRow(onDeck);
  // Drags D and C, rows 0 and 1.
  QMimeData* mime = f.controller.mimeData({f.controller.index(0, 1), f.controller.index(1, 1)});
  EXPECT_TRUE(mime->hasFormat(MBLayerController::kDragType));
  // Another queue's table, or a foreign type, is refused.
  TableFixture other;
  // The data is right but comes from another table, so the drop is refused and the order stays.
  EXPECT_FALSE(f.table.acceptDrop(mime, &other.table, 3));
  QMimeData foreign;
  foreign.setText(QStringLiteral("x"));
  EXPECT_FALSE(f.table.acceptDrop(&foreign, &f.table, 3));
  EXPECT_EQ(f.names(), (QStringList{"D", "C", "B", "A"}));
  // Position 3 counts the rows as they were before the move, so it means "before A". With D and C
  // taken out, B and A remain, and the two go in between them in their old order.
  EXPECT_TRUE(f.table.acceptDrop(mime, &f.table, 3));
  EXPECT_EQ(f.names(), (QStringList{"B", "D", "C", "A"}));
  // The on-deck row is a position and does not follow its item: row 1 held C before the drop and
  // holds D now.
  EXPECT_EQ(f.controller.nextTriggerRow(), onDeck);
  // The test owns the data it got from mimeData(), and acceptDrop() does not take it over.
  delete mime;
  f.controller.setDraggedRows({3});
  // A target of -1 puts the dragged row at the top.
  EXPECT_TRUE(f.controller.moveDraggedRows(-1));
  EXPECT_EQ(f.names(), (QStringList{"A", "B", "D", "C"}));
}

TEST(MBShortcutName, NamesMidiSourcesByWhatTheyAre) {
  struct Case {
    KeyPath path;
    QVariant natural;  // invalid: default absent
    const char* text;
  };
  const Case cases[] = {
      {{"MIDI", "note [60] ch. 1"}, QVariant(), "C3"}, {{"MIDI", "note [60] ch. 1"}, 1, "C3"},
      {{"MIDI", "note [60] ch. 1"}, 0, "n60"},         {{"MIDI", "ctrl [7] ch. 1"}, 1, "CC7"},
      {{"MIDI", "ptch.whl. ch. 3"}, 1, "PB"},          {{"Key", "a"}, 1, "Key: a"},
      {{"OSC", "hidden", "/fader"}, 1, "OSC: /fader"}, {{"MIDI"}, 1, ""},
  };
  for (const Case& c : cases) {
    // An invalid value stands for a setting that is absent, which must act like 1: note 60 reads
    // C3 in both cases and n60 with 0.
    if (c.natural.isValid())
      UserDefaults::standard().setValue(MBShortcutName::kNaturalNamesDefault, c.natural);
    else
      UserDefaults::standard().remove(MBShortcutName::kNaturalNamesDefault);
    EXPECT_EQ(MBShortcutName::forQueueItem(c.path), QString::fromLatin1(c.text))
        << c.path.join('/').toStdString();
  }
  // The defaults are shared by the whole process, so the setting is removed again for the tests
  // that follow.
  UserDefaults::standard().remove(MBShortcutName::kNaturalNamesDefault);
}

TEST(MBLayerItem, SnapshotSkipsAnItemWithoutLayer) {
  auto target = std::make_shared<int>(0);
  auto item = MBLayerItem::createWithLayer(QStringLiteral("A"), target, nullptr, nullptr);
  item->setActive(false);
  const QVariantMap snapshot = item->createSnapshot();
  EXPECT_EQ(snapshot.value("layerName").toString(), QStringLiteral("A"));
  EXPECT_FALSE(snapshot.value("active").toBool());
  EXPECT_TRUE(snapshot.contains("superSnap"));
  // Without a layer name there is nothing to find the item by on loading, so its snapshot is an
  // empty map.
  auto nameless = MBLayerItem::createWithLayer(QString(), target, nullptr, nullptr);
  EXPECT_TRUE(nameless->createSnapshot().isEmpty());
  auto loaded = MBLayerItem::createWithLayer(QString(), target, nullptr, nullptr);
  // The name is valid and the flag is not, so the first is taken and the second skipped: one bad
  // value does not reject the rest.
  loaded->loadSnapshot({{"layerName", "B"}, {"active", QString("no")}});
  EXPECT_EQ(loaded->layerName(), QStringLiteral("B"));
  EXPECT_TRUE(loaded->active());  // a mistyped flag is ignored
  EXPECT_EQ(loaded->triggerMode(), 1);
  for (auto& each : {item, nameless, loaded}) each->prepareToBeDeleted();
}

}  // namespace
