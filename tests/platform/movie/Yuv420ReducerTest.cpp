// 4:2:2 and 10-bit pictures brought down to 8-bit 4:2:0 planes: samples
// rounded, chroma rows averaged in pairs, levels and properties kept, and a
// ProRes clip shown through them reads as its frames.
#include "platform/movie/Movie.h"
#include "platform/movie/MovieClock.h"
#include "platform/movie/Yuv420Reducer.h"
#include "tests/support/Eventually.h"
#include "tests/support/TestClip.h"
#include "tests/support/TestMovie.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

// A picture of `format` whose luma is `luma` everywhere and whose chroma
// rows alternate between `even` and `odd` (in the format's own bits).
AVFrame* picture(AVPixelFormat format, int width, int height, int luma, int even, int odd) {
  AVFrame* frame = av_frame_alloc();
  frame->format = format;
  frame->width = width;
  frame->height = height;
  frame->pts = 42;
  frame->colorspace = AVCOL_SPC_BT709;
  EXPECT_EQ(av_frame_get_buffer(frame, 32), 0);
  const bool wide = format == AV_PIX_FMT_YUV422P10LE || format == AV_PIX_FMT_YUV420P10LE;
  const bool halfHeight = format == AV_PIX_FMT_YUV420P10LE;
  const auto fill = [&](int plane, int rows, int columns, bool alternate) {
    for (int y = 0; y < rows; ++y) {
      const int value = alternate ? (y % 2 ? odd : even) : luma;
      uint8_t* row = frame->data[plane] + int64_t(y) * frame->linesize[plane];
      for (int x = 0; x < columns; ++x) {
        if (wide)
          reinterpret_cast<uint16_t*>(row)[x] = uint16_t(value);
        else
          row[x] = uint8_t(value);
      }
    }
  };
  fill(0, height, width, false);
  for (int plane = 1; plane <= 2; ++plane)
    fill(plane, halfHeight ? (height + 1) / 2 : height, (width + 1) / 2, true);
  return frame;
}

}  // namespace

TEST(Yuv420Reducer, BringsPicturesDownToEightBitFourTwoZero) {
  struct Case {
    const char* name;
    AVPixelFormat format;
    int luma, even, odd;
    int wantLuma, wantChroma;
    AVPixelFormat wantFormat;
  };
  const Case cases[] = {
      {"8-bit 4:2:2: chroma rows averaged", AV_PIX_FMT_YUV422P, 100, 60, 91, 100, 76,
       AV_PIX_FMT_YUV420P},
      {"full-range 4:2:2 keeps its levels", AV_PIX_FMT_YUVJ422P, 255, 0, 255, 255, 128,
       AV_PIX_FMT_YUVJ420P},
      {"10-bit 4:2:2: rounded to 8 bits", AV_PIX_FMT_YUV422P10LE, 402, 400, 410, 101, 101,
       AV_PIX_FMT_YUV420P},
      {"10-bit white stays in range", AV_PIX_FMT_YUV422P10LE, 1023, 1023, 1023, 255, 255,
       AV_PIX_FMT_YUV420P},
      {"10-bit 4:2:0: only rounded", AV_PIX_FMT_YUV420P10LE, 64, 512, 512, 16, 128,
       AV_PIX_FMT_YUV420P},
  };
  Yuv420Reducer reducer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [width, height] : {std::pair{64, 36}, std::pair{33, 17}}) {
      SCOPED_TRACE(testing::Message() << width << "x" << height);
      AVFrame* in = picture(c.format, width, height, c.luma, c.even, c.odd);
      ASSERT_TRUE(Yuv420Reducer::handles(c.format));
      AVFrame* out = reducer.reduce(in);
      ASSERT_TRUE(out);
      EXPECT_EQ(out->format, c.wantFormat);
      EXPECT_EQ(out->width, width);
      EXPECT_EQ(out->height, height);
      EXPECT_EQ(out->pts, 42);
      EXPECT_EQ(out->colorspace, AVCOL_SPC_BT709);
      EXPECT_EQ(out->data[0][int64_t(height - 1) * out->linesize[0] + width - 1], c.wantLuma);
      const int chromaRows = (height + 1) / 2;
      // The last chroma row of an odd height has no pair: it stands alone.
      const bool lastAlone = height % 2 && c.format != AV_PIX_FMT_YUV420P10LE;
      for (int plane = 1; plane <= 2; ++plane) {
        EXPECT_EQ(out->data[plane][0], c.wantChroma);
        const uint8_t last =
            out->data[plane][int64_t(chromaRows - 1) * out->linesize[plane] + (width + 1) / 2 - 1];
        if (!lastAlone) {
          EXPECT_EQ(last, c.wantChroma);
        }
      }
      av_frame_free(&out);
      av_frame_free(&in);
    }
  }
  AVFrame* rgba = av_frame_alloc();
  rgba->format = AV_PIX_FMT_RGBA;
  EXPECT_FALSE(Yuv420Reducer::handles(AV_PIX_FMT_RGBA));
  EXPECT_EQ(reducer.reduce(rgba), nullptr);
  av_frame_free(&rgba);
}

// A picture reduced in bands on other threads, each band at once, equals
// the one reduced in one pass: every row is written once, by its own band,
// on odd heights and at band edges too.
TEST(Yuv420Reducer, BandsOnOtherThreadsMakeTheSamePicture) {
  const Yuv420Reducer::Bands onThreads = [](int count, const std::function<void(int)>& job) {
    std::vector<std::thread> threads;
    for (int k = count - 1; k >= 0; --k) threads.emplace_back([&job, k] { job(k); });
    for (std::thread& t : threads) t.join();
  };
  Yuv420Reducer reducer;
  for (const AVPixelFormat format :
       {AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV420P10LE}) {
    for (const auto& [width, height] : {std::pair{64, 36}, std::pair{33, 17}, std::pair{9, 3}}) {
      SCOPED_TRACE(testing::Message()
                   << av_get_pix_fmt_name(format) << " " << width << "x" << height);
      AVFrame* in = picture(format, width, height, 0, 0, 0);
      // Every sample its own value: a row written from the wrong source row shows.
      const bool wide = format != AV_PIX_FMT_YUVJ422P;
      const int rowsOf[3] = {height, format == AV_PIX_FMT_YUV420P10LE ? (height + 1) / 2 : height,
                             format == AV_PIX_FMT_YUV420P10LE ? (height + 1) / 2 : height};
      for (int plane = 0; plane < 3; ++plane) {
        const int columns = plane ? (width + 1) / 2 : width;
        for (int y = 0; y < rowsOf[plane]; ++y)
          for (int x = 0; x < columns; ++x) {
            const int value = (y * 37 + x * 11 + plane * 101) % (wide ? 1024 : 256);
            uint8_t* row = in->data[plane] + int64_t(y) * in->linesize[plane];
            if (wide)
              reinterpret_cast<uint16_t*>(row)[x] = uint16_t(value);
            else
              row[x] = uint8_t(value);
          }
      }
      AVFrame* whole = reducer.reduce(in);
      AVFrame* banded = reducer.reduce(in, onThreads);
      ASSERT_TRUE(whole && banded);
      for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane ? (height + 1) / 2 : height;
        const int columns = plane ? (width + 1) / 2 : width;
        for (int y = 0; y < rows; ++y)
          ASSERT_EQ(std::memcmp(whole->data[plane] + int64_t(y) * whole->linesize[plane],
                                banded->data[plane] + int64_t(y) * banded->linesize[plane],
                                size_t(columns)),
                    0)
              << "plane " << plane << " row " << y;
      }
      av_frame_free(&banded);
      av_frame_free(&whole);
      av_frame_free(&in);
    }
  }
}

// A ProRes clip (10-bit 4:2:2) decodes to 8-bit planes, and every picture
// still reads as its own frame.
TEST(Yuv420Reducer, AProResClipPlaysAsEightBitPlanes) {
  if (!TestClip::canEncode(TestClipSpec::Codec::ProRes))
    GTEST_SKIP() << "this build of FFmpeg has no ProRes encoder to make the clip with";
  TestClipSpec spec;
  spec.codec = TestClipSpec::Codec::ProRes;
  spec.width = 320;
  spec.height = 240;
  spec.frames = 6;
  Movie::Options options;
  options.audio = false;
  std::shared_ptr<Movie> movie = TestMovie::open(spec, nullptr, options);
  ASSERT_TRUE(movie);
  for (int i = 0; i < spec.frames; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(movie->preroll(5.0));
    // The render thread's ask only tries the movie's lock, which its worker
    // may hold a moment.
    std::shared_ptr<const VideoFrame> frame;
    waitFor([&] {
      return (frame = movie->frameForDisplayTime(movie->clock().nowNanos())) != nullptr;
    });
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->index(), i);
    EXPECT_EQ(frame->format(), VideoFrame::Format::Yuv420);
    EXPECT_EQ(TestClip::frameNumberIn(frame->toImage()), i);
    movie->stepForward();
  }
}
