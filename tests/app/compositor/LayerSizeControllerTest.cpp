/*
 * Checks how a layer's size, position and scale become two rectangles, one on the canvas and one
 * in the window. The canvas rectangle is computed first and fed into the window calculation; both
 * functions also take a previous rectangle to fall back on. Around them the controller keeps the
 * modes and sliders, recomputes when one is used and hands both rectangles to the callback given
 * at construction. It publishes once while being constructed and stops after prepareToBeDeleted.
 * The controls come from a replaceable maker and may be absent.
 */
#include "app/compositor/LayerSizeController.h"
#include "app/compositor/LayerSizeView.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSliderControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using In = LayerSizeController::Inputs;

void expectRect(const QRectF& actual, const QRectF& expected, const char* what) {
  // The tolerance matches the expected values, which are written to two decimals, such as 66.67
  // for 66.666.
  EXPECT_NEAR(actual.x(), expected.x(), 0.01) << what;
  EXPECT_NEAR(actual.y(), expected.y(), 0.01) << what;
  EXPECT_NEAR(actual.width(), expected.width(), 0.01) << what;
  EXPECT_NEAR(actual.height(), expected.height(), 0.01) << what;
}

TEST(LayerSizeArithmetic, WorkedExamples) {
  struct Case {
    const char* name;
    In in;
    QRectF canvas, window;
  };
  // Fills in the inputs for a 640 by 480 canvas. Going by the cases below, size mode 0 fits, 1
  // fills and 3 keeps the layer's own size, while position mode 0 lets the layer leave the canvas,
  // 1 centres it and 2 moves it between the canvas edges.
  auto in = [](QSizeF layer, int size, int pos, float x, float y, QSizeF display, long mode,
               float scale = 1) {
    In i;
    i.canvasSize = QSizeF(640, 480);
    i.layerSize = layer;
    i.sizeMode = size;
    i.posMode = pos;
    i.xPos = x;
    i.yPos = y;
    i.xScale = i.yScale = scale;
    i.displaySize = display;
    i.canvasPresentationMode = mode;
    return i;
  };
  // In the fit case 1920 by 1080 is scaled by a third to 640 by 360, which leaves 120 in height,
  // so y is 60. The 800 by 500 display scales the canvas by 500 / 480 to 666.67 by 500, which
  // leaves 66.67 at each side. The layer's y then becomes 60 * 500 / 480 = 62.5 and its height
  // 375.
  const Case cases[] = {
      {"initial state", In(), QRectF(0, 0, 640, 480), QRectF(0, 0, 320, 240)},
      {"fit, centered", in(QSizeF(1920, 1080), 0, 1, 0, 0, QSizeF(800, 500), 0),
       QRectF(0, 60, 640, 360), QRectF(66.67, 62.5, 666.67, 375)},
      {"fill, onscreen", in(QSizeF(1920, 1080), 1, 2, 0.5f, 0, QSizeF(800, 500), 1),
       QRectF(-160, 0, 853.33, 480), QRectF(-200, -50, 1066.67, 600)},
      {"1:1, offscreen, cut toward zero", in(QSizeF(320, 240), 3, 0, -1, 0, QSizeF(801, 601), 3),
       QRectF(-320, 120, 320, 240), QRectF(-239, 180, 320, 240)},
      {"1:1, onscreen corner", in(QSizeF(320, 240), 3, 2, 1, 1, QSizeF(640, 480), 2),
       QRectF(320, 240, 320, 240), QRectF(320, 240, 320, 240)},
      {"1:1 at half scale", in(QSizeF(320, 240), 3, 2, 1, 0, QSizeF(640, 480), 2, 0.5f),
       QRectF(480, 180, 160, 120), QRectF(480, 180, 160, 120)},
      {"fit with the canvas aspect", in(QSizeF(320, 240), 0, 0, 0, 0, QSizeF(640, 480), 2),
       QRectF(0, 0, 640, 480), QRectF(0, 0, 640, 480)},
      {"fill with the canvas aspect", in(QSizeF(320, 240), 1, 0, 0, 0, QSizeF(640, 480), 2),
       QRectF(0, 0, 640, 480), QRectF(0, 0, 640, 480)},
  };
  for (const Case& c : cases) {
    // Onscreen, a position from -1 to 1 runs over the spare width. For the fill case that is 640 -
    // 853.33 = -213.33, and 0.5 lies three quarters of the way along, which gives -160. Offscreen,
    // -1 puts a 320 wide layer just past the left edge, at -320.
    const QRectF canvas = LayerSizeController::calculateCanvasActiveRect(c.in, QRectF());
    expectRect(canvas, c.canvas, c.name);
    // The order of rounding shows in the 801 by 601 display. The canvas is centred at 80.5, 60.5;
    // added to the layer's -320, 120 this gives -239.5, 180.5, cut to -239, 180. Cutting the
    // offset before the addition would give -240.
    expectRect(LayerSizeController::calculateWindowActiveRect(c.in, canvas, QRectF()), c.window,
               c.name);
  }
}

// A zero divisor or an unknown mode keeps the previous rectangles: never
// an infinite or undefined one.
TEST(LayerSizeArithmetic, ZeroSizesAndUnknownModesKeepThePreviousRectangles) {
  // An arbitrary rectangle that differs from the computed ones, so finding it again shows that it
  // was kept.
  const QRectF previous(1, 2, 3, 4);
  struct Case {
    const char* name;
    QSizeF canvas, layer, display;
    int sizeMode;
    long presentation;
  };
  const Case cases[] = {
      {"zero layer height, fit", QSizeF(640, 480), QSizeF(320, 0), QSizeF(640, 480), 0, 2},
      {"zero canvas height, fill", QSizeF(640, 0), QSizeF(320, 240), QSizeF(640, 480), 1, 0},
      {"zero canvas", QSizeF(0, 0), QSizeF(320, 240), QSizeF(640, 480), 2, 2},
      {"zero display, fit", QSizeF(640, 480), QSizeF(320, 240), QSizeF(0, 0), 2, 0},
      {"size mode 7", QSizeF(640, 480), QSizeF(320, 240), QSizeF(640, 480), 7, 9},
  };
  for (const Case& c : cases) {
    In in;
    in.canvasSize = c.canvas;
    in.layerSize = c.layer;
    in.displaySize = c.display;
    in.sizeMode = c.sizeMode;
    in.canvasPresentationMode = c.presentation;
    const QRectF canvas = LayerSizeController::calculateCanvasActiveRect(in, previous);
    // Takes the canvas result just computed, so a bad value from the first step would show up here
    // too.
    const QRectF window = LayerSizeController::calculateWindowActiveRect(in, canvas, previous);
    for (const QRectF& r : {canvas, window})
      EXPECT_TRUE(std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
                  std::isfinite(r.height()))
          << c.name;
    // For an unknown size mode just the size is compared with the previous one; the position is
    // not checked.
    if (c.sizeMode == 7) {
      EXPECT_EQ(canvas.size(), previous.size()) << c.name;
    }
    // With a zero canvas or layer height, or an empty display, there is no ratio to scale by, and
    // the window rectangle must be the previous one exactly. The case with mode 7 has none of
    // these and is held to finite values.
    if (c.canvas.height() == 0 || c.display.isEmpty() || c.layer.height() == 0) {
      EXPECT_EQ(window, previous) << c.name;
    }
  }
}

class LayerSizeControllerTest : public ::testing::Test {
 protected:
  LayerSizeControllerTest()
      : controller([this](const QRectF& canvas, const QRectF& window) {
          published.push_back({canvas, window});
        }) {}
  // Must stay declared before the controller: its constructor already publishes, and the callback
  // appends to this vector.
  std::vector<LayerSizeController::Rects> published;
  LayerSizeController controller;
};

TEST_F(LayerSizeControllerTest, WakesInFitAndOffscreenHavingPublishedOnce) {
  // An ASSERT, because the lines below index the first entry.
  ASSERT_EQ(published.size(), 1u);
  expectRect(published[0].canvas, QRectF(0, 0, 640, 480), "canvas");
  expectRect(published[0].window, QRectF(0, 0, 320, 240), "window");
  EXPECT_EQ(controller.layerSizeMode(), 0);
  EXPECT_EQ(controller.layerPosMode(), 0);
  EXPECT_EQ(controller.sizeButton(0)->intValue(), 1);
  EXPECT_EQ(controller.posButton(0)->intValue(), 1);
  EXPECT_FLOAT_EQ(controller.xScaleSlider()->rangedValue(), 1.0f);
  EXPECT_FLOAT_EQ(controller.xPosSlider()->rangedValue(), 0.0f);
  // The snap points fall on 0, 2 and 1.
  EXPECT_TRUE(controller.xPosSlider()->interestingPoints().contains(0.5f));
  EXPECT_TRUE(controller.yScaleSlider()->interestingPoints().contains(0.125f));
}

TEST_F(LayerSizeControllerTest, ButtonsActAsRadiosAndAClickOnTheLitOneKeepsIt) {
  controller.setLayerSize(QSizeF(320, 240));
  controller.sizeButton(3)->setIntValue(1, true);
  EXPECT_EQ(controller.layerSizeMode(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(controller.sizeButton(i)->intValue(), 0);
  published.clear();
  // A click on the lit button arrives as the value 0. The controller lights it again, and doing so
  // must not start a second round, hence the single publication expected below.
  controller.sizeButton(3)->setIntValue(0, true);  // the lit one clicked again
  EXPECT_EQ(controller.sizeButton(3)->intValue(), 1);
  EXPECT_EQ(controller.layerSizeMode(), 3);
  EXPECT_EQ(published.size(), 1u);  // recomputed and pushed all the same
  controller.posButton(2)->setIntValue(1, true);
  EXPECT_EQ(controller.layerPosMode(), 2);
  EXPECT_EQ(controller.posButton(0)->intValue(), 0);
  // At 1 the layer's right edge meets the canvas edge, x = 640 - 320 = 320, while y stays centred
  // at 120.
  controller.xPosSlider()->setValueWithRangedValue(1.0f, true);
  expectRect(controller.rects().canvas, QRectF(320, 120, 320, 240), "onscreen right");
}

TEST_F(LayerSizeControllerTest, ASnapshotRestoresAndRecomputesOnce) {
  controller.setLayerSize(QSizeF(320, 240));
  controller.sizeButton(3)->setIntValue(1, true);
  controller.posButton(2)->setIntValue(1, true);
  controller.xPosSlider()->setValueWithRangedValue(1.0f, true);
  const QVariantMap snapshot = controller.createSnapshot();
  EXPECT_EQ(snapshot.value("layerSizeMode").toInt(), 3);
  EXPECT_EQ(snapshot.value("layerPosMode").toInt(), 2);
  EXPECT_TRUE(snapshot.contains("xPos"));

  LayerSizeController other([](const QRectF&, const QRectF&) {});
  // The layer size is set by hand, so both controllers work from the same 320 by 240 and their
  // rectangles can be compared.
  other.setLayerSize(QSizeF(320, 240));
  other.loadSnapshot(snapshot);
  EXPECT_EQ(other.layerSizeMode(), 3);
  EXPECT_EQ(other.sizeButton(3)->intValue(), 1);
  EXPECT_EQ(other.sizeButton(0)->intValue(), 0);
  EXPECT_EQ(other.posButton(2)->intValue(), 1);
  expectRect(other.rects().canvas, QRectF(320, 120, 320, 240), "restored");

  QVariantMap odd;
  // A snapshot with this one key: the mode is stored as given, while the position mode and the
  // sliders keep their values. An unknown mode keeps the last size, 320 by 240, so the rectangle
  // does not change.
  odd.insert("layerSizeMode", 7);
  other.loadSnapshot(odd);
  EXPECT_EQ(other.layerSizeMode(), 7);
  EXPECT_EQ(other.sizeButton(3)->intValue(), 1);  // no button changes
  expectRect(other.rects().canvas, QRectF(320, 120, 320, 240), "size kept");
}

TEST_F(LayerSizeControllerTest, AfterDeletionTheControlsPublishNothing) {
  controller.setLayerSize(QSizeF(320, 240));
  controller.prepareToBeDeleted();
  published.clear();
  // The controls can still be reached and set after the deletion; what has to stop is the
  // publishing.
  controller.xPosSlider()->setValueWithRangedValue(1.0f, true);
  controller.sizeButton(2)->setIntValue(1, true);
  controller.posButton(1)->setIntValue(1, true);
  EXPECT_TRUE(published.empty());
  EXPECT_TRUE(controller.posButton(1)->deleted());
  // The deleted layer's recompute, and a size change after, compute nothing.
  controller.buttonUsed(nullptr);
  EXPECT_TRUE(published.empty());
  // Taken before the size change, to show that the stored rectangle is left untouched and not
  // merely left unpublished.
  const QRectF canvas = controller.rects().canvas;
  controller.setLayerSize(QSizeF(100, 50));
  expectRect(controller.rects().canvas, canvas, "after deletion");
}

// The controller is the core's part and names no widget: made while no
// panel maker is installed (a program without the widgets) it still wakes
// in fit and offscreen having published once, takes the sizes and a
// snapshot's modes, and answers no controls.
TEST(LayerSizeControllerWithoutPanel, WakesPublishingOnceAndTakesSizesAndASnapshotsModes) {
  // The maker is shared by the whole program, so later tests need it back. A destructor does this
  // even when a failed ASSERT leaves the test early, and being declared before the controller it
  // runs after the controller is gone.
  struct MakerBack {
    ~MakerBack() { LayerSizeController::setControlsMaker(&LayerSizeView::make); }
  } makerBack;
  // Has to come before the controller is constructed, since the constructor is where the missing
  // panel must be coped with.
  LayerSizeController::setControlsMaker(nullptr);
  std::vector<LayerSizeController::Rects> published;
  LayerSizeController controller([&](const QRectF& canvas, const QRectF& window) {
    published.push_back({canvas, window});
  });
  ASSERT_EQ(published.size(), 1u);
  expectRect(published[0].canvas, QRectF(0, 0, 640, 480), "canvas");
  expectRect(published[0].window, QRectF(0, 0, 320, 240), "window");
  EXPECT_EQ(controller.view(), nullptr);
  EXPECT_EQ(controller.xPosSlider(), nullptr);
  EXPECT_EQ(controller.sizeButton(0), nullptr);

  controller.setLayerSize(QSizeF(320, 240));
  // The modes are held by the controller itself, so a snapshot can set them with no buttons to
  // light.
  controller.loadSnapshot(QVariantMap{{"layerSizeMode", 3}, {"layerPosMode", 2}});
  EXPECT_EQ(controller.layerSizeMode(), 3);
  EXPECT_EQ(controller.layerPosMode(), 2);
  // The layer keeps its own size and sits at position 0, halfway over the spare room: (640 - 320)
  // / 2 = 160 and (480 - 240) / 2 = 120.
  expectRect(controller.rects().canvas, QRectF(160, 120, 320, 240), "1:1 onscreen, centred");
  const QVariantMap snapshot = controller.createSnapshot();
  EXPECT_EQ(snapshot.value("layerSizeMode").toInt(), 3);
  // The slider value is left out when there is no slider, whereas the modes are still saved.
  EXPECT_FALSE(snapshot.contains("xPos"));
  // Must also work with no controls to take down.
  controller.prepareToBeDeleted();
}

}  // namespace
