// A "Layers" preset recalled in ZAPH while a clip plays: the effects the
// recall makes are made while the output goes on presenting the clip's
// frames (frames are held off only while the chains take them), an effect
// of the kind the preset names again is kept with its panel and given the
// preset's values, and the panels of a chain shown nowhere are made when it
// is shown.
#include "app/compositor/Compositor.h"
#include "app/compositor/CompositorGLView.h"
#include "app/compositor/Layer.h"
#include "app/compositor/LayerFXChainAdapter.h"
#include "app/compositor/LayerPanel.h"
#include "app/compositor/VidSourceObject.h"
#include "app/effects/LayerFXChain.h"
#include "app/effects/LayerFXObject.h"
#include "app/effects/LayerFXObjectPanel.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "app/shell/PresetRecords.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/fx/FXChainDragDestBox.h"
#include "framework/fx/FXChainView.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "platform/foundation/AppNotifications.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationObservers.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/image/Filter.h"
#include "platform/image/FilterKeys.h"
#include "platform/image/FilterRegistry.h"
#include "tests/app/shell/ZaphWithItsOutput.h"
#include "tests/support/TestClip.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

// An effect's filter that passes its image on; making one (on the main
// thread) runs the hook the test sets.
class WatchedFilter : public image::Filter {
 public:
  explicit WatchedFilter(const QString& name) : Filter(name, {FilterKeys::kInputImage}) {}
  image::Image outputImage() override { return imageInput(FilterKeys::kInputImage); }
};

const QString kWatched = QStringLiteral("ZaphTestWatchedEffect");

std::function<void()>& makingHook() {
  static std::function<void()> hook;
  return hook;
}

void registerWatchedFilter() {
  static const bool registered = image::FilterRegistry::shared().registerFilterName(
      kWatched,
      [](const QString& name) -> std::shared_ptr<image::Filter> {
        if (MainThread::isMainThread() && makingHook()) makingHook()();
        return std::make_shared<WatchedFilter>(name);
      },
      {{FilterKeys::kFilterCategories, QStringList{}}});
  (void)registered;
}

class RecallWhilePlayingInZaph : public ZaphWithItsOutput {
 protected:
  void SetUp() override {
    registerWatchedFilter();
    ZaphWithItsOutput::SetUp();
  }
  void TearDown() override {
    makingHook() = nullptr;
    ZaphWithItsOutput::TearDown();
  }

  static LayerFXChain& chainOf(Layer& layer) {
    return static_cast<LayerFXChainAdapter*>(layer.fxChain())->chain();
  }
  static LayerFXObject* effect(Layer& layer, int index) {
    return static_cast<LayerFXObject*>(chainOf(layer).fxArray().at(size_t(index)).get());
  }
  static QStringList effectNames(Layer& layer) {
    QStringList names;
    for (const auto& element : chainOf(layer).fxArray())
      names << static_cast<LayerFXObject*>(element.get())->filterName();
    return names;
  }
  // The panel the effect has, without making one.
  static LayerFXObjectPanel* madePanelOf(const LayerFXObject* effect) {
    for (QWidget* widget : QApplication::allWidgets())
      if (auto* panel = qobject_cast<LayerFXObjectPanel*>(widget);
          panel && panel->myFXObject().get() == effect)
        return panel;
    return nullptr;
  }
  LayerPanel* window() const {
    return dynamic_cast<LayerPanel*>(
        controller_->compositorObject()->layerWindowArray().front().get());
  }
  QVariantMap takeLayersPreset() {
    PresetManager* presets = controller_->presetManager();
    presets->takeSnapshot(PresetRecords::kLayers);
    return presets->presetArray().last().toMap();
  }
  // Selects the preset's row in the Preset Manager and clicks its Trigger
  // button (a frame under way puts the recall off); waits for its end.
  void recall(const QVariantMap& preset) {
    PresetManager* presets = controller_->presetManager();
    const QVector<int> order = PresetRecords::arrangedOrder(presets->presetArray());
    int row = -1;
    for (int i = 0; i < order.size(); ++i)
      if (presets->presetArray()[order[i]].toMap() == preset) row = i;
    ASSERT_GE(row, 0) << "the preset is not in the table";
    presets->showWindow();
    QKButton* trigger = presets->paletteButton(QStringLiteral("triggerButton"));
    ASSERT_NE(trigger, nullptr);
    presets->selectRow(row);
    bool ended = false;
    NotificationObservers observers;
    observers.observe(QString::fromLatin1(AppNotifications::PMRestoreEnd), nullptr,
                      [&](const Notification&) { ended = true; });
    QTest::mouseClick(trigger, Qt::LeftButton, {}, trigger->rect().center());
    ASSERT_TRUE(MainThread::processUntil([&] { return ended; }, 10.0)) << "the recall never ended";
  }

  // A clip whose frames show their numbers, playing on a new layer.
  std::shared_ptr<Layer> playingLayer(int frames) {
    const std::shared_ptr<QKFile> file = clipInTheBin(frames);
    if (!file) return nullptr;
    std::shared_ptr<Layer> layer = controller_->compositorObject()->createNewLayer();
    layer->unlockedTriggerFile(file);
    return layer;
  }
  // Whether the output shows another frame of the clip within `seconds`,
  // the main thread doing nothing else meanwhile.
  bool outputMovesOn(double seconds) {
    const int first = shownFrame();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (const int now = shownFrame(); now >= 0 && now != first) return true;
    }
    return false;
  }
};

TEST_F(RecallWhilePlayingInZaph, TheOutputPresentsTheClipWhileTheRecallMakesItsEffects) {
  std::shared_ptr<Layer> layer = playingLayer(600);
  ASSERT_TRUE(layer);
  ASSERT_TRUE(MainThread::processUntil([&] { return shownFrame() > 0; }, 10.0))
      << "the clip never showed on the output";
  ASSERT_TRUE(layer->addCIFXNamed(kWatched));
  const QVariantMap preset = takeLayersPreset();
  chainOf(*layer).deleteThisEffect(effect(*layer, 0));
  ASSERT_TRUE(effectNames(*layer).isEmpty());

  int made = 0;
  bool restoring = true, movedOn = false;
  makingHook() = [&] {
    if (made++ > 0) return;
    restoring = controller_->compositorObject()->restoringPreset();
    movedOn = outputMovesOn(5.0);
  };
  recall(preset);
  makingHook() = nullptr;
  EXPECT_GT(made, 0) << "the recall made no effect";
  EXPECT_FALSE(restoring) << "the effect was made while frames were held off";
  EXPECT_TRUE(movedOn) << "the output stood still while the recall made its effect";
  EXPECT_EQ(effectNames(*layer), QStringList({kWatched}));
  EXPECT_TRUE(MainThread::processUntil([&] { return shownFrame() > 0; }, 5.0))
      << "the clip did not show through the recalled effect";
  layer->currentSource()->eject();
}

TEST_F(RecallWhilePlayingInZaph, KeptEffectsKeepTheirPanelsAndAHiddenChainMakesItsPanelsWhenShown) {
  Compositor* compositor = controller_->compositorObject();
  std::shared_ptr<Layer> shown = compositor->createNewLayer();
  std::shared_ptr<Layer> hidden = compositor->createNewLayer();
  for (Layer* layer : {shown.get(), hidden.get()})
    ASSERT_TRUE(layer->addCIFXNamed(QStringLiteral("Bright")) && layer->addCIFXNamed(kWatched));
  // Both chains have been on screen; `hidden` is behind the other's tab now.
  window()->showLayer(hidden.get());
  window()->showLayer(shown.get());
  const QVariantMap preset = takeLayersPreset();  // wet/dry 1 and the watched effect

  struct Kept {
    LayerFXObject* effect;
    LayerFXObjectPanel* panel;
  };
  std::vector<Kept> kept;
  for (Layer* layer : {shown.get(), hidden.get()}) {
    LayerFXObject* bright = effect(*layer, 0);
    bright->wetDrySlider()->setValue(0.25f);
    chainOf(*layer).deleteThisEffect(effect(*layer, 1));
    ASSERT_EQ(effectNames(*layer), QStringList({"Bright"}));
    kept.push_back({bright, madePanelOf(bright)});
  }
  ASSERT_TRUE(kept[0].panel && kept[1].panel);

  recall(preset);
  for (size_t i = 0; i < kept.size(); ++i) {
    Layer& layer = i == 0 ? *shown : *hidden;
    SCOPED_TRACE(layer.layerName().toStdString());
    ASSERT_EQ(effectNames(layer), QStringList({"Bright", kWatched}));
    EXPECT_EQ(effect(layer, 0), kept[i].effect) << "the effect of the same kind was made anew";
    EXPECT_EQ(madePanelOf(effect(layer, 0)), kept[i].panel);
    EXPECT_FLOAT_EQ(effect(layer, 0)->wetDrySlider()->value(), 1.0f);
  }
  LayerFXObjectPanel* shownPanel = madePanelOf(effect(*shown, 1));
  ASSERT_TRUE(shownPanel) << "the chain on screen shows no panel for the new effect";
  EXPECT_TRUE(shownPanel->isVisible());
  EXPECT_EQ(madePanelOf(effect(*hidden, 1)), nullptr)
      << "the recall made a panel for a chain shown nowhere";

  // Shown, the chain places both panels one above the other, each at its
  // own height.
  window()->showLayer(hidden.get());
  LayerFXObjectPanel* first = madePanelOf(effect(*hidden, 0));
  LayerFXObjectPanel* second = madePanelOf(effect(*hidden, 1));
  ASSERT_TRUE(first && second);
  FXChainDragDestBox* box = FXChainView::of(chainOf(*hidden)).backgroundBox();
  EXPECT_EQ(first->parentWidget(), box);
  EXPECT_EQ(second->parentWidget(), box);
  EXPECT_TRUE(first->isVisible() && second->isVisible());
  EXPECT_EQ(second->height(), second->naturalHeight());
  EXPECT_FALSE(first->geometry().intersects(second->geometry()));
}

}  // namespace
