// The layer composition and position panel and the test plug-in, made by
// the tests (the plug-in manager does not offer them): snapshots, the
// restore bracket and the options sheet, deletion.
#include "app/plugins/layercomp/LayerCompAndPosition.h"
#include "app/plugins/layercomp/TestPlugin.h"
#include "framework/controls/QKButton.h"
#include "framework/taps/QKTapManager.h"
#include "framework/toolkit/QKWindow.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/PluginHost.h"
#include "tests/support/Screenshot.h"
#include "platform/foundation/AppNotifications.h"

namespace {

// Fixture that builds both plug-ins directly, so a test owns its panel and decides when it is
// destroyed.
class LayerCompTest : public PluginHost {
 protected:
  // The layouts come from each class's own pluginClass() and are entered by hand, in the
  // constructor, so they are in place before a test body calls create().
  LayerCompTest() {
    layouts.registerLayout(LayerCompAndPosition::kTypeName,
                           LayerCompAndPosition::pluginClass().layout);
    layouts.registerLayout(TestPlugin::kTypeName, TestPlugin::pluginClass().layout);
  }
  // The caller owns the result and can destroy it mid-test with reset(). Every instance gets the
  // same third argument, 90, even when two are alive at once.
  template <class Plugin>
  std::unique_ptr<Plugin> create(const char* name) {
    auto plugin = std::make_unique<Plugin>(Plugin::kTypeName, QString::fromLatin1(name), 90);
    // Called for its effect, with the result dropped, so no test body is the first to ask for the
    // window.
    plugin->window();
    return plugin;
  }
  static void settle() {
    // The condition never holds, so this runs main-thread work for the full 0.05 s and then
    // returns.
    MainThread::processUntil([] { return false; }, 0.05);
  }
  static void post(const QString& name) { NotificationCenter::defaultCenter().post(name); }

  // Outlives the panels, which are locals of the test bodies while this belongs to the fixture.
  QKTapManager taps;
};

TEST_F(LayerCompTest, TheManagerDoesNotOfferEitherClass) {
  for (const QString& type : {LayerCompAndPosition::kTypeName, TestPlugin::kTypeName}) {
    EXPECT_FALSE(manager->instantiatePluginType(type)) << type.toStdString();
    EXPECT_FALSE(QKPluginManager::builtInTypeNames().contains(type));
  }
}

TEST_F(LayerCompTest, ThePanelKeepsItsTapAndBothFollowOptions) {
  auto panel = create<LayerCompAndPosition>("Panel 1");
  panel->layerMenuController()->setLastSelectedName(QStringLiteral("Layer 2"));
  panel->useMostRecentLayerButton()->setChecked(true);
  panel->followLayerTabsButton()->setChecked(true);
  // Taken after all three options are set, so the second panel can get them only from this map.
  const QVariantMap saved = panel->createSnapshot();
  EXPECT_TRUE(saved.contains("superSnap"));

  auto copy = create<LayerCompAndPosition>("Panel 2");
  copy->loadSnapshot(saved);
  EXPECT_EQ(copy->layerMenuController()->lastSelectedName(), "Layer 2");
  EXPECT_TRUE(copy->useMostRecentLayerButton()->isChecked());
  EXPECT_TRUE(copy->followLayerTabsButton()->isChecked());
  // Absent keys leave the controls as they are.
  copy->loadSnapshot({{"useMostRecentLayerButton", 0}});
  // A zero under a present key is a value, not an absence: this box clears, while the tab box and
  // the layer name keep what the first load gave them.
  EXPECT_FALSE(copy->useMostRecentLayerButton()->isChecked());
  EXPECT_TRUE(copy->followLayerTabsButton()->isChecked());
  EXPECT_EQ(copy->layerMenuController()->lastSelectedName(), "Layer 2");
}

// The console lines serve as a trace of calls. Inside the restore bracket a pick logs only its own
// line; after the end the same call also reaches updateCurrentLayer.
TEST_F(LayerCompTest, APickDuringARestoreIsLoggedButNotFollowedUp) {
  auto panel = create<LayerCompAndPosition>("Panel 1");
  const QString used = QStringLiteral("LayerCompAndPosition:layerMenuUsed:");
  const QString update = QStringLiteral("LayerCompAndPosition:updateCurrentLayer:");
  post(QString::fromLatin1(AppNotifications::PMRestoreStart));
  EXPECT_TRUE(panel->presetRestoring());
  // Counted after the start was posted, so mid(before) holds only what the pick itself logged.
  const qsizetype before = panel->consoleLines().size();
  panel->layerMenuUsed();
  EXPECT_EQ(panel->consoleLines().mid(before), QStringList{used});
  post(QString::fromLatin1(AppNotifications::PMRestoreEnd));
  panel->layerMenuUsed();
  // (The end also reloads the tap list, which picks again.)
  EXPECT_EQ(panel->consoleLines().mid(panel->consoleLines().size() - 2), QStringList({used, update}));
}

TEST_F(LayerCompTest, ARestoreClosesAnOpenOptionsSheet) {
  auto panel = create<LayerCompAndPosition>("Panel 1");
  panel->window()->show();
  panel->openOptionsPanel();
  settle();
  // Without an attached sheet the check after the post would pass without proving anything, hence
  // the assert.
  ASSERT_TRUE(panel->optionsSheetAttached());
  saveScreenshot(panel->optionsPanel()->grab().toImage(), QStringLiteral("layercomp-options"));
  saveScreenshot(panel->window()->grab().toImage(), QStringLiteral("layercomp"));
  post(QString::fromLatin1(AppNotifications::PMRestoreStart));
  // There is no settle() in between, so the sheet has to be detached by the time post() returns.
  EXPECT_FALSE(panel->optionsSheetAttached());
  // With no sheet up, a restore and a removal close nothing.
  post(QString::fromLatin1(AppNotifications::PMRestoreStart));
  post(QString::fromLatin1(AppNotifications::PMRestoreEnd));
  EXPECT_FALSE(panel->optionsSheetAttached());
}

TEST_F(LayerCompTest, ReleasingAnUnpreparedPanelPreparesItFirst) {
  auto panel = create<LayerCompAndPosition>("Panel 1");
  panel->window()->show();
  panel->openOptionsPanel();
  settle();
  // A QPointer turns null if the dialog is deleted with the panel, so the check below accepts a
  // deleted sheet as well as a hidden one.
  QPointer<QDialog> sheet = panel->optionsPanel();
  panel.reset();
  EXPECT_FALSE(sheet && sheet->isVisible());
  // A restore afterwards reaches nothing of the panel.
  post(QString::fromLatin1(AppNotifications::PMRestoreStart));
  // Nothing is compared here: the posts only have to run without calling into the destroyed panel.
  post(QString::fromLatin1(AppNotifications::PMRestoreEnd));
}

TEST_F(LayerCompTest, TheTestPluginKeepsItsTabsAndIgnoresAMissingTabSnapshot) {
  auto test = create<TestPlugin>("Test 1");
  ASSERT_EQ(test->tabView()->count(), 3);
  test->tabView()->selectTabViewItem(2);
  const QVariantMap saved = test->createSnapshot();
  ASSERT_TRUE(saved.contains("tabSnap"));

  auto copy = create<TestPlugin>("Test 2");
  copy->loadSnapshot(saved);
  settle();
  EXPECT_EQ(copy->tabView()->selectedTabViewIndex(), 2);
  copy->tabView()->selectTabViewItem(1);
  // This map has no tabSnap, so tab 1, picked just above, must survive. Index 2 would mean the
  // earlier snapshot was applied again.
  copy->loadSnapshot({{"superSnap", saved.value("superSnap")}});
  settle();
  EXPECT_EQ(copy->tabView()->selectedTabViewIndex(), 1);
  copy->window()->show();
  settle();
  saveScreenshot(copy->window()->grab().toImage(), QStringLiteral("testplugin"));
}

}  // namespace
