// The multiplexer's window: clicks in its learn table in and out of
// hardware-learn mode, the blue veil of learn mode, and a look at it.
#include "tests/app/multiplexer/MultiplexerFixture.h"

#include "app/plugins/multiplexer/MultiplexerTableModel.h"
#include "app/plugins/multiplexer/QKNSHardwareLearnTableView.h"
#include "framework/datasource/HardwareLearn.h"
#include "framework/toolkit/QKWindow.h"
#include "tests/support/Screenshot.h"

#include <QItemSelectionModel>
#include <QTest>

namespace {

using M = QKMultiplexerPlugin;

class MultiplexerWindowTest : public MultiplexerTest {
 protected:
  // Shows the window and lets its events run, so that the table is laid out before a click asks
  // where a cell is.
  M* shown() {
    M* m = make();
    m->window()->show();
    settle();
    return m;
  }
  // Clicks the middle of a cell. The cell's rectangle is in the viewport's coordinates, so the
  // viewport gets the click, not the table. The work set off by the click is done on return.
  static void click(M* m, int row, int column) {
    QKNSHardwareLearnTableView* table = m->tableView();
    const QRect cell = table->visualRect(table->model()->index(row, column));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    settle();
  }
  static std::vector<int> selectedRows(M* m) {
    std::vector<int> rows;
    for (const QModelIndex& index : m->tableView()->selectionModel()->selectedRows())
      rows.push_back(index.row());
    return rows;
  }
};

TEST_F(MultiplexerWindowTest, OutsideLearnModeOnlyTheShortcutColumnLearns) {
  M* m = shown();
  const auto inputs = m->inputs();
  click(m, 1, M::CurrentColumn);
  // The point holds the column as x and the row as y.
  EXPECT_EQ(m->tableView()->lastClickedColAndRow(), QPoint(M::CurrentColumn, 1));
  EXPECT_EQ(m->inputIndex(), 1u);
  // A click on the source column selects the row in the table but must not start a learn here.
  click(m, 1, M::SourceColumn);
  EXPECT_FALSE(inputs[1]->detecting());
  EXPECT_EQ(selectedRows(m), std::vector<int>{1});
  click(m, 0, M::ShortcutColumn);
  EXPECT_TRUE(inputs[0]->detecting());
  EXPECT_EQ(selectedRows(m), std::vector<int>{0});
  EXPECT_EQ(m->tableModel()->index(0, M::ShortcutColumn).data().toString(), M::kDetectingText);
  // Once learnt, the next click clears the shortcut.
  ASSERT_TRUE(dsc.inputSourceForKeyArray({"Key", "q"}));
  // The row is still listening from the click above, and learning ends that with the key bound.
  inputs[0]->learnSource({"Key", "q"});
  settle();
  EXPECT_EQ(m->tableModel()->index(0, M::ShortcutColumn).data().toString(), "Key: q");
  click(m, 0, M::ShortcutColumn);
  EXPECT_FALSE(inputs[0]->shortcutActive());
  EXPECT_FALSE(inputs[0]->detecting());
  // Clicks outside learn mode don't select the multiplexer itself, only rows of its table.
  EXPECT_FALSE(m->selected());
  saveScreenshot(m->window()->grab().toImage(), QStringLiteral("multiplexer"));
}

TEST_F(MultiplexerWindowTest, InLearnModeAClickSelectsTheMultiplexerAndTheRowListens) {
  M* m = shown();
  const auto inputs = m->inputs();
  // The mode is switched centrally. The main thread then gets its turn, and the test goes on only
  // if the multiplexer has heard of it.
  dsc.hardwareLearn().setHardwareLearnMode(true);
  settle();
  ASSERT_TRUE(m->hardwareLearnMode());
  // The source column didn't learn outside the mode. Here one click both selects the multiplexer
  // and makes the row listen.
  click(m, 1, M::SourceColumn);
  EXPECT_TRUE(m->selected());
  EXPECT_TRUE(inputs[1]->detecting());
  click(m, 0, M::CurrentColumn);  // selected: any column learns
  EXPECT_TRUE(inputs[0]->detecting());
  EXPECT_FALSE(inputs[1]->detecting());

  const QImage veiled = m->tableView()->viewport()->grab().toImage();
  saveScreenshot(m->window()->grab().toImage(), QStringLiteral("multiplexer-learn"));
  // A pixel at mid-width near the lower edge, away from the two rows at the top. A grey or white
  // background has equal red and blue, so a lead of more than 40 for blue has to come from the
  // veil.
  const QColor below = veiled.pixelColor(veiled.width() / 2, veiled.height() - 3);
  EXPECT_GT(below.blue(), below.red() + 40) << below.name().toStdString();

  // Deselecting ends the learn of the row that was listening, even though learn mode is still on.
  m->deselect();
  EXPECT_FALSE(inputs[0]->detecting());
  click(m, 1, M::ShortcutColumn);
  dsc.hardwareLearn().setHardwareLearnMode(false);
  settle();
  for (const auto& input : inputs) EXPECT_FALSE(input->detecting());
  const QImage plain = m->tableView()->viewport()->grab().toImage();
  // The same pixel without the veil, which must be less blue than before.
  const QColor after = plain.pixelColor(plain.width() / 2, plain.height() - 3);
  EXPECT_LT(after.blue(), below.blue());
}

}  // namespace
