/*
 * Checks slider controls as widgets in a window: the colours and texts they draw, their geometry,
 * their mouse handling and what they answer without a usable cell. The tests mostly build controls
 * through the shared fixture, change their state, let the event loop settle and then look at the
 * result. Taking a picture settles by itself, while drawn texts and toggle buttons are read after
 * an explicit settle. Expected colours are written as fractions of full intensity and compared
 * with 8-bit pixels, so those comparisons carry a small tolerance.
 */
#include "framework/controls/ContextualMenuProvider.h"
#include "framework/controls/ControlAppearance.h"
#include "framework/controls/DSMenuReloading.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKLogSliderControl.h"
#include "framework/controls/SliderColorDict.h"
#include "framework/render/InterfaceColorScheme.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "tests/framework/controls/SliderViewFixture.h"
#include "tests/support/DrawnTexts.h"
#include "tests/support/Screenshot.h"

#include <QMenu>
#include <QTest>

#include <future>

namespace {

using S = InterfaceColorScheme;

// Compares channel by channel on the 0 to 255 scale and ignores alpha. The tolerance absorbs the
// rounding of fractions: grey(0.148) is 37.74 in 8 bits, so a pixel of 37 or 38 must both pass.
bool near(QRgb pixel, const QColor& color, int tolerance = 2) {
  return std::abs(qRed(pixel) - color.red()) <= tolerance &&
         std::abs(qGreen(pixel) - color.green()) <= tolerance &&
         std::abs(qBlue(pixel) - color.blue()) <= tolerance;
}

QColor grey(double level) { return QColor::fromRgbF(level, level, level); }
QColor rgb(double r, double g, double b) { return QColor::fromRgbF(r, g, b); }

// GoogleTest builds a new object for each test, so the manager, data-source controller, window and
// action count start fresh and no selection or learn mode carries over.
class SliderDrawing : public testing::Test, public SliderViewFixture {};

// A control that cannot make a cell: every member answers its default.
class CellLessControl : public QKSliderControl {
 public:
  CellLessControl() : QKSliderControl(nullptr, nullptr) {}
};

}  // namespace

// The built-in leaves pick the frame, fill and head colours by selection,
// binding and learn mode; a missing level gives no leaf.
TEST(SliderColors, LeafPerDrawingState) {
  // One row of the table: the three flags that choose a leaf, then the colours that leaf must
  // hold.
  struct Case {
    bool selected, sync, learn;
    QColor frame, fill, head;
  };
  const QColor orange = rgb(0.943, 0.558, 0.154);
  const QColor learnFrame = rgb(0.022, 0.062, 0.144);
  const QColor green = rgb(0.384, 0.977, 0.191);
  // The rows cover all eight combinations of the three flags. Learn mode shares one frame colour
  // across its four rows, while the head tells bound from unbound: green shades when bound,
  // orange, grey or blue when not.
  const Case cases[] = {
      {true, false, false, grey(0.152), rgb(0.622, 0.368, 0.102), orange},
      {true, false, true, learnFrame, rgb(0.096, 0.397, 0.972), orange},
      {true, true, false, grey(0.148), rgb(0.230, 0.487, 0.074), rgb(0.498, 0.921, 0.214)},
      {true, true, true, learnFrame, rgb(0.096, 0.397, 0.972), green},
      {false, false, false, grey(0.148), grey(0.254), grey(0.660)},
      {false, false, true, learnFrame, rgb(0.073, 0.209, 0.485), rgb(0.096, 0.397, 0.972)},
      {false, true, false, grey(0.148), grey(0.25), green},
      {false, true, true, learnFrame, rgb(0.073, 0.209, 0.485), green},
  };
  const QVariantMap all = SliderColorDict::builtIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.selected << c.sync << c.learn);
    // Two steps are checked together: the flags pick a leaf out of the nested map, and the painter
    // turns that leaf into colours.
    const auto colors =
        SliderPainter::colorsFromLeaf(ControlAppearance::leaf(all, c.selected, c.sync, c.learn));
    EXPECT_TRUE(near(colors.frame.rgb(), c.frame, 1));
    EXPECT_TRUE(near(colors.fill.rgb(), c.fill, 1));
    EXPECT_TRUE(near(colors.head.rgb(), c.head, 1));
    // The envelope's opacity does not depend on the state, so it has no column in the table.
    EXPECT_NEAR(colors.envelope.alphaF(), 0.7, 1e-3);
  }
  // The map is copied by value, so removing a level here leaves `all` as it was.
  QVariantMap partial = all;
  partial.remove(QStringLiteral("unselected"));
  EXPECT_TRUE(ControlAppearance::leaf(partial, false, false, false).isEmpty());
  // Only the unselected branch was removed, so a selected state must still find its leaf.
  EXPECT_FALSE(ControlAppearance::leaf(partial, true, false, false).isEmpty());
}

TEST_F(SliderDrawing, ColoursOfStatesByPixel) {
  QKSliderControl* c = control({10, 10, 200, 20});
  c->setValue(0.5f);
  // Taken while the slider is unbound and unselected, and kept for the comparison with the
  // disabled slider at the end.
  QImage plain = picture(c);
  // At value 0.5 on a slider 200 wide the head lies around the middle, so x 99 hits it, x 130 is
  // the empty bar to its right and x 60 the fill to its left.
  EXPECT_TRUE(near(plain.pixel(99, 10), grey(0.660)));   // head
  EXPECT_TRUE(near(plain.pixel(130, 10), grey(0.148)));  // bar
  EXPECT_TRUE(near(plain.pixel(60, 10), grey(0.254)));   // fill from 0 to the value
  // The texts take the theme's colours (the scheme's "NSColor" entry).
  EXPECT_TRUE(near(c->cell()->valueText().foregroundColor().rgb(), grey(0.498), 1));

  // Bound in hardware-learn mode: the head is the fixed green.
  bind(c, {"ZAPH", "fader"}, 0.5f);
  manager.setHardwareLearnMode(true);
  // This green is not the leaf's: the table gives rgb(0.384, 0.977, 0.191) as the head for an
  // unselected, bound slider in learn mode.
  EXPECT_TRUE(near(picture(c).pixel(99, 10), rgb(0, 0.824, 0)));
  manager.setHardwareLearnMode(false);

  // A person's look at the states: selected with marks and an envelope, a
  // locked one, a vertical one.
  QKSliderControl* selected = control({10, 40, 200, 20});
  selected->setMinEnv(0.2f);
  selected->setMaxEnv(0.8f);
  selected->addInterestingPoint(0.3f);
  selected->setValue(0.6f);
  selected->selectJustMe();
  control({10, 70, 200, 20})->setLockUIFlag(true);
  control({220, 10, 20, 120})->setValue(0.3f);
  QKSliderControl* toggled = control({10, 100, 200, 20});
  toggled->setSyncToggleState(true);
  // Fits the window to its contents: the vertical slider reaches x 240 and y 130.
  window->resize(250, 130);
  saveScreenshot(picture(window.get()), QStringLiteral("slider-states"));

  // Disabled: darkened by half.
  c->setEnabled(false);
  const QRgb dark = picture(c).pixel(130, 10);
  // The bar is grey(0.148) whether the slider is bound or not, so the picture from before the
  // binding still serves as the reference. About 38 becomes about 19, and the tolerance covers the
  // rounding.
  EXPECT_NEAR(qRed(dark), qRed(plain.pixel(130, 10)) / 2, 2);
}

// The numbers and the path a slider draws lie whole inside it at the sizes
// ZAPH's windows give their sliders (a layer's size rows 18 high, a
// plug-in's 22, a layer's opacity 25, a vertical one), selected or not.
TEST_F(SliderDrawing, EveryTextLiesWithinTheSlider) {
  const QRect frames[] = {
      {10, 10, 280, 18}, {10, 40, 228, 22}, {10, 70, 150, 25}, {300, 10, 22, 200}};
  window->resize(340, 220);
  for (const QRect& frame : frames) {
    QKSliderControl* c = control(frame);
    // The four heights differ, so each slider gets a source path of its own, such as "fader18".
    // The binding also gives the slider a path to draw.
    bind(c, {"ZAPH", QStringLiteral("fader%1").arg(frame.height())}, 0.5f);
    c->setMinEnv(0.1f);
    // Unselected has to come first, because nothing in the loop takes the selection away again.
    for (const bool selected : {false, true}) {
      SCOPED_TRACE(testing::Message() << "frame " << frame.width() << "x" << frame.height()
                                      << (selected ? " selected" : ""));
      if (selected) c->selectJustMe();
      settle();
      const std::vector<DrawnTexts::Text> texts = DrawnTexts::of(c);
      // Without this check the containment loop below would pass for a slider that draws no text
      // at all.
      EXPECT_FALSE(DrawnTexts::boxOf(texts, c->cell()->valueText().string()).isEmpty());
      if (selected) {
        EXPECT_FALSE(DrawnTexts::boxOf(texts, c->cell()->syncText().string()).isEmpty());
      }
      for (const DrawnTexts::Text& text : texts)
        EXPECT_TRUE(QRectF(c->rect()).contains(text.box))
            << text.text.toStdString() << " at " << text.box.x() << "," << text.box.y() << " "
            << text.box.width() << "x" << text.box.height();
    }
  }
  saveScreenshot(picture(window.get()), QStringLiteral("slider-texts"));
}

// A slider's name stays readable wherever its head lies: the head never
// covers it (the Waveform's "rate" at a few cycles out of 32 sat under it).
TEST_F(SliderDrawing, TheNameLiesClearOfTheHead) {
  QKSliderControl* c = control({10, 10, 228, 22});
  c->setSliderName(QStringLiteral("rate"));
  // Both ends of the range are included, and the small values are dense because the head then lies
  // near the left end; 1/32 is one cycle out of 32.
  for (const float value : {0.0f, 0.01f, 1.0f / 32.0f, 0.06f, 0.1f, 0.5f, 0.98f, 1.0f}) {
    SCOPED_TRACE(testing::Message() << "value " << value);
    c->setValue(value);
    settle();
    const QRectF name = DrawnTexts::boxOf(DrawnTexts::of(c), QStringLiteral("rate"));
    // The layout is in the slider's own coordinates and the text boxes are in the widget's, so the
    // head is mapped before the two are compared.
    const QRectF head =
        SliderPainter::toWidget(QSizeF(c->size()), false).mapRect(c->cell()->layout().sliderHead);
    // An empty rectangle intersects nothing, so a missing name would slip through the next check.
    ASSERT_FALSE(name.isEmpty());
    EXPECT_FALSE(name.intersects(head)) << "name " << name.left() << ".." << name.right()
                                        << ", head " << head.left() << ".." << head.right();
    EXPECT_TRUE(QRectF(c->rect()).contains(name));
  }
}

TEST_F(SliderDrawing, PadlockOverALockedSlider) {
  ASSERT_FALSE(manager.padlockImage().isNull());
  QKSliderControl* c = control({10, 10, 200, 20});
  const QImage open = picture(c);
  c->setLockUIFlag(true);
  const QImage locked = picture(c);
  int changedUnderPadlock = 0, changedElsewhere = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 200; ++x) {
      // Each differing pixel is counted as inside or outside an 18 by 18 box near the middle, x 90
      // to 107 and y 1 to 18.
      if (open.pixel(x, y) == locked.pixel(x, y)) continue;
      (x >= 90 && x < 108 && y >= 1 && y < 19 ? changedUnderPadlock : changedElsewhere)++;
    }
  // The box has 324 pixels; more than 40 must change, which leaves room for parts of the image
  // that let the slider show through.
  EXPECT_GT(changedUnderPadlock, 40);
  // Locking must add the padlock and leave the rest of the slider's drawing untouched.
  EXPECT_EQ(changedElsewhere, 0);
}

// A slider taller than wide is vertical and grows upwards.
TEST_F(SliderDrawing, VerticalSliderGrowsUpwards) {
  QKSliderControl* tall = control({10, 10, 20, 200});
  QKSliderControl* wide = control({40, 10, 100, 20});
  // Equal sides count as horizontal; only a height greater than the width makes a slider vertical.
  QKSliderControl* square = control({40, 40, 30, 30});
  EXPECT_TRUE(tall->vertFlag());
  EXPECT_FALSE(wide->vertFlag());
  EXPECT_FALSE(square->vertFlag());
  // The cell works with length first, so a widget 20 wide and 200 high has a control frame 200
  // wide and 20 high.
  EXPECT_EQ(tall->controlFrame(), QRectF(0, 0, 200, 20));

  tall->setValue(0.1f);  // head along 17..22: widget rows 178..182
  const QImage image = picture(tall);
  EXPECT_TRUE(near(image.pixel(10, 180), grey(0.660)));
  // Row 20 is where the head would be if the slider grew downwards from the top.
  EXPECT_FALSE(near(image.pixel(10, 20), grey(0.660)));
  EXPECT_TRUE(near(image.pixel(10, 190), grey(0.254)));  // the fill lies below the head
}

// A leaf missing from the theme draws nothing of its own, and nothing fails.
TEST_F(SliderDrawing, MissingLevelDrawsWithoutColours) {
  QVariantMap theme = SliderColorDict::builtIn();
  theme.remove(QStringLiteral("unselected"));
  manager.setSliderColorDict(theme);
  QKSliderControl* c = control({10, 10, 200, 20});
  // The mark and the lock make the painter go through those parts without a leaf too.
  c->addInterestingPoint(0.5f);
  c->setLockUIFlag(true);
  EXPECT_FALSE(picture(c).isNull());
}

// ---- The control ---------------------------------------------------------------------------

TEST_F(SliderDrawing, DeletedAndCellLessControlsAnswerDefaults) {
  QKSliderControl* deleted = control({10, 10, 200, 20});
  deleted->setValue(0.3f);
  deleted->prepareToBeDeleted();
  CellLessControl cellLess;
  // Both controls must give the same answers, though one still has a cell and the other never had
  // one.
  for (QKSliderControl* c : {deleted, static_cast<QKSliderControl*>(&cellLess)}) {
    SCOPED_TRACE(c == deleted ? "deleted" : "no cell");
    // The defaults are fixed per member and need not agree: the ranged value is 0.5 while the
    // plain value is 0.
    EXPECT_FLOAT_EQ(c->rangedValue(), 0.5f);
    EXPECT_FLOAT_EQ(c->rangedMaxEnv(), 1.0f);
    EXPECT_FLOAT_EQ(c->value(), 0.0f);
    EXPECT_EQ(c->uniqueID(), -1);
    EXPECT_EQ(c->dataSourceType(), -2);
    EXPECT_FALSE(c->selected());
    EXPECT_TRUE(c->validDataSourceValAvailable());
    EXPECT_EQ(c->sliderHead(), QRectF());
    EXPECT_TRUE(c->sliderName().isNull());
    c->setValue(0.9f, true);
    EXPECT_FLOAT_EQ(c->value(), 0.0f);
  }
  EXPECT_EQ(deleted->description(), "<QKSliderControl -deleted!->");
  // Only the control stops answering; its cell keeps the 0.3 set before the deletion, and the 0.9
  // written afterwards never reached it.
  EXPECT_FLOAT_EQ(deleted->cell()->value(), 0.3f);
  EXPECT_TRUE(cellLess.description().startsWith("<QKSliderControl -no cell!- "));
  // The lock members depend on the cell alone.
  EXPECT_FALSE(deleted->lockUIFlag());
  // Here the two part ways: without a cell the control reports itself locked.
  EXPECT_TRUE(cellLess.lockUIFlag());
  EXPECT_TRUE(cellLess.useThisSource(KeyPath{"ZAPH", "x"}));
  EXPECT_FALSE(cellLess.useThisSource(std::nullopt));
  // The counting action is installed by control(), so `cellLess` has none and the count comes from
  // `deleted` alone.
  EXPECT_EQ(actions, 1);
}

// A missing number means different things at the two ends: it leaves the maximum as it was but
// puts the minimum back to 0.
TEST_F(SliderDrawing, EnvelopeNumbersAndDescription) {
  QKSliderControl* c = control({10, 10, 200, 20});
  c->setSliderName(QStringLiteral("speed"));
  c->setMinEnv(0.3f);
  c->setMaxEnv(0.7f);
  c->setMaxEnvNumber(std::nullopt);  // nothing
  EXPECT_FLOAT_EQ(c->maxEnv(), 0.7f);
  c->setMinEnvNumber(std::nullopt);  // from 0
  EXPECT_FLOAT_EQ(c->minEnv(), 0.0f);
  c->setMaxEnvNumber(0.6f);
  EXPECT_FLOAT_EQ(c->maxEnv(), 0.6f);
  EXPECT_TRUE(c->description().startsWith("<QKSliderControl speed, 0.5"));
}

TEST_F(SliderDrawing, RightClickSelectsAndOpensTheMenu) {
  struct MenuController : DSMenuReloading, ContextualMenuProvider {
    QMenu* contextualMenu() override { return &menu; }
    QMenu menu;
  } controller;
  QMenu& menu = controller.menu;
  menu.addAction(QStringLiteral("Synch To Data Source"));
  manager.setContextualMenuController(&controller);
  QKSliderControl* other = control({10, 40, 200, 20});
  QKSliderControl* c = control({10, 10, 200, 20});
  // Another slider holds the selection first, so the right click has to move it, not merely set
  // it.
  other->selectJustMe();
  window->show();
  mouse(c, QEvent::MouseButtonPress, QPoint(50, 10), Qt::RightButton);
  mouse(c, QEvent::MouseButtonRelease, QPoint(50, 10), Qt::RightButton);
  EXPECT_TRUE(c->selected());
  EXPECT_FALSE(other->selected());
  EXPECT_TRUE(menu.isVisible());
  // The press at x 50 must not drag the value there, nor send the action.
  EXPECT_FLOAT_EQ(c->value(), 0.5f);
  EXPECT_EQ(actions, 0);
  menu.hide();
  // The controller is local to this test and the manager outlives it, so the pointer is taken back
  // before it would dangle.
  manager.setContextualMenuController(nullptr);
}

TEST_F(SliderDrawing, LogControlMapsThroughItsCell) {
  auto* log = static_cast<QKLogSliderControl*>(control({10, 10, 200, 20}, new QKLogSliderControl));
  log->setMinRange(0);
  log->setMaxRange(100);
  // With the range 0 to 100 the middle is 101 to the power 0.5, less 1, which is 9.0499, where a
  // linear slider would give 50. The next line maps it back.
  EXPECT_NEAR(log->rangedValueForValue(0.5f), 9.05f, 1e-2);
  EXPECT_NEAR(log->valueForRangedValue(9.0499f), 0.5f, 1e-4);
  log->prepareToBeDeleted();
  EXPECT_FLOAT_EQ(log->rangedValueForValue(0.5f), 0.0f);
}

// The rectangle the Wii pointer looks for: the window's place on screen plus
// the control's visible part, in bottom-left screen coordinates, followed as
// the palette moves and hides.
TEST_F(SliderDrawing, AbsVisibleRectInAPalette) {
  const double screenHeight = QKWindow::mainScreenFrame().height();
  QKPaletteWindow palette(QRectF(100, 200, 300, 120));
  auto* view = new QKWindowContentView;
  palette.setContentView(view);
  palette.awakeFromNib();
  auto* c = new QKSliderControl(&palette);
  c->setGeometry(20, 40, 200, 20);
  c->setTarget(target);
  palette.show();
  settle();
  // The expected place is worked out from where the window really is, not from the frame asked for
  // above.
  const QRect onScreen = palette.geometry();  // Qt's top-left coordinates
  // Bottom-left coordinates name the lower edge, so the control's height is added before flipping.
  // On a screen 1000 high with the window's top at 300, the result is 1000 - (300 + 40 + 20) =
  // 640.
  const QRectF expected(onScreen.x() + 20, screenHeight - (onScreen.y() + 40 + 20), 200, 20);
  EXPECT_EQ(c->absVisibleRect(), expected);
  EXPECT_EQ(c->cell()->absVisibleRect(), expected);

  // Read by the pointer's thread.
  const QPointF inside = expected.center();
  // The async launch policy forces a separate thread. The locals captured by reference stay alive,
  // since get() waits for the result.
  auto found = std::async(std::launch::async, [&] { return manager.visibleSliderAtPoint(inside); });
  EXPECT_EQ(found.get(), c->cellPtr());

  // In bottom-left coordinates this is 50 to the right and 30 down, so the control's rectangle
  // must shift by the same amounts.
  palette.setFrame(palette.frame().translated(50, -30));
  settle();
  EXPECT_EQ(c->absVisibleRect(), expected.translated(50, -30));
  palette.hide();
  settle();
  EXPECT_EQ(c->absVisibleRect(), QRectF());
  // Qt takes a deleted child out of its parent, so the palette does not delete it a second time.
  delete c;
}

TEST_F(SliderDrawing, AbsVisibleRectOfAHiddenControlIsZero) {
  QKSliderControl* c = control({10, 10, 200, 20});
  EXPECT_EQ(c->absVisibleRect(), QRectF());  // the window was never shown
  window->show();
  settle();
  EXPECT_FALSE(c->absVisibleRect().isNull());
  c->hide();
  // Read without settling: hiding the control must take effect on the rectangle at once.
  EXPECT_EQ(c->absVisibleRect(), QRectF());
}

// The "S" and "B" toggles are buttons over the toggle column ("S" above
// "B"); on a vertical slider the column is at the bottom. "S" binds.
TEST_F(SliderDrawing, ToggleButtonsOverTheColumn) {
  QKSliderControl* c = control({10, 10, 200, 20});
  QKSliderControl* tall = control({250, 10, 20, 200});
  window->show();
  c->setSyncToggleState(true);
  tall->setSyncToggleState(true);
  settle();
  ASSERT_NE(c->syncToggleButton(), nullptr);
  // A lone toggle fills the whole column, 10 wide and as high as the slider.
  EXPECT_EQ(c->syncToggleButton()->geometry(), QRect(0, 0, 10, 20));
  EXPECT_EQ(c->syncToggleButton()->cell(), c->syncToggle());
  // The column is the first 10 units along the slider, which on a vertical one are the bottom rows
  // 190 to 199.
  EXPECT_EQ(tall->syncToggleButton()->geometry(), QRect(0, 190, 20, 10));
  c->setBehavToggleState(true);
  settle();
  // With both toggles shown, each takes half of the column's height.
  EXPECT_EQ(c->syncToggleButton()->geometry(), QRect(0, 0, 10, 10));
  EXPECT_EQ(c->behavToggleButton()->geometry(), QRect(0, 10, 10, 10));

  auto source = DSFloatInfrequent::createWithName(QStringLiteral("fader"));
  ASSERT_TRUE(dsc.setDataSource(source, {"ZAPH", "fader"}));
  // This names the source without setting the sync flag, which is left to the click on "S".
  c->useThisSource(KeyPath{"ZAPH", "fader"});
  QTest::mouseClick(c->syncToggleButton(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  settle();
  EXPECT_TRUE(c->syncFlag());

  c->setSyncToggleState(false);
  settle();
  // The button itself goes away with its toggle, and "B" then takes over the full column.
  EXPECT_EQ(c->syncToggleButton(), nullptr);
  EXPECT_EQ(c->behavToggleButton()->geometry(), QRect(0, 0, 10, 20));
}
