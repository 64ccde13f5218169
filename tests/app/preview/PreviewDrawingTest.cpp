// The preview drawn under Xvfb and read back, its colour sample, and the
// links to the previewed layer (opacity, comp mode) and the palette's
// aspect-keeping resize.
#include "PreviewFixture.h"
#include "framework/params/ParamsNotifications.h"

#include "app/effects/CompModeLists.h"
#include "app/compositor/LayerListModel.h"
#include "tests/app/compositor/RunningFrames.h"
#include "tests/support/Quadrants.h"
#include "app/plugins/preview/PrevWindContentView.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/params/CIColorElement.h"
#include "framework/controls/QKButton.h"
#include "framework/taps/QKRTap.h"
#include "framework/taps/QKRTapStub.h"
#include "framework/toolkit/ModifierKeys.h"
#include "platform/foundation/NotificationCenter.h"

#include <QComboBox>

#include <atomic>
#include <thread>

namespace {

// Adds a way to give a tap a known picture in either row order, so that the drawn result can be
// compared with one expected image.
class PreviewDrawingTest : public PreviewFixture {
 protected:
  // Puts the picture into the tap's stub as a texture. A failed ASSERT here leaves only this
  // helper, not the calling test.
  void show(const std::shared_ptr<QKSTap>& source, const QImage& picture, bool flipped) {
    const auto stub = source->stub();
    ASSERT_NE(stub, nullptr);
    // The texture is made and handed over on the render thread, where the drawing takes place.
    onRenderThread([&] {
      // The unflipped form is stored upside down to match its flag, so both forms must come out
      // upright and the same probes serve for both.
      const QImage stored = flipped ? picture : picture.mirrored(false, true);
      stub->setTextureRef(imageTexture(stored).withFlipped(flipped));
    });
  }
};

TEST_F(PreviewDrawingTest, TheTapIsDrawnFittedAndUprightFlippedOrNot) {
  PreviewWindow* preview = makeShown();
  ASSERT_NE(preview, nullptr);
  // The probes lie just on either side of the fitted edges. 1920 x 1080 in 400 x 400 is scaled to
  // 400 x 225, which leaves bars of 87.5: y 80 is black and y 95 is red, y 305 is blue and y 320
  // is black. 480 x 640 in 400 x 300 becomes 225 x 300, with the same bars at the left and right.
  const struct {
    const char* name;
    QSizeF source, view;
    bool keep;
    // Points of the view (y down) and what each shows.
    std::vector<std::pair<QPoint, QColor>> probes;
  } cases[] = {
      {"wide in a square",
       {1920, 1080},
       {400, 400},
       true,
       {{{100, 80}, Qt::black},
        {{100, 95}, Qt::red},
        {{300, 95}, Qt::green},
        {{100, 305}, Qt::blue},
        {{300, 305}, Qt::white},
        {{100, 320}, Qt::black}}},
      {"tall in a wide view",
       {480, 640},
       {400, 300},
       true,
       {{{80, 75}, Qt::black},
        {{95, 75}, Qt::red},
        {{305, 75}, Qt::green},
        {{320, 75}, Qt::black}}},
      {"no aspect fills",
       {1920, 1080},
       {400, 400},
       false,
       {{{5, 5}, Qt::red}, {{395, 5}, Qt::green}, {{395, 395}, Qt::white}}},
  };
  for (const auto& c : cases) {
    sizeView(*preview, c.view);
    ASSERT_EQ(viewSize(*preview), c.view) << c.name;
    auto source = SizedTap::create(QStringLiteral("cam"), c.source);
    choose(*preview, QStringLiteral("cam"));
    preview->preserveAspectButtonUsed(c.keep);
    for (bool flipped : {true, false}) {
      show(source, quadrants(), flipped);
      frames(2);
      const QImage shown = grab(*preview);
      saveScreenshot(shown, QStringLiteral("preview-%1-%2")
                                .arg(QString::fromLatin1(c.name).replace(' ', '-'))
                                .arg(flipped ? "flipped" : "unflipped"));
      for (const auto& [point, colour] : c.probes)
        EXPECT_TRUE(near(shown.pixelColor(point), colour, 8))
            << c.name << (flipped ? ", flipped at " : ", unflipped at ") << point.x() << ","
            << point.y();
    }
    // The preview lets go of the tap before it is torn down, and the next case makes a new one
    // under the same name.
    choose(*preview, QString());
    source->prepareToBeDeleted();
  }
  QKWindow* window = preview->window();
  saveScreenshot(window->screen()->grabWindow(window->winId()).toImage(),
                 QStringLiteral("preview-window"));
}

// The 3 x 3 block of the frame just drawn: left half white, right half
// black, drawn one texel per pixel.
TEST_F(PreviewDrawingTest, AClickSamplesTheThreeByThreeItDrewClampedToTheView) {
  PreviewWindow* preview = makeShown();
  ASSERT_NE(preview, nullptr);
  // The picture is made exactly as large as the view, so no scaling blends white and black at the
  // middle.
  const QSizeF view = viewSize(*preview);
  QImage halves(view.toSize(), QImage::Format_RGBA8888);
  halves.fill(Qt::black);
  for (int y = 0; y < halves.height(); ++y)
    for (int x = 0; x < halves.width() / 2; ++x) halves.setPixelColor(x, y, Qt::white);
  auto source = SizedTap::create(QStringLiteral("cam"), view);
  choose(*preview, QStringLiteral("cam"));
  show(source, halves, true);

  QWidget parent;
  auto element = CIColorElement::create(QRectF(0, 0, 275, 90), &parent);
  // With its sample button on, the colour element takes up the posted colour; returnCIColor()
  // below checks that end of the path.
  element->sampleButton()->setIntValue(1, true);
  settle();
  // Declared before the observers, whose callback writes to it by reference, so it is destroyed
  // after them.
  std::vector<QColor> posted;
  NotificationObservers observers;
  observers.observe(QString::fromLatin1(ParamsNotifications::PrevWinClickColor), nullptr,
                    [&](const Notification& n) {
                      posted.push_back(n.userInfo.value(PreviewWindow::kColorKey).value<QColor>());
                    });
  // The first black column. With a view 400 wide the block covers columns 199, 200 and 201, of
  // which only 199 is white, hence a grey of 1/3. At the corners the block is kept inside the view
  // and sees one colour only.
  const double half = std::floor(view.width() / 2);
  const struct {
    const char* name;
    QPointF click;  // view points, y down
    double grey;
  } cases[] = {
      {"one white column of three", {half, view.height() / 2}, 1.0 / 3.0},
      {"top-left corner", {0.2, 0.2}, 1.0},
      {"bottom-right corner", {view.width() - 0.2, view.height() - 0.2}, 0.0},
  };
  for (const auto& c : cases) {
    posted.clear();
    preview->viewMouseDown(c.click, view, false);
    preview->viewMouseUp();
    frames(4);  // two drawings: one sample
    // Has to be an ASSERT, since the lines below read the first entry.
    ASSERT_EQ(posted.size(), 1u) << c.name;
    for (double channel : {posted[0].redF(), posted[0].greenF(), posted[0].blueF()})
      EXPECT_NEAR(channel, c.grey, 0.02) << c.name;
    EXPECT_NEAR(element->returnCIColor().redF(), c.grey, 0.02) << c.name;
  }
  source->prepareToBeDeleted();
}

TEST_F(PreviewDrawingTest, ACollapsedPreviewNeitherDrawsNorCounts) {
  PreviewWindow* preview = makeShown();
  ASSERT_NE(preview, nullptr);
  // With every 4th frame drawn, the 8 frames below give 2 drawings.
  preview->rateMenuUsed(1);  // every 4th frame
  frames(8);
  EXPECT_EQ(preview->flushCount(), 2);
  preview->window()->contentView()->collapse();
  settle();
  // Enough frames for three more drawings, had the collapsed preview gone on counting.
  frames(12);
  EXPECT_EQ(preview->flushCount(), 2);
  preview->window()->contentView()->expand();
  settle();
  // The count stood at a multiple of 4 when the view collapsed, so three frames are not enough and
  // the fourth draws.
  frames(3);
  EXPECT_EQ(preview->flushCount(), 2) << "the count went on from where it stood";
  frames(1);
  EXPECT_EQ(preview->flushCount(), 3);
}

TEST_F(PreviewDrawingTest, TheOpacityIsLinkedBothWaysUntilAnotherTapIsChosen) {
  PreviewWindow* preview = makeShown();
  ASSERT_NE(preview, nullptr);
  auto layer = world->layer();
  QKSliderControl* alpha = layer->alphaSlider();
  ASSERT_NE(alpha, nullptr);
  choose(*preview, layer->layerName());
  // Choosing a tap by the layer's name is what makes the link; the sliders follow each other only
  // from here on.
  ASSERT_EQ(preview->tapLayer(), layer.get());
  alpha->setValue(0.25f, true);
  settle();
  EXPECT_FLOAT_EQ(preview->opacitySlider()->value(), 0.25f);
  preview->opacitySlider()->setValue(0.6f, true);
  settle();
  EXPECT_FLOAT_EQ(alpha->value(), 0.6f);

  auto input = SizedTap::create(QStringLiteral("cam"), QSizeF(320, 240));
  choose(*preview, QStringLiteral("cam"));
  // "cam" belongs to no layer, so the link is cut: the two sliders are set to different values and
  // each must keep its own.
  alpha->setValue(0.1f, true);
  preview->opacitySlider()->setValue(0.9f, true);
  settle();
  EXPECT_FLOAT_EQ(alpha->value(), 0.1f);
  EXPECT_FLOAT_EQ(preview->opacitySlider()->value(), 0.9f);
  input->prepareToBeDeleted();

  // A linked layer deleted: the link goes with it.
  choose(*preview, layer->layerName());
  world->compositor->deleteThisLayer(layer.get());
  // Drops the test's own reference as well, so that it does not keep the deleted layer alive.
  layer.reset();
  settle();
  EXPECT_EQ(preview->tapLayer(), nullptr);
  // With no layer behind it, the slider must still take a value.
  preview->opacitySlider()->setValue(0.4f, true);
  settle();
  EXPECT_FLOAT_EQ(preview->opacitySlider()->value(), 0.4f);
}

TEST_F(PreviewDrawingTest, TheCompMenuSetsEachKindOnTheLayerAndFollowsIt) {
  PreviewWindow* preview = makeShown();
  ASSERT_NE(preview, nullptr);
  auto layer = world->layer();
  choose(*preview, layer->layerName());
  const CompModeLists& lists = world->compositor->compModeLists();
  QComboBox* menu = preview->compMenuButton();
  // Finds the first item of a kind, or -1. An item's data is an index into the mode lists, not its
  // row. Items without data are passed over, because toInt() would make them index 0 and give them
  // that entry's kind.
  const auto itemOfKind = [&](const QString& kind) {
    for (int item = 0; item < menu->count(); ++item) {
      const int index = menu->itemData(item).toInt();
      if (menu->itemData(item).isValid() && lists.tags.value(index) == kind) return item;
    }
    return -1;
  };
  // The modes expected after choosing each kind; a compMode of -1 means that it is not checked.
  const struct {
    QString kind;
    int groupMode, compMode, contentsMode;
  } cases[] = {
      {CompModeLists::kFilterKind, 0, 0, 0},
      {CompModeLists::kBlendKind, 1, -1, 1},
      {CompModeLists::kQCKind, 0, 1, 0},
  };
  for (const auto& c : cases) {
    const int item = itemOfKind(c.kind);
    if (item < 0) {
      ADD_FAILURE() << "no item of kind " << c.kind.toStdString();
      continue;
    }
    // Setting the index from code does not emit activated(), so the handler is called as a user's
    // choice would call it.
    menu->setCurrentIndex(item);
    preview->compButtonUsed(item);
    const QString name = lists.names.value(menu->itemData(item).toInt());
    if (c.kind == CompModeLists::kFilterKind) {
      EXPECT_EQ(layer->compFilterName(), name);
    }
    if (c.kind == CompModeLists::kBlendKind) {
      // A blend entry's name carries its factor after the first colon: from a name like "A:7",
      // section() takes "7".
      EXPECT_EQ(QString::number(layer->dFactor()), name.section(':', 1));
    }
    EXPECT_EQ(layer->groupRenderingMode(), c.groupMode) << c.kind.toStdString();
    if (c.compMode >= 0) {
      EXPECT_EQ(layer->compRenderingMode(), c.compMode);
    }
    EXPECT_EQ(world->compositor->contentsRenderingMode(), c.contentsMode);
  }
  // The layer changed elsewhere: the menu follows.
  const int blend = itemOfKind(CompModeLists::kBlendKind);
  // Applied to the layer directly, past the preview. The loop's last choice was of another kind,
  // so the menu has to move to match.
  LayerListModel::applyCompMode(*world->compositor, *layer, menu->itemData(blend).toInt());
  settle();
  EXPECT_EQ(menu->currentIndex(), blend);
  EXPECT_EQ(layer->compName(), menu->itemText(blend));
  // Without a layer the menu changes nothing.
  auto input = SizedTap::create(QStringLiteral("cam"), QSizeF(320, 240));
  choose(*preview, QStringLiteral("cam"));
  // The chosen tap has no layer, so the layer shown before must keep its blend mode although a
  // filter is picked.
  preview->compButtonUsed(itemOfKind(CompModeLists::kFilterKind));
  EXPECT_EQ(layer->compName(), menu->itemText(blend));
  input->prepareToBeDeleted();
}

// The render thread runs frames (taps, canvas, previews) while the main
// thread makes and deletes previews and the layers they show.
TEST_F(PreviewDrawingTest, PreviewsAndLayersDeletedWhileFramesRunLeaveNothingBehind) {
  // Frames run in the background from here until stop(). The local name hides the fixture's
  // frames(), so that helper cannot be called in this test.
  RunningFrames frames(*world->compositor);
  for (int round = 0; round < 12; ++round) {
    auto layer = world->layer();
    auto* preview =
        static_cast<PreviewWindow*>(manager->instantiatePluginType(PreviewWindow::kTypeName));
    choose(*preview, layer->layerName());
    preview->window()->show();
    settle(0.01);
    // Odd rounds delete the layer while the preview still shows it; even rounds delete the preview
    // and leave the layer in the compositor. This covers both orders of teardown.
    if (round % 2) world->compositor->deleteThisLayer(layer.get());
    layer.reset();
    settle(0.01);
    manager->deletePlugins({preview});
  }
  // Stopped before the single frame below, so that one is run by the test alone.
  frames.stop();
  // Without a frame having run, the loop would have tested no overlap at all.
  EXPECT_GT(frames.count(), 0);
  frame();  // the preview list is empty again
}

// A resize from the corner handle: with the option key the view keeps its
// aspect and the top edge stays; without it the frame follows the mouse.
TEST_F(PreviewDrawingTest, AnOptionResizeKeepsTheViewsAspect) {
  PreviewWindow* preview = makeShown();
  ASSERT_NE(preview, nullptr);
  QKWindowContentView* content = preview->window()->contentView();
  ASSERT_NE(dynamic_cast<PrevWindContentView*>(content), nullptr);
  preview->aspectRatioFieldUsed(2.0);
  settle();
  EXPECT_NEAR(viewSize(*preview).width() / viewSize(*preview).height(), 2.0, 0.02);
  // With Alt only the horizontal part of the drag counts: 60 wider means 30 higher at an aspect of
  // 2, whatever the vertical part is. The last drag is far larger than the window can shrink, so
  // the minimum size decides.
  const struct {
    Qt::KeyboardModifiers keys;
    QPointF drag;    // screen, y up
    QSizeF limited;  // the smallest frame stops the drag; empty: no limit met
  } cases[] = {
      {Qt::AltModifier, {60, -13}, {}},
      {Qt::AltModifier, {-40, 25}, {}},
      {Qt::NoModifier, {37, -21}, {}},
      {Qt::NoModifier, {-600, 600}, PreviewWindow::kMinimumSize},
  };
  for (const auto& c : cases) {
    const QRectF before = preview->window()->frame();
    // 10 points in from the bottom right corner. Screen y points up here, so the frame's y is its
    // bottom edge.
    const QPointF start(before.right() - 10, before.y() + 10);
    content->mouseDown(QPointF(before.width() - 10, 10), start, ModifierKeys(c.keys), 1);
    ASSERT_EQ(content->dragAction(), QKWindowContentView::ResizeDrag);
    // Each step is a whole offset from the start, not an addition to the last one, so the resize
    // must not add the steps up.
    for (double step : {0.5, 1.0}) content->mouseDragged(start + c.drag * step);
    content->mouseUp();
    settle();
    const QRectF after = preview->window()->frame();
    // y plus height is the top edge, which stays put in every case, even when the minimum size
    // stops the drag.
    EXPECT_DOUBLE_EQ(after.y() + after.height(), before.y() + before.height());
    // A default QSizeF is -1 x -1, which isEmpty() counts as empty, so cases without a limit skip
    // this check.
    if (!c.limited.isEmpty()) {
      EXPECT_EQ(after.size(), c.limited);
    } else if (c.keys == Qt::AltModifier) {
      EXPECT_DOUBLE_EQ(after.width(), before.width() + c.drag.x());
      // The frame is 6 wider and 37 higher than the view, and the aspect holds for the view: a
      // frame of 206 x 137 has a view of 200 x 100.
      EXPECT_NEAR((after.width() - 6) / (after.height() - 37), 2.0, 1e-9);
    } else {
      // The y of the drag is negated because dragging down, as with -21, makes the window 21
      // higher.
      EXPECT_EQ(after.size(), before.size() + QSizeF(c.drag.x(), -c.drag.y()));
    }
    EXPECT_EQ(viewSize(*preview), QSizeF(after.width() - 6, after.height() - 37));
  }
}

}  // namespace
