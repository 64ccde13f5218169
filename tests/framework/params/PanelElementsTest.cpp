/*
 * Builds panel elements directly, moves their sliders, pads, buttons and menus, and checks the
 * values and action calls that come out. A counter attached to an element records how often it
 * told its owner and on which thread. Much of that telling is queued for the main thread, so many
 * tests process events between a change and its check, and some first check that nothing has
 * happened yet. The tap tests need a tap manager that is alive before taps and elements are made,
 * and the last test loads a whole effect through the attribute loader.
 */
#include "framework/controls/QKButton.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/DataSourceMenuAdapter.h"
#include "framework/datasource/DataSourceMenuBuilder.h"
#include "framework/params/CIColorElement.h"
#include "framework/params/CIPopUpElement.h"
#include "framework/params/CIPositionElement.h"
#include "framework/params/CIRectangleElement.h"
#include "framework/params/CIStringElement.h"
#include "framework/params/CITapElement.h"
#include "framework/params/QCAttributeLoader.h"
#include "framework/params/QCPanelStack.h"
#include "framework/params/QKColorUI.h"
#include "framework/params/QKPositionUI.h"
#include "framework/params/QKRectangleUI.h"
#include "framework/render/QCUtils.h"
#include "framework/render/QKQCComposition.h"
#include "framework/taps/QKRTap.h"
#include "framework/taps/QKRTapMenuController.h"
#include "framework/taps/QKTapManager.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/framework/taps/TapFixtures.h"
#include "tests/support/HeldSliderMove.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Screenshot.h"
#include "platform/foundation/AppNotifications.h"
#include "framework/params/ParamsNotifications.h"

#include <QApplication>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using Request = QCElementFactories::Request;
using Kind = QCElementFactories::Kind;

// Counts an element's actions and notices, and whether each action came on
// the main thread.
struct Told {
  // Both handlers hold a pointer to this object, so it has to be alive whenever the element calls
  // them. Attaching again replaces the handlers and keeps the counts.
  void attach(QCPanelElement& element) {
    element.setAction([this] {
      ++actions;
      if (!MainThread::isMainThread()) ++offMain;
    });
    element.setSnapshotNotice([this] { ++notices; });
  }
  // The counters are atomic because an action could come from another thread, which is just what
  // offMain is there to catch.
  std::atomic<int> actions{0};
  std::atomic<int> offMain{0};
  std::atomic<int> notices{0};
};

// Compares with an absolute tolerance of 0.001, which absorbs the rounding of fractions such as
// 0.1 when they pass through float.
bool near(double a, double b) { return std::abs(a - b) < 1e-3; }

TEST(PanelElementsTest, PositionAndRectangleConversions) {
  QWidget parent;
  // The pad works in fractions with y upwards. In 640 x 480, x is 0.25 * 640 = 160 and y is 0.75 *
  // 480 = 360. The point value and the flipped vector count y from the other edge: 480 - 360 =
  // 120.
  auto position = CIPositionElement::create(QRectF(0, 0, 275, 48), &parent, QSizeF(640, 480));
  position->pad()->setXVal(0.25f);
  position->pad()->setYVal(0.75f);
  position->posnControlUsed();
  EXPECT_EQ(position->pointValue(), QPointF(160, 120));
  EXPECT_EQ(position->returnCIVector(), QVector2D(160, 360));
  EXPECT_EQ(position->returnFlippedCIVector(), QVector2D(160, 120));
  EXPECT_FLOAT_EQ(position->slider(0)->rangedValue(), 160);
  // The way back: 320 / 640 = 0.5, and a y of 0 flips to (480 - 0) / 480 = 1, the top of the pad.
  position->setPointValue(QPointF(320, 0));
  EXPECT_EQ(position->padPoint(), QPointF(0.5, 1.0));
  EXPECT_FLOAT_EQ(position->pad()->xVal(), 0.5f);
  EXPECT_FLOAT_EQ(position->pad()->yVal(), 1.0f);

  auto rectangle = CIRectangleElement::create(QRectF(0, 0, 275, 90), &parent, QSizeF(100, 100),
                                              QRectF(0.1, 0.2, 0.4, 0.4));
  // In 100 x 100 the fractions give a sized rectangle of 10, 20, 40, 40. The output rectangle
  // flips only y, and must take off the height as well: 100 - 20 - 40 = 40.
  const QRectF output = rectangle->outputRect();
  const QRectF sized = rectangle->returnSizedRect();
  const double expectedOutput[] = {10, 40, 40, 40}, expectedSized[] = {10, 20, 40, 40};
  const double gotOutput[] = {output.x(), output.y(), output.width(), output.height()};
  const double gotSized[] = {sized.x(), sized.y(), sized.width(), sized.height()};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(near(gotOutput[i], expectedOutput[i])) << "outputRect " << i << " " << gotOutput[i];
    EXPECT_TRUE(near(gotSized[i], expectedSized[i])) << "sizedRect " << i << " " << gotSized[i];
  }
  EXPECT_FALSE(rectangle->returnFlippedCIVector());
}

TEST(PanelElementsTest, RectangleEdgesLimitEachOther) {
  QWidget parent;
  auto rectangle = CIRectangleElement::create(QRectF(0, 0, 275, 90), &parent, QSizeF(100, 100));
  EXPECT_FLOAT_EQ(rectangle->slider(CIRectangleElement::Left)->maxEnv(), 1.0f);
  // Moving the right edge to 0.4 lowers the left slider's upper limit from 1.0 to 0.4. Asking the
  // pad for a left position of 0.6 then stops at 0.4, so the edges cannot cross.
  rectangle->slider(CIRectangleElement::Right)->setValue(0.4f, true);
  EXPECT_FLOAT_EQ(rectangle->slider(CIRectangleElement::Left)->maxEnv(), 0.4f);
  rectangle->pad()->setXPos(0.6f);
  EXPECT_FLOAT_EQ(rectangle->pad()->xPos(), 0.4f);
  // The same holds vertically: a bottom edge at 0.3 becomes the top slider's lower limit, and the
  // pad's top edge stays at 0.3 when a height of 0.1 is asked for.
  rectangle->slider(CIRectangleElement::Bottom)->setValue(0.3f, true);
  EXPECT_FLOAT_EQ(rectangle->slider(CIRectangleElement::Top)->minEnv(), 0.3f);
  rectangle->pad()->setHeight(0.1f);
  EXPECT_FLOAT_EQ(rectangle->pad()->topEdge(), 0.3f);
}

// Slider moves on a data source's thread reach the panel on the main
// thread, without waiting there.
TEST(PanelElementsTest, MovesFromAnotherThreadReachThePanelOnTheMainThread) {
  QWidget parent;
  auto colour = CIColorElement::create(QRectF(0, 0, 275, 90), &parent);
  auto position = CIPositionElement::create(QRectF(0, 0, 275, 48), &parent);
  auto rectangle = CIRectangleElement::create(QRectF(0, 0, 275, 90), &parent);
  Told colourTold, positionTold, rectangleTold;
  colourTold.attach(*colour);
  positionTold.attach(*position);
  rectangleTold.attach(*rectangle);
  // The moves go to the slider cells, not to the widgets, so the thread stays away from the
  // controls themselves.
  std::thread source([&] {
    colour->slider(0)->cell()->setValue(0.5f, true);
    position->slider(1)->cell()->setValue(0.25f, true);
    rectangle->slider(CIRectangleElement::Top)->cell()->setValue(0.5f, true);
  });
  // The main thread is blocked in this join. Were a move to wait for the main thread, the test
  // would hang here; as it does not, the actions are still at 0 until events are processed.
  source.join();
  EXPECT_EQ(colourTold.actions + positionTold.actions + rectangleTold.actions, 0);
  QApplication::processEvents();
  for (const Told* told : {&colourTold, &positionTold, &rectangleTold}) {
    // One move gives exactly one action, and a notice at least once, since a move may lead to more
    // than one.
    EXPECT_EQ(told->actions, 1);
    EXPECT_EQ(told->offMain, 0);
    EXPECT_GE(told->notices, 1);  // worth a new snapshot
  }
  EXPECT_NEAR(colour->returnCIColor().redF(), 0.5, 1e-3);
  EXPECT_FLOAT_EQ(position->padPoint().y(), 0.25f);
  EXPECT_FLOAT_EQ(rectangle->pad()->topEdge(), 0.5f);

  // Once deleted, the rectangle tells nobody.
  rectangleTold.attach(*rectangle);
  // The handlers were attached again just before, so the count staying at 1 after bang() comes
  // from the element having been told to go, not from absent handlers.
  rectangle->prepareToBeDeleted();
  rectangle->bang();
  QApplication::processEvents();
  EXPECT_EQ(rectangleTold.actions, 1);
}

// An element's slider moves on a data source's thread while the panel lets
// the element go on the main thread (its effect deleted, another filter
// chosen): the move's hold on the element is its last, and the element
// still goes on the main thread, where its box is laid out.
TEST(PanelElementsTest, AnElementLetGoWhileItsSliderMovesElsewhereGoesOnTheMainThread) {
  // Each case hides its element class behind the common base: make builds the element and slider
  // picks the cell to move, so the same steps run for all three.
  struct Case {
    const char* name;
    std::function<std::shared_ptr<QCBoxedElement>(QWidget*)> make;
    std::function<QKSliderCell*(QCBoxedElement&)> slider;
  };
  const std::vector<Case> cases = {
      {"colour",
       [](QWidget* parent) {
         return CIColorElement::create({0, 0, 275, 90}, parent);
       },
       [](QCBoxedElement& e) { return static_cast<CIColorElement&>(e).slider(0)->cell(); }},
      {"position",
       [](QWidget* parent) {
         return CIPositionElement::create({0, 0, 275, 48}, parent);
       },
       [](QCBoxedElement& e) { return static_cast<CIPositionElement&>(e).slider(1)->cell(); }},
      {"rectangle",
       [](QWidget* parent) {
         return CIRectangleElement::create({0, 0, 275, 90}, parent);
       },
       [](QCBoxedElement& e) {
         return static_cast<CIRectangleElement&>(e).slider(CIRectangleElement::Top)->cell();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget parent;
    std::shared_ptr<QCBoxedElement> element = c.make(&parent);
    // The box's layout goes with the element: where it goes tells where the
    // element's destructor touched the box.
    auto layoutGoneOn = std::make_shared<std::atomic<std::thread::id>>();
    // A shared pointer with its own deleter runs that deleter when the last owner goes, even
    // though it points at nothing. Here it only records the thread it runs on.
    std::shared_ptr<void> layoutHeld(
        nullptr, [layoutGoneOn](void*) { layoutGoneOn->store(std::this_thread::get_id()); });
    // The pointer is moved into the handler, so from here on its life ends with the handler. The
    // handler itself lays nothing out.
    element->box()->setLayoutHandler([held = std::move(layoutHeld)](const QRect&) {});
    HeldSliderMove move(c.slider(*element)->shared_from_this(), 0.5f);
    // The move must already be inside its action before the element is let go. Otherwise it would
    // not yet hold the element, and the case this test is about would not arise.
    ASSERT_TRUE(move.inAction());
    // Moving the element in leaves the test without a reference of its own. After retire() it is
    // the running move that keeps the element alive, until letGo() lets that finish.
    QCPanelStack::Elements shown{std::move(element)};
    QCPanelStack::retire(shown);
    move.letGo();
    // A default thread id stands for "not gone yet". The main thread has to keep processing
    // events, since the final release is handed over to it.
    EXPECT_TRUE(
        MainThread::processUntil([&] { return layoutGoneOn->load() != std::thread::id(); }, 5.0));
    EXPECT_EQ(layoutGoneOn->load(), std::this_thread::get_id());
  }
}

TEST(PanelElementsTest, SamplingFollowsClicksWhileTheButtonIsOn) {
  QWidget parent;
  auto colour = CIColorElement::create(QRectF(0, 0, 275, 90), &parent);
  Told told;
  told.attach(*colour);
  // Posts a click as the preview window would. An invalid variant leaves the colour entry out
  // altogether, and events are processed so that the reaction is finished on return.
  auto click = [](const QVariant& picked) {
    QVariantMap userInfo;
    if (picked.isValid()) userInfo.insert(CIColorElement::kColorKey, picked);
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(ParamsNotifications::PrevWinClickColor), nullptr, userInfo);
    QApplication::processEvents();
  };
  const QColor before = colour->returnCIColor();
  click(QColor(Qt::green));
  EXPECT_EQ(colour->returnCIColor(), before);  // not sampling yet

  // Switching the button on takes effect through the event queue, hence the pass before sampling()
  // is read.
  colour->sampleButton()->setIntValue(1, true);
  QApplication::processEvents();
  ASSERT_TRUE(colour->sampling());
  click(QColor(Qt::green));
  EXPECT_EQ(colour->returnCIColor(), QColor(Qt::green));
  click(QColor(Qt::blue));  // the button stays on: a second click samples again
  EXPECT_EQ(colour->returnCIColor(), QColor(Qt::blue));
  EXPECT_EQ(colour->colorView()->color(), QColor(Qt::blue));
  // Green and blue make two actions. The first click came before sampling was on and must not have
  // counted.
  EXPECT_EQ(told.actions, 2);
  {
    LogCapture log;
    // Two different failures: no colour at all, and a value that is a string. Naming a colour is
    // not enough, as the entry must hold a colour itself.
    click(QVariant());
    click(QStringLiteral("green"));
    EXPECT_TRUE(log.contains("\t\terr: no color passed in notification"));
    EXPECT_TRUE(log.contains("\t\terr: color doesn't respond as expected"));
  }

  colour->sampleButton()->setIntValue(0, true);
  QApplication::processEvents();
  click(QColor(Qt::red));
  EXPECT_EQ(colour->returnCIColor(), QColor(Qt::blue));
}

// The menus carry each holder's key path, so a name holding "/" binds to
// the right path.
TEST(PanelElementsTest, HoldersBindByTheirWholeKeyPath) {
  QWidget parent;
  auto colour = CIColorElement::create(QRectF(0, 0, 275, 90), &parent);
  auto position = CIPositionElement::create(QRectF(0, 0, 275, 48), &parent);
  // One component contains a "/" of its own. If the path were joined to a string and split again,
  // "Swatch a/b" would fall into two components.
  const KeyPath colourPath{"ZAPH", "Swatch a/b", "Colour"};
  const KeyPath pointPath{"Mouse", "x/y pad"};
  DataSourceMenu menu{QString(),
                      {DataSourceMenuBuilder::itemForPath("Colour", colourPath, true),
                       DataSourceMenuBuilder::itemForPath("Pad", pointPath, true)}};
  // The menu is made without a parent to delete it, so the test owns it.
  std::unique_ptr<QMenu> made(DataSourceMenuAdapter::createMenu(menu));
  ASSERT_TRUE(made);
  ASSERT_EQ(made->actions().size(), 2);
  colour->colorView()->colorHolderChosen(made->actions()[0]);
  position->pad()->pointHolderChosen(made->actions()[1]);
  const char* components[] = {"R", "G", "B"};
  // Each slider gets the holder's path plus its own component: the first one is bound to "ZAPH",
  // "Swatch a/b", "Colour", "R".
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(colour->slider(i)->syncArray(), colourPath + KeyPath{components[i]});
  EXPECT_EQ(position->slider(0)->syncArray(), pointPath + KeyPath{"X"});
  EXPECT_EQ(position->slider(1)->syncArray(), pointPath + KeyPath{"Y"});
}

TEST(PanelElementsTest, ARightClickOnThePadMovesNothing) {
  QWidget parent;
  parent.resize(300, 60);
  auto position = CIPositionElement::create(QRectF(0, 0, 275, 48), &parent);
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  QKPositionUI* pad = position->pad();
  const QPointF before = position->padPoint();
  // One pixel inside the active area, so the press lands on the part that would react. The corner
  // is also far from where the pad stands, so a wrong move would show.
  const QPoint corner = pad->activeRect().topLeft().toPoint() + QPoint(1, 1);
  QTest::mousePress(pad, Qt::RightButton, Qt::NoModifier, corner);
  // During a drag the event names no button that changed, only the ones held down, here the right
  // one. The pad must therefore also ignore moves with that button held, and not just the press.
  QMouseEvent drag(QEvent::MouseMove, QPointF(corner), pad->mapToGlobal(QPointF(corner)),
                   Qt::NoButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(pad, &drag);
  QTest::mouseRelease(pad, Qt::RightButton, Qt::NoModifier, corner);
  EXPECT_EQ(position->padPoint(), before);
  // A left click moves it: the pad's top left is (0, 1).
  QTest::mousePress(pad, Qt::LeftButton, Qt::NoModifier, pad->activeRect().topLeft().toPoint());
  EXPECT_NEAR(position->padPoint().x(), 0.0, 0.05);
  EXPECT_NEAR(position->padPoint().y(), 1.0, 0.05);
  saveScreenshot(parent.grab().toImage(), QStringLiteral("position-element"));
}

TEST(PanelElementsTest, SnapshotsRestoreTitlesAndValues) {
  QWidget parent;
  auto rectangle = CIRectangleElement::create(QRectF(0, 0, 275, 90), &parent, QSizeF(100, 100));
  rectangle->setTitle("crop");
  rectangle->setKey("inputCrop");
  rectangle->slider(CIRectangleElement::Right)->setValue(0.7f, true);
  const QVariantMap snapshot = rectangle->createSnapshot();
  auto other = CIRectangleElement::create(QRectF(0, 0, 275, 90), &parent, QSizeF(100, 100));
  // The second element starts with another title and its default edges, so matching values
  // afterwards can only come from the snapshot.
  other->setTitle("something else");
  other->loadSnapshot(snapshot);
  EXPECT_EQ(other->title(), QStringLiteral("crop"));
  EXPECT_FLOAT_EQ(other->edge(CIRectangleElement::Right), 0.7f);

  // In a 10 x 10 space the point (2, 3) is kept as the fractions 0.2 and 0.7. It goes through that
  // conversion both ways, so the comparison allows for rounding.
  auto position = CIPositionElement::create(QRectF(0, 0, 275, 48), &parent, QSizeF(10, 10));
  position->setPointValue(QPointF(2, 3));
  auto positionCopy = CIPositionElement::create(QRectF(0, 0, 275, 48), &parent, QSizeF(10, 10));
  positionCopy->loadSnapshot(position->createSnapshot());
  EXPECT_TRUE(near(positionCopy->pointValue().x(), 2) && near(positionCopy->pointValue().y(), 3));

  auto colour = CIColorElement::create(QRectF(0, 0, 275, 90), &parent);
  colour->setTitle("tint");
  colour->setColorWithRed(0.2f, 0.4f, 0.6f);
  auto colourCopy = CIColorElement::create(QRectF(0, 0, 275, 90), &parent);
  colourCopy->loadSnapshot(colour->createSnapshot());
  EXPECT_EQ(colourCopy->title(), QStringLiteral("tint"));
  EXPECT_EQ(colourCopy->returnCIColor(), colour->returnCIColor());

  auto field = CIStringElement::create(
      Request{Kind::String, "label", {{"defaultVal", "hello"}}, 300, &parent});
  Told told;
  told.attach(*field);
  const QVariantMap fieldSnapshot = field->createSnapshot();
  EXPECT_EQ(fieldSnapshot.value("stringValue").toString(), QStringLiteral("hello"));
  EXPECT_EQ(fieldSnapshot.value("key").toString(), QStringLiteral("label"));
  // The text is changed so that loading has something to undo. The total of one action below also
  // means that this call sends none itself.
  field->setStringValue("changed");
  field->loadSnapshot(fieldSnapshot);
  EXPECT_EQ(*field->value()->get<QString>(), QStringLiteral("hello"));
  EXPECT_EQ(told.actions, 1);  // loading sends the value on
}

TEST(PanelElementsTest, PopUpsKeepTheirChoiceAndTellTheOwnerOnTheNextPass) {
  QWidget parent;
  // The "-" entry takes up an index of its own: in a, -, b, c the default of 2 selects "b", and
  // the value sent on is 2 as well.
  auto popUp = CIPopUpElement::create(
      Request{Kind::IndexMenu,
              "mode",
              {{"indexLabels", QVariantList{"a", "-", "b", "c"}}, {"defaultVal", 2}},
              300,
              &parent});
  Told told;
  told.attach(*popUp);
  EXPECT_EQ(popUp->titleOfSelectedItem(), QStringLiteral("b"));
  EXPECT_EQ(popUp->value()->get<composition::PortValue::Index>()->value, 2);

  // A saved title the menu lacks: the selection stays, and the owner is
  // still told, on the next pass.
  popUp->loadSnapshot({{"titleOfSelectedItem", "zz"}, {"title", "mode"}});
  // Read before events are processed: the selection is settled at once, while the action waits for
  // the next pass.
  EXPECT_EQ(popUp->titleOfSelectedItem(), QStringLiteral("b"));
  EXPECT_EQ(told.actions, 0);
  QApplication::processEvents();
  EXPECT_EQ(told.actions, 1);
  popUp->loadSnapshot({{"titleOfSelectedItem", "c"}});
  EXPECT_EQ(popUp->titleOfSelectedItem(), QStringLiteral("c"));

  // A new menu without the selected title selects its first item.
  popUp->setLocalMenu({"x", "c", "y"});
  EXPECT_EQ(popUp->titleOfSelectedItem(), QStringLiteral("c"));
  popUp->setLocalMenu({"x", "y"});
  EXPECT_EQ(popUp->indexOfSelectedItem(), 0);

  // A font menu hands out the title as a string, where an index menu hands out a number. With no
  // default given it still has a value, matching the title shown.
  auto fonts = CIPopUpElement::create(Request{Kind::FontMenu, "myFontMenu", {}, 300, &parent});
  EXPECT_EQ(fonts->keyType(), CIPopUpElement::kStringType);
  ASSERT_TRUE(fonts->value());
  EXPECT_EQ(*fonts->value()->get<QString>(), fonts->titleOfSelectedItem());
}

class TapChooserTest : public ::testing::Test {
 protected:
  // As a fixture member it exists before the test body makes its first tap, and it outlives the
  // locals of that body.
  QKTapManager manager;
};

TEST_F(TapChooserTest, NoneBindsToTheEmptyNameAndGivesNoTexture) {
  QWidget parent;
  auto source = InputTap::create("Camera");
  auto tap = QCTapElement::create(Request{Kind::Tap, "image", {}, 300, &parent});
  Told told;
  told.attach(*tap);
  // Setting the name only records the choice. The following tapSourceChanged() is the step that
  // makes the tap use it.
  tap->menuController()->setLastSelectedName("Camera");
  tap->tapSourceChanged();
  EXPECT_EQ(tap->rTap()->lastSelectedTapName(), QStringLiteral("Camera"));
  // value(0) gives null instead of failing on an empty menu. The first entry is the one that
  // deselects.
  tap->menuController()->menuUsed(tap->button()->menu()->actions().value(0));  // "<none>"
  EXPECT_EQ(tap->rTap()->lastSelectedTapName(), QKTapManager::kEmptyDeselectedString);
  EXPECT_FALSE(tap->getTexture());
  // One action for choosing "Camera" and one for going back to none, so deselecting is reported
  // like any other choice.
  EXPECT_EQ(told.actions, 2);
  EXPECT_EQ(tap->createSnapshot().value("title").toString(), QStringLiteral("image"));
  source->prepareToBeDeleted();
}

// A preset restore loads the chooser's snapshot but reloads the tap list
// once, at its end.
TEST_F(TapChooserTest, TheChooserReloadsOnceAtTheEndOfARestore) {
  QWidget parent;
  auto source = InputTap::create("Camera");
  // The loader has to exist before the restore starts, because it learns from that notification
  // that presets are loading.
  QCAttributeLoader loader;
  loader.resize(300, 10);
  auto tap = QCTapElement::create(Request{Kind::Tap, "image", {}, 300, &parent});
  Told told;
  told.attach(*tap);
  NotificationCenter::defaultCenter().post(QString::fromLatin1(AppNotifications::PMRestoreStart));
  QApplication::processEvents();
  tap->loadSnapshot(
      {{"title", "image"}, {"menuController", QVariantMap{{"lastSelectedName", "Camera"}}}});
  // During a restore the loader says that presets are loading, so this reload is skipped. The
  // chooser's own reload comes when the restore ends.
  if (!loader.presetsAreLoading()) tap->reloadAvailableTaps();
  QApplication::processEvents();
  // Even after a pass of events nothing may have been sent: the tap list can still change until
  // the restore is over.
  EXPECT_EQ(told.actions, 0);
  NotificationCenter::defaultCenter().post(QString::fromLatin1(AppNotifications::PMRestoreEnd));
  QApplication::processEvents();
  // Exactly one action for the whole restore, and the name from the snapshot has been applied by
  // then.
  EXPECT_EQ(told.actions, 1);
  EXPECT_EQ(tap->rTap()->lastSelectedTapName(), QStringLiteral("Camera"));
  source->prepareToBeDeleted();
}

}  // namespace

namespace {

// The shipped tint effect gets every element it asks for: the tap of its
// image, the slider, the button, the colour and the index pop-up.
TEST(PanelElementsTest, TheTintEffectShowsItsFullPanel) {
  auto composition = QKQCComposition::compositionWithFile(QCUtils::pathForQCFXNamed("Tint.qtz"));
  ASSERT_TRUE(composition);
  // Made before the loader and so destroyed after it, since the panel contains a tap element.
  QKTapManager manager;
  QCAttributeLoader loader;
  loader.resize(300, 10);
  loader.loadAttributesForComposition(composition);
  QStringList keys;
  // The elements come in the order of their keys, which is why the image input stands between
  // "amount" and "invert".
  for (const auto& made : loader.elementArray()) keys << made->key();
  EXPECT_EQ(keys, QStringList({"amount", "inputImage", "invert", "mode", "tintColor"}));
  EXPECT_EQ(loader.measurePositionInputsArray(), QStringList({"MeasurePosition"}));
  auto tint = std::dynamic_pointer_cast<CIColorElement>(loader.findElementWithKey("tintColor"));
  ASSERT_TRUE(tint);
  EXPECT_EQ(tint->returnCIColor(), QColor::fromRgbF(1, 0.5f, 0));
  auto mode = std::dynamic_pointer_cast<CIPopUpElement>(loader.findElementWithKey("mode"));
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->localMenu(), QStringList({"Multiply", "By Luma"}));
  EXPECT_TRUE(std::dynamic_pointer_cast<QCTapElement>(loader.findElementWithKey("inputImage")));
  QScrollArea scroll;
  scroll.resize(320, 400);
  scroll.setWidget(&loader);
  loader.setParentScrollView(&scroll);
  scroll.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&scroll));
  saveScreenshot(scroll.grab().toImage(), QStringLiteral("tint-panel"));
  // A QScrollArea owns its widget and would delete it, but the loader is a local variable. Taking
  // it back avoids a second destruction when the scope ends.
  scroll.takeWidget();
}

}  // namespace
