// Render targets, the textured-quad shader, uploads and read-back.
#include "platform/gl/GLContext.h"
#include "platform/gl/PixelUploader.h"
#include "platform/gl/QuadShader.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/TexturePool.h"
#include "platform/gl/TextureReader.h"
#include "tests/support/GLTest.h"

#include <QPainter>

#include <vector>

using gl::QuadShader;
using gl::RenderTarget;
using gl::TextureHandle;

namespace {
// 2 × 2 picture: red top left, green top right, blue bottom left, half
// transparent white bottom right.
QImage quadrants() {
  QImage image(2, 2, QImage::Format_RGBA8888);
  image.setPixelColor(0, 0, QColor(255, 0, 0));
  image.setPixelColor(1, 0, QColor(0, 255, 0));
  image.setPixelColor(0, 1, QColor(0, 0, 255));
  image.setPixelColor(1, 1, QColor(255, 255, 255, 128));
  return image;
}

void expectSameImage(const QImage& actual, const QImage& expected, int tolerance = 1) {
  ASSERT_EQ(actual.size(), expected.size());
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x)
      EXPECT_TRUE(GLTest::near(actual.pixelColor(x, y), expected.pixelColor(x, y), tolerance))
          << "at " << x << "," << y;
}
}  // namespace

class DrawingTest : public GLTest {};

TEST_F(DrawingTest, UploadsKeepStraightAlphaAndReadBackTopRowFirst) {
  QImage premultiplied(2, 1, QImage::Format_ARGB32_Premultiplied);
  premultiplied.setPixelColor(0, 0, QColor(200, 100, 50, 128));
  premultiplied.setPixelColor(1, 0, QColor(10, 20, 30, 255));
  onRenderThread([&] {
    TextureHandle uploaded = imageTexture(premultiplied);
    ASSERT_TRUE(uploaded);
    EXPECT_TRUE(uploaded.isFlipped());
    const QImage back = read(uploaded);
    // Premultiplied storage rounds the colour; straight alpha comes back.
    EXPECT_TRUE(near(back.pixelColor(0, 0), QColor(200, 100, 50, 128), 3));
    EXPECT_TRUE(near(back.pixelColor(1, 0), QColor(10, 20, 30, 255)));
    expectSameImage(read(imageTexture(quadrants())), quadrants());
  });
}

TEST_F(DrawingTest, UploadsTakeBGRARowsWithPaddedStrides) {
  // Two rows of one pixel each, with 12 bytes per row.
  const uchar rows[24] = {10, 20, 30, 255, 0, 0, 0, 0, 0, 0, 0, 0,
                          40, 50, 60, 128, 0, 0, 0, 0, 0, 0, 0, 0};
  onRenderThread([&] {
    gl::PixelUploader uploader;
    TextureHandle texture =
        uploader.upload(rows, QSize(1, 2), 12, gl::PixelUploader::Layout::BGRA8);
    ASSERT_TRUE(texture);
    const QImage back = read(texture);
    EXPECT_TRUE(near(back.pixelColor(0, 0), QColor(30, 20, 10, 255)));
    EXPECT_TRUE(near(back.pixelColor(0, 1), QColor(60, 50, 40, 128)));
    EXPECT_FALSE(uploader.uploadInto(texture, rows, QSize(2, 2), 12));
    EXPECT_FALSE(uploader.uploadInto(texture, rows, QSize(1, 2), 3)) << "stride shorter than a row";
    EXPECT_FALSE(uploader.uploadInto(texture, rows, QSize(1, 2), -12));
  });
}

TEST_F(DrawingTest, UprightDrawingUnderATopDownProjectionKeepsThePicture) {
  onRenderThread([&] {
    for (bool flippedSource : {true, false}) {
      // The same picture stored both ways up.
      TextureHandle source = imageTexture(quadrants());
      if (!flippedSource) {
        TextureHandle turned = gl::TexturePool::shared().acquire(QSize(2, 2));
        RenderTarget target;
        target.setProjection(RenderTarget::topDownOrtho(QSizeF(2, 2)));
        ASSERT_TRUE(target.bind(turned));
        QuadShader::forCurrentContext()->drawUpright(source, QRectF(0, 0, 2, 2));
        source = turned;  // a framebuffer render: first row is the bottom
        ASSERT_FALSE(source.isFlipped());
      }
      TextureHandle out = gl::TexturePool::shared().acquire(QSize(2, 2));
      RenderTarget target;
      target.setProjection(RenderTarget::topDownOrtho(QSizeF(2, 2)));
      ASSERT_TRUE(target.bind(out));
      target.clear(QVector4D(0, 0, 0, 0));
      QuadShader::forCurrentContext()->drawUpright(source, QRectF(0, 0, 2, 2));
      SCOPED_TRACE(flippedSource ? "uploaded source" : "rendered source");
      expectSameImage(read(out), quadrants());
    }
  });
}

// A quad whose texels fall one on each pixel shows the texels themselves
// (read unfiltered); one scaled or set off by half a pixel is filtered.
TEST_F(DrawingTest, OnlyAQuadLyingPixelOnPixelShowsItsTexelsUnfiltered) {
  QImage blackWhite(2, 1, QImage::Format_RGBA8888);
  blackWhite.setPixelColor(0, 0, QColor(0, 0, 0));
  blackWhite.setPixelColor(1, 0, QColor(255, 255, 255));
  struct Case {
    const char* name;
    int targetWidth;
    QRectF dest;
    std::vector<int> greys;  // of the target's pixels, left to right
  };
  const Case cases[] = {
      {"pixel on pixel", 2, QRectF(0, 0, 2, 1), {0, 255}},
      {"whole pixels off", 3, QRectF(1, 0, 2, 1), {0, 0, 255}},
      {"twice as wide", 4, QRectF(0, 0, 4, 1), {0, 64, 191, 255}},
      {"half a pixel off", 3, QRectF(0.5, 0, 2, 1), {0, 128, 0}},  // the last centre is left out
  };
  onRenderThread([&] {
    const TextureHandle source = imageTexture(blackWhite);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      TextureHandle out = gl::TexturePool::shared().acquire(QSize(c.targetWidth, 1));
      RenderTarget target;
      target.setProjection(RenderTarget::topDownOrtho(QSizeF(c.targetWidth, 1)));
      ASSERT_TRUE(target.bind(out));
      target.clear(QVector4D(0, 0, 0, 1));
      QuadShader::forCurrentContext()->drawUpright(source, c.dest);
      const QImage back = read(out);
      for (int x = 0; x < c.targetWidth; ++x)
        EXPECT_NEAR(back.pixelColor(x, 0).red(), c.greys[size_t(x)], 2) << "at " << x;
    }
  });
}

TEST_F(DrawingTest, ColourMultiplierAndBlendingActLikeModulateWithTheStoredFactors) {
  onRenderThread([&] {
    TextureHandle background = solidTexture(QSize(1, 1), QColor(0, 0, 255));
    TextureHandle foreground = solidTexture(QSize(1, 1), QColor(255, 0, 0));
    TextureHandle out = gl::TexturePool::shared().acquire(QSize(1, 1));
    RenderTarget target;
    target.setProjection(RenderTarget::topDownOrtho(QSizeF(1, 1)));
    target.setBlend({true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA});  // 770 / 771
    ASSERT_TRUE(target.bind(out));
    target.clear(QVector4D(0, 0, 0, 0));
    QuadShader* quad = QuadShader::forCurrentContext();
    quad->drawUpright(background, QRectF(0, 0, 1, 1));
    quad->drawUpright(foreground, QRectF(0, 0, 1, 1), QVector4D(1, 1, 1, 0.25f));
    // red × 0.25 over opaque blue; alpha = 0.25² + 1 × 0.75.
    EXPECT_TRUE(near(read(out).pixelColor(0, 0), QColor(64, 0, 191, 207)));
  });
}

// An opaque texture drawn untinted, texel on pixel, is copied rather than
// shaded: whatever the blending and however it lies, the pixels are the
// shader's. Its texels here are the quadrants (alpha 1) with a marker of
// half alpha that only a copy passes through unblended: a texture said to
// be opaque is taken at its word. Adding is copied only onto a target its
// context knows holds opaque black.
TEST_F(DrawingTest, OpaqueTexturesLyingPixelOnPixelAreCopiedAsTheShaderWouldDrawThem) {
  QImage picture = quadrants();
  picture.setPixelColor(1, 1, QColor(255, 255, 255));
  QImage marked = picture;
  marked.setPixelColor(1, 1, QColor(200, 100, 50, 128));
  struct Case {
    const char* name;
    gl::GLContext::Blend blend;
    QRectF dest;  // in the 4 x 3 target, top down
    QVector4D colour;
    bool copied;               // the marker shows unblended
    bool clearedKnown = true;  // cleared through the target, not with raw GL
  };
  const gl::GLContext::Blend over{true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
  const gl::GLContext::Blend premultipliedOver{true, GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
  const gl::GLContext::Blend add{true, GL_ONE, GL_ONE};
  const QVector4D untinted(1, 1, 1, 1);
  const Case cases[] = {
      {"no blending", {}, QRectF(0, 0, 2, 2), untinted, true},
      {"770 / 771", over, QRectF(1, 1, 2, 2), untinted, true},
      {"1 / 771", premultipliedOver, QRectF(2, 0, 2, 2), untinted, true},
      {"adding onto black", add, QRectF(0, 0, 2, 2), untinted, true},
      {"adding onto an unknown target", add, QRectF(0, 0, 2, 2), untinted, false, false},
      {"tinted", over, QRectF(0, 0, 2, 2), QVector4D(1, 1, 1, 0.999f), false},
      {"scaled", over, QRectF(0, 0, 4, 2), untinted, false},
  };
  // The picture as `uploaded`, or as a framebuffer render (first row at the
  // bottom), said to be opaque.
  const auto opaqueTexture = [](const QImage& image, bool uploaded) {
    TextureHandle source = imageTexture(image);
    if (!uploaded) {
      TextureHandle turned = gl::TexturePool::shared().acquire(image.size());
      RenderTarget target;
      target.setProjection(RenderTarget::topDownOrtho(QSizeF(image.size())));
      if (!target.bind(turned)) return TextureHandle();
      QuadShader::forCurrentContext()->drawUpright(source, QRectF(QPointF(0, 0), image.size()));
      source = turned;
    }
    source.storage()->setOpaque(true);
    return source;
  };
  onRenderThread([&] {
    for (const bool uploaded : {true, false}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (uploaded ? ", uploaded" : ", rendered"));
        for (const bool lying : {false, true}) {
          const QImage& image = lying ? marked : picture;
          const TextureHandle source = opaqueTexture(image, uploaded);
          ASSERT_TRUE(source);
          TextureHandle out = gl::TexturePool::shared().acquire(QSize(4, 3));
          RenderTarget target;
          target.setProjection(RenderTarget::topDownOrtho(QSizeF(4, 3)));
          target.setBlend(c.blend);
          ASSERT_TRUE(target.bind(out));
          if (c.clearedKnown) {
            target.clear(QVector4D(0, 0, 0, 1));
          } else {
            gl::GLFunctions& f = gl::GLContext::current()->functions();
            f.glClearColor(0, 0, 0, 1);
            f.glClear(GL_COLOR_BUFFER_BIT);
          }
          QuadShader::forCurrentContext()->drawUpright(source, c.dest, c.colour);
          const QImage back = read(out);
          if (lying) {
            const QPoint marker = c.dest.bottomRight().toPoint() - QPoint(1, 1);
            EXPECT_EQ(back.pixelColor(marker) == QColor(200, 100, 50, 128), c.copied);
            continue;
          }
          if (c.dest.width() != 2) continue;  // scaled: filtered
          QImage expected(4, 3, QImage::Format_RGBA8888);
          expected.fill(QColor(0, 0, 0));
          for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
              expected.setPixelColor(int(c.dest.x()) + x, int(c.dest.y()) + y,
                                     picture.pixelColor(x, y));
          expectSameImage(back, expected);
        }
      }
    }
  });
}

// Over a target that holds opaque black only, a blend that adds the
// source whole ("OpenGL Add": 770 / 772) gives the source itself there: the
// opaque picture is copied. The context knows so from a clear to opaque
// black made through it, until the target is written again; a draw into
// another target meanwhile leaves the mark.
TEST_F(DrawingTest, OverATargetHoldingOpaqueBlackOnlyAnOpaquePictureIsCopiedWhateverItAdds) {
  onRenderThread([&] {
    const QColor marker(200, 100, 50, 128);  // said opaque: shows a copy
    QImage marked(1, 1, QImage::Format_RGBA8888);
    marked.setPixelColor(0, 0, marker);
    TextureHandle source = imageTexture(marked);
    source.storage()->setOpaque(true);
    TextureHandle green = solidTexture(QSize(1, 1), QColor(0, 255, 0));
    green.storage()->setOpaque(true);
    QuadShader* quad = QuadShader::forCurrentContext();
    RenderTarget target, elsewhere;
    for (RenderTarget* t : {&target, &elsewhere}) {
      t->setProjection(RenderTarget::topDownOrtho(QSizeF(1, 1)));
      t->setBlend({true, GL_SRC_ALPHA, GL_DST_ALPHA});
    }
    const QRectF pixel(0, 0, 1, 1);
    struct Case {
      const char* before;
      // Leaves the target to draw into bound; answers its texture.
      std::function<TextureHandle(RenderTarget&)> prepare;
      bool copied;
    };
    const auto clearedBlack = [](RenderTarget& t) {
      TextureHandle out = gl::TexturePool::shared().acquire(QSize(1, 1));
      EXPECT_TRUE(t.bind(out));
      t.clear(QVector4D(0, 0, 0, 1));
      return out;
    };
    const Case cases[] = {
        {"cleared to black through the target", clearedBlack, true},
        {"cleared to black with raw GL",
         [](RenderTarget& t) {
           TextureHandle out = gl::TexturePool::shared().acquire(QSize(1, 1));
           EXPECT_TRUE(t.bind(out));
           gl::GLFunctions& f = gl::GLContext::current()->functions();
           f.glClearColor(0, 0, 0, 1);
           f.glClear(GL_COLOR_BUFFER_BIT);
           return out;
         },
         false},
        {"cleared to transparent black",
         [](RenderTarget& t) {
           TextureHandle out = gl::TexturePool::shared().acquire(QSize(1, 1));
           EXPECT_TRUE(t.bind(out));
           t.clear(QVector4D(0, 0, 0, 0));
           return out;
         },
         false},
        {"cleared, then drawn into",
         [&](RenderTarget& t) {
           TextureHandle out = clearedBlack(t);
           quad->drawUpright(green, pixel);
           return out;
         },
         false},
        {"cleared, then another target drawn into",
         [&](RenderTarget& t) {
           TextureHandle out = clearedBlack(t);
           const TextureHandle buffer = gl::TexturePool::shared().acquire(QSize(1, 1));
           EXPECT_TRUE(elsewhere.bind(buffer));
           elsewhere.clear(QVector4D(0, 0, 0, 0));
           quad->drawUpright(green, pixel);
           EXPECT_TRUE(t.bind(out));
           return out;
         },
         true},
        {"cleared, then another texture attached",
         [&](RenderTarget& t) {
           clearedBlack(t);
           TextureHandle other = solidTexture(QSize(1, 1), QColor(0, 0, 255));
           EXPECT_TRUE(t.bind(other));
           return other;
         },
         false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.before);
      const TextureHandle out = c.prepare(target);
      quad->drawUpright(source, pixel);
      EXPECT_EQ(read(out).pixelColor(0, 0) == marker, c.copied)
          << read(out).pixelColor(0, 0).name(QColor::HexArgb).toStdString();
      target.detach();
    }
    // A copy is a write: the next picture drawn there blends with it.
    const TextureHandle out = clearedBlack(target);
    quad->drawUpright(source, pixel);
    quad->drawUpright(green, pixel);
    EXPECT_TRUE(near(read(out).pixelColor(0, 0), QColor(100, 255, 25, 255), 2))
        << read(out).pixelColor(0, 0).name(QColor::HexArgb).toStdString();
  });
}

// An opaque texture faded under a blend that weighs the destination by
// itself alone ("OpenGL Add" and the like) shows the pixels the tinted
// shader shows, over a destination whose alpha is not 1. A texture said to
// be opaque is taken at its word there: its half-alpha marker is weighed by
// the opacity alone, which shows the draw that trusts it; under other
// blends, or tinted, the marker's alpha counts as the shader counts it.
TEST_F(DrawingTest, FadedOpaqueTexturesAddedByTheDestinationsOwnWeightKeepTheShadersPixels) {
  QImage picture = quadrants();
  picture.setPixelColor(1, 1, QColor(255, 255, 255));
  QImage marked = picture;
  marked.setPixelColor(1, 1, QColor(200, 100, 50, 128));
  struct Case {
    const char* name;
    gl::GLContext::Blend blend;
    QVector4D colour;
    QRectF dest;  // in the 4 x 4 target, top down; its bottom right pixel shows the marker
    bool texelAlphaUnread;
  };
  const QRectF pixelOnPixel(1, 1, 2, 2), scaled(0, 0, 4, 4);
  const QVector4D half(1, 1, 1, 0.5f);
  const Case cases[] = {
      {"OpenGL Add (770 / 772)", {true, GL_SRC_ALPHA, GL_DST_ALPHA}, half, pixelOnPixel, true},
      {"OpenGL Add, scaled",
       {true, GL_SRC_ALPHA, GL_DST_ALPHA},
       QVector4D(1, 1, 1, 0.25f),
       scaled,
       true},
      {"770 / 1", {true, GL_SRC_ALPHA, GL_ONE}, half, pixelOnPixel, true},
      {"770 / 0", {true, GL_SRC_ALPHA, GL_ZERO}, QVector4D(1, 1, 1, 0.75f), pixelOnPixel, true},
      {"770 / 773", {true, GL_SRC_ALPHA, GL_ONE_MINUS_DST_ALPHA}, half, pixelOnPixel, true},
      {"770 / 771", {true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}, half, pixelOnPixel, false},
      {"1 / 772", {true, GL_ONE, GL_DST_ALPHA}, half, pixelOnPixel, false},
      {"tinted",
       {true, GL_SRC_ALPHA, GL_DST_ALPHA},
       QVector4D(1, 0.5f, 1, 0.5f),
       pixelOnPixel,
       false},
  };
  onRenderThread([&] {
    // The image drawn over blue of half alpha, the texture said opaque or not.
    const auto drawn = [&](const Case& c, const QImage& image, bool saidOpaque) {
      TextureHandle source = imageTexture(image);
      source.storage()->setOpaque(saidOpaque);
      TextureHandle out = gl::TexturePool::shared().acquire(QSize(4, 4));
      RenderTarget target;
      target.setProjection(RenderTarget::topDownOrtho(QSizeF(4, 4)));
      target.setBlend(c.blend);
      EXPECT_TRUE(target.bind(out));
      target.clear(QVector4D(0, 0, 1, 0.5f));
      QuadShader::forCurrentContext()->drawUpright(source, c.dest, c.colour);
      return read(out);
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      expectSameImage(drawn(c, picture, true), drawn(c, picture, false));
      const QPoint at = c.dest.bottomRight().toPoint() - QPoint(1, 1);
      const QColor trusted = drawn(c, marked, true).pixelColor(at);
      const QColor shaded = drawn(c, marked, false).pixelColor(at);
      EXPECT_EQ(!near(trusted, shaded, 1), c.texelAlphaUnread)
          << trusted.name(QColor::HexArgb).toStdString() << " said opaque, "
          << shaded.name(QColor::HexArgb).toStdString() << " not";
    }
    // Red at half opacity added over blue of half alpha: (255, 0, 0) × 0.5
    // plus the blue × 0.5; alpha 0.5² + 0.5².
    EXPECT_TRUE(near(drawn(cases[0], picture, true).pixelColor(1, 1), QColor(128, 0, 128, 128), 2));
  });
}

// Only a window's own framebuffer may wait for its clear: a texture's is
// read by any draw, so there the clear is made at once.
TEST_F(DrawingTest, AClearThatWaitsForAWriteIsMadeAtOnceIntoATexture) {
  onRenderThread([&] {
    TextureHandle out = solidTexture(QSize(2, 2), QColor(255, 255, 255));
    RenderTarget target;
    ASSERT_TRUE(target.bind(out));
    gl::GLContext::current()->clearWindowToBlackWhenWritten(QSize(2, 2));
    EXPECT_EQ(read(out).pixelColor(1, 1), QColor(0, 0, 0));
  });
}

// Where a copy would not stay inside what the shader may touch, it draws.
TEST_F(DrawingTest, OpaqueTexturesAreDrawnWhereTheScissorOrTheViewportCutsThem) {
  onRenderThread([&] {
    TextureHandle source = solidTexture(QSize(2, 2), QColor(255, 0, 0));
    source.storage()->setOpaque(true);
    TextureHandle out = gl::TexturePool::shared().acquire(QSize(4, 2));
    RenderTarget target;
    target.setProjection(RenderTarget::topDownOrtho(QSizeF(4, 2)));
    ASSERT_TRUE(target.bind(out));
    target.clear(QVector4D(0, 0, 0, 1));
    gl::GLContext* context = gl::GLContext::current();
    gl::GLFunctions& f = context->functions();
    f.glEnable(GL_SCISSOR_TEST);
    f.glScissor(0, 0, 1, 2);
    QuadShader::forCurrentContext()->drawUpright(source, QRectF(0, 0, 2, 2));
    f.glDisable(GL_SCISSOR_TEST);
    // The left half of the viewport, and a quad reaching past it.
    context->setViewport(QRect(2, 0, 2, 2));
    context->setProjection(RenderTarget::topDownOrtho(QSizeF(2, 2)));
    QuadShader::forCurrentContext()->drawUpright(source, QRectF(1, 0, 2, 2));
    const QImage back = read(out);
    const QColor red(255, 0, 0), black(0, 0, 0);
    const QColor row[] = {red, black, black, red};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(back.pixelColor(x, y), row[x]) << x << "," << y;
  });
}

TEST_F(DrawingTest, RectangleTexturesDrawInTexelsAndTargetsKeepTheirOwnState) {
  onRenderThread([&] {
    TextureHandle rect =
        gl::TexturePool::shared().acquire(QSize(2, 2), gl::TextureTarget::Rectangle);
    gl::PixelUploader uploader;
    const QImage picture = gl::PixelUploader::toStraightRGBA(quadrants());
    ASSERT_TRUE(uploader.uploadInto(rect, picture.constBits(), picture.size(),
                                    int(picture.bytesPerLine())));
    rect.setFlipped(true);
    EXPECT_TRUE(rect.isRectangle());

    RenderTarget blending, copying;
    blending.setBlend({true, GL_ONE, GL_ONE});
    blending.setProjection(RenderTarget::topDownOrtho(QSizeF(2, 2)));
    copying.setProjection(RenderTarget::topDownOrtho(QSizeF(2, 2)));
    TextureHandle a = gl::TexturePool::shared().acquire(QSize(2, 2));
    TextureHandle b = gl::TexturePool::shared().acquire(QSize(2, 2));
    ASSERT_TRUE(blending.bind(a));
    blending.clear(QVector4D(0, 0, 0, 0));
    ASSERT_TRUE(copying.bind(b));  // switching targets drops the other's blending
    copying.clear(QVector4D(1, 1, 1, 1));
    QuadShader::forCurrentContext()->drawUpright(rect, QRectF(0, 0, 2, 2));
    expectSameImage(read(b), quadrants());
  });
}

TEST_F(DrawingTest, BindingWithoutATextureFails) {
  onRenderThread([&] {
    RenderTarget target;
    EXPECT_FALSE(target.bind(TextureHandle()));
    EXPECT_FALSE(target.bind());
  });
}
