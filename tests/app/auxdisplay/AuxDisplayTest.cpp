/*
 * Runs aux displays against a real compositor and plug-in manager, with preview frames drawn on
 * the render thread while the main thread plays the user. Tests create a display through the
 * manager, choose a tap or rate, run frames and then read either the display's counters or the
 * pixels on screen. Window work needs the event loop to run in between, so showing, collapsing and
 * grabbing are separated by short waits. Others cover fullscreen and gathering, snapshots, the
 * options sheet, and deletion while frames are running.
 */
#include "app/compositor/Compositor.h"
#include "app/plugins/auxdisplay/AuxDisplay.h"
#include "app/shell/BuiltInPluginTypes.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "framework/controls/QKButtonManager.h"
#include "framework/controls/QKSliderManager.h"
#include "framework/datasource/AppControllerInterface.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/taps/QKRTap.h"
#include "framework/taps/QKRTapMenuController.h"
#include "framework/taps/QKRTapStub.h"
#include "framework/taps/QKTapManager.h"
#include "framework/toolkit/LayoutRegistry.h"
#include "framework/toolkit/QKWindow.h"
#include "platform/display/ScreenList.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/compositor/RunningFrames.h"
#include "tests/framework/taps/TapFixtures.h"
#include "tests/support/GLPluginTest.h"
#include "tests/support/Quadrants.h"
#include "tests/support/Screenshot.h"
#include "platform/foundation/AppNotifications.h"

#include <QGuiApplication>
#include <QScreen>

#include <atomic>
#include <thread>

namespace {

// ZAPH's pieces an aux display meets: a compositor with its tap manager and
// preview list, the data-source tree and the plug-in manager; frames are run
// by hand on the unpaced render thread.
class AuxDisplayTest : public GLPluginTest {
 protected:
  void setUpWorld() override {
    compositor = std::make_unique<Compositor>(std::make_unique<QKTapManager>(),
                                              Compositor::Environment{{"NVIDIA"}});
    compositor->awake();
  }
  // The screen provider is shared by the whole process, so the made-up screens of the fullscreen
  // test are cleared here before another test runs.
  void tearDownWorld() override {
    compositor.reset();
    ScreenList::setProvider({});
  }
  DataSourceController* dataSourceController() override { return &dsc; }

  // The manager creates the display, and tests that remove one early hand it back through
  // deletePlugins() rather than delete it. The cast is unchecked, so a failed creation stays null.
  AuxDisplay* make() {
    return static_cast<AuxDisplay*>(manager->instantiatePluginType(AuxDisplay::kTypeName));
  }
  // One output frame's preview pass.
  void frame() {
    // Takes the render lock around the pass, as the preview list must not change while it is
    // walked. Tests read the counters as soon as this returns, so they depend on the pass having
    // finished by then.
    onRenderThread([&] {
      compositor->lockForRender();
      compositor->drawPreviews();
      compositor->unlockRender();
    });
  }
  // The condition is never true, so the event loop runs for the whole time given.
  static void settle(double seconds = 0.05) {
    MainThread::processUntil([] { return false; }, seconds);
  }
  // Imitates a pick from the menu: the name is first stored as the menu's selection, then the
  // handler passes it on to the display's tap.
  void choose(AuxDisplay& aux, const QString& tap) {
    aux.tapMenuController()->setLastSelectedName(tap);
    aux.tapMenuUsed();
  }
  // Gives up after 5 seconds and returns false, so a window that never appears fails the test
  // instead of hanging it.
  static bool exposed(AuxDisplay& aux) {
    return MainThread::processUntil([&] { return aux.previewView()->exposedForDrawing(); }, 5.0);
  }
  // Reads the pixels from the screen, so the check covers what was really presented. RGB32 has no
  // alpha, which lets the samples be compared with opaque colours.
  static QImage grab(AuxDisplay& aux) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(aux.previewView()->winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  // Declared before the compositor, so it is destroyed after it.
  DataSourceController dsc{DataSourceController::TickThread::Manual};
  std::unique_ptr<Compositor> compositor;
};

TEST_F(AuxDisplayTest, TheRateDividesFramesAndACollapsedOrBusyDisplayCountsNothing) {
  AuxDisplay* aux = make();
  ASSERT_NE(aux, nullptr);
  EXPECT_EQ(aux->windowTitle(), QStringLiteral("AuxDisplay 1"));
  EXPECT_EQ(aux->rate(), 1);
  // The handler takes an item index, not a rate: index 2 stands for 4 and index 3 for 8.
  aux->rateButton()->selectItemAtIndex(2);
  aux->rateMenuUsed(aux->rateButton()->indexOfSelectedItem());
  EXPECT_EQ(aux->rate(), 4);
  aux->rateMenuUsed(7);  // no such item
  EXPECT_EQ(aux->rate(), 4);
  // Eight frames at rate 4 flush twice. The three after them leave the divider one short of the
  // next flush, which the busy frame below relies on.
  for (int i = 0; i < 8; ++i) frame();
  EXPECT_EQ(aux->flushCount(), 2);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(aux->flushCount(), 2);

  // A busy lock skips without counting: the 4th frame still comes one later.
  aux->drawLock().lock();
  // The lock is held by this thread while the pass runs on the render thread. The pass has to give
  // up at once: if it waited, the unlock below would not be reached.
  frame();
  aux->drawLock().unlock();
  EXPECT_EQ(aux->skippedCount(), 1);
  EXPECT_EQ(aux->flushCount(), 2);
  frame();
  EXPECT_EQ(aux->flushCount(), 3);

  aux->window()->show();
  settle();
  aux->window()->contentView()->collapse();
  settle();
  // Twelve frames would be three flushes if they counted. After the expand, four more give exactly
  // one, so the divider resumes from where the last flush left it.
  for (int i = 0; i < 12; ++i) frame();
  EXPECT_EQ(aux->flushCount(), 3);
  aux->window()->contentView()->expand();
  settle();
  for (int i = 0; i < 4; ++i) frame();
  EXPECT_EQ(aux->flushCount(), 4);
}

TEST_F(AuxDisplayTest, DrawsTheTapStretchedAndUprightFlippedOrNot) {
  auto source = InputTap::create(QStringLiteral("cam"));
  AuxDisplay* aux = make();
  aux->window()->show();
  ASSERT_TRUE(exposed(*aux));

  frame();  // no source chosen: black
  settle();
  const QImage black = grab(*aux);
  EXPECT_TRUE(near(black.pixelColor(black.width() / 2, black.height() / 2), Qt::black, 8));

  choose(*aux, QStringLiteral("cam"));
  EXPECT_EQ(aux->rTap()->lastSelectedTapName(), QStringLiteral("cam"));
  const auto stub = source->stub();
  ASSERT_NE(stub, nullptr);
  // Both rounds must look the same on screen: an upright picture marked flipped, then a vertically
  // mirrored one marked unflipped. A display that ignored the flag would swap red with blue and
  // green with white in one of them.
  for (bool flipped : {true, false}) {
    onRenderThread([&] {
      const QImage picture = flipped ? quadrants() : quadrants().mirrored(false, true);
      stub->setTextureRef(imageTexture(picture).withFlipped(flipped));
    });
    frame();
    settle();
    const QImage shown = grab(*aux);
    saveScreenshot(shown, flipped ? QStringLiteral("aux-display-flipped")
                                  : QStringLiteral("aux-display-unflipped"));
    // Samples the middle of each quadrant as a fraction of the view, so the picture must fill the
    // view whatever its size, and blending along the seams does not matter.
    const int w = shown.width(), h = shown.height();
    ASSERT_GT(w, 16);
    EXPECT_TRUE(near(shown.pixelColor(w / 4, h / 4), Qt::red, 8)) << flipped;
    EXPECT_TRUE(near(shown.pixelColor(3 * w / 4, h / 4), Qt::green, 8)) << flipped;
    EXPECT_TRUE(near(shown.pixelColor(w / 4, 3 * h / 4), Qt::blue, 8)) << flipped;
    EXPECT_TRUE(near(shown.pixelColor(3 * w / 4, 3 * h / 4), Qt::white, 8)) << flipped;
  }
  // Back to "<none>": black again.
  choose(*aux, QString());
  frame();
  settle();
  const QImage none = grab(*aux);
  EXPECT_TRUE(near(none.pixelColor(none.width() / 4, none.height() / 4), Qt::black, 8));

  QKWindow* window = aux->window();
  saveScreenshot(window->screen()->grabWindow(window->winId()).toImage(),
                 QStringLiteral("aux-display-window"));
}

TEST_F(AuxDisplayTest, FullscreenFillsTheOneSecondaryScreenItTouches) {
  AuxDisplay* aux = make();
  QKWindow* window = aux->window();
  // Frames have a bottom-left origin and the screen list a top-left one. On a 768-point primary, y
  // 568 to 688 is 80 to 200 from the top, inside the secondary; that screen's own frame starts at
  // 768 - 600 = 168.
  const QRectF start(1100, 568, 160, 120);
  const QList<QRect> one{{0, 0, 1024, 768}, {1024, 0, 800, 600}};
  const QList<QRect> none{{0, 0, 1024, 768}};
  const QList<QRect> two{{0, 0, 1024, 768}, {1024, 0, 800, 600}, {1024, 600, 800, 600}};
  const struct {
    const char* name;
    QList<QRect> screens;
    QRectF frame;
    std::optional<QRectF> expected;
  } cases[] = {
      {"one secondary", one, start, QRectF(1024, 168, 800, 600)},
      {"none", none, start, std::nullopt},
      {"two secondaries", two, QRectF(1100, 140, 160, 100), std::nullopt},
  };
  for (const auto& c : cases) {
    ScreenList::setProvider([screens = c.screens] { return screens; });
    window->setFrame(c.frame);
    // Read back from the window rather than taken from the table, so the restore is compared with
    // the frame the window really had.
    const QRectF before = window->frame();
    aux->goFullscreen(1);
    EXPECT_EQ(window->frame(), c.expected.value_or(before)) << c.name;
    aux->goFullscreen(0);
    EXPECT_EQ(window->frame(), before) << c.name;
  }
}

// Each display goes 20 points right and up from the one before: (420, 340), (440, 360), (460,
// 380). The remembered frame must move as well, or leaving fullscreen later would bring back the
// place from before the gathering.
TEST_F(AuxDisplayTest, GatherRowsTheDisplaysDiagonallyAndTurnsFullscreenOff) {
  std::vector<AuxDisplay*> displays{make(), make(), make()};
  displays[1]->fullscreenToggle()->setChecked(true);
  manager->windowMenuGatherOutputs();
  for (int k = 0; k < 3; ++k) {
    const QRectF expected(420 + 20 * k, 340 + 20 * k, 112, 84);
    EXPECT_EQ(displays[k]->window()->frame(), expected) << k;
    EXPECT_EQ(displays[k]->preFullscreenWinFrame(), expected) << k;
    EXPECT_FALSE(displays[k]->fullscreenToggle()->isChecked()) << k;
  }
}

TEST_F(AuxDisplayTest, ASnapshotInEitherOrderBindsTheTapWhenTheRestoreEnds) {
  auto source = InputTap::create(QStringLiteral("cam"));
  AuxDisplay* aux = make();
  aux->rateMenuUsed(3);
  aux->rateButton()->selectItemAtIndex(3);
  choose(*aux, QStringLiteral("cam"));
  const QVariantMap snapshot = aux->createSnapshot();
  QVariantMap reversed = snapshot;
  QVariantList components = snapshot.value(QStringLiteral("componentArray")).toList();
  ASSERT_EQ(components.size(), 2);
  std::reverse(components.begin(), components.end());
  components.prepend(5);  // not a dictionary: skipped
  reversed.insert(QStringLiteral("componentArray"), components);

  // The rate applies as soon as the snapshot loads, but the tap must stay unbound until the end of
  // the restore is posted. Each display is deleted before the next round.
  for (const QVariantMap& stored : {snapshot, reversed}) {
    AuxDisplay* other = make();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.post(QString::fromLatin1(AppNotifications::PMRestoreStart));
    other->loadSnapshot(stored);
    EXPECT_EQ(other->rate(), 8);
    EXPECT_NE(other->rTap()->lastSelectedTapName(), QStringLiteral("cam"));
    center.post(QString::fromLatin1(AppNotifications::PMRestoreEnd));
    settle();
    EXPECT_EQ(other->rTap()->lastSelectedTapName(), QStringLiteral("cam"));
    manager->deletePlugins({other});
  }
}

// A stored rate the pop-up does not offer once left the pop-up with no item
// selected.
TEST_F(AuxDisplayTest, AStoredRateThePopUpDoesNotOfferKeepsTheSelection) {
  AuxDisplay* aux = make();
  aux->rateButton()->selectItemAtIndex(2);
  aux->rateMenuUsed(2);
  QVariantMap snapshot = aux->createSnapshot();
  QVariantList components = snapshot.value(QStringLiteral("componentArray")).toList();
  ASSERT_EQ(components.size(), 2);
  // 3 lies among the offered rates without being one; 0 and -8 could not divide frames at all. The
  // same display is loaded each time, so the 4 has to survive all three.
  for (const int stored : {3, 0, -8}) {
    components[0] = QVariantMap{{"componentName", "preview rate"}, {"rate", stored}};
    snapshot.insert(QStringLiteral("componentArray"), components);
    aux->loadSnapshot(snapshot);
    EXPECT_EQ(aux->rateButton()->titleOfSelectedItem(), QStringLiteral("4")) << stored;
    EXPECT_EQ(aux->rate(), 4) << stored;
  }
}

TEST_F(AuxDisplayTest, TheOptionsSheetClosesWhenARestoreStartsOrAPluginGoes) {
  AuxDisplay* aux = make();
  aux->window()->show();
  settle();
  const struct {
    const char* name;
    std::function<void()> close;
  } cases[] = {
      {"restore",
       [] {
         NotificationCenter::defaultCenter().post(
             QString::fromLatin1(AppNotifications::PMRestoreStart));
       }},
      {"deletion", [&] { manager->deletePlugins({make()}); }},
  };
  for (const auto& c : cases) {
    aux->openOptionsPanel();
    settle();
    ASSERT_TRUE(aux->optionsPanel()->isVisible()) << c.name;
    EXPECT_TRUE(aux->optionsPanel()->windowModality() == Qt::WindowModal);
    saveScreenshot(aux->optionsPanel()->grab().toImage(), QStringLiteral("aux-display-options"));
    c.close();
    // Checked without running the event loop first, so the sheet has to close within the
    // notification or the deletion itself.
    EXPECT_FALSE(aux->optionsPanel()->isVisible()) << c.name;
  }
}

TEST_F(AuxDisplayTest, DisplaysDeletedWhileFramesRunLeaveNothingBehind) {
  auto source = InputTap::create(QStringLiteral("cam"));
  RunningFrames frames([&] {
    compositor->lockForRender();
    compositor->drawPreviews();
    compositor->unlockRender();
  });
  for (int round = 0; round < 20; ++round) {
    AuxDisplay* aux = make();
    choose(*aux, QStringLiteral("cam"));
    aux->window()->show();
    settle(0.01);
    // A loaded machine may leave the frames' thread unscheduled for a
    // whole round: each waits for a frame that draws its display.
    const int before = frames.count();
    EXPECT_TRUE(MainThread::processUntil([&] { return frames.count() > before; }, 30))
        << "no frame in round " << round;
    // Frames are still running, so this deletion can meet a pass that is about to draw the
    // display.
    manager->deletePlugins({aux});
  }
  // The running frames end first, so the last pass is alone. It has no expectation: it would touch
  // a deleted display if one were still listed.
  frames.stop();
  frame();  // the preview list is empty again
}

}  // namespace
