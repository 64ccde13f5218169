/*
 * Checks how layer-controls plug-ins borrow the control panel of a layer's current source, show it
 * with the file's name and style menu, and hand it back. The tests load files into real layers
 * with unlockedTriggerFile(), make plug-ins through the manager and point them at a layer with
 * selectThisLayer(). A panel is one widget with one parent, so the parent tells who holds it: a
 * plug-in's source view, the layer's own holder or a layer window. Much of what is tested follows
 * from that, such as who gets a panel, who is refused, and what remains when a layer or plug-in
 * goes away. Checks that depend on queued work come after settle().
 */
#include "app/compositor/LayerPanel.h"
#include "app/compositor/LayerTabFollower.h"
#include "app/plugins/layercontrols/LayerControls.h"
#include "app/shell/BuiltInPluginTypes.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "framework/datasource/AppControllerInterface.h"
#include "framework/taps/QKRTapLayerMenuController.h"
#include "framework/toolkit/LayoutRegistry.h"
#include "framework/toolkit/QKWindow.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/sources/SourceFixture.h"
#include "tests/support/GLTest.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Screenshot.h"
#include "platform/foundation/AppNotifications.h"
#include "app/compositor/CompositorNotifications.h"

#include <QScreen>

namespace {

// Real layers and sources (a compositor with the shipped players) and the
// plug-in manager making layer-controls plug-ins.
class LayerControlsTest : public GLTest, public AppControllerInterface {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    // A skip in the base SetUp() does not leave this function, so without the return the
    // compositor would still be built. TearDown() runs after a skip too and copes with the empty
    // pointers.
    if (IsSkipped()) return;
    // Clears stored settings so that one test's choices cannot reach the next.
    UserDefaults::standard().resetForTesting();
    QKFilterAlpha::registerFilter();
    // The registry is shared as a plain pointer to a fixture member. It is set before a plug-in
    // can be made and cleared in TearDown(), before the member dies.
    LayoutRegistry::setShared(&layouts_);
    world_ = std::make_unique<SourceWorld>();
    world_->compositor->awake();
    folder_ = TestEnvironment::makeTempDir();
    // The fixture itself acts as the app controller, and the lambda numbers plug-ins from 1, since
    // lastID_ is raised before it is returned.
    manager_ = std::make_unique<QKPluginManager>(
        this, [this] { return ++lastID_; }, BuiltInPluginTypes::entries());
  }
  void TearDown() override {
    // The manager goes first: its plug-ins may still show panels of the world's layers, and
    // dataSourceController() hands out a member of world_.
    manager_.reset();
    world_.reset();
    LayoutRegistry::setShared(nullptr);
    GLTest::TearDown();
  }
  // MIDI and OSC are reported as absent; of the three services only the data sources are real.
  MIDIManagerInterface* midiManager() override { return nullptr; }
  QKOSCManager* oscManager() override { return nullptr; }
  DataSourceController* dataSourceController() override { return &world_->dsc; }

  // The manager keeps ownership, so the pointer is good until deletePlugins() or TearDown(). The
  // result can be null, and the cast leaves it so.
  LayerControls* make() {
    auto* controls =
        static_cast<LayerControls*>(manager_->instantiatePluginType(LayerControls::kTypeName));
    settle();
    return controls;
  }
  static void settle() {
    // Always waits out the 0.05 s, which gives follow-ups queued by a trigger or a deletion time
    // to run.
    MainThread::processUntil([] { return false; }, 0.05);
  }
  // A layer playing a still image through the built-in player.
  std::shared_ptr<Layer> imageLayer(const QString& file = QStringLiteral("still.png")) {
    // Images share one temporary folder, so a test that needs two different files passes its own
    // name for the second. The returned pointer is the test's own hold on the layer.
    auto layer = world_->layer();
    const QString path = SourceWorld::writeImage(folder_, file, QSize(64, 48), Qt::green);
    layer->unlockedTriggerFile(
        world_->keep(QKImageFile::createWithFilePath(path, world_->compositor.get())));
    settle();
    return layer;
  }
  // All the signs must agree, not just the missing panel. isVisibleTo() is used because most tests
  // never show the window, where isVisible() would be false. The blank file name is a single
  // space, not an empty string.
  static bool showsNoSource(const LayerControls& controls) {
    return controls.shownPanel() == nullptr &&
           controls.noSourceView()->isVisibleTo(controls.sourceControlsView()) &&
           controls.ejectButton()->isHidden() && controls.textStylePopUpButton()->isHidden() &&
           controls.filenameText() == QStringLiteral(" ");
  }

  LayoutRegistry layouts_;
  std::unique_ptr<SourceWorld> world_;
  std::unique_ptr<QKPluginManager> manager_;
  QString folder_;
  long lastID_ = 0;
};

TEST_F(LayerControlsTest, ANewPluginShowsTheNoSourceState) {
  LayerControls* controls = make();
  ASSERT_NE(controls, nullptr);
  EXPECT_EQ(controls->windowTitle(), QStringLiteral("LayerControls 1"));
  EXPECT_TRUE(showsNoSource(*controls));
}

TEST_F(LayerControlsTest, FollowsAChosenLayerAndShowsItsPanelNameAndStyle) {
  auto layer = imageLayer();
  LayerControls* controls = make();
  controls->selectThisLayer(layer.get());
  VidSourceObject* source = layer->currentSource();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(controls->currentLayer(), layer.get());
  EXPECT_EQ(controls->shownPanel(), LayerPanel::viewOf(source));
  // The plug-in shows the source's own widget, moved into its view, not a copy of it.
  EXPECT_EQ(LayerPanel::viewOf(source)->parentWidget(), controls->sourceControlsView());
  EXPECT_EQ(controls->filenameText(), QStringLiteral("still.png"));
  EXPECT_FALSE(controls->ejectButton()->isHidden());
  // An image in the built-in player selects "<Built-In Player>".
  EXPECT_FALSE(controls->textStylePopUpButton()->isHidden());
  // The title is compared only if the compositor lists the built-in player among its image
  // sources.
  if (world_->compositor->imageSourcesNames().contains(QKImageFile::kBuiltInPlayer)) {
    EXPECT_EQ(controls->textStylePopUpButton()->titleOfSelectedItem(), QKImageFile::kBuiltInPlayer);
  }
  controls->window()->show();
  settle();
  QKWindow* window = controls->window();
  saveScreenshot(window->screen()->grabWindow(window->winId()).toImage(),
                 QStringLiteral("layer-controls"));

  // A text through a composition: the font-synth menu with its player selected.
  auto text = world_->keep(QKTextFile::createWithName("words", world_->compositor.get()));
  text->setMyString("Hello");
  // The same layer now changes from an image to a text, which replaces its current source, so the
  // plug-in has to swap panels without a new selectThisLayer().
  layer->unlockedTriggerFile(text);
  settle();
  EXPECT_EQ(layer->currentSourceAsString(), Layer::kQCPatch);
  EXPECT_EQ(controls->shownPanel(), LayerPanel::viewOf(&SourceWorld::qc(*layer)));
  EXPECT_EQ(controls->filenameText(), QStringLiteral("words"));
  EXPECT_FALSE(controls->textStylePopUpButton()->isHidden());
  EXPECT_EQ(controls->textStylePopUpButton()->titleOfSelectedItem(),
            QStringLiteral("DefaultFontsynth.qtz"));
  // Here source still points to the image's source from the start of the test, whose panel must be
  // back in the layer's holder.
  EXPECT_EQ(LayerPanel::viewOf(source)->parentWidget(), layer->controlHolder());  // handed back
}

// A plug-in that cannot show a layer falls back to the no-source state and logs why. The two
// reasons tested are a panel held by another plug-in and a layer that is a group.
TEST_F(LayerControlsTest, APanelShownElsewhereOrAGroupGivesTheNoSourceState) {
  auto layer = imageLayer();
  LayerControls* first = make();
  LayerControls* second = make();
  first->selectThisLayer(layer.get());
  // Created after the first selection, so the messages it catches come from the second plug-in's
  // attempts.
  LogCapture log;
  second->selectThisLayer(layer.get());
  EXPECT_TRUE(
      log.contains(QStringLiteral("err:layerSource was in use by another layer controller")));
  EXPECT_TRUE(showsNoSource(*second));
  // The refused attempt must not pull the panel away from its holder.
  EXPECT_EQ(first->shownPanel(), LayerPanel::viewOf(layer->currentSource()));

  auto other = world_->layer();
  auto group = world_->compositor->groupLayers({other.get()});
  ASSERT_TRUE(group && group->groupFlag());
  second->selectThisLayer(group.get());
  EXPECT_TRUE(log.contains(QStringLiteral("err:layer was group")));
  EXPECT_TRUE(showsNoSource(*second));
}

// The follower moves from a to b to c as each is triggered. Moving to c frees b's panel, which the
// holder then takes, so a later trigger on b must leave the follower where it is.
TEST_F(LayerControlsTest, TheLatestTriggerIsFollowedOnlyToAFreePanel) {
  auto a = imageLayer(QStringLiteral("a.png"));
  // Layers b and c start without a file, so their first triggers come after the follower has begun
  // to follow.
  auto b = world_->layer();
  auto c = world_->layer();
  LayerControls* follower = make();
  LayerControls* holder = make();
  follower->selectThisLayer(a.get());
  follower->useMostRecentLayerButton()->setChecked(true);
  const QString path = SourceWorld::writeImage(folder_, "b.png", QSize(8, 8), Qt::red);
  b->unlockedTriggerFile(
      world_->keep(QKImageFile::createWithFilePath(path, world_->compositor.get())));
  settle();
  EXPECT_EQ(follower->currentLayer(), b.get());
  EXPECT_EQ(follower->filenameText(), QStringLiteral("b.png"));

  const QString cPath = SourceWorld::writeImage(folder_, "c.png", QSize(8, 8), Qt::blue);
  c->unlockedTriggerFile(
      world_->keep(QKImageFile::createWithFilePath(cPath, world_->compositor.get())));
  settle();
  EXPECT_EQ(follower->currentLayer(), c.get());
  holder->selectThisLayer(b.get());  // b's panel is free again and taken here
  EXPECT_EQ(holder->shownPanel(), LayerPanel::viewOf(b->currentSource()));
  // Put back on a, so that staying there after the next trigger on b can be told from a jump.
  follower->selectThisLayer(a.get());
  b->unlockedTriggerFile(
      world_->keep(QKImageFile::createWithFilePath(cPath, world_->compositor.get())));
  settle();
  EXPECT_EQ(follower->currentLayer(), a.get());  // b's panel is in use
}

TEST_F(LayerControlsTest, EjectPostsTheOldFileAndTheNameGoesBlank) {
  auto layer = imageLayer();
  LayerControls* controls = make();
  controls->selectThisLayer(layer.get());
  // Held across the eject, so the file can still be compared with the posted one after the layer
  // has let go of it.
  const std::shared_ptr<QKFile> file = layer->currentSource()->currentFile();
  ASSERT_TRUE(file);
  QVariantMap posted;
  // The observer writes to a local by reference, so it must be removed before the test ends. It
  // listens to this layer only.
  NotificationCenter::defaultCenter().addObserver(
      this, QString::fromLatin1(CompositorNotifications::LayerTriggerFile), layer.get(),
      [&](const Notification& n) { posted = n.userInfo; });
  controls->ejectButtonUsed();
  NotificationCenter::defaultCenter().removeObserver(this);
  EXPECT_FALSE(posted.contains(QStringLiteral("newFile")));
  // This also proves that the notification arrived: the check on newFile alone would pass on an
  // empty map.
  EXPECT_EQ(posted.value(QStringLiteral("oldFile")).value<std::shared_ptr<QKFile>>(), file);
  EXPECT_EQ(layer->currentSource()->currentFile(), nullptr);
  EXPECT_EQ(controls->filenameText(), QStringLiteral(" "));
}

TEST_F(LayerControlsTest, TheLayerIsFollowedAgainWhenTheRestoreEnds) {
  auto layer = imageLayer();
  LayerControls* controls = make();
  controls->selectThisLayer(layer.get());
  controls->useMostRecentLayerButton()->setChecked(true);
  const QVariantMap snapshot = controls->createSnapshot();
  EXPECT_EQ(snapshot.value(QStringLiteral("useMostRecentLayerButton")).toInt(), 1);
  // Deleting the first plug-in frees the panel; otherwise the restored one would be refused it as
  // in use.
  manager_->deletePlugins({controls});

  LayerControls* restored = make();
  NotificationCenter& center = NotificationCenter::defaultCenter();
  center.post(QString::fromLatin1(AppNotifications::PMRestoreStart));
  restored->loadSnapshot(snapshot);
  // The snapshot is loaded by now, but the layer is picked up only after the end is posted.
  EXPECT_EQ(restored->currentLayer(), nullptr);  // not during the restore
  center.post(QString::fromLatin1(AppNotifications::PMRestoreEnd));
  settle();
  EXPECT_EQ(restored->currentLayer(), layer.get());
  EXPECT_EQ(restored->shownPanel(), LayerPanel::viewOf(layer->currentSource()));
  EXPECT_TRUE(restored->useMostRecentLayerButton()->isChecked());
  // Bad entries keep the state.
  restored->loadSnapshot({{QStringLiteral("useMostRecentLayerButton"), QStringLiteral("x")},
                          {QStringLiteral("layerMenuController"), 7}});
  // Text that is no number must not be read as zero, which would clear the box.
  EXPECT_TRUE(restored->useMostRecentLayerButton()->isChecked());
}

TEST_F(LayerControlsTest, AFollowedLayerDeletedLeavesTheNoSourceStateAndEjectDoesNothing) {
  auto layer = imageLayer();
  LayerControls* controls = make();
  controls->selectThisLayer(layer.get());
  Layer* raw = layer.get();
  // The test gives up its own hold, so that the compositor's deletion can really end the layer.
  // The raw pointer remains to name it.
  layer.reset();
  // Posted while the layer still exists, because the compositor deletes it only in the next call.
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(CompositorNotifications::LayerDelete), raw);
  world_->compositor->deleteThisLayer(raw);
  settle();
  EXPECT_EQ(controls->currentLayer(), nullptr);
  EXPECT_TRUE(showsNoSource(*controls));
  // With no layer to act on, both calls must return quietly and leave the state as it was.
  controls->ejectButtonUsed();
  controls->textStylePopUpButtonUsed(QStringLiteral("DefaultFontsynth.qtz"));
  EXPECT_TRUE(showsNoSource(*controls));

  // Deleted without the notice: the weak hold still finds it gone.
  auto other = imageLayer(QStringLiteral("other.png"));
  controls->selectThisLayer(other.get());
  Layer* otherRaw = other.get();
  other.reset();
  world_->compositor->deleteThisLayer(otherRaw);
  settle();
  EXPECT_EQ(controls->currentLayer(), nullptr);
  controls->ejectButtonUsed();
  EXPECT_TRUE(showsNoSource(*controls));
}

TEST_F(LayerControlsTest, APluginDeletedWhileShowingAPanelHandsItBack) {
  auto layer = imageLayer();
  LayerControls* controls = make();
  controls->selectThisLayer(layer.get());
  // Qt deletes child widgets with their parent, so a panel left in the plug-in's view would die
  // with it. The QPointer would then be null and the assert below would catch it.
  QPointer<QWidget> panel = LayerPanel::viewOf(layer->currentSource());
  manager_->deletePlugins({controls});
  settle();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->parentWidget(), layer->controlHolder());
  LayerControls* next = make();
  next->selectThisLayer(layer.get());
  // Handing back has to free the panel as well as move it: the next plug-in gets the very same
  // widget.
  EXPECT_EQ(next->shownPanel(), panel.data());
}

TEST_F(LayerControlsTest, APanelTakenByTheLayerWindowLeavesTheNoSourceView) {
  // Set before any layer is made, so that the layer's parent window is a LayerPanel, which the
  // cast below relies on.
  world_->compositor->setLayerWindowFactory(
      [](Compositor& owner) { return std::make_unique<LayerPanel>(&owner); });
  auto layer = imageLayer();
  auto other = imageLayer(QStringLiteral("other.png"));
  auto* window = dynamic_cast<LayerPanel*>(layer->parentWindow());
  ASSERT_TRUE(window);
  window->showLayer(other.get());  // the window shows another layer's panel
  LayerControls* controls = make();
  controls->selectThisLayer(layer.get());
  ASSERT_TRUE(controls->shownPanel());
  // Unlike a second plug-in, the layer window is not refused: it takes the panel over, and the
  // plug-in has to notice the loss by itself.
  window->showLayer(layer.get());
  settle();
  EXPECT_NE(LayerPanel::viewOf(layer->currentSource())->parentWidget(),
            controls->sourceControlsView());
  EXPECT_TRUE(showsNoSource(*controls));
}

TEST_F(LayerControlsTest, ALayerTabPicksTheNearestPluginFollowingTheTabs) {
  auto layer = imageLayer();
  LayerControls* near = make();
  LayerControls* far = make();
  LayerControls* off = make();
  near->window()->setFrame(QRectF(100, 100, 200, 150));
  far->window()->setFrame(QRectF(700, 500, 200, 150));
  off->window()->setFrame(QRectF(120, 110, 200, 150));
  near->followLayerTabsButton()->setChecked(true);
  far->followLayerTabsButton()->setChecked(true);
  // The point (210, 180) lies inside the frames of both near and off, but only near has its box
  // checked here. The point (790, 560) lies inside far's frame alone.
  EXPECT_EQ(LayerTabFollower::closest(LayerTabFollower::all(), QPointF(210, 180)), near);
  EXPECT_EQ(LayerTabFollower::closest(LayerTabFollower::all(), QPointF(790, 560)), far);
  EXPECT_TRUE(LayerTabFollower::selectThisLayerInClosestControls(layer.get(), QPointF(200, 170)));
  EXPECT_EQ(near->currentLayer(), layer.get());
  EXPECT_EQ(off->currentLayer(), nullptr);
  near->followLayerTabsButton()->setChecked(false);
  far->followLayerTabsButton()->setChecked(false);
  // With both boxes cleared no plug-in takes the layer, and the false result tells the caller so.
  EXPECT_FALSE(LayerTabFollower::selectThisLayerInClosestControls(layer.get(), QPointF(200, 170)));
}

}  // namespace
