/*
 * Checks a layer's state without drawing a frame: defaults, names, blend modes, sizes, numbering
 * and the opacity published as a data source. A test changes a layer through its setters, its
 * slider and button or the compositor, then reads back what followed. The movie test alone runs a
 * second thread: Ticking drives the data source controller, the controller reads
 * LingeringMovieSource, and both sides meet in a shared MovieReads record that outlives the
 * source. Its order of steps matters, because the read has to be under way when the layer lets go.
 */
#include "LayerFixture.h"

#include "app/compositor/LayerSizeController.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/DataSourceHolder.h"
#include "framework/media/QKFile.h"
#include "framework/taps/QKRTap.h"
#include "platform/gl/TexturePool.h"
#include "platform/foundation/MainThread.h"
#include "platform/image/Filter.h"
#include "platform/image/FilterRegistry.h"
#include "tests/support/Eventually.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NotificationCounter.h"
#include "app/compositor/CompositorNotifications.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace {

class LayerModelTest : public ::testing::Test {
 protected:
  LayerWorld world;
};

TEST_F(LayerModelTest, AFreshLayerHasTheDefaultsOfItsKind) {
  auto layer = world.compositor->createNewLayer();
  EXPECT_EQ(layer->layerName(), "Layer 1");
  EXPECT_EQ(layer->description(), "<Layer Layer 1>");
  EXPECT_EQ(layer->layerSize(), QSizeF(320, 240));
  EXPECT_FLOAT_EQ(layer->alphaVal(), 1.0f);
  EXPECT_EQ(layer->compName(), QString("OpenGL Add"));
  EXPECT_EQ(layer->sFactor(), 0x0302u);
  EXPECT_EQ(layer->dFactor(), 0x0304u);
  EXPECT_EQ(layer->contentsRenderingMode(), 1);
  EXPECT_EQ(layer->groupRenderingMode(), 1);
  EXPECT_EQ(layer->compRenderingMode(), 0);
  // No source is current until one is chosen, though the loop below finds one of each listed kind
  // ready.
  EXPECT_EQ(layer->currentSource(), nullptr);
  EXPECT_EQ(layer->currentSourceAsString(), "nil");
  EXPECT_FALSE(layer->groupFlag());
  EXPECT_TRUE(layer->isTopLevel());
  EXPECT_NE(world.compositor->createNewLayer()->uniqueID(), layer->uniqueID());
  for (const QString& kind :
       {VidSourceObject::kQCSource, VidSourceObject::kMovieSource, VidSourceObject::kTapSource,
        VidSourceObject::kImageSource, VidSourceObject::kWebSource}) {
    ASSERT_NE(layer->sourceOfKind(kind), nullptr) << kind.toStdString();
    EXPECT_EQ(layer->sourceOfKind(kind)->name(), kind);
  }
  EXPECT_EQ(layer->alphaButton()->intValue(), 1);
  EXPECT_EQ(layer->alphaButton()->title(), "Show");
}

TEST_F(LayerModelTest, SliderAndButtonFollowEachOtherWithoutOutput) {
  auto layer = world.compositor->createNewLayer();
  QKSliderControl* slider = layer->alphaSlider();
  QKButton* button = layer->alphaButton();
  struct Step {
    const char* what;
    float slider;  // NAN: press the button instead
    int button;
    float alphaVal;
    int buttonAfter;
  };
  // The steps run in order on one layer, each from the state the last one left. Pressing the
  // button to 1 therefore gives full opacity, 1.0, not the 0.7 the layer had before it was
  // switched off.
  const Step steps[] = {
      {"slider to 0.5", 0.5f, -1, 0.5f, 1}, {"slider to 0", 0.0f, -1, 0.0f, 0},
      {"slider to 0.7", 0.7f, -1, 0.7f, 1}, {"button to 0", NAN, 0, 0.0f, 0},
      {"button to 1", NAN, 1, 1.0f, 1},
  };
  for (const Step& step : steps) {
    if (std::isnan(step.slider)) {
      button->setIntValue(step.button, true);
    } else {
      slider->setValueWithRangedValue(step.slider, true);
    }
    EXPECT_FLOAT_EQ(layer->alphaVal(), step.alphaVal) << step.what;
    EXPECT_EQ(button->intValue(), step.buttonAfter) << step.what;
    if (std::isnan(step.slider)) {
      EXPECT_FLOAT_EQ(slider->value(), step.alphaVal) << step.what;
    }
  }
}

TEST_F(LayerModelTest, OneOpacitiesHolderWithAChildPerLayerThatMovesAndGoes) {
  auto a = world.compositor->createNewLayer();
  auto b = world.compositor->createNewLayer();
  auto holder = std::dynamic_pointer_cast<DataSourceHolder>(
      world.dsc.dataSourceForKeyArray({Layer::kOpacitiesHolder}));
  ASSERT_TRUE(holder);
  EXPECT_TRUE(world.dsc.dataSourceForKeyArray({"Layer Opacities", "Layer 1"}));
  EXPECT_TRUE(world.dsc.dataSourceForKeyArray({"Layer Opacities", "Layer 2"}));
  // Kept to show that the rename moves this same source to the new key rather than making another.
  auto opacity = world.dsc.dataSourceForKeyArray({"Layer Opacities", "Layer 2"});
  b->alphaSlider()->setValueWithRangedValue(0.25f, true);
  // The controller is ticked by hand on this thread before the slider's value is read from the
  // source.
  world.dsc.threadProc();
  world.dsc.threadProc();
  EXPECT_FLOAT_EQ(opacity->value(), 0.25f);

  ASSERT_TRUE(b->setLayerName("Renamed"));
  EXPECT_FALSE(world.dsc.dataSourceForKeyArray({"Layer Opacities", "Layer 2"}));
  EXPECT_EQ(world.dsc.dataSourceForKeyArray({"Layer Opacities", "Renamed"}), opacity);
  world.compositor->deleteThisLayer(b.get());
  EXPECT_FALSE(world.dsc.dataSourceForKeyArray({"Layer Opacities", "Renamed"}));
  EXPECT_EQ(world.dsc.dataSourceForKeyArray({Layer::kOpacitiesHolder}), holder);
}

// What the reads of a layer's movie source show, kept apart from the
// source, which goes with its layer.
struct MovieReads {
  // lingerNext and letGoReturned are raised by the test, lingering and reading by the source on
  // the tick thread; hence the atomics.
  std::atomic<bool> lingerNext{false}, lingering{false}, letGoReturned{false}, reading{false};
  std::atomic<bool> sourceWentDuringARead{false};
  std::atomic<int> count{0};
};

// A movie source whose position the tick reads. Told to, it lingers in one
// read, as a source busy on a loaded machine would: until the layer's
// letting go has returned, or a second has passed.
class LingeringMovieSource : public VidSourceObject {
 public:
  LingeringMovieSource(const QString& name, Layer* layer, std::shared_ptr<MovieReads> reads)
      : VidSourceObject(name, layer), reads_(std::move(reads)) {}
  // Going while reading is still true means the source was destroyed in the middle of a tick's
  // read.
  ~LingeringMovieSource() override {
    if (reads_->reading) reads_->sourceWentDuringARead = true;
  }
  // reading stays true for the whole read, and count goes up before it turns false, so whoever
  // sees the read ended also sees it counted.
  void setDataSource(DataSource* source) override {
    const std::shared_ptr<MovieReads> reads = reads_;  // the read touches only these
    reads->reading = true;
    // Taking the request and clearing it in one step makes just one read linger per request.
    if (reads->lingerNext.exchange(false)) {
      reads->lingering = true;
      // The time limit is what ends the wait when the layer behaves: its letting go waits for this
      // read, so letGoReturned cannot turn true until the read is over. Without a limit the two
      // would wait for each other.
      waitFor([&] { return reads->letGoReturned.load(); }, 1.0);
    }
    ++reads->count;
    if (source) source->setValue(0.25f);
    reads->reading = false;
  }

 private:
  const std::shared_ptr<MovieReads> reads_;
};

// The tick thread, ticking the controller until it goes.
class Ticking {
 public:
  explicit Ticking(DataSourceController& dsc)
      : thread_([this, &dsc] {
          while (!stop_) {
            dsc.threadProc();
            ++ticks_;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  // Joins, so no tick runs once this returns; the controller has to outlive the object.
  ~Ticking() {
    stop_ = true;
    thread_.join();
  }
  // Waits for three more ticks, since the first may have begun before the call: from 10 it waits
  // for 13, and at least ticks 12 and 13 then started afterwards.
  bool tickSeveralTimes() {
    const int from = ticks_;
    return waitFor([&] { return ticks_ >= from + 3; });
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> ticks_{0};
  // Declared last, so stop_ and ticks_ are ready before the thread starts to use them.
  std::thread thread_;
};

TEST_F(LayerModelTest, TheMoviePositionIsNoLongerReadOnceTheLayerLetsTheMovieGo) {
  std::shared_ptr<MovieReads> nextReads;
  // The factory reads nextReads by reference when a source is made, so each case puts a fresh
  // record there before it creates its layer.
  world.compositor->registerSourceFactory(
      VidSourceObject::kMovieSource, [&nextReads](const QString& name, Layer& layer) {
        return std::make_shared<LingeringMovieSource>(name, &layer, nextReads);
      });
  struct Case {
    const char* what;
    std::function<void(std::shared_ptr<Layer>&)> letGo;
  };
  const Case cases[] = {
      {"another source shown",
       [](std::shared_ptr<Layer>& layer) { layer->useSourceNamed(Layer::kVideoTap); }},
      {"the layer deleted",
       [this](std::shared_ptr<Layer>& layer) {
         // The compositor's hold on the layer goes first and then the test's own, so that nothing
         // here keeps the layer alive.
         world.compositor->deleteThisLayer(layer.get());
         layer.reset();
       }},
  };
  for (const Case& c : cases) {
    const auto reads = nextReads = std::make_shared<MovieReads>();
    auto layer = world.compositor->createNewLayer();
    layer->useSourceNamed(Layer::kMovie);
    // Made after the layer, so at the end of a case the thread is joined before the local
    // reference to the layer goes.
    Ticking tick(world.dsc);
    reads->lingerNext = true;
    // From here the tick is known to be inside a read, so the letting go below overlaps it.
    ASSERT_TRUE(waitFor([&] { return reads->lingering.load(); })) << c.what;
    c.letGo(layer);
    // Sampled before letGoReturned is set, because setting it ends the lingering read and would
    // hide an overlap. A layer that waits for the read gives false here.
    const bool stillReading = reads->reading;
    reads->letGoReturned = true;
    EXPECT_FALSE(stillReading) << c.what
                               << ": the layer let go while the tick was still reading its movie";
    EXPECT_FALSE(reads->sourceWentDuringARead) << c.what;
    const int count = reads->count;
    ASSERT_TRUE(tick.tickSeveralTimes()) << c.what;
    EXPECT_EQ(reads->count.load(), count) << c.what << ": read after the layer let go";
  }
}

// Processed or not, by the tap, the container and the opacity.
TEST(LayerProcessing, NeedsToBeProcessedTable) {
  struct Case {
    const char* name;
    bool tapped;
    bool inGroup;
    float groupOpacity;
    float opacity;
    bool processed;
  };
  // A tap keeps a layer processed even at opacity 0 or in a hidden group; without one, an opacity
  // of 0 on the layer or its group rules it out. NaN is not equal to 0 and counts as shown.
  const Case cases[] = {
      {"top level, opaque", false, false, 1, 1, true},
      {"top level, opacity 0", false, false, 1, 0, false},
      {"top level, opacity NaN", false, false, 1, NAN, true},
      {"tapped at opacity 0", true, false, 1, 0, true},
      {"in a shown group", false, true, 1, 1, true},
      {"in a hidden group", false, true, 0, 1, false},
      {"tapped in a hidden group", true, true, 0, 1, true},
  };
  for (const Case& c : cases) {
    // A new world for each case, so that no layer name or opacity carries over.
    LayerWorld w;
    auto layer = w.compositor->createNewLayer();
    std::shared_ptr<Layer> group;
    if (c.inGroup) {
      group = w.compositor->groupLayers({layer.get()});
      group->alphaSlider()->setValueWithRangedValue(c.groupOpacity, true);
    }
    layer->alphaSlider()->setValue(c.opacity, true);
    std::shared_ptr<QKRTap> receiver;
    if (c.tapped) {
      receiver = QKRTap::create();
      receiver->useTapNamed(layer->layerName());
    }
    (group ? group : layer)->lockForRender();
    EXPECT_EQ(layer->needsToBeProcessed(), c.processed) << c.name;
    (group ? group : layer)->unlockRender();
  }
}

TEST_F(LayerModelTest, OrderedIndicesNumberAGroupBeforeItsMembers) {
  auto a = world.compositor->createNewLayer();
  auto b = world.compositor->createNewLayer();
  auto group = world.compositor->groupLayers({a.get(), b.get()});
  // The result is the next free index: the group takes 5, its members 6 and 7, so 8 is left for
  // whatever follows. Members lie one deeper, 2 + 1 = 3.
  EXPECT_EQ(group->setOrderedLayerIndex(5, 2), 8);
  EXPECT_EQ(group->orderedLayerIndex(), 5);
  EXPECT_EQ(group->depth(), 2);
  EXPECT_EQ(b->orderedLayerIndex(), 6);  // b stood on top
  EXPECT_EQ(a->orderedLayerIndex(), 7);
  EXPECT_EQ(a->depth(), 3);
  EXPECT_EQ(b->depth(), 3);
}

TEST_F(LayerModelTest, TheCanvasTransformScalesFromLayerPixelsAndMoves) {
  auto layer = world.compositor->createNewLayer();
  // The layer is 320 x 240, so 640 / 320 and 480 / 240 both give a scale of 2; the rectangle's
  // origin becomes the shift.
  layer->setCanvasActiveRect(QRectF(100, 50, 640, 480));
  const QTransform t = layer->canvasPositionTransform();
  EXPECT_DOUBLE_EQ(t.m11(), 2.0);
  EXPECT_DOUBLE_EQ(t.m22(), 2.0);
  EXPECT_DOUBLE_EQ(t.dx(), 100.0);
  EXPECT_DOUBLE_EQ(t.dy(), 50.0);
}

TEST_F(LayerModelTest, TheCompNameFollowsTheModeThatApplies) {
  const QString additionName =
      image::FilterRegistry::shared().localizedNameForFilterName("CIAdditionCompositing");
  auto layer = world.compositor->createNewLayer();
  NotificationCounter changes(QString::fromLatin1(CompositorNotifications::LayerCompModeChange));
  layer->setDFactor(Layer::kOverFactor);
  EXPECT_EQ(layer->compName(), QString("OpenGL Over"));
  EXPECT_EQ(changes.count(), 1);
  layer->setDFactor(Layer::kOverFactor);  // unchanged: nothing
  EXPECT_EQ(changes.count(), 1);
  layer->setDFactor(0x0301);  // no name of its own
  // A factor without a name leaves the last name standing.
  EXPECT_EQ(layer->compName(), QString("OpenGL Over"));
  layer->setGroupRenderingMode(0);
  EXPECT_EQ(layer->compName(), additionName);
  layer->setDFactor(Layer::kAddFactor);  // under a filter container: stored only
  EXPECT_EQ(layer->compName(), additionName);
  EXPECT_EQ(layer->dFactor(), Layer::kAddFactor);
  layer->useQCCompModeNamed("No Such Composition");
  EXPECT_EQ(layer->compName(), additionName);
  // Back under a GL container, the factor stored above takes effect and names the mode.
  layer->setGroupRenderingMode(1);
  EXPECT_EQ(layer->compName(), QString("OpenGL Add"));
  changes.clear();
  layer->setCompName(std::nullopt);
  EXPECT_FALSE(layer->compName());
  EXPECT_EQ(changes.count(), 0);

  LogCapture log;
  EXPECT_FALSE(layer->setContentsRenderingMode(2));
  EXPECT_FALSE(layer->setCompRenderingMode(-1));
  EXPECT_EQ(layer->contentsRenderingMode(), 1);
  EXPECT_EQ(layer->compRenderingMode(), 0);
}

TEST_F(LayerModelTest, AGroupsContentsModeRenamesItsMembersOneLevelDown) {
  auto a = world.compositor->createNewLayer();
  auto b = world.compositor->createNewLayer();
  auto inner = world.compositor->groupLayers({b.get()});
  auto group = world.compositor->groupLayers({a.get(), inner.get()});
  // Reaches the direct members a and inner. b answers to inner, whose own contents mode is still
  // 1.
  group->setContentsRenderingMode(0);
  EXPECT_EQ(a->groupRenderingMode(), 0);
  EXPECT_EQ(inner->groupRenderingMode(), 0);
  EXPECT_EQ(b->groupRenderingMode(), 1);  // not descended into
}

// An unknown filter name keeps the filter the layer has, logs once and
// keeps the requested name for a save.
TEST_F(LayerModelTest, AnUnknownCompFilterKeepsThePreviousFilter) {
  auto layer = world.compositor->createNewLayer();
  layer->setGroupRenderingMode(0);
  image::Filter* before = layer->ciCompFilter();
  ASSERT_NE(before, nullptr);
  Log::resetLimits();  // the line is held back process-wide once it was written
  LogCapture log;
  // Asked twice to show that the second miss is not logged again.
  layer->useCompModeNamed("CINoSuchCompositing");
  layer->useCompModeNamed("CINoSuchCompositing");
  EXPECT_EQ(layer->ciCompFilter(), before);
  EXPECT_EQ(layer->compFilterName(), "CINoSuchCompositing");
  EXPECT_EQ(log.lines().filter("CINoSuchCompositing").size(), 1);
  layer->useCompModeNamed("CISourceOverCompositing");
  EXPECT_EQ(layer->ciCompFilter()->name(), "CISourceOverCompositing");
  EXPECT_EQ(layer->compName(),
            image::FilterRegistry::shared().localizedNameForFilterName("CISourceOverCompositing"));
}

TEST_F(LayerModelTest, ALayerSizeIsClampedBeforeBuffersAreMade) {
  auto layer = world.compositor->createNewLayer();
  // Each side is clamped by itself to between 1 and the largest texture size: -5 x 20 becomes 1 x
  // 20. NaN and infinity both become 1, so an infinite side is not taken as the largest.
  const std::pair<QSizeF, QSizeF> cases[] = {
      {QSizeF(0, 0), QSizeF(1, 1)},
      {QSizeF(-5, 20), QSizeF(1, 20)},
      {QSizeF(NAN, INFINITY), QSizeF(1, 1)},
      {QSizeF(1e9, 10), QSizeF(gl::TexturePool::shared().maxTextureSize(), 10)},
  };
  for (const auto& [given, kept] : cases) {
    layer->setLayerSize(given);
    EXPECT_EQ(layer->layerSize(), kept);
  }
}

}  // namespace
