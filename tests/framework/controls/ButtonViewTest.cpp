// The button on screen: its drawing (probed in pixels), its mouse and key
// handling under a real event loop, the flash of a button triggered from
// another thread, and the forwarding to its cell.
#include "framework/controls/ButtonViewLink.h"
#include "framework/controls/ContextualMenuProvider.h"
#include "framework/controls/DSMenuReloading.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKButtonCellPainter.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/toolkit/ThemeDict.h"
#include "platform/foundation/MainThread.h"
#include "tests/framework/controls/ButtonFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Screenshot.h"

#include <QMenu>
#include <QPainter>
#include <QTest>

#include <memory>
#include <thread>

namespace {

// A cell drawn on its own into a transparent image of `size`.
QImage drawn(const QKButtonCell& cell, QSize size = {60, 20}) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined contents. The clear start is also what lets the corner probe see
  // pixels the body leaves uncovered.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  QKButtonCellPainter::draw(painter, cell, QRectF(QPointF(0, 0), size));
  return image;
}

// The contextual menu controller as a button finds it through its manager.
class MenuController : public DSMenuReloading, public ContextualMenuProvider {
 public:
  MenuController() { menu.addAction(QStringLiteral("Synch To Data Source")); }
  QMenu* contextualMenu() override { return &menu; }
  QMenu menu;
};

// Runs the event loop for the whole time given, as the predicate never becomes true.
void settleFor(double seconds = 0.05) {
  MainThread::processUntil([] { return false; }, seconds);
}

}  // namespace

// --- Drawing without a manager: the built-in leaf -------------------------------------

struct LookCase {
  // Becomes the suffix of the test's name, so it must be unique and made of letters, digits and
  // underscores only.
  const char* name;
  bool down;
  int value;
  QColor fill;
};

class BuiltInLook : public testing::TestWithParam<LookCase> {};

TEST_P(BuiltInLook, FillsTheBodyInTheColourOfItsState) {
  auto cell = QKButtonCell::create();
  ASSERT_EQ(cell->knownButtonManager(), nullptr);
  // With both titles empty, no text can cover the probed pixels.
  cell->setTitle(QString());
  cell->setTitle2(QString());
  cell->setIntValue(GetParam().value, false);
  cell->setIsDown(GetParam().down);
  const QImage image = drawn(*cell);
  // The three probes fall inside the body (6, 10), on the middle of the top edge (30, 0) and in
  // the corner (0, 0).
  EXPECT_EQ(image.pixelColor(6, 10), GetParam().fill);
  EXPECT_EQ(image.pixelColor(30, 0), GetParam().down ? QColor(128, 128, 128) : QColor(Qt::black))
      << "a 1-point outline";
  EXPECT_LT(image.pixelColor(0, 0).alpha(), 255) << "rounded corners";
  cell->prepareToBeDeleted();
}

// The pressed colour wins over the value: 1 and 0 both give grey while the button is down. Mixed,
// which is -1, is filled white like off.
INSTANTIATE_TEST_SUITE_P(
    States, BuiltInLook,
    testing::Values(LookCase{"on", false, 1, Qt::red}, LookCase{"off", false, 0, Qt::white},
                    LookCase{"mixed", false, -1, Qt::white},
                    LookCase{"pressedOverOn", true, 1, QColor(128, 128, 128)},
                    LookCase{"pressedOverOff", true, 0, QColor(128, 128, 128)}),
    [](const auto& info) { return std::string(info.param.name); });

using ButtonView = ButtonFixture;

TEST_F(ButtonView, AThemeLeafWithMissingOrMistypedEntriesTakesTheBuiltInOnesPerEntry) {
  // One good entry, one of the wrong type and a width of zero, with everything else missing. The
  // blue must survive although its neighbour is unusable.
  const QVariantMap leaf{{"offFillColor", QColor(Qt::blue)},
                         {"onFillColor", QStringLiteral("not a colour")},
                         {"strokeWidth", 0.0}};
  // The same leaf sits under each mode and binding, so the result doesn't depend on which of them
  // the cell is in.
  const QVariantMap byMode{{"non-HLM", leaf}, {"HLM", leaf}};
  const QVariantMap byBinding{{"sync", byMode}, {"unsync", byMode}};
  manager.setAppearanceDict({{"selected", byBinding}, {"unselected", byBinding}});
  auto cell = button();
  cell->setTitle(QString());
  cell->setTitle2(QString());
  EXPECT_EQ(drawn(*cell).pixelColor(30, 10), QColor(Qt::blue));
  // Row 0 would show the outline at a width of 1; at 0 the fill reaches the edge.
  EXPECT_EQ(drawn(*cell).pixelColor(30, 0), QColor(Qt::blue)) << "no outline at width 0";
  cell->setIntValue(1, false);
  // The string can't be used as a colour, so the fill for on is the built-in red.
  EXPECT_EQ(drawn(*cell).pixelColor(30, 10), QColor(Qt::red));

  // The cell is not selected, so its lookup now runs into the missing level and the whole leaf
  // falls back to the built-in one.
  manager.setAppearanceDict({{"selected", byBinding}});  // no "unselected" level
  EXPECT_EQ(QKButtonCellPainter::leaf(QKButtonCellPainter::relevantColorDict(*cell)).on.fill,
            QColor(Qt::red));
}

TEST_F(ButtonView, ShortcutsShowTheLastNameInANarrowBodyAndTheWholePathInAWiderOne) {
  auto cell = button();
  cell->setTitle(QStringLiteral("T"));
  const KeyPath path{"MIDI", "note [1] ch. 1"};
  cell->useThisSource(path);
  cell->setSyncFlag(true);
  ASSERT_TRUE(cell->syncFlag());
  EXPECT_EQ(QKButtonCellPainter::text(*cell, 30), QStringLiteral("T")) << "shortcuts not shown";
  manager.showShortcuts(1);
  // A frame 31 wide with a 1-point outline has a body 30 wide.
  EXPECT_EQ(QKButtonCellPainter::bodyRect(*cell, QRectF(0, 0, 31, 20), 1).width(), 30);
  // The limit lies between these two widths: 30 still gives the last name, 31 gives the full path.
  EXPECT_EQ(QKButtonCellPainter::text(*cell, 30), QStringLiteral("note [1] ch. 1"));
  EXPECT_EQ(QKButtonCellPainter::text(*cell, 31), QStringLiteral("MIDI/note [1] ch. 1"));
  // Shortcuts are still switched on, but an unbound cell has none to show. The value of -1 then
  // puts "Mixed" in place of the title T.
  cell->setSyncFlag(false);
  cell->setIntValue(-1, false);
  EXPECT_EQ(QKButtonCellPainter::text(*cell, 31), QStringLiteral("Mixed"));
}

TEST(ButtonTiles, AStripOfExactlyThreeTilesIsUsedAndShowsTheTileOfTheState) {
  QImage strip(60, 20, QImage::Format_ARGB32_Premultiplied);
  QPainter paint(&strip);
  paint.fillRect(0, 0, 20, 20, Qt::blue);     // off
  paint.fillRect(20, 0, 20, 20, Qt::green);   // pressed
  paint.fillRect(40, 0, 20, 20, Qt::yellow);  // on
  // Ends painting before the strip is handed to the cell, so that all three fills are in the
  // image.
  paint.end();
  auto cell = QKButtonCell::create();
  cell->setTitle(QString());
  cell->setTitle2(QString());
  // Capturing starts before the first strip is passed, so the check further down also proves that
  // accepting it logged nothing.
  LogCapture log;
  EXPECT_TRUE(cell->useThisImageTile(strip, QSizeF(20, 20)));
  // The image is larger than a tile, 40 by 30 against 20 by 20. Its middle (20, 15) shows the
  // tile, while column 2 lies outside it and shows the body.
  EXPECT_EQ(drawn(*cell, {40, 30}).pixelColor(20, 15), QColor(Qt::blue));
  cell->setIntValue(1, false);
  EXPECT_EQ(drawn(*cell, {40, 30}).pixelColor(20, 15), QColor(Qt::yellow));
  // The value is still 1 here, so green shows that the pressed tile takes precedence over the tile
  // for on.
  cell->setIsDown(true);
  EXPECT_EQ(drawn(*cell, {40, 30}).pixelColor(20, 15), QColor(Qt::green));
  EXPECT_EQ(drawn(*cell, {40, 30}).pixelColor(2, 15), QColor(128, 128, 128))
      << "the colours stay around the tile";
  EXPECT_FALSE(log.contains("img size"));

  // Three tiles of 20 need a width of exactly 60, so 59 is refused. The refusal also drops the
  // strip accepted before.
  EXPECT_FALSE(cell->useThisImageTile(strip.copy(0, 0, 59, 20), QSizeF(20, 20)));
  EXPECT_TRUE(log.contains("err-button's img size doesn't match up with size of passed tile"));
  EXPECT_TRUE(cell->imgTiles().isNull()) << "the earlier strip is gone too";
  // Without this the next check would be satisfied by the message of the previous refusal.
  log.clear();
  // A tile without width is refused with the same message, although the strip itself is the one
  // that was accepted above.
  EXPECT_FALSE(cell->useThisImageTile(strip, QSizeF(0, 20)));
  EXPECT_TRUE(log.contains("err-button's img size doesn't match up with size of passed tile"));
  EXPECT_TRUE(cell->imgTiles().isNull());
  EXPECT_FALSE(cell->useThisImageTile(QImage(), QSizeF(20, 20)));
  cell->prepareToBeDeleted();
}

TEST_F(ButtonView, TheSyncToggleIsNineWideAtCreationAndHalfTheHeightAfterTheNextFrame) {
  QKButton view(button());
  view.setFrame(QRectF(0, 0, 60, 20));
  view.setSyncToggleState(true);
  ASSERT_TRUE(view.syncToggleView());
  EXPECT_EQ(view.syncToggleView()->geometry(), QRect(0, 0, 9, 20));
  EXPECT_EQ(view.syncToggleView()->title(), QStringLiteral("S"));
  // The rectangle is unchanged, but setting it again lays the toggle out anew: from the initial 9
  // to 20 / 2 = 10.
  view.setFrame(QRectF(0, 0, 60, 20));
  EXPECT_EQ(view.syncToggleView()->geometry(), QRect(0, 0, 10, 20));
  // The body starts half its height to the right: 0.5 + 19 / 2.
  EXPECT_EQ(QKButtonCellPainter::bodyRect(*view.cell(), QRectF(view.rect()), 1).left(), 10.0);
  // Switching the state off removes the toggle view altogether, so pointers to it must not be kept
  // across this call.
  view.setSyncToggleState(false);
  EXPECT_EQ(view.syncToggleView(), nullptr);
}

// --- Mouse and keys ---------------------------------------------------------------------

class ButtonClicks : public ButtonFixture {
 protected:
  ButtonClicks() { manager.setContextualMenuController(&menu); }
  // The menu is a member of this class and is destroyed right after this body, while the manager
  // belongs to the base and lives on. Its pointer to the menu must therefore be cleared here,
  // after closing a menu that a test left open.
  ~ButtonClicks() override {
    menu.menu.hide();
    manager.setContextualMenuController(nullptr);
  }

  // A shown button around a recorded cell.
  std::unique_ptr<QKButton> shown(int type) {
    // The tests use type 0 for a momentary button and type 1 for a toggle.
    auto view = std::make_unique<QKButton>(button(type));
    view->setFrame(QRectF(20, 20, 60, 20));
    view->show();
    // An ASSERT can't be used here, because it returns without a value and this function returns a
    // pointer.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    return view;
  }

  MenuController menu;
};

TEST_F(ButtonClicks, AMomentaryButtonBangsOnceAtThePressAndLooksPressedUntilTheRelease) {
  auto view = shown(0);
  // Press and release are sent separately so that the state in between can be examined. The point
  // is in the view's own coordinates and is the centre of its 60 by 20 frame.
  QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(30, 10));
  EXPECT_EQ(bangsOf(view->cell().get()), 1);
  EXPECT_TRUE(view->cell()->isDown());
  EXPECT_TRUE(view->cell()->selected());
  // The press has also selected the cell, so the expected colour is looked up through the cell's
  // current leaf instead of being written out. Comparing rgb() leaves alpha out.
  EXPECT_EQ(
      view->grab().toImage().pixelColor(5, 10).rgb(),
      ThemeDict::color(QKButtonCellPainter::relevantColorDict(*view->cell()), "transitionFillColor")
          .rgb());
  QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(30, 10));
  EXPECT_FALSE(view->cell()->isDown());
  // Still 1: the release only ends the pressed look.
  EXPECT_EQ(bangsOf(view->cell().get()), 1);
  saveScreenshot(view->grab().toImage(), "button-momentary");
}

TEST_F(ButtonClicks, AToggleAtMixedTurnsOnAndBangs) {
  auto view = shown(1);
  // Starts from mixed. The clicks then lead from -1 to 1 and from 1 to 0, with one bang each.
  view->setIntValue(-1, false);
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(30, 10));
  EXPECT_EQ(view->intValue(), 1);
  EXPECT_EQ(bangsOf(view->cell().get()), 1);
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(30, 10));
  EXPECT_EQ(view->intValue(), 0);
  EXPECT_EQ(bangsOf(view->cell().get()), 2);
}

TEST_F(ButtonClicks, ShiftOnlyTogglesTheSelection) {
  auto view = shown(1);
  QTest::mouseClick(view.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(30, 10));
  EXPECT_TRUE(view->cell()->selected());
  QTest::mouseClick(view.get(), Qt::LeftButton, Qt::ShiftModifier, QPoint(30, 10));
  EXPECT_FALSE(view->cell()->selected());
  // A toggle that had been pressed would have changed its value and banged, so both are checked
  // after two clicks.
  EXPECT_EQ(view->intValue(), 0);
  EXPECT_EQ(bangCount(), 0);
}

TEST_F(ButtonClicks, ARightClickSelectsAndOpensTheMenuWithoutPressing) {
  auto view = shown(0);
  QTest::mouseClick(view.get(), Qt::RightButton, {}, QPoint(30, 10));
  EXPECT_TRUE(view->cell()->selected());
  EXPECT_TRUE(menu.menu.isVisible());
  EXPECT_EQ(bangCount(), 0);
  EXPECT_FALSE(view->cell()->isDown());
}

TEST_F(ButtonClicks, AButtonDeselectedByAnothersClickRedrawsInItsUnselectedLook) {
  auto first = shown(0);
  auto second = shown(0);
  QTest::mouseClick(first.get(), Qt::LeftButton, {}, QPoint(30, 10));
  // Lets the repaint of the first click finish, so that the one found pending below was caused by
  // the click on the other button.
  settleFor();
  ASSERT_TRUE(first->cell()->selected());
  QTest::mouseClick(second.get(), Qt::LeftButton, {}, QPoint(30, 10));
  EXPECT_FALSE(first->cell()->selected());
  EXPECT_TRUE(first->repaintPending());
}

TEST_F(ButtonClicks, PreventClickSelectPressesWithoutSelecting) {
  auto view = shown(0);
  view->setPreventClickSelect(true);
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(30, 10));
  EXPECT_EQ(bangCount(), 1);
  EXPECT_FALSE(view->cell()->selected());
}

TEST_F(ButtonClicks, KeysGoToTheDataSourceController) {
  auto view = shown(0);
  QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(30, 10));
  QTest::keyPress(view.get(), Qt::Key_Q);
  // The key's source is looked up after the press and then kept, so the release is observed on the
  // same object going from 1 to 0.
  auto key = dsc.dataSourceForKeyArray({"Key", "q"});
  ASSERT_TRUE(key);
  EXPECT_EQ(key->value(), 1.0f);
  QTest::keyRelease(view.get(), Qt::Key_Q);
  EXPECT_EQ(key->value(), 0.0f);
}

// --- Triggers from elsewhere ------------------------------------------------------------

TEST_F(ButtonView, ATriggerFromAWorkerThreadFlashesOnTheMainThreadAndASecondDoesNotRestartIt) {
  const KeyPath path{"MIDI", "note [3] ch. 1"};
  QKButton view(button(0));
  view.setFrame(QRectF(0, 0, 40, 20));
  view.useThisSource(path);
  view.setSyncFlag(true);
  // The cast gives null both when there is no source at the path and when it has another type;
  // either would make the rest of the test pointless.
  auto source = std::dynamic_pointer_cast<DSFloatInfrequent>(dsc.dataSourceForKeyArray(path));
  ASSERT_TRUE(source);
  // Each call sends 0 and then 1, so the value rises past the threshold again every time. The join
  // makes sure the bang has happened on return, while the main thread has not yet run its event
  // loop.
  auto trigger = [&] {
    std::thread worker([&] {
      source->setValue(0.0f);
      source->setValue(1.0f);
    });
    worker.join();
  };

  trigger();
  EXPECT_EQ(bangsOf(view.cell().get()), 1) << "the bang runs on the worker thread";
  EXPECT_NE(bangThreads.back(), QThread::currentThread());
  EXPECT_FALSE(view.cell()->isDown()) << "the flash waits for the main thread";
  ASSERT_TRUE(MainThread::processUntil([&] { return view.flashing(); }, 2.0));
  EXPECT_TRUE(view.cell()->isDown());

  // Read before the second trigger. If that one restarted the flash, the time left would jump
  // above this value.
  const int remaining = view.remainingFlashMilliseconds();
  trigger();
  // Waits until the second request has been taken up on the main thread; before that the
  // comparison would prove nothing.
  ASSERT_TRUE(MainThread::processUntil([&] { return !view.flashPending(); }, 2.0));
  EXPECT_EQ(bangsOf(view.cell().get()), 2);
  // On a slow machine the first flash may already be over, and then there is no time left to
  // compare.
  if (view.flashing()) {
    EXPECT_LE(view.remainingFlashMilliseconds(), remaining);
  }
  ASSERT_TRUE(MainThread::processUntil([&] { return !view.flashing(); }, 2.0));
  EXPECT_FALSE(view.cell()->isDown());
  view.setSyncFlag(false);
}

TEST_F(ButtonView, ButtonsGoingAwayWhileAWorkerTriggersThemAreNeverReached) {
  const KeyPath path{"MIDI", "note [4] ch. 1"};
  std::vector<std::unique_ptr<QKButton>> views;
  for (int i = 0; i < 8; ++i) {
    // Alternates between momentary and toggle buttons, so that views of both types are destroyed
    // under the worker.
    views.push_back(std::make_unique<QKButton>(button(i % 2)));
    views.back()->useThisSource(path);
    views.back()->setSyncFlag(true);
  }
  auto source = std::dynamic_pointer_cast<DSFloatInfrequent>(dsc.dataSourceForKeyArray(path));
  ASSERT_TRUE(source);
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    // The value swings between 0 and 1 without a pause, so each new 1 triggers the buttons that
    // are still bound.
    for (float v = 0; !stop.load(); v = 1 - v) source->setValue(v);
  });
  // Views go one at a time while the worker keeps sending. The short settle lets queued flashes
  // run between removals, so a removal can meet them at different stages.
  while (!views.empty()) {
    settleFor(0.005);
    views.pop_back();
  }
  stop.store(true);
  worker.join();
  // Runs whatever is still queued for views that no longer exist; a call into one of them would
  // show up here.
  settleFor();
  SUCCEED() << "no view was called after it went (checked by the sanitizers)";
}

// --- Forwarding --------------------------------------------------------------------------

TEST_F(ButtonView, OnceDeletedSettersDoNothingAndGettersAnswerTheirFixedValues) {
  QKButton view(button(1));
  view.setKey(QStringLiteral("k"));
  view.setTitle(QStringLiteral("before"));
  EXPECT_EQ(view.description(), QStringLiteral("<Button before>"));
  view.prepareToBeDeleted();
  EXPECT_TRUE(view.cell()->deleted());
  view.setTitle(QStringLiteral("after"));
  view.setIntValue(1);
  // The title is still read from the cell and shows that the second setTitle was ignored. The key,
  // by contrast, was set to "k" and now reads as null.
  EXPECT_EQ(view.title(), QStringLiteral("before"));
  EXPECT_EQ(view.intValue(), 0);
  EXPECT_TRUE(view.key().isNull());
  EXPECT_FALSE(view.useThisSource({"MIDI", "x"}));
  // Not every fixed answer is false or null: this one is true once the view is deleted.
  EXPECT_TRUE(view.preventSyncToggle());
  EXPECT_EQ(view.syncToggle(), nullptr);
  EXPECT_FALSE(view.lockedFlag());
  EXPECT_FALSE(view.okayToTriggerLockedButtons());
  view.hardwareLearnModeUpdated(true);
  EXPECT_TRUE(view.cell()->hardwareLearnMode()) << "passed on even once deleted";
}
