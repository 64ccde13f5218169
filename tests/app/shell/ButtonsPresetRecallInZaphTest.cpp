// A set with a Buttons plug-in, its first button a toggle, taken as a preset
// and recalled from the presets palette's Trigger button: the recall builds
// the plug-in's sources without one failed step in the log, and each stands
// where the plug-in's buttons publish.
#include "app/compositor/Compositor.h"
#include "app/plugins/buttons/Buttons.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "framework/controls/QKButton.h"
#include "framework/datasource/DataSourceController.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/LogCapture.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Presets recalled as a performer does, a row selected and Trigger clicked:
// "with" holds Buttons 1 (its "1" a toggle, "2" momentary), "without" no
// plug-in. Going from one to the other takes the plug-in down or builds it
// anew, and neither way logs a failed step.
TEST(ButtonsPresetRecallInZaph, RecallTakesDownAndBuildsTheButtonsSourcesWithoutAFailedStep) {
  UserDefaults::standard().resetForTesting();
  AppController controller;
  PresetManager* presets = controller.presetManager();
  QKPluginManager* plugins = controller.pluginManager();
  presets->takeSnapshot(QStringLiteral("Everything"));  // row 0: without
  ASSERT_NE(plugins->instantiatePluginType(Buttons::kTypeName), nullptr);
  const QString name = QStringLiteral("Buttons 1");
  auto* buttons = dynamic_cast<Buttons*>(plugins->findPluginNamed(name));
  ASSERT_NE(buttons, nullptr);
  ASSERT_TRUE(buttons->setButtonKind(0, 1));
  presets->selectRow(0);
  presets->takeSnapshot(QStringLiteral("Everything"));  // just below: with
  ASSERT_EQ(presets->presetArray().size(), 2);
  presets->showWindow();
  QKButton* trigger = presets->paletteButton(QStringLiteral("triggerButton"));
  ASSERT_NE(trigger, nullptr);
  DataSourceController* dsc = controller.dataSourceController();
  const KeyPath toggle{name, QStringLiteral("1")};
  const KeyPath momentary{name, QStringLiteral("hidden"), QStringLiteral("2")};

  const auto recall = [&](int row) {
    LogCapture log;
    presets->selectRow(row);
    QTest::mouseClick(trigger, Qt::LeftButton, {}, trigger->rect().center());
    MainThread::processUntil([] { return false; }, 0.5);  // the recall runs on the main loop
    // A recall that met a frame under way runs once the frame has ended.
    EXPECT_TRUE(MainThread::processUntil(
        [&] { return !controller.compositorObject()->hasWorkWaitingForAFrame(); }, 20));
    EXPECT_FALSE(presets->busy());
    for (const QString& line : log.lines())
      EXPECT_FALSE(line.contains(QStringLiteral("err"))) << line.toStdString();
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    recall(0);
    EXPECT_EQ(plugins->findPluginNamed(name), nullptr);
    EXPECT_FALSE(dsc->dataSourceForKeyArray({name}));
    recall(1);
    EXPECT_NE(plugins->findPluginNamed(name), nullptr);
    EXPECT_TRUE(dsc->dataSourceForKeyArray(toggle));
    EXPECT_TRUE(dsc->dataSourceForKeyArray(momentary));
  }
  plugins->deleteAllPlugins();
  controller.applicationWillTerminate();
}

}  // namespace
