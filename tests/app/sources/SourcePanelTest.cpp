/*
 * Works a layer panel's pop-ups as a user would and checks the layer behind them: first a
 * composition, then a tap on another layer, then no source at all. Choosing a source changes the
 * layer, which in turn decides the source view and whether the tap pop-up is visible. The main
 * thread's queue is run between steps so that the panel can catch up.
 */
#include "tests/app/sources/SourceWorldTest.h"

#include "app/compositor/LayerPanel.h"
#include "app/compositor/LayerWinRTapMenuController.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "tests/support/GLTest.h"
#include "tests/support/Screenshot.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class SourcePanelTest : public SourceWorldTest {
 protected:
  void SetUp() override {
    SourceWorldTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it is checked here before
    // world_ is used.
    if (IsSkipped()) return;
    // Installed before any layer is made, since the test expects a layer's parent window to be a
    // LayerPanel.
    world_->compositor->setLayerWindowFactory(
        [](Compositor& owner) { return std::make_unique<LayerPanel>(&owner); });
  }
  // The source-type item of a layer's source name ("nil": "<none>").
  void choose(QKNSPopUpButton* popUp, const QString& name) {
    const QString title = name == Layer::kNil ? QStringLiteral("<none>") : name;
    QAction* item = nullptr;
    for (QAction* action : popUp->menu()->actions())
      if (action->text() == title) item = action;
    // ASSERT leaves only this helper, so the calling test goes on after a missing item.
    ASSERT_TRUE(item);
    // Selecting from code is followed by an explicit signal, which stands for the user's click.
    popUp->selectItem(item);
    Q_EMIT popUp->activated(item);
  }
};

TEST_F(SourcePanelTest, ThePopUpsSwitchSourcesAndTapsAndTheSourcePanelShows) {
  auto producer = world_->layer();
  auto layer = world_->layer();
  auto* panel = dynamic_cast<LayerPanel*>(layer->parentWindow());
  ASSERT_TRUE(panel);
  panel->showLayer(layer.get());
  // A composition: its panel shows under the pop-ups.
  const QString folder = TestEnvironment::makeTempDir();
  layer->unlockedTriggerFile(world_->keep(
      QKQCFile::createWithPath(SourceWorld::writeColourComposition(folder, "Colour.qtz"),
                               "Colour.qtz", world_->compositor.get())));
  MainThread::processUntil([] { return false; }, 0.05);
  EXPECT_EQ(panel->sourcePopUp()->titleOfSelectedItem(), Layer::kQCPatch);
  ASSERT_TRUE(panel->sourceView());
  EXPECT_EQ(panel->sourceView(), LayerPanel::viewOf(&SourceWorld::qc(*layer)));
  EXPECT_TRUE(panel->sourceView()->isVisible());
  // Gives the window time to paint before the screen is grabbed.
  QTest::qWait(100);
  saveScreenshot(panel->window()->screen()->grabWindow(panel->window()->winId()).toImage(),
                 "layer-panel-composition-source");

  // The tap: the pop-up appears and binds the layer to the chosen tap.
  choose(panel->sourcePopUp(), Layer::kVideoTap);
  EXPECT_EQ(layer->currentSourceAsString(), Layer::kVideoTap);
  // Switching to the tap has ejected the composition, and its view is hidden as well.
  EXPECT_EQ(SourceWorld::qc(*layer).currentFile(), nullptr);
  EXPECT_EQ(panel->sourceView(), nullptr);
  EXPECT_FALSE(LayerPanel::viewOf(&SourceWorld::qc(*layer))->isVisible());
  LayerWinRTapMenuController* taps = panel->tapMenuController();
  ASSERT_TRUE(taps && taps->button() && taps->button()->isVisible());
  MainThread::processUntil([] { return false; }, 0.05);
  QAction* item = nullptr;
  for (QAction* action : taps->button()->menu()->actions())
    if (action->data().toString() == producer->layerName()) item = action;
  ASSERT_TRUE(item);
  taps->menuUsed(item);
  EXPECT_EQ(SourceWorld::tap(*layer).boundTapName(), producer->layerName());
  // "<none>" sends nothing and keeps the binding.
  taps->menuUsed(taps->button()->menu()->actions().first());
  EXPECT_EQ(SourceWorld::tap(*layer).boundTapName(), producer->layerName());
  // A name not listed selects "<none>" without sending.
  taps->passivelySelectTapNamed("not a tap");
  EXPECT_EQ(taps->lastSelectedName(), QString());
  EXPECT_EQ(taps->button()->indexOfSelectedItem(), 0);
  EXPECT_EQ(SourceWorld::tap(*layer).boundTapName(), producer->layerName());
  QTest::qWait(100);
  saveScreenshot(panel->window()->screen()->grabWindow(panel->window()->winId()).toImage(),
                 "layer-panel-tap-source");
  // With no source the tap pop-up has nothing to choose for and must disappear.
  choose(panel->sourcePopUp(), Layer::kNil);
  EXPECT_EQ(layer->currentSource(), nullptr);
  EXPECT_FALSE(taps->button()->isVisible());
}

}  // namespace
