// The wet/dry mixer: the opacity split, blend and filter pixels against the
// blend equations worked on the CPU, the mode state machine and snapshots.
#include "framework/render/DeferredReleaseArrays.h"
#include "framework/render/QCUtils.h"
#include "framework/render/QKBufferHolder.h"
#include "framework/render/QKCIGLContext.h"
#include "framework/render/QKGL2LayerContext.h"
#include "framework/render/QKQCGLContext.h"
#include "framework/render/WetDryContext.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/gl/GLContext.h"
#include "platform/gl/RenderTarget.h"
#include "tests/framework/render/CompositionFixtures.h"
#include "tests/framework/render/FakeRenderer.h"
#include "tests/support/GLTest.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

using namespace CompositionFixtures;

namespace {

gl::GLContext* wetDryContext() { return gl::RenderThread::instance().mainContext(); }

// Straight RGBA in 0…1.
struct Rgba {
  double r, g, b, a;
};

Rgba toRgba(const QColor& c) { return {c.redF(), c.greenF(), c.blueF(), c.alphaF()}; }
QColor toColor(const Rgba& c) {
  // Rounds to the nearest byte, halves upwards: 0.5 becomes 127.5 and then 128. Clamping first
  // keeps an overshoot from reaching QColor, which takes 0 to 255.
  const auto byte = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return QColor(byte(c.r), byte(c.g), byte(c.b), byte(c.a));
}

// One GL blend of `source` (its alpha multiplied by `opacity`, as the quad
// colour does) onto `target` with (GL_SRC_ALPHA, destination factor).
Rgba blend(const Rgba& target, Rgba source, double opacity, GLenum destination) {
  // The faded alpha feeds both factors: alpha 0.5 at opacity 0.5 gives a source factor of 0.25
  // and, with GL_ONE_MINUS_SRC_ALPHA, a destination factor of 0.75.
  source.a *= opacity;
  const double d = destination == GL_ONE                   ? 1.0
                   : destination == GL_DST_ALPHA           ? target.a
                   : destination == GL_ONE_MINUS_SRC_ALPHA ? 1.0 - source.a
                                                           : 0.0;
  // Alpha goes through the same equation as the colours, so over a clear target it comes out
  // squared: 128/255, about 0.50, leaves about 0.25. The clamp stands for a target that holds
  // nothing above 1.
  const auto mix = [&](double s, double t) { return std::clamp(s * source.a + t * d, 0.0, 1.0); };
  return {mix(source.r, target.r), mix(source.g, target.g), mix(source.b, target.b),
          mix(source.a, target.a)};
}

// Source atop in straight alpha: the image over the background where the
// background is.
Rgba sourceAtop(const Rgba& s, const Rgba& b) {
  const double a = b.a;
  // Without a background nothing shows, and the division by a below would be by zero.
  if (a <= 0) return {0, 0, 0, 0};
  const auto channel = [&](double sc, double bc) {
    // The background's alpha cancels out and leaves sc · s.a + bc · (1 − s.a), so it decides the
    // coverage of the result but not its colour.
    return (sc * s.a * b.a + bc * b.a * (1 - s.a)) / a;
  };
  return {channel(s.r, b.r), channel(s.g, b.g), channel(s.b, b.b), a};
}

Rgba withAlpha(Rgba c, double opacity) {
  c.a *= opacity;
  return c;
}

// 2 × 2 pictures, top row first, with half-transparent pixels so that an
// alpha applied twice shows.
QImage picture(const QColor (&pixels)[4]) {
  // A format without premultiplication keeps the colour of a translucent pixel exact. Index i runs
  // along the rows, so 2 is the lower left pixel.
  QImage image(2, 2, QImage::Format_RGBA8888);
  for (int i = 0; i < 4; ++i) image.setPixelColor(i % 2, i / 2, pixels[i]);
  return image;
}
// Index by index the two pictures pair opaque with opaque, translucent with translucent, opaque
// dry with translucent wet and translucent dry with opaque wet.
const QColor kDry[4] = {QColor(200, 40, 40, 255), QColor(40, 200, 40, 128),
                        QColor(40, 40, 200, 255), QColor(255, 255, 255, 60)};
const QColor kWet[4] = {QColor(10, 10, 250, 255), QColor(250, 250, 10, 200),
                        QColor(120, 0, 120, 64), QColor(0, 0, 0, 255)};

// A texture of the picture whose first row is its bottom, as a render
// leaves it (the wet image comes from an effect's render).
gl::TextureHandle renderedTexture(const QImage& image) {
  // Mirroring puts the bottom row first, and the cleared flip flag goes with that order. Together
  // they keep pixel i of the wet picture over pixel i of the dry one, which the comparisons rely
  // on.
  return GLTest::imageTexture(image.mirrored(false, true)).withFlipped(false);
}

}  // namespace

TEST(WetDrySplit, OpacitiesFollowTheAmount) {
  struct Case {
    float w, wet, dry;
  };
  // Wet climbs to 1 over the first half and dry falls from 1 over the second: min(1, 2w) and
  // min(1, 2(1 − w)). So 0.25 gives 0.5 and 1, while 0.501 gives 1 and 0.998, with no jump just
  // past the middle.
  const Case cases[] = {{0.0f, 0.0f, 1.0f},  {0.25f, 0.5f, 1.0f}, {0.5f, 1.0f, 1.0f},
                        {0.75f, 1.0f, 0.5f}, {1.0f, 1.0f, 0.0f},  {0.501f, 1.0f, 0.998f}};
  for (const Case& c : cases) {
    const QKGL2LayerContext::Opacities o = QKGL2LayerContext::opacitiesFor(c.w);
    EXPECT_FLOAT_EQ(o.wet, c.wet) << c.w;
    EXPECT_FLOAT_EQ(o.dry, c.dry) << c.w;
  }
}

// Runs single frames of a 2 × 2 mixer with the resource and user data folders redirected to
// temporary ones, so that the installed comp modes cannot influence a test.
class WetDryMixerTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    // A skip inside the base SetUp returns from that function only, so this one has to ask for it
    // before going on.
    if (IsSkipped()) return;
    Paths::setResourcesDirOverride(resources_);
    Paths::setUserDataDirOverride(TestEnvironment::makeTempDir(QStringLiteral("data")));
  }
  void TearDown() override {
    // Besides isolating other tests, this lets the next fixture's resources_ initialiser find the
    // real kernels again.
    Paths::setResourcesDirOverride({});
    Paths::setUserDataDirOverride({});
    GLTest::TearDown();
  }

  std::shared_ptr<WetDryContext> makeMixer() {
    return WetDryContext::create(wetDryContext(), &gl::TexturePool::shared(), QSizeF(2, 2));
  }

  // One frame of the mixer at `w` over the two pictures; the result, top
  // row first (null image when nothing was drawn).
  QImage mix(WetDryContext& mixer, float w) {
    QImage out;
    // The textures, the frame and the read-back all use GL and so share one call on the render
    // thread. Value, textures and buffer are set before render(), and draw() follows it.
    onRenderThread([&] {
      auto buffer = QKBufferHolder::create(QSizeF(2, 2));
      mixer.setWetDryValue(w);
      mixer.setFrontTextureRef(renderedTexture(picture(kWet)));
      mixer.setBackTextureRef(imageTexture(picture(kDry)));
      mixer.setPBufferRef(buffer->bufferRef());
      mixer.render();
      mixer.draw();
      // Read while buffer is still alive, since it ends with this lambda. When the mixer has no
      // texture, out stays null, which callers take as nothing drawn.
      if (mixer.textureRef()) out = read(mixer.textureRef());
    });
    return out;
  }

  // The shipped resources of the test: the kernels, and comp modes a test
  // writes.
  QString resources_ = [] {
    // Runs while the fixture is constructed, before SetUp sets the override, so resourcesDir()
    // still names the real resources that the kernels link has to point at.
    const QString dir = TestEnvironment::makeTempDir(QStringLiteral("res"));
    const QString kernels = Paths::resourcesDir() + QStringLiteral("/kernels");
    QFile::link(kernels, dir + QStringLiteral("/kernels"));
    return dir;
  }();
};

TEST_F(WetDryMixerTest, BlendModeDrawsWhatTheBlendEquationsGive) {
  struct Case {
    float w;
    GLenum dFactor;
  };
  const Case cases[] = {{0.0f, GL_ONE_MINUS_SRC_ALPHA}, {0.5f, GL_ONE_MINUS_SRC_ALPHA},
                        {1.0f, GL_ONE_MINUS_SRC_ALPHA}, {0.25f, GL_ONE_MINUS_SRC_ALPHA},
                        {0.5f, GL_DST_ALPHA},           {0.75f, GL_DST_ALPHA}};
  // One mixer serves all the cases, so anything a frame left behind, such as an old factor or
  // picture, would spoil the next comparison.
  auto mixer = makeMixer();
  for (const Case& c : cases) {
    mixer->useGLCompMode(c.dFactor);
    const QImage out = mix(*mixer, c.w);
    ASSERT_FALSE(out.isNull());
    // The expected pixels take their opacities from the function that WetDrySplit checks on its
    // own, so a failure here alone points at the drawing.
    const QKGL2LayerContext::Opacities o = QKGL2LayerContext::opacitiesFor(c.w);
    for (int i = 0; i < 4; ++i) {
      // The dry layer is added to a clear target first, then the wet one goes on top with the
      // factor under test. For w 0.25 and pixel 0 the wet alpha is 0.5: red is 10 · 0.5 + 200 ·
      // 0.5 = 105, green 25, blue 145, and alpha 0.5 · 0.5 + 1 · 0.5 = 0.75, or 191.
      Rgba expected = blend({0, 0, 0, 0}, toRgba(kDry[i]), o.dry, GL_ONE);
      // With GL_DST_ALPHA an opaque dry pixel keeps its full weight, so the layers add up: pixel 0
      // at w 0.5 has blue 250 + 40, which clamps to 255.
      expected = blend(expected, toRgba(kWet[i]), o.wet, c.dFactor);
      EXPECT_TRUE(near(out.pixelColor(i % 2, i / 2), toColor(expected), 3))
          << "w " << c.w << " factor " << c.dFactor << " pixel " << i;
    }
  }
}

TEST_F(WetDryMixerTest, BlendModeDrawsTheTextureThatIsThereAndLogsTheOther) {
  Log::resetLimits();
  LogCapture log;
  auto mixer = makeMixer();
  QImage out;
  onRenderThread([&] {
    auto buffer = QKBufferHolder::create(QSizeF(2, 2));
    // At 0.5 the dry opacity is 1, so the opaque pixel 0 must come out as (200, 40, 40, 255)
    // although no front texture is set.
    mixer->setWetDryValue(0.5f);
    mixer->setBackTextureRef(imageTexture(picture(kDry)));
    mixer->setPBufferRef(buffer->bufferRef());
    mixer->render();
    mixer->draw();
    out = read(mixer->textureRef());
  });
  EXPECT_TRUE(near(out.pixelColor(0, 0), toColor(blend({0, 0, 0, 0}, toRgba(kDry[0]), 1, GL_ONE))));
  EXPECT_TRUE(log.lines().contains(QStringLiteral("\t\terr: front texture was null")));
}

TEST_F(WetDryMixerTest, FilterModeFadesBothAndCompositesThemInTheEngine) {
  auto mixer = makeMixer();
  mixer->useCICompMode(WetDryContext::kDefaultCIFilterName);
  ASSERT_TRUE(std::dynamic_pointer_cast<QKCIGLContext>(mixer->compContext()));
  for (float w : {0.0f, 0.5f, 1.0f, 0.75f}) {
    const QImage out = mix(*mixer, w);
    ASSERT_FALSE(out.isNull());
    const QKGL2LayerContext::Opacities o = QKGL2LayerContext::opacitiesFor(w);
    for (int i = 0; i < 4; ++i) {
      // Both images are faded before they are composited. For w 0.75 and pixel 0 the dry alpha is
      // 0.5, so the result is the wet colour (10, 10, 250) with alpha 128. At w 1 the dry alpha is
      // 0 and the whole result is clear, since source atop needs a background.
      const Rgba expected =
          sourceAtop(withAlpha(toRgba(kWet[i]), o.wet), withAlpha(toRgba(kDry[i]), o.dry));
      EXPECT_TRUE(near(out.pixelColor(i % 2, i / 2), toColor(expected), 3))
          << "w " << w << " pixel " << i;
    }
  }
}

TEST_F(WetDryMixerTest, FilterModeWithOneImageDrawsItAtItsOpacity) {
  auto mixer = makeMixer();
  mixer->useCICompMode(WetDryContext::kDefaultCIFilterName);
  QImage out;
  onRenderThread([&] {
    auto buffer = QKBufferHolder::create(QSizeF(2, 2));
    // The owner's texture is a rectangle one: the mixer hands the engine a
    // 2D copy.
    gl::TextureHandle rectangle =
        gl::TexturePool::shared().acquire(QSize(2, 2), gl::TextureTarget::Rectangle);
    gl::RenderTarget fill;
    ASSERT_TRUE(fill.bind(rectangle));
    fill.clear(QVector4D(0.2f, 0.4f, 0.6f, 0.8f));
    // Detached before the mixer reads it: OpenGL leaves sampling undefined for a texture attached
    // to the framebuffer being drawn to.
    fill.detach();
    mixer->setWetDryValue(0.75f);
    mixer->setBackTextureRef(rectangle.withFlipped(false));
    mixer->setPBufferRef(buffer->bufferRef());
    mixer->render();
    mixer->draw();
    ASSERT_TRUE(mixer->textureRef());
    out = read(mixer->textureRef());
  });
  // With only the back image there is nothing to composite. At 0.75 the dry opacity is 0.5, so
  // alpha 0.8 becomes 0.4, or 102, while the colour stays 0.2, 0.4, 0.6, or 51, 102, 153.
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(near(out.pixelColor(i % 2, i / 2), QColor(51, 102, 153, 102), 3)) << i;
}

TEST_F(WetDryMixerTest, AFilterTheEngineLacksDrawsNothing) {
  auto mixer = makeMixer();
  mixer->useCICompMode(QStringLiteral("CINoSuchCompositing"));
  // The unknown name is accepted and kept; that the engine lacks it shows only in the frame, which
  // leaves no texture.
  EXPECT_EQ(mixer->CIFilterName(), QStringLiteral("CINoSuchCompositing"));
  EXPECT_TRUE(mix(*mixer, 0.5f).isNull());
}

TEST_F(WetDryMixerTest, EveryModeChangeMakesANewContextAndHandsTheOldOneOver) {
  auto mixer = makeMixer();
  ASSERT_TRUE(std::dynamic_pointer_cast<QKGL2LayerContext>(mixer->compContext()));
  // The array is shared by the whole process and may hold renderers from elsewhere, so the test
  // counts from this number instead of from zero.
  const std::size_t before = DeferredReleaseArrays::shared().pendingRenderers();
  // A weak pointer, because a strong one would itself keep the old context alive and hide whether
  // the array released it.
  std::weak_ptr<QKGLContext> first = mixer->compContext();

  mixer->useGLCompMode(GL_DST_ALPHA);  // already blend mode: same context, new factor
  EXPECT_EQ(mixer->compContext(), first.lock());
  EXPECT_EQ(std::dynamic_pointer_cast<QKGL2LayerContext>(mixer->compContext())->dFactor(),
            GLenum(GL_DST_ALPHA));

  mixer->setContentsRenderingMode(0);
  EXPECT_TRUE(std::dynamic_pointer_cast<QKCIGLContext>(mixer->compContext()));
  EXPECT_FALSE(first.expired()) << "waits in the deferred-release array";
  EXPECT_EQ(DeferredReleaseArrays::shared().pendingRenderers(), before + 1);
  mixer->setContentsRenderingMode(0);  // unchanged: nothing made
  EXPECT_EQ(DeferredReleaseArrays::shared().pendingRenderers(), before + 1);

  // Back to blend mode: a new two-layer context with its own default
  // factor, while the mixer keeps the one chosen.
  mixer->setContentsRenderingMode(1);
  auto blend = std::dynamic_pointer_cast<QKGL2LayerContext>(mixer->compContext());
  ASSERT_TRUE(blend);
  // The old context is still waiting in the array, so lock() yields a real pointer; had it
  // expired, this would only compare with null.
  EXPECT_NE(blend, first.lock());
  EXPECT_EQ(blend->dFactor(), GLenum(GL_ONE_MINUS_SRC_ALPHA));
  EXPECT_EQ(mixer->dFactor(), GLenum(GL_DST_ALPHA));
  mixer->useGLCompMode(GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(blend->dFactor(), GLenum(GL_ONE_MINUS_SRC_ALPHA));

  // Running one frame drops what waits in the renderer array, with no second frame needed.
  ASSERT_TRUE(gl::RenderThread::instance().runFrameNow());
  EXPECT_TRUE(first.expired());
}

TEST_F(WetDryMixerTest, SnapshotsKeepTheModeTheNamesAndTheFactor) {
  auto mixer = makeMixer();
  // A mixer starts in blend mode, which is contents mode 1. The comp mode of 0 matters only in
  // contents mode 0, where 0 selects the filter and 1 a composition.
  const QVariantMap fresh = mixer->createSnapshot();
  EXPECT_EQ(fresh.value(WetDryContext::kContentsRenderingMode).toInt(), 1);
  EXPECT_EQ(fresh.value(WetDryContext::kCompRenderingMode).toInt(), 0);
  // The factor is saved as a plain integer: 771 is GL_ONE_MINUS_SRC_ALPHA, and the 772 used below
  // is GL_DST_ALPHA.
  EXPECT_EQ(fresh.value(WetDryContext::kDFactor).toInt(), 771);
  EXPECT_EQ(fresh.value(WetDryContext::kCIFilterName).toString(),
            QStringLiteral("CISourceAtopCompositing"));
  // This fixture's resources hold only the kernels, so there is no default name to save;
  // WetDryCompModeTest adds the folder and gets one.
  EXPECT_FALSE(fresh.contains(WetDryContext::kQCFilterName)) << "no comp mode folder";

  struct Case {
    const char* name;
    QVariantMap snapshot;
    int contents, comp;
    GLenum dFactor;
    QString ciName;
  };
  // A snapshot counts only if contentsRenderingMode is there as a number; otherwise even a valid
  // dFactor is ignored. Mode 0 also needs compRenderingMode. Mode 1 takes over whatever names and
  // factor are present, and filter mode stores the factor too, though its own drawing is not a GL
  // blend.
  const Case cases[] = {
      {"additive blending",
       {{"contentsRenderingMode", 1}, {"dFactor", 772}},
       1,
       0,
       772,
       "CISourceAtopCompositing"},
      {"blend mode without a factor changes nothing",
       {{"contentsRenderingMode", 1}},
       1,
       0,
       771,
       "CISourceAtopCompositing"},
      {"filter mode",
       {{"contentsRenderingMode", 0},
        {"compRenderingMode", 0},
        {"CIFilterName", "CIMultiplyBlendMode"},
        {"dFactor", 772}},
       0,
       0,
       772,
       "CIMultiplyBlendMode"},
      {"filter mode without compRenderingMode changes nothing",
       {{"contentsRenderingMode", 0}},
       1,
       0,
       771,
       "CISourceAtopCompositing"},
      {"blend mode storing names only",
       {{"contentsRenderingMode", 1}, {"CIFilterName", "CIMultiplyBlendMode"}},
       1,
       0,
       771,
       "CIMultiplyBlendMode"},
      {"no mode", {{"dFactor", 772}}, 1, 0, 771, "CISourceAtopCompositing"},
      {"a mode of the wrong type",
       {{"contentsRenderingMode", "0"}},
       1,
       0,
       771,
       "CISourceAtopCompositing"},
  };
  for (const Case& c : cases) {
    // A new mixer for each case, so that values a snapshot leaves out show the defaults and not
    // the case before.
    auto loaded = makeMixer();
    loaded->loadSnapshot(c.snapshot);
    EXPECT_EQ(loaded->contentsRenderingMode(), c.contents) << c.name;
    EXPECT_EQ(loaded->compRenderingMode(), c.comp) << c.name;
    EXPECT_EQ(loaded->dFactor(), c.dFactor) << c.name;
    EXPECT_EQ(loaded->CIFilterName(), c.ciName) << c.name;
    // What it saves loads back into the same state.
    auto again = makeMixer();
    again->loadSnapshot(loaded->createSnapshot());
    // Comparing whole snapshots also catches a key that is saved but not restored, as long as its
    // value differs from the default.
    EXPECT_EQ(again->createSnapshot(), loaded->createSnapshot()) << c.name;
  }
}

// Comp mode: the mixer's composition context, with a fake renderer factory
// for the state machine and the runtime for pixels.
class WetDryCompModeTest : public WetDryMixerTest {
 protected:
  void SetUp() override {
    WetDryMixerTest::SetUp();
    if (IsSkipped()) return;
    // The files go into the redirected resources, so the mixers made in the tests see exactly
    // these two comp modes there.
    modes_ = resources_ + QStringLiteral("/qcCompModes");
    write(modes_, QStringLiteral("a.qtz"), playableCompModeFile(kCrossfade));
    write(modes_, QStringLiteral("B.qtz"), playableCompModeFile(kCrossfade));
  }
  void TearDown() override {
    // The factory is a process-wide default. Left in place, it would give later tests fakes where
    // they expect the runtime to draw.
    QKQCGLContext::setDefaultRendererFactory(nullptr);
    WetDryMixerTest::TearDown();
  }
  void useFakeRenderers() { QKQCGLContext::setDefaultRendererFactory(fakes_); }
  // Null when the mixer has no context or one of another kind, so a non-null result also proves
  // that comp mode is active.
  std::shared_ptr<QKQCGLContext> compositionContext(WetDryContext& mixer) {
    return std::dynamic_pointer_cast<QKQCGLContext>(mixer.compContext());
  }

  // The background and the foreground mixed by the opacity.
  static constexpr const char* kCrossfade = R"(
uniform sampler2D foreground;
uniform sampler2D background;
uniform float opacity;
vec4 shaderMain() {
  return mix(background_sample(texCoord), foreground_sample(texCoord), opacity);
}
)";

  QString modes_;
  std::shared_ptr<FakeRendererFactory> fakes_ = std::make_shared<FakeRendererFactory>();
};

TEST_F(WetDryCompModeTest, TheCompositionGetsBothImagesAndTheAmount) {
  useFakeRenderers();
  auto mixer = makeMixer();
  // In byte order B.qtz would come before a.qtz, so the default is not simply the first name in
  // that order.
  EXPECT_EQ(mixer->QCFilterName(), QStringLiteral("a.qtz")) << "the default comp mode";
  mixer->useQCCompMode(QStringLiteral("B.qtz"));
  EXPECT_EQ(mixer->contentsRenderingMode(), 0);
  EXPECT_EQ(mixer->compRenderingMode(), 1);
  auto context = compositionContext(*mixer);
  ASSERT_TRUE(context);
  EXPECT_EQ(QFileInfo(context->rendererPath()).fileName(), QStringLiteral("B.qtz"));
  // Kept outside the frame, so that the textures the renderer received can be compared with them
  // afterwards.
  gl::TextureHandle dry, wet;
  onRenderThread([&] {
    dry = imageTexture(picture(kDry));
    wet = renderedTexture(picture(kWet));
  });
  onRenderThread([&] {
    auto buffer = QKBufferHolder::create(QSizeF(2, 2));
    mixer->setWetDryValue(0.3f);
    mixer->setBackTextureRef(dry);
    mixer->setFrontTextureRef(wet);
    mixer->setPBufferRef(buffer->bufferRef());
    mixer->render();
    mixer->draw();
    EXPECT_TRUE(mixer->textureRef());
  });
  std::shared_ptr<FakeRenderer> renderer = fakes_->last();
  ASSERT_TRUE(renderer);
  ASSERT_EQ(renderer->values.size(), 3u);
  // The composition gets the owner's textures themselves, not copies or faded versions.
  EXPECT_TRUE(
      renderer->values[QStringLiteral("background")].get<gl::TextureHandle>()->sameTexture(dry));
  EXPECT_TRUE(
      renderer->values[QStringLiteral("foreground")].get<gl::TextureHandle>()->sameTexture(wet));
  // The amount arrives unsplit, as the composition does its own mixing: 0.3, where the two
  // opacities would be 0.6 and 1. It travels as a double, hence the cast back before comparing.
  EXPECT_FLOAT_EQ(float(*renderer->values[QStringLiteral("opacity")].get<double>()), 0.3f);
  EXPECT_EQ(renderer->times.size(), 1u);
}

TEST_F(WetDryCompModeTest, ModeChangesAndNamesFollowTheStateMachine) {
  useFakeRenderers();
  // A frame without images, enough to have a renderer made when the context needs one. makeCalls
  // is therefore read after a frame.
  auto frame = [&](WetDryContext& mixer) {
    onRenderThread([&] {
      auto buffer = QKBufferHolder::create(QSizeF(2, 2));
      mixer.setPBufferRef(buffer->bufferRef());
      mixer.render();
      mixer.draw();
    });
  };
  auto mixer = makeMixer();
  mixer->useQCCompMode(QStringLiteral("a.qtz"));
  // Held strongly, so that the old context's address cannot be reused before second is compared
  // with it.
  const auto first = compositionContext(*mixer);
  ASSERT_TRUE(first);
  frame(*mixer);
  ASSERT_EQ(fakes_->makeCalls, 1);

  // The name in use changes nothing; another one keeps the context and
  // plays the new file from time 0 with a new renderer.
  mixer->useQCCompMode(QStringLiteral("a.qtz"));
  frame(*mixer);
  EXPECT_EQ(fakes_->makeCalls, 1);
  mixer->useQCCompMode(QStringLiteral("B.qtz"));
  EXPECT_EQ(compositionContext(*mixer), first);
  EXPECT_EQ(QFileInfo(first->rendererPath()).fileName(), QStringLiteral("B.qtz"));
  frame(*mixer);
  EXPECT_EQ(fakes_->makeCalls, 2);

  // Blend mode and back: a new composition context each time.
  mixer->setContentsRenderingMode(1);
  EXPECT_TRUE(std::dynamic_pointer_cast<QKGL2LayerContext>(mixer->compContext()));
  // The mixer kept its comp mode and the name B.qtz while blending, so returning to contents mode
  // 0 restores the composition without naming it again.
  mixer->setContentsRenderingMode(0);
  const auto second = compositionContext(*mixer);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(QFileInfo(second->rendererPath()).fileName(), QStringLiteral("B.qtz"));

  // A name no folder holds: entering comp mode with it makes no context;
  // a name that is found then makes one.
  auto missing = makeMixer();
  missing->useQCCompMode(QStringLiteral("Missing.qtz"));
  EXPECT_EQ(missing->compRenderingMode(), 1);
  EXPECT_FALSE(missing->compContext());
  // Rendering and drawing have to cope with the missing context and leave the texture null.
  frame(*missing);
  EXPECT_TRUE(missing->textureRef().isNull());
  missing->useQCCompMode(QStringLiteral("a.qtz"));
  EXPECT_TRUE(compositionContext(*missing));
  EXPECT_EQ(missing->createSnapshot().value(WetDryContext::kQCFilterName).toString(),
            QStringLiteral("a.qtz"));
}

TEST_F(WetDryCompModeTest, ACompModeDrawsWhatItsFormulaGivesOverOpaqueBlack) {
  // No fake renderers here: the runtime compiles kCrossfade and draws it, so the pixels are real.
  auto mixer = makeMixer();
  mixer->useQCCompMode(QStringLiteral("a.qtz"));
  for (float w : {0.0f, 0.5f, 1.0f}) {
    const QImage out = mix(*mixer, w);
    ASSERT_FALSE(out.isNull()) << w;
    for (int i = 0; i < 4; ++i) {
      // The composition's straight colour over opaque black.
      const Rgba b = toRgba(kDry[i]);
      const Rgba f = toRgba(kWet[i]);
      const auto lerp = [&](double x, double y) { return x + (y - x) * w; };
      const Rgba c{lerp(b.r, f.r), lerp(b.g, f.g), lerp(b.b, f.b), lerp(b.a, f.a)};
      // The mix works on straight values, and its alpha then weighs the colour against black.
      // Pixel 3 at w 0.5 mixes white with alpha 60 and black with alpha 255 to 0.5 grey with alpha
      // 0.618, which shows as 0.309, or 79, fully opaque.
      const Rgba expected{c.r * c.a, c.g * c.a, c.b * c.a, 1.0};
      EXPECT_TRUE(near(out.pixelColor(i % 2, i / 2), toColor(expected), 3))
          << "w " << w << " pixel " << i;
    }
  }
}
