// YUV pictures drawn straight from their planes, and converted only for a
// reader that needs RGBA: both against colours worked out on the CPU.
#include "platform/gl/GLContext.h"
#include "platform/gl/QuadShader.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/Texture.h"
#include "platform/gl/TexturePool.h"
#include "platform/gl/TextureReader.h"
#include "platform/gl/YuvPicture.h"
#include "platform/movie/MovieTextureUploader.h"
#include "platform/movie/VideoFrame.h"
#include "tests/support/GLTest.h"
#include "tests/support/LogCapture.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The largest luma is 20 + 8 * 23 + 3 * 15 = 249, so it still fits a byte. The sides differ so
// that a missed quarter turn already shows in the picture's size.
constexpr int kWidth = 24;  // luma, as stored
constexpr int kHeight = 16;

// Each quarter of the picture has a chroma pair of its own (so a turn or a
// swapped plane shows); the luma climbs along both axes.
int lumaAt(int x, int y) { return 20 + 8 * x + 3 * y; }
// Quarters count 0 and 1 along the top, 2 and 3 along the bottom, in luma pixels of the stored
// picture. The number indexes both chroma tables below.
int quarterOf(int x, int y) { return (x >= kWidth / 2 ? 1 : 0) + (y >= kHeight / 2 ? 2 : 0); }
constexpr int kChromaU[] = {60, 200, 128, 90};
constexpr int kChromaV[] = {180, 70, 128, 230};

// Returns null when the planes cannot be allocated, so callers check it first. The rotation is a
// count of quarter turns, passed on to the frame; the planes themselves are always filled
// unturned.
std::shared_ptr<const VideoFrame> testFrame(bool fullRange, bool bt709, int rotation) {
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = kWidth;
  frame->height = kHeight;
  // These tags, not the sample values, tell the converter which levels and matrix to use. BT470BG
  // carries the BT.601 matrix.
  frame->color_range = fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  frame->colorspace = bt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
  if (av_frame_get_buffer(frame, 0) < 0) return nullptr;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      frame->data[0][y * frame->linesize[0] + x] = uint8_t(lumaAt(x, y));
  for (int y = 0; y < kHeight / 2; ++y) {
    for (int x = 0; x < kWidth / 2; ++x) {
      // One chroma sample covers two by two luma pixels, so its position is doubled before asking
      // for the quarter.
      const int quarter = quarterOf(2 * x, 2 * y);
      frame->data[1][y * frame->linesize[1] + x] = uint8_t(kChromaU[quarter]);
      frame->data[2][y * frame->linesize[2] + x] = uint8_t(kChromaV[quarter]);
    }
  }
  auto made =
      std::make_shared<VideoFrame>(frame, VideoFrame::Format::Yuv420, 0, QKTime{}, true, rotation);
  av_frame_free(&frame);
  return made;
}

// The stored pixel shown at (x, y) of a picture turned by `rotation`.
QPoint storedPixel(int x, int y, int rotation) {
  // One turn is clockwise: the shown top left (0, 0) comes from the stored bottom left (0, 15).
  // Three turns bring the stored top right (23, 0) there instead.
  switch (rotation) {
    case 1:
      return {y, kHeight - 1 - x};
    case 2:
      return {kWidth - 1 - x, kHeight - 1 - y};
    case 3:
      return {kWidth - 1 - y, x};
    default:
      return {x, y};
  }
}

// The textbook conversion, in doubles.
QColor reference(int luma, int u, int v, bool fullRange, bool bt709) {
  // Video levels spread luma over 219 steps from 16 and chroma over 224 around 128; full levels
  // use 255 for both. The neutral pixel at stored (0, 8) has luma 44, which comes out as grey 44
  // on full levels and as 28 / 219 * 255, rounded to 33, on video levels.
  const double y = fullRange ? luma / 255.0 : (luma - 16) / 219.0;
  const double cb = fullRange ? (u - 128) / 255.0 : (u - 128) / 224.0;
  const double cr = fullRange ? (v - 128) / 255.0 : (v - 128) / 224.0;
  const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1 - kr - kb;
  const double r = y + 2 * (1 - kr) * cr;
  const double b = y + 2 * (1 - kb) * cb;
  // Luma is the weighted sum of the three colours, so green is what remains once red and blue are
  // taken out.
  const double g = (y - kr * r - kb * b) / kg;
  // Clamping is needed because the test's luma goes past video white: 249 gives (249 - 16) / 219,
  // about 1.06.
  auto level = [](double c) { return int(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
  return QColor(level(r), level(g), level(b));
}

// Compares every pixel whose chroma is its quarter's own (chroma is
// filtered across the quarters' edges).
void expectReference(const QImage& picture, bool fullRange, bool bt709, int rotation,
                     const std::string& what) {
  const QSize shown = rotation % 2 ? QSize(kHeight, kWidth) : QSize(kWidth, kHeight);
  ASSERT_EQ(picture.size(), shown) << what;
  int compared = 0;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      const QPoint s = storedPixel(x, y, rotation);
      // Skips two pixels on each side of the quarters' edges: stored columns 10 to 13 and rows 6
      // to 9. The test is on the stored position, so it holds for turned pictures too.
      if (std::abs(s.x() - kWidth / 2 + 0.5) < 2 || std::abs(s.y() - kHeight / 2 + 0.5) < 2)
        continue;
      const int quarter = quarterOf(s.x(), s.y());
      const QColor expected =
          reference(lumaAt(s.x(), s.y()), kChromaU[quarter], kChromaV[quarter], fullRange, bt709);
      // The first wrong pixel ends this comparison, so a bad picture gives one message rather than
      // hundreds.
      ASSERT_TRUE(GLTest::near(picture.pixelColor(x, y), expected, 2))
          << what << " at " << x << "," << y;
      ++compared;
    }
  }
  // Guards against a comparison that skipped nearly everything: 20 * 12 = 240 of the 384 pixels
  // should count, and more than 128 must.
  EXPECT_GT(compared, shown.width() * shown.height() / 3) << what;
}

// The texture drawn pixel on pixel into a target of its size, read back.
QImage drawn(const gl::TextureHandle& texture, bool nearest) {
  const QSize size = texture.size();
  gl::TextureHandle into = gl::TexturePool::shared().acquire(size);
  gl::RenderTarget target;
  target.setProjection(gl::RenderTarget::topDownOrtho(QSizeF(size)));
  // A failed bind gives a null image, which callers catch by its size or by isNull.
  if (!target.bind(into)) return {};
  target.clear(QVector4D(0, 0, 0, 0));
  gl::GLContext::current()->setProjection(target.projection());
  const float w = float(size.width()), h = float(size.height());
  // Texture coordinates are in pixels. A texture not marked flipped has its top and bottom swapped
  // here, so that either kind comes out top row first.
  const gl::QuadShader::TexCoords tex = texture.isFlipped() ? gl::QuadShader::TexCoords{0, 0, w, h}
                                                            : gl::QuadShader::TexCoords{0, h, w, 0};
  gl::QuadShader::forCurrentContext()->draw(texture, QRectF(0, 0, w, h), tex, QVector4D(1, 1, 1, 1),
                                            false, nearest);
  return gl::TextureReader::read(into);
}

struct Tags {
  const char* name;
  bool fullRange;
  bool bt709;
  int rotation;
};

// The four pairs of levels and matrix each occur, and so does each turn from none to three
// quarters.
const Tags kTags[] = {
    {"video levels, BT.601", false, false, 0},
    {"video levels, BT.709", false, true, 0},
    {"full levels, BT.601", true, false, 0},
    {"full levels, BT.709, a quarter turn", true, true, 1},
    {"video levels, BT.601, half a turn", false, false, 2},
    {"full levels, BT.601, three quarter turns", true, false, 3},
};

}  // namespace

class YuvPictureDrawTest : public GLTest {
 protected:
  // Uploads each tagged picture and hands it to `check`, on the render
  // thread.
  template <class Check>
  void forEachUploadedPicture(Check&& check) {
    for (const Tags& c : kTags) {
      const auto frame = testFrame(c.fullRange, c.bt709, c.rotation);
      ASSERT_TRUE(frame) << c.name;
      // The uploader and the texture live only for this call, so the check must finish with them
      // before it returns. A failed assertion in here leaves only the lambda, and the remaining
      // pictures are still tried.
      onRenderThread([&] {
        MovieTextureUploader uploader;
        const gl::TextureHandle texture = uploader.upload(*frame);
        ASSERT_TRUE(texture) << c.name;
        check(c, texture);
      });
    }
  }
};

TEST_F(YuvPictureDrawTest, ADrawSamplesThePlanesAndConvertsNothing) {
  forEachUploadedPicture([](const Tags& c, const gl::TextureHandle& texture) {
    ASSERT_TRUE(texture.storage()->yuvPicture()) << c.name;
    // Both ways of sampling must meet the same reference: drawn pixel on pixel, filtering only
    // changes chroma near the quarters' edges, which the comparison leaves out.
    for (const bool nearest : {true, false}) {
      const std::string what = std::string(c.name) + (nearest ? ", fetched" : ", filtered");
      expectReference(drawn(texture, nearest), c.fullRange, c.bt709, c.rotation, what);
    }
    // Checked after both draws, since either could have set off a conversion. Reading back does
    // not count, as it reads the target and not the picture's texture.
    EXPECT_FALSE(texture.storage()->yuvConverted()) << c.name << ": no conversion pass";
  });
}

TEST_F(YuvPictureDrawTest, AReaderThatNeedsRgbaGetsThePictureConverted) {
  forEachUploadedPicture([](const Tags& c, const gl::TextureHandle& texture) {
    expectReference(gl::TextureReader::read(texture), c.fullRange, c.bt709, c.rotation, c.name);
    ASSERT_TRUE(texture.storage()->yuvConverted()) << c.name;
  });
}

// A conversion asked for in the middle of another draw's set-up (a kernel
// binding its images) leaves that draw's target, viewport, program and
// texture units as they were.
TEST_F(YuvPictureDrawTest, AConversionOnDemandLeavesTheCallersDrawAlone) {
  const auto frame = testFrame(true, false, 0);
  ASSERT_TRUE(frame);
  onRenderThread([&] {
    MovieTextureUploader uploader;
    const gl::TextureHandle picture = uploader.upload(*frame);
    const gl::TextureHandle green = solidTexture(QSize(4, 4), QColor(0, 255, 0));
    gl::TextureHandle into = gl::TexturePool::shared().acquire(QSize(8, 8));
    gl::RenderTarget target;
    // With the viewport over half the target, a conversion that left its own viewport behind would
    // spoil the final draw as well as the query.
    target.setViewport(QRect(0, 0, 4, 8));  // the left half only
    target.setProjection(gl::RenderTarget::topDownOrtho(QSizeF(4, 8)));
    ASSERT_TRUE(target.bind(into));
    target.clear(QVector4D(1, 0, 0, 1));
    gl::GLContext* context = gl::GLContext::current();
    context->setProjection(target.projection());
    gl::GLFunctions& f = context->functions();
    // Unit 1 holds a known texture as a marker, and unit 0 is made active again, as a caller
    // halfway through binding might leave things.
    f.glActiveTexture(GL_TEXTURE1);
    f.glBindTexture(GL_TEXTURE_2D, green.name());
    f.glActiveTexture(GL_TEXTURE0);

    // Asking for the texture's name is what sets off the conversion; everything before this is the
    // state it must keep.
    ASSERT_NE(picture.name(), 0u);  // converted now
    EXPECT_TRUE(picture.storage()->yuvConverted());

    GLint unit1 = 0, framebuffer = 0, viewport[4] = {};
    f.glActiveTexture(GL_TEXTURE1);
    f.glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit1);
    f.glActiveTexture(GL_TEXTURE0);
    f.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    f.glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(GLuint(unit1), green.name());
    // GL's own answer is compared with what the context has on record, so the two may not drift
    // apart.
    EXPECT_EQ(GLuint(framebuffer), context->boundFramebuffer());
    EXPECT_EQ(QRect(viewport[0], viewport[1], viewport[2], viewport[3]), QRect(0, 0, 4, 8));
    EXPECT_EQ(context->projection(), target.projection());
    // The caller's draw lands where it set out to.
    gl::QuadShader::forCurrentContext()->draw(green, QRectF(0, 0, 4, 8),
                                              gl::QuadShader::TexCoords{0, 0, 4, 4});
    const QImage result = gl::TextureReader::read(into.withFlipped(false));
    // Each half is one colour from top to bottom, so row order does not matter here: green where
    // the viewport let the draw through, the red clear beside it.
    EXPECT_TRUE(near(result.pixelColor(1, 4), QColor(0, 255, 0)));
    EXPECT_TRUE(near(result.pixelColor(6, 4), QColor(255, 0, 0)));
  });
}

TEST_F(YuvPictureDrawTest, ATextureBackInThePoolStandsForNoPicture) {
  const auto frame = testFrame(false, false, 0);
  ASSERT_TRUE(frame);
  gl::TexturePool pool;
  onRenderThread([&] {
    MovieTextureUploader uploader;
    gl::TextureHandle texture = uploader.upload(*frame, pool);
    ASSERT_TRUE(texture);
    // Kept only to compare addresses once the handle is gone. The test's own pool makes sure no
    // other texture of this size is on offer.
    const gl::Texture* storage = texture.storage();
    texture.reset();
    const gl::TextureHandle again = pool.acquire(QSize(kWidth, kHeight));
    ASSERT_EQ(again.storage(), storage) << "the same texture handed out again";
    EXPECT_FALSE(again.storage()->yuvPicture());
  });
}

// Drawing into a picture's texture goes over the picture: a later draw shows
// what was drawn where it was drawn, and the picture elsewhere.
TEST_F(YuvPictureDrawTest, DrawingIntoAPicturesTextureReplacesThePicture) {
  const auto frame = testFrame(true, false, 0);
  ASSERT_TRUE(frame);
  onRenderThread([&] {
    MovieTextureUploader uploader;
    const gl::TextureHandle picture = uploader.upload(*frame);
    ASSERT_TRUE(picture && picture.storage()->yuvPicture());
    const gl::TextureHandle green = solidTexture(QSize(4, 4), QColor(0, 255, 0));
    gl::RenderTarget target;
    target.setProjection(gl::RenderTarget::topDownOrtho(QSizeF(kWidth, kHeight)));
    ASSERT_TRUE(target.bind(picture));
    gl::GLContext::current()->setProjection(target.projection());
    // Green covers columns 0 to 11; the other half must still show the picture, so its pixels have
    // to be in the texture before the draw lands.
    gl::QuadShader::forCurrentContext()->draw(green, QRectF(0, 0, kWidth / 2, kHeight),
                                              gl::QuadShader::TexCoords{0, 0, 4, 4});
    // Detached first, because the texture is sampled next and GL leaves sampling from the current
    // draw target undefined.
    target.detach();
    EXPECT_FALSE(picture.storage()->yuvPicture());

    const QImage shown = drawn(picture, true);
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(near(shown.pixelColor(3, 3), QColor(0, 255, 0))) << "what was drawn";
    // Stored (20, 3) lies in quarter 1, the top right, with luma 20 + 160 + 9 = 189.
    const QColor untouched = reference(lumaAt(20, 3), kChromaU[1], kChromaV[1], true, false);
    EXPECT_TRUE(near(shown.pixelColor(20, 3), untouched, 2)) << "the picture beside it";
  });
}

// A picture that cannot be converted is tried once and reported once, not
// on every frame that reads it; a new picture is tried again.
TEST_F(YuvPictureDrawTest, AFailedConversionIsTriedOncePerPicture) {
  const auto frame = testFrame(true, false, 0);
  ASSERT_TRUE(frame);
  Log::resetLimits();
  LogCapture log;
  auto failedLines = [&log] {
    return log.lines().filter(QStringLiteral("could not be converted")).size();
  };
  onRenderThread([&] {
    MovieTextureUploader uploader;
    const gl::TextureHandle good = uploader.upload(*frame);
    ASSERT_TRUE(good && good.storage()->yuvPicture());
    // A copy, so that emptying its planes leaves the good texture's picture whole. The texture
    // below shares this same object, which lets the test mend it later without setting a new
    // picture.
    auto broken = std::make_shared<gl::YuvPicture>(*good.storage()->yuvPicture());
    const auto planes = broken->planes;
    broken->planes = {};  // nothing uploaded
    gl::TextureHandle texture = gl::TexturePool::shared().acquire(QSize(kWidth, kHeight));
    texture.storage()->setYuvPicture(broken);

    EXPECT_NE(texture.name(), 0u) << "the texture is there, empty";
    EXPECT_TRUE(texture.storage()->yuvConversionFailed());
    EXPECT_EQ(failedLines(), 1);
    broken->planes = planes;  // would convert now, if it were tried
    // Without this, a limit on repeated lines could keep the count at one even if the conversion
    // were tried again.
    Log::resetLimits();
    for (int read = 0; read < 3; ++read) texture.name();
    EXPECT_FALSE(texture.storage()->yuvConverted()) << "not tried again";
    EXPECT_EQ(failedLines(), 1) << "reported once";

    // The contents are the same as the mended picture's, but it is a new object: setting it is
    // what clears the failure.
    texture.storage()->setYuvPicture(std::make_shared<gl::YuvPicture>(*broken));
    EXPECT_FALSE(texture.storage()->yuvConversionFailed());
    texture.name();
    EXPECT_TRUE(texture.storage()->yuvConverted()) << "a new picture is tried";
    expectReference(gl::TextureReader::read(texture.withFlipped(true)), true, false, 0,
                    "the new picture");
  });
}
