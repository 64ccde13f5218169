#include "FakeLayers.h"
#include "ShownOutputView.h"
#include "LayerFixture.h"

#include "app/compositor/CompositorGLView.h"
#include "app/compositor/LayerCompModeChoice.h"
#include "app/compositor/LayerSizeController.h"
#include "app/effects/CompModeLists.h"
#include "framework/controls/QKSliderControl.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/RenderThread.h"
#include "tests/support/Eventually.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <functional>

#include <gtest/gtest.h>

namespace {

// A source whose picture is drawn again on every frame, as a playing movie
// hands a new one: the same texture, written anew.
class RedrawnSource : public SolidSource {
 public:
  using SolidSource::SolidSource;
  void render(const gl::DisplayLink::Frame& frame) override {
    SolidSource::render(frame);
    if (!drawing) return;
    const gl::TextureHandle texture = currentTexture();
    gl::RenderTarget target;
    if (target.bind(texture)) target.clear(QVector4D(0, 0.5f, 0, 1));
    target.detach();
  }
  std::atomic<bool> drawing{true};
};

// The real compositor and output view with real layers of solid-colour
// sources; the window shown at 64 x 48, frames run by hand on the unpaced
// render thread, presents counted at the window's swap.
class OutputPresentTest : public LayerGLTest {
 protected:
  void SetUp() override {
    LayerGLTest::SetUp();
    if (IsSkipped()) return;
    view_ = showOutputView(compositor());
    ASSERT_TRUE(view_) << "the output window was never exposed";
  }
  void TearDown() override {
    view_.reset();
    LayerGLTest::TearDown();
  }
  Compositor& compositor() { return *world_->compositor; }
  void frames(int count) {
    for (int i = 0; i < count; ++i) ASSERT_TRUE(gl::RenderThread::instance().runFrameNow());
  }
  // Presents over `count` frames.
  int presentsOver(int count) {
    const std::uint64_t before = view_->window()->presentedCount();
    frames(count);
    return int(view_->window()->presentedCount() - before);
  }
  // Frames until the render thread is no longer asked for the next one
  // (idle textures and deferred releases age by frames first).
  bool settlesWithin(int count) {
    for (int i = 0; i < count; ++i) {
      if (!gl::RenderThread::instance().runFrameNow()) return false;
      if (!gl::RenderThread::instance().frameRequested()) return true;
    }
    return false;
  }
  // Frames until the output stops presenting (the first frames after a
  // start learn the window's format and then draw straight into it).
  void settle() {
    frames(3);
    ASSERT_EQ(presentsOver(5), 0) << "the output did not come to rest";
  }
  QColor centre() const {
    return QGuiApplication::primaryScreen()
        ->grabWindow(view_->window()->winId())
        .toImage()
        .pixelColor(32, 24);
  }

  std::unique_ptr<CompositorGLView> view_;
};

TEST_F(OutputPresentTest, AnIdleCanvasIsPresentedOnceAndThenOnlyWhenAsked) {
  const std::uint64_t before = view_->window()->presentedCount();
  frames(3);
  EXPECT_GE(view_->window()->presentedCount(), before + 1);
  EXPECT_EQ(presentsOver(60), 0);
  view_->setNeedsDisplay();
  EXPECT_EQ(presentsOver(10), 1);
  view_->window()->resize(80, 60);
  ASSERT_TRUE(waitFor(
      [&] {
        QCoreApplication::processEvents();
        return view_->window()->pixelSize() == QSize(80, 60);
      },
      5.0));
  EXPECT_GE(presentsOver(10), 1);
  EXPECT_EQ(presentsOver(10), 0);
}

// Each change of what the picture is drawn from asks the sleeping render
// thread for a frame and presents it once more; frames with no change
// present nothing and the window keeps the picture.
TEST_F(OutputPresentTest, EachChangePresentsOnceAndTheWindowKeepsThePicture) {
  auto layer = world_->solidLayer(QColor(255, 0, 0));
  layer->setDFactor(Layer::kOverFactor);
  settle();
  EXPECT_EQ(centre(), QColor(255, 0, 0));
  // What the centre of the window shows after the change.
  using Seen = std::function<bool(QColor)>;
  const Seen faded = [](QColor c) { return c.red() > 64 && c.red() < 200 && c.blue() == 0; };
  const Seen blue = [](QColor c) { return c.blue() > 64 && c.red() == 0; };
  const Seen black = [](QColor c) { return c == QColor(0, 0, 0); };
  const Seen green = [](QColor c) { return c == QColor(0, 255, 0); };
  const Seen cyan = [](QColor c) { return c.red() == 0 && c.green() > 200 && c.blue() > 200; };
  struct Case {
    const char* change;
    std::function<void()> make;
    Seen seen;  // null: not looked at
  };
  std::shared_ptr<Layer> second, third;
  const auto useCompFilter = [&](const char* name) {
    ASSERT_TRUE(LayerCompModeChoice::apply(compositor(), *third, QString::fromLatin1(name),
                                           CompModeLists::kFilterKind));
  };
  const Case cases[] = {
      {"opacity", [&] { layer->alphaSlider()->setValueWithRangedValue(0.5f, true); }, faded},
      {"new source picture",
       [&] {
         compositor().spinRenderLock();
         LayerWorld::solid(*layer).colour = QColor(0, 0, 255);
         LayerWorld::solid(*layer).size = QSize(321, 240);  // a new texture
         compositor().unlockRenderLock();
       },
       blue},
      {"position",
       [&] { layer->layerSizeController()->xPosSlider()->setValueWithRangedValue(5.0f, true); },
       nullptr},
      {"layer set", [&] { compositor().deleteThisLayer(layer.get()); }, black},
      {"new layer", [&] { second = world_->solidLayer(QColor(0, 255, 0)); }, green},
      {"canvas mode", [&] { compositor().setContentsRenderingMode(0); }, green},
      {"blue layer above", [&] { third = world_->solidLayer(QColor(0, 0, 255)); }, nullptr},
      {"comp filter", [&] { useCompFilter("CIMultiplyCompositing"); }, black},
      // Only the filter changes: the modes stay those of a comp filter.
      {"another comp filter", [&] { useCompFilter("CIAdditionCompositing"); }, cyan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // A still picture lets the render thread sleep; the change wakes it.
    ASSERT_TRUE(settlesWithin(300)) << "the still output kept asking for frames";
    c.make();
    EXPECT_TRUE(gl::RenderThread::instance().frameRequested()) << "the change asked for no frame";
    EXPECT_EQ(presentsOver(1), 1);
    EXPECT_EQ(presentsOver(20), 0);
    if (c.seen) {
      EXPECT_TRUE(c.seen(centre())) << centre().name().toStdString();
    }
  }
}

TEST_F(OutputPresentTest, ASourceWithANewPictureEveryFramePresentsEveryFrameUntilItStops) {
  compositor().registerSourceFactory(VidSourceObject::kTapSource,
                                     [](const QString& name, Layer& owner) {
                                       return std::make_shared<RedrawnSource>(name, &owner);
                                     });
  auto redrawn = world_->compositor->createNewLayer();
  redrawn->useSourceNamed(Layer::kVideoTap);
  auto& source = static_cast<RedrawnSource&>(*redrawn->sourceOfKind(VidSourceObject::kTapSource));
  compositor().spinRenderLock();
  source.colour = QColor(0, 0, 255);
  compositor().unlockRenderLock();
  frames(3);
  EXPECT_EQ(presentsOver(10), 10);
  source.drawing.store(false);  // its last picture is shown already
  EXPECT_EQ(presentsOver(10), 0);
}

// A layer that cannot tell whether it changed (a compositor layer of
// another kind) is drawn every frame, as before.
TEST_F(OutputPresentTest, ALayerThatCannotTellIsDrawnEveryFrame) {
  CallLog log;
  auto fake = std::make_shared<FakeLayer>(log, "fake");
  compositor().setLayerArray({fake});
  frames(2);
  EXPECT_EQ(presentsOver(10), 10);
  compositor().setLayerArray({});
}

}  // namespace
