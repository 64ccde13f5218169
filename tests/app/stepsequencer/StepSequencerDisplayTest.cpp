/*
 * Drives the step sequencer's display with synthetic mouse events and reads the results from the
 * engine's steps, and checks its drawing through grabbed pixels. The fixture takes the display out
 * of its parent and fixes its size, so that the coordinates in the tests translate directly: the
 * column is x / 20 and the value is 1 − y / 100. Rebuild and paint counters show when the display
 * redoes its cached drawing and when it paints at all.
 */
#include "tests/app/stepsequencer/StepSequencerFixture.h"

#include "app/plugins/stepsequencer/StepSequencerDisplay.h"
#include "framework/controls/ControlSelection.h"
#include "framework/controls/QKButton.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/MainThread.h"
#include "tests/support/Screenshot.h"

#include <QTest>

namespace {

class StepSequencerDisplayTest : public StepSequencerTest {
 protected:
  void SetUp() override {
    sequencer = make();
    ASSERT_NE(sequencer, nullptr);
    display = sequencer->display();
    // The view alone, 320 × 100: 16 columns of 20 pixels.
    display->setParent(nullptr);
    // The pixel positions in the tests below depend on this size.
    display->setFixedSize(320, 100);
    display->show();
    MainThread::processUntil([] { return false; }, 0.05);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, and the display can then still be
    // null. Taken from its parent, it has to be deleted here.
    if (display) display->deleteLater();
  }
  StepSequencerEngine& engine() { return sequencer->engine(); }
  QImage grab() {
    // Paints first, so that the grab shows the current state and the counters have moved on.
    display->repaint();
    return display->grab().toImage();
  }
  StepSequencer* sequencer = nullptr;
  StepSequencerDisplay* display = nullptr;
};

TEST_F(StepSequencerDisplayTest, AClickSetsTheValueOfTheColumnUnderIt) {
  // Switched off first, to show that setting a value also switches the step on. The click at (45,
  // 25) is in column 2 at 1 − 0.25 = 0.75.
  stepOf(engine(), 2).setEnabled(false);
  QTest::mouseClick(display, Qt::LeftButton, {}, QPoint(45, 25));
  EXPECT_NEAR(stepOf(engine(), 2).val(), 0.75f, 0.01f);
  EXPECT_TRUE(stepOf(engine(), 2).enabled());
  EXPECT_FLOAT_EQ(stepOf(engine(), 1).val(), 0.0f);
}

TEST_F(StepSequencerDisplayTest, AShiftDragSwitchesTheStepsItPasses) {
  // The press is in column 0 and the moves reach columns 1 to 3. The release in column 3 must not
  // switch that step back on.
  QTest::mousePress(display, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 50));
  for (int x : {25, 45, 65}) QTest::mouseMove(display, QPoint(x, 50));
  QTest::mouseRelease(display, Qt::LeftButton, Qt::ShiftModifier, QPoint(65, 50));
  for (long i = 0; i < 4; ++i) EXPECT_FALSE(stepOf(engine(), i).enabled()) << i;
  EXPECT_TRUE(stepOf(engine(), 4).enabled());
  EXPECT_FLOAT_EQ(stepOf(engine(), 0).val(), 0.0f);  // values untouched
}

TEST_F(StepSequencerDisplayTest, AConstrainedDragEditsOnlyTheFirstColumn) {
  display->setConstrainClick(true);
  QTest::mousePress(display, Qt::LeftButton, {}, QPoint(5, 50));
  // The pointer is over column 2 by now, but the drag stays with column 0 and gives it 1 − 0.1 =
  // 0.9.
  QTest::mouseMove(display, QPoint(45, 10));
  QTest::mouseRelease(display, Qt::LeftButton, {}, QPoint(45, 10));
  EXPECT_NEAR(stepOf(engine(), 0).val(), 0.9f, 0.01f);
  EXPECT_FLOAT_EQ(stepOf(engine(), 2).val(), 0.0f);
}

TEST_F(StepSequencerDisplayTest, ADoubleClickJumpsAndResumes) {
  sequencer->pauseButton()->setIntValue(1, true);
  ASSERT_TRUE(engine().stopped());
  // x = 90 is in column 4, which with 8 steps per measure starts at 4/8 = 0.5 measures.
  QTest::mouseClick(display, Qt::LeftButton, {}, QPoint(90, 50));
  QTest::mouseDClick(display, Qt::LeftButton, {}, QPoint(90, 50));
  EXPECT_FALSE(engine().stopped());
  EXPECT_DOUBLE_EQ(engine().currentTime(), 4.0 / 8.0);
  EXPECT_NEAR(stepOf(engine(), 4).val(), 0.5f, 0.01f);  // the first click set it
}

TEST_F(StepSequencerDisplayTest, TheFirstClickSelectsOnce) {
  EXPECT_FALSE(display->selected());
  QTest::mouseClick(display, Qt::LeftButton, {}, QPoint(5, 50));
  EXPECT_TRUE(display->selected());
  // Deselecting from outside must reach the display too, or the next click would not select it
  // again.
  selection.deselectAllAltUIItems();
  EXPECT_FALSE(display->selected());
  QTest::mouseClick(display, Qt::LeftButton, {}, QPoint(5, 50));
  EXPECT_TRUE(display->selected());
}

TEST_F(StepSequencerDisplayTest, BeatsAreShadedAndMeasuresRuled) {
  const QImage image = grab();
  saveScreenshot(image, QStringLiteral("stepsequencer-grid"));
  const int y = 5;  // above any value
  const QColor dark = image.pixelColor(10, y), light = image.pixelColor(50, y);
  EXPECT_LT(dark.lightness(), light.lightness());
  // A beat is two columns wide, so the shade changes at every second column. The samples are taken
  // mid-column, away from the ruled lines.
  for (int column : {0, 1, 4, 5, 8, 9}) EXPECT_EQ(image.pixelColor(column * 20 + 10, y), dark);
  for (int column : {2, 3, 6, 7, 10, 11}) EXPECT_EQ(image.pixelColor(column * 20 + 10, y), light);
  // A black line where the second measure starts (column 8), none at 4.
  EXPECT_EQ(image.pixelColor(160, y), QColor(Qt::black));
  EXPECT_NE(image.pixelColor(80, y), QColor(Qt::black));
}

// A value of 0.1 with ten rows goes out as row 1; it is drawn there too.
TEST_F(StepSequencerDisplayTest, RowsAreDrawnByTheOutputsRule) {
  setSteps(engine(), {0.1f, 1.0f, 0.0f});
  // The steps were set on the engine directly, so the display is told to refresh its drawing.
  display->refreshWaveDisplayList();
  const QImage image = grab();
  const QColor value = image.pixelColor(10, 85);  // row 1: 80 … 90 from the top
  EXPECT_GT(value.red(), 2 * value.green());
  // Row 0 must stay unfilled, since the value is drawn as a single row and not as a bar from the
  // bottom. The extra 10 allows for very dark pixels.
  const QColor row0 = image.pixelColor(10, 95);
  EXPECT_LT(row0.red(), 2 * row0.green() + 10);
  EXPECT_GT(image.pixelColor(30, 5).red(), 2 * image.pixelColor(30, 5).green());    // 1.0: top
  EXPECT_GT(image.pixelColor(50, 95).red(), 2 * image.pixelColor(50, 95).green());  // 0.0
}

TEST_F(StepSequencerDisplayTest, CachesAreRebuiltOnlyWhenMarked) {
  // The first grab builds the caches, so the count taken after it is the baseline.
  grab();
  const int rebuilt = display->rebuildCount();
  tickAt(0.0);
  // Column 1 starts at 0.125, so 0.13 is just past the boundary.
  tickAt(0.13);  // a new column: the play-head moves
  grab();
  EXPECT_EQ(display->rebuildCount(), rebuilt);
  sequencer->measuresSliderUsed(1);
  grab();
  EXPECT_EQ(display->rebuildCount(), rebuilt + 1);
}

TEST_F(StepSequencerDisplayTest, NothingIsPaintedWhileCollapsed) {
  grab();
  const int painted = display->paintCount();
  display->setCollapsed(true);
  display->requestRedraw();
  display->repaint();
  // Lets a redraw still waiting in the event queue run before the count is compared.
  MainThread::processUntil([] { return false; }, 0.05);
  EXPECT_EQ(display->paintCount(), painted);
  display->setCollapsed(false);
  display->repaint();
  // Only more than before is asked for, since expanding may cause a paint of its own besides the
  // repaint.
  EXPECT_GT(display->paintCount(), painted);
}

}  // namespace
