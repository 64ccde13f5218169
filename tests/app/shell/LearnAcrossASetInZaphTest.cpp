// Hardware learn in ZAPH under openbox, a controller over a JACK server:
// the Slider/Button Inspector's Learn and a layer's opacity clicked through
// XTest, then the starting point's Open Last Set brings a set saved while a
// bound control was selected. The set's inspector buttons take their
// shortcuts but do not edit the slider selected now: it is not bound to its
// default path (the pointer's "Mouse/X"), and the next controller moved
// is what it learns.
#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "app/shell/StartingPointWindow.h"
#include "framework/controls/QKBMSMCoordinator.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKButtonInspector.h"
#include "framework/controls/QKSMDSListController.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/controls/QKSliderInspector.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/HardwareLearn.h"
#include "framework/toolkit/FirstResponderTextField.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/AppNotifications.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/midi/SafeMidiOut.h"
#include "tests/app/shell/StillInTheBin.h"
#include "tests/support/JackServer.h"
#include "tests/support/NotificationCounter.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WindowManagerSession.h"

#include <QAction>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class LearnAcrossASetUnderOpenboxJack : public testing::Test {
 protected:
  const KeyPath kMouseX{QStringLiteral("Mouse"), QStringLiteral("X")};
  const KeyPath kControl1{QStringLiteral("MIDI"), QStringLiteral("ctrl [1] ch. 1")};
  const KeyPath kControl7{QStringLiteral("MIDI"), QStringLiteral("ctrl [7] ch. 1")};

  void SetUp() override {
    if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the palettes need a display";
    wm_ = std::make_unique<WindowManagerSession>();
    ASSERT_TRUE(wm_->running()) << wm_->error().toStdString();
    ASSERT_TRUE(jack_.ready()) << jack_.error().toStdString();
    UserDefaults::standard().resetForTesting();
    controller_ = std::make_unique<AppController>();
    // A new set: the last set is then the one saved last, not the tutorial.
    controller_->startingPointNewSetButtonUsed();
    const std::shared_ptr<QKFile> still =
        stillInTheBin(*controller_, Qt::red, QStringLiteral("learn-set"));
    ASSERT_TRUE(still);
    layer_ = controller_->compositorObject()->createNewLayer();
    layer_->unlockedTriggerFile(still);
    slider_ = layer_->alphaSlider();
    ASSERT_TRUE(MainThread::processUntil([&] { return slider_ && slider_->isVisible(); }, 10));
    coordinator_ = controller_->inspectorCoordinator();
    QKPaletteWindow* palette = coordinator_->window();
    if (!palette->isVisible()) palette->selectedInWindowMenu();
    palette->contentView()->expand();
    ASSERT_TRUE(MainThread::processUntil([&] { return palette->isVisible(); }, 10));
    const int toZaph = JackServer::portIndex(midiOut_, ":To ZAPH");
    ASSERT_GE(toZaph, 0);
    midiOut_.openPort(static_cast<unsigned>(toZaph), "out");
  }
  void TearDown() override {
    Alert::clearScriptedAnswers();
    if (controller_) {
      controller_->compositorObject()->deleteAllLayers();
      layer_.reset();
      controller_->applicationWillTerminate();
      controller_.reset();
    }
    wm_.reset();
  }

  QKSliderCell& cell() { return *slider_->cell(); }
  bool learning() {
    return controller_->dataSourceController()->hardwareLearn().hardwareLearnMode();
  }
  QString field() {
    return coordinator_->sliderInspector()
        ->sourceViewController()
        ->dataSourceNameTextField()
        ->text();
  }
  void click(QWidget* widget, QPoint at) {
    ASSERT_TRUE(wm_->click(widget->mapToGlobal(at))) << wm_->error().toStdString();
  }
  void clickLearn() {
    QKButton* learn = coordinator_->buttonInspector()->hardwareLearnButton();
    const bool before = learning();
    ASSERT_NO_FATAL_FAILURE(click(learn, learn->rect().center()));
    ASSERT_TRUE(MainThread::processUntil([&] { return learning() != before; }, 10));
  }
  void clickOpacity() {
    ASSERT_NO_FATAL_FAILURE(click(slider_, QPoint(slider_->width() / 2, slider_->height() / 2)));
    ASSERT_TRUE(MainThread::processUntil([&] { return cell().selected(); }, 10));
  }
  // Moves the controller's `number` until the slider is bound to it (the
  // first messages of a new JACK connection may not arrive).
  bool learnt(unsigned char number, const KeyPath& path) {
    for (int i = 0; i < 50; ++i) {
      const std::vector<unsigned char> message = {0xB0, number, static_cast<unsigned char>(i + 1)};
      midiOut_.sendMessage(&message);
      if (MainThread::processUntil([&] { return cell().syncFlag() && cell().syncArray() == path; },
                                   0.2))
        return true;
    }
    return false;
  }
  // The starting point's Open Last Set, clicked once its window shows; the
  // changes since the save are let go.
  void openLastSet() {
    Alert::scriptAnswers({QStringLiteral("Don't Save")});
    QTimer performer;
    QObject::connect(&performer, &QTimer::timeout, [&] {
      StartingPointWindow* window = controller_->startingPointWindow();
      if (window && window->isVisible()) window->openLastSetButton()->click();
    });
    performer.start(20);
    NotificationCounter restored(AppNotifications::PMRestoreEnd);
    controller_->openStartingPointWindow();
    PresetManager* presets = controller_->presetManager();
    ASSERT_TRUE(MainThread::processUntil(
        [&] { return restored.count() > 0 && !presets->loadingProject(); }, 20));
    EXPECT_EQ(presets->savePath(), savedSet_);
  }

  std::unique_ptr<WindowManagerSession> wm_;
  JackServer jack_{{}, true};
  ScopedEnvironmentVariable midiApi_{"ZAPH_MIDI_API", "jack"};
  std::unique_ptr<AppController> controller_;
  std::shared_ptr<Layer> layer_;
  QPointer<QKSliderControl> slider_;
  QKBMSMCoordinator* coordinator_ = nullptr;
  SafeMidiOut midiOut_{RtMidi::UNIX_JACK, "controller"};
  QString savedSet_;
};

TEST_F(LearnAcrossASetUnderOpenboxJack,
       ASetOpenedWhileLearningLeavesTheSelectedSliderToTheNextController) {
  // The last set: saved with Learn on and the opacity just learnt and
  // selected (the inspector's Sync on).
  ASSERT_NO_FATAL_FAILURE(clickLearn());
  ASSERT_NO_FATAL_FAILURE(clickOpacity());
  ASSERT_TRUE(learnt(1, kControl1));
  QKButton* sync = coordinator_->sliderInspector()->syncToggle();
  ASSERT_TRUE(MainThread::processUntil([&] { return sync->intValue() == 1; }, 5));
  PresetManager* presets = controller_->presetManager();
  savedSet_ =
      TestEnvironment::makeTempDir(QStringLiteral("learn-set")) + QStringLiteral("/Last.zaph");
  presets->setSavePath(savedSet_);
  controller_->menuItem(QStringLiteral("fileMenuSaveWithoutPresetUpdate"))->trigger();
  ASSERT_TRUE(QFileInfo(savedSet_).isFile());
  // A slider that has learnt nothing yet, selected in hardware-learn mode.
  cell().setSyncFlag(false);
  ASSERT_TRUE(cell().useThisSource(kMouseX));
  ASSERT_NO_FATAL_FAILURE(clickOpacity());
  ASSERT_TRUE(cell().detectingMIDI());

  ASSERT_NO_FATAL_FAILURE(openLastSet());
  ASSERT_TRUE(slider_) << "the layer stays as the set comes in";
  // The inspector's queued work has run once its Sync shows the slider.
  ASSERT_TRUE(
      MainThread::processUntil([&] { return sync->intValue() == (cell().syncFlag() ? 1 : 0); }, 5));
  EXPECT_FALSE(cell().syncFlag()) << "bound to " << cell().syncArray().join('/').toStdString();
  EXPECT_EQ(cell().syncArray(), kMouseX);
  EXPECT_TRUE(learning()) << "the set was saved learning";
  EXPECT_TRUE(cell().selected() && cell().detectingMIDI());

  ASSERT_TRUE(learnt(7, kControl7)) << "bound to " << cell().syncArray().join('/').toStdString();
  EXPECT_TRUE(
      MainThread::processUntil([&] { return field() == QStringLiteral("MIDI/ctrl [7] ch. 1"); }, 5))
      << field().toStdString();
}

}  // namespace
