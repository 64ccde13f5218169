#include "LayerFixture.h"

#include "app/compositor/LayerSizeController.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSliderControl.h"
#include "tests/app/compositor/CanvasFrame.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

constexpr QSize kCanvas(640, 480);

// Layers of solid-colour sources composited by the real compositor into a
// 640 x 480 target (the canvas shown 1:1), read back top row first.
class LayerPixelTest : public LayerGLTest {
 protected:
  Compositor& compositor() { return *world_->compositor; }

  QImage frame() {
    QImage pixels;
    onRenderThread([&] { pixels = drawCanvasFrame(compositor(), kCanvas); });
    EXPECT_FALSE(pixels.isNull()) << "the frame could not be drawn";
    return pixels;
  }

  // Size mode, then position mode and sliders (X, Y, scale).
  static void place(Layer& layer, int sizeMode, int posMode, float x, float y, float scale = 1) {
    LayerSizeController* size = layer.layerSizeController();
    size->sizeButton(sizeMode)->setIntValue(1, true);
    size->posButton(posMode)->setIntValue(1, true);
    size->xPosSlider()->setValueWithRangedValue(x, true);
    size->yPosSlider()->setValueWithRangedValue(y, true);
    size->xScaleSlider()->setValueWithRangedValue(scale, true);
    size->yScaleSlider()->setValueWithRangedValue(scale, true);
  }
};

TEST_F(LayerPixelTest, OpacityFadesTheLayerInBothModes) {
  for (int mode : {1, 0}) {
    compositor().setContentsRenderingMode(mode);
    auto layer = world_->solidLayer(QColor(255, 0, 0));
    layer->setGroupRenderingMode(mode);
    layer->setDFactor(Layer::kOverFactor);
    layer->alphaSlider()->setValueWithRangedValue(0.5f, true);
    const QImage pixels = frame();
    for (QPoint p : {QPoint(1, 1), QPoint(320, 240), QPoint(638, 478)}) {
      QColor colour = pixels.pixelColor(p);
      colour.setAlpha(255);  // the output is opaque
      EXPECT_TRUE(near(colour, QColor(128, 0, 0), 3)) << "mode " << mode;
    }
    compositor().deleteThisLayer(layer.get());
  }
}

// Two members of a group: red below over the whole canvas, green above
// over the left half; the group draws the lower first.
TEST_F(LayerPixelTest, AGroupDrawsItsMembersBottomToTopInBothModes) {
  for (int mode : {1, 0}) {
    auto red = world_->solidLayer(QColor(255, 0, 0));
    auto green = world_->solidLayer(QColor(0, 255, 0));
    auto group = compositor().groupLayers({green.get(), red.get()});
    group->setContentsRenderingMode(mode);
    place(*red, LayerSizeController::Stretch, LayerSizeController::Onscreen, 0, 0);
    place(*green, LayerSizeController::Stretch, LayerSizeController::Onscreen, -1, 0);
    green->layerSizeController()->xScaleSlider()->setValueWithRangedValue(0.5f, true);
    green->setDFactor(Layer::kOverFactor);
    red->setDFactor(Layer::kOverFactor);
    green->useCompModeNamed("CISourceOverCompositing");
    const QImage pixels = frame();
    EXPECT_TRUE(near(pixels.pixelColor(100, 240), QColor(0, 255, 0), 3)) << "mode " << mode;
    EXPECT_TRUE(near(pixels.pixelColor(540, 240), QColor(255, 0, 0), 3)) << "mode " << mode;
    compositor().deleteAllLayers();
  }
}

// A 320 x 240 picture, red on its top half and blue on the bottom, placed
// on the 640 x 480 canvas by each size mode; the top stays on top.
TEST_F(LayerPixelTest, EachSizeModePlacesTheLayerUpright) {
  QImage picture(320, 240, QImage::Format_RGBA8888);
  picture.fill(Qt::blue);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 320; ++x) picture.setPixelColor(x, y, Qt::red);
  struct Case {
    const char* name;
    int sizeMode, posMode;
    float x, y;
    QRect expected;  // in the image read back (top row first)
  };
  const Case cases[] = {
      {"fit", LayerSizeController::Fit, LayerSizeController::Onscreen, 0, 0, QRect(0, 0, 640, 480)},
      {"fill", LayerSizeController::Fill, LayerSizeController::Onscreen, 0, 0,
       QRect(0, 0, 640, 480)},
      {"stretch", LayerSizeController::Stretch, LayerSizeController::Onscreen, 0, 0,
       QRect(0, 0, 640, 480)},
      {"1:1 centred", LayerSizeController::OneToOne, LayerSizeController::Onscreen, 0, 0,
       QRect(160, 120, 320, 240)},
      {"1:1 at the top right", LayerSizeController::OneToOne, LayerSizeController::Onscreen, 1, 1,
       QRect(320, 0, 320, 240)},
  };
  for (int mode : {1, 0}) {
    compositor().setContentsRenderingMode(mode);
    for (const Case& c : cases) {
      auto layer = world_->solidLayer();
      LayerWorld::solid(*layer).picture = picture;
      layer->setDFactor(Layer::kOverFactor);
      place(*layer, c.sizeMode, c.posMode, c.x, c.y);
      const QImage pixels = frame();
      const QRect r = c.expected;
      const QString what = QStringLiteral("%1, mode %2").arg(c.name).arg(mode);
      EXPECT_TRUE(near(pixels.pixelColor(r.left() + 4, r.top() + 4), Qt::red, 3))
          << qPrintable(what);
      EXPECT_TRUE(near(pixels.pixelColor(r.right() - 4, r.bottom() - 4), Qt::blue, 3))
          << qPrintable(what);
      if (r.left() > 0) {
        EXPECT_TRUE(near(pixels.pixelColor(r.left() - 2, r.center().y()), Qt::black, 3))
            << qPrintable(what);
      }
      compositor().deleteThisLayer(layer.get());
    }
  }
}

// 1:1 at a position off the pixel grid: every pixel is one of the
// picture's, never a blend of two.
TEST_F(LayerPixelTest, OneToOneIsSampledNearest) {
  QImage stripes(320, 240, QImage::Format_RGBA8888);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) stripes.setPixelColor(x, y, x % 2 ? Qt::white : Qt::black);
  auto layer = world_->solidLayer();
  LayerWorld::solid(*layer).picture = stripes;
  layer->setDFactor(Layer::kOverFactor);
  place(*layer, LayerSizeController::OneToOne, LayerSizeController::Centered, 0.001f, 0);
  const QImage pixels = frame();
  for (int x = 170; x < 470; ++x) {
    const int v = pixels.pixelColor(x, 240).red();
    EXPECT_TRUE(v == 0 || v == 255) << "x " << x << " value " << v;
  }
}

// The canvas is cleared to opaque black: the lowest layer's picture, said
// to be opaque and lying pixel on pixel, is copied there whatever its blend
// adds (its half-alpha marker shows unblended); a layer drawn over another
// one blends.
TEST_F(LayerPixelTest, TheLowestOpaquePictureLyingPixelOnPixelIsCopiedOntoTheCanvas) {
  // Colours of half alpha that only a copy passes through unblended.
  const QColor lowerMarker(200, 100, 50, 128), upperMarker(0, 200, 0, 128);
  const auto opaqueLayer = [&](QColor marker) {
    QImage picture(kCanvas, QImage::Format_RGBA8888);
    picture.fill(marker);
    auto layer = world_->solidLayer();
    LayerWorld::solid(*layer).picture = picture;
    layer->setLayerSize(QSizeF(kCanvas));  // fits the canvas texel on pixel
    onRenderThread([&] { LayerWorld::solid(*layer).currentTexture().storage()->setOpaque(true); });
    return layer;
  };
  auto lower = opaqueLayer(lowerMarker);  // "OpenGL Add"
  QColor centre = frame().pixelColor(320, 240);
  EXPECT_EQ(centre, lowerMarker) << centre.name(QColor::HexArgb).toStdString();
  auto upper = opaqueLayer(upperMarker);
  centre = frame().pixelColor(320, 240);
  EXPECT_NE(centre, upperMarker) << "the upper layer was copied over the lower one";
  EXPECT_GT(centre.red(), 64) << centre.name(QColor::HexArgb).toStdString();
  compositor().deleteThisLayer(upper.get());
  compositor().deleteThisLayer(lower.get());
}

// A picture faded by the layer's opacity slider and added ("OpenGL Add",
// the default) over a lower layer shows the same colours whether or not it
// is said to be opaque. Said opaque, its alpha is taken at its word: a
// picture of half alpha said opaque is weighed by the opacity alone.
TEST_F(LayerPixelTest, AFadedOpaquePictureAddedOverAnotherShowsTheSameColours) {
  const QColor blue(0, 0, 160), orange(200, 100, 50);
  const auto pictureLayer = [&](QColor colour) {
    QImage picture(kCanvas, QImage::Format_RGBA8888);
    picture.fill(colour);
    auto layer = world_->solidLayer();
    LayerWorld::solid(*layer).picture = picture;
    layer->setLayerSize(QSizeF(kCanvas));  // fits the canvas texel on pixel
    return layer;
  };
  const auto sayOpaque = [&](Layer& layer, bool opaque) {
    frame();  // makes the layer's texture
    onRenderThread([&] { LayerWorld::solid(layer).currentTexture().storage()->setOpaque(opaque); });
  };
  auto lower = pictureLayer(blue);
  sayOpaque(*lower, true);
  struct Case {
    const char* name;
    QColor upper;
    float opacity;
    bool saidOpaque;
    QColor expected;  // the upper × opacity plus the lower
  };
  const QColor halfAlphaOrange(200, 100, 50, 128);
  const Case cases[] = {
      {"a quarter, said opaque", orange, 0.25f, true, QColor(50, 25, 173)},
      {"a quarter, shaded", orange, 0.25f, false, QColor(50, 25, 173)},
      {"three quarters, said opaque", orange, 0.75f, true, QColor(150, 75, 198)},
      {"three quarters, shaded", orange, 0.75f, false, QColor(150, 75, 198)},
      {"half alpha said opaque, at half", halfAlphaOrange, 0.5f, true, QColor(100, 50, 185)},
      {"half alpha, shaded, at half", halfAlphaOrange, 0.5f, false, QColor(50, 25, 173)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto upper = pictureLayer(c.upper);
    upper->alphaSlider()->setValueWithRangedValue(c.opacity, true);
    sayOpaque(*upper, c.saidOpaque);
    QColor centre = frame().pixelColor(320, 240);
    centre.setAlpha(255);  // the output is opaque
    EXPECT_TRUE(near(centre, c.expected, 2)) << centre.name().toStdString();
    compositor().deleteThisLayer(upper.get());
  }
  compositor().deleteThisLayer(lower.get());
}

TEST_F(LayerPixelTest, BuffersAreRemadeOnlyAfterASizeChange) {
  auto layer = world_->solidLayer(Qt::red);
  frame();
  frame();
  int made = 0;
  onRenderThread([&] { made = layer->bufferGeneration(); });
  EXPECT_EQ(made, 1);
  layer->setLayerSize(QSizeF(320, 240));  // the same size: made again all the same
  frame();
  frame();
  onRenderThread([&] { made = layer->bufferGeneration(); });
  EXPECT_EQ(made, 2);
  onRenderThread([&] { EXPECT_EQ(layer->pBufferARef().size(), QSize(320, 240)); });
}

// A new layer takes its picture's size as a frame is under way (a clip
// loads): the frame draws the layer at the size it began with, and the log
// has no error for it.
TEST_F(LayerPixelTest, ALayerResizedDuringAFrameIsDrawnWithNoError) {
  for (int mode : {0, 1}) {
    compositor().setContentsRenderingMode(mode);
    auto layer = world_->solidLayer(Qt::red);
    place(*layer, LayerSizeController::Stretch, LayerSizeController::Onscreen, 0, 0);
    frame();
    LogCapture log;
    QImage pixels;
    onRenderThread([&] {
      Compositor::FrameState state;
      auto locks = compositor().tryLockForFrame(&state);
      ASSERT_TRUE(locks);
      layer->setLayerSize(QSizeF(123, 45));  // as the main thread does, mid-frame
      compositor().render(gl::DisplayLink::Frame{});
      gl::RenderTarget target;
      const gl::TextureHandle texture = gl::TexturePool::shared().acquire(kCanvas);
      target.setProjection(gl::RenderTarget::topDownOrtho(QSizeF(kCanvas)));
      ASSERT_TRUE(target.bind(texture));
      target.clear(QVector4D(0, 0, 0, 1));
      image::ImageContext context;
      compositor().drawContent(state, target, context);
      locks.reset();
      pixels = GLTest::read(texture);
      target.detach();
    });
    EXPECT_FALSE(log.contains(QStringLiteral("\t\terr: layer sizeDict was nil")))
        << "mode " << mode;
    EXPECT_TRUE(near(pixels.pixelColor(320, 240), QColor(255, 0, 0), 3)) << "mode " << mode;
    EXPECT_TRUE(near(frame().pixelColor(320, 240), QColor(255, 0, 0), 3))
        << "the next frame draws the new size, mode " << mode;
    compositor().deleteThisLayer(layer.get());
  }
}

}  // namespace

namespace {

// A comp-mode composition ("Crossfade.qtz": the premultiplied mix of the
// two by the opacity) on the canvas and, the lowest in a filter-mode
// group, over a transparent background rather than last frame's.
TEST_F(LayerPixelTest, ACompModeCompositionMixesWithWhatLiesBelow) {
  compositor().setContentsRenderingMode(0);
  auto red = world_->solidLayer(QColor(255, 0, 0));
  auto green = world_->solidLayer(QColor(0, 255, 0));
  for (Layer* layer : {red.get(), green.get()})
    place(*layer, LayerSizeController::Stretch, LayerSizeController::Onscreen, 0, 0);
  green->useQCCompModeNamed("Crossfade.qtz");
  green->setCompRenderingMode(1);
  green->alphaSlider()->setValueWithRangedValue(0.5f, true);
  QImage pixels = frame();
  pixels = frame();  // the composition's renderer is made at its first frame
  EXPECT_TRUE(near(pixels.pixelColor(320, 240), QColor(128, 128, 0), 3));

  auto group = compositor().groupLayers({green.get(), red.get()});
  group->setContentsRenderingMode(0);
  group->setDFactor(Layer::kOverFactor);
  frame();
  compositor().deleteThisLayer(red.get());
  pixels = frame();
  QColor colour = pixels.pixelColor(320, 240);
  colour.setAlpha(255);
  EXPECT_TRUE(near(colour, QColor(0, 128, 0), 3)) << "nothing of last frame's red";
}

}  // namespace
