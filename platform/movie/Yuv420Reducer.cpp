/*
 * Turns a decoded planar 4:2:2 or 10-bit 4:2:0 picture into an 8-bit 4:2:0 one. reduce() looks up
 * the source layout, takes a pooled buffer through allocate(), then runs one row loop over the
 * three planes, either whole or cut into bands. A band only reads the source and writes its own
 * output rows, so bands need no locking between them. The frame's properties and final format are
 * set once the pixels are done.
 */
#include "platform/movie/Yuv420Reducer.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cstring>

namespace {

struct Layout {
  bool tenBits = false;
  bool halfHeightChroma = false;  // 4:2:0 already
  bool fullRange = false;
};

bool layoutOf(int format, Layout* layout) {
  switch (format) {
    case AV_PIX_FMT_YUV422P:
      *layout = {false, false, false};
      return true;
    case AV_PIX_FMT_YUVJ422P:
      *layout = {false, false, true};
      return true;
    case AV_PIX_FMT_YUV422P10LE:
      *layout = {true, false, false};
      return true;
    case AV_PIX_FMT_YUV420P10LE:
      *layout = {true, true, false};
      return true;
    default:
      return false;
  }
}

// Rounds to nearest, then clamps: 512 gives 514 >> 2 = 128, while 1023 gives 1025 >> 2 = 256,
// which would wrap to 0 in a byte.
uint8_t round10(uint16_t value) { return uint8_t(std::min((value + 2) >> 2, 255)); }

// Rows [firstRow, endRow) of one plane; two source rows averaged into one
// when `pairs`.
template <class Sample>
void reducePlane(const uint8_t* src, int srcStride, int srcHeight, uint8_t* dst, int dstStride,
                 int width, int firstRow, int endRow, bool pairs) {
  for (int y = firstRow; y < endRow; ++y) {
    const int top = pairs ? 2 * y : y;
    // An odd source height leaves the last row without a partner, so it is averaged with itself:
    // with 5 rows, y = 2 gives top 4 and bottom min(5, 4) = 4.
    const int bottom = pairs ? std::min(top + 1, srcHeight - 1) : top;
    const auto* a = reinterpret_cast<const Sample*>(src + int64_t(top) * srcStride);
    const auto* b = reinterpret_cast<const Sample*>(src + int64_t(bottom) * srcStride);
    uint8_t* out = dst + int64_t(y) * dstStride;
    if constexpr (sizeof(Sample) == 1) {
      if (!pairs) {
        std::memcpy(out, a, size_t(width));
        continue;
      }
      for (int x = 0; x < width; ++x) out[x] = uint8_t((a[x] + b[x] + 1) >> 1);
    } else if (pairs) {
      // Averaging and dropping two bits share one shift, so the value is rounded once; (1023 +
      // 1023 + 4) >> 3 is 256, hence the clamp.
      for (int x = 0; x < width; ++x) out[x] = uint8_t(std::min((a[x] + b[x] + 4) >> 3, 255));
    } else {
      for (int x = 0; x < width; ++x) out[x] = round10(a[x]);
    }
  }
}

// The first row of band `band` of `rows` rows cut into `bands`.
int bandStart(int band, int bands, int rows) { return int(int64_t(rows) * band / bands); }

}  // namespace

bool Yuv420Reducer::handles(int format) {
  Layout layout;
  return layoutOf(format, &layout);
}

bool Yuv420Reducer::allocate(AVFrame* frame, int width, int height) {
  // The size and the plane layout below must use the same row alignment, or the planes could run
  // past the buffer.
  const int size =
      av_image_get_buffer_size(AV_PIX_FMT_YUV420P, width, height, PicturePool::kRowAlign);
  if (size <= 0) return false;
  frame->buf[0] = pool_.get(size);
  if (!frame->buf[0]) return false;
  av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, AV_PIX_FMT_YUV420P, width,
                       height, PicturePool::kRowAlign);
  return true;
}

AVFrame* Yuv420Reducer::reduce(const AVFrame* decoded, const Bands& bands) {
  Layout layout;
  if (!layoutOf(decoded->format, &layout)) return nullptr;
  const int width = decoded->width;
  const int height = decoded->height;
  AVFrame* out = av_frame_alloc();
  if (!out || !allocate(out, width, height)) {
    av_frame_free(&out);
    return nullptr;
  }
  const int chromaWidth = (width + 1) / 2;
  const int chromaHeight = (height + 1) / 2;
  const int srcChromaHeight = layout.halfHeightChroma ? chromaHeight : height;
  const bool pairs = !layout.halfHeightChroma;
  const auto plane = layout.tenBits ? reducePlane<uint16_t> : reducePlane<uint8_t>;
  // A band ends where the next one begins, so each row is written once. With 3 chroma rows in 8
  // bands some bands are empty and their loops do nothing.
  const int count = bands ? kBands : 1;
  // Captures locals by reference, so `bands` must not return before its last job has ended.
  const auto band = [&](int k) {
    plane(decoded->data[0], decoded->linesize[0], height, out->data[0], out->linesize[0], width,
          bandStart(k, count, height), bandStart(k + 1, count, height), false);
    for (int i = 1; i <= 2; ++i)
      plane(decoded->data[i], decoded->linesize[i], srcChromaHeight, out->data[i], out->linesize[i],
            chromaWidth, bandStart(k, count, chromaHeight), bandStart(k + 1, count, chromaHeight),
            pairs);
  };
  if (bands)
    bands(count, band);
  else
    band(0);
  // This also copies the source's colour range, so the full-range mark has to come after it.
  // Format and size are not among the copied properties.
  av_frame_copy_props(out, decoded);
  out->format = layout.fullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  out->width = width;
  out->height = height;
  if (layout.fullRange) out->color_range = AVCOL_RANGE_JPEG;
  return out;
}
