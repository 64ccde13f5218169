/*
 * Turns decoded pictures into packed 4-byte pixels through libswscale. An upright picture is
 * converted straight into a pooled frame; a turned one goes first into the scratch picture
 * upright_ and is then rotated into the frame. The swscale context is kept between calls and
 * shared by convert and scaleInto, so alternating between sizes makes swscale set up another.
 * Since the scratch picture is shared too, calls on one converter must not overlap.
 */
#include "platform/movie/RgbaConverter.h"

#include "platform/movie/VideoFrame.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace {
constexpr int kTile = 32;  // pixels: a tile of each picture stays in the cache while turned

bool isYuv(int format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(format));
  // Grey formats have fewer than three components, so they get no YUV matrix.
  return d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && d->nb_components >= 3;
}
}  // namespace

RgbaConverter::~RgbaConverter() { sws_freeContext(sws_); }

bool RgbaConverter::convertColours(const AVFrame* decoded, int format, uint8_t* dst, int dstStride,
                                   int dstWidth, int dstHeight) {
  const int w = decoded->width;
  const int h = decoded->height;
  SwsContext* sws =
      sws_getCachedContext(sws_, w, h, AVPixelFormat(decoded->format), dstWidth, dstHeight,
                           AVPixelFormat(format), SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws) return false;
  // YUV follows the picture's matrix and levels, as the shader does.
  const int tags = isYuv(decoded->format) ? (VideoFrame::bt709(decoded) ? 2 : 0) |
                                                (VideoFrame::fullRange(decoded) ? 1 : 0)
                                          : -2;
  if (sws != sws_ || tags != tags_) {
    // Bit 1 of the tags picks the BT.709 matrix and bit 0 full levels, so 3 is BT.709 at full
    // levels; -2 (not YUV) keeps swscale's defaults.
    if (tags >= 0) {
      const int* matrix = sws_getCoefficients(tags & 2 ? SWS_CS_ITU709 : SWS_CS_ITU601);
      sws_setColorspaceDetails(sws, matrix, tags & 1, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                               1 << 16, 1 << 16);
    }
    tags_ = tags;
  }
  sws_ = sws;
  uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
  int strides[4] = {dstStride, 0, 0, 0};
  // swscale returns the rows it wrote, or a negative error.
  return sws_scale(sws_, decoded->data, decoded->linesize, 0, h, planes, strides) > 0;
}

// The frame owns the reference to the pooled buffer, so freeing the frame gives the buffer back.
// On null the frame may be partly filled in, and convert frees it.
uint8_t* RgbaConverter::buffer(int width, int height, int format, AVFrame* frame) {
  const int size =
      av_image_get_buffer_size(AVPixelFormat(format), width, height, PicturePool::kRowAlign);
  if (size <= 0) return nullptr;
  frame->format = format;
  frame->width = width;
  frame->height = height;
  frame->buf[0] = pool_.get(size);
  if (!frame->buf[0]) return nullptr;
  av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, AVPixelFormat(format),
                       width, height, PicturePool::kRowAlign);
  return frame->data[0];
}

AVFrame* RgbaConverter::convert(const AVFrame* decoded, int rotation, bool blueFirst) {
  // Brings negative turns into 0 to 3: -1 becomes 3.
  rotation = ((rotation % 4) + 4) % 4;
  const int format = blueFirst ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA;
  const int w = decoded->width;
  const int h = decoded->height;
  AVFrame* rgba = av_frame_alloc();
  const bool turned = rotation != 0;
  // Odd turns swap the sides: 1920 × 1080 becomes 1080 × 1920.
  uint8_t* out =
      rgba ? buffer(turned && rotation % 2 ? h : w, turned && rotation % 2 ? w : h, format, rgba)
           : nullptr;
  bool converted = out != nullptr;
  if (converted && !turned) {
    converted = convertColours(decoded, format, out, rgba->linesize[0], w, h);
  } else if (converted) {
    // Rows are padded to the alignment: 1918 pixels take 7672 bytes, so the stride is 7680.
    const int stride = FFALIGN(w * 4, PicturePool::kRowAlign);
    upright_.resize(size_t(stride) * h);
    converted = convertColours(decoded, format, upright_.data(), stride, w, h);
    if (converted) rotate(upright_.data(), stride, w, h, rotation, out, rgba->linesize[0]);
  }
  if (!converted) {
    av_frame_free(&rgba);
    return nullptr;
  }
  // Carries over time stamps and other metadata, but not the size, format or buffers set above.
  av_frame_copy_props(rgba, decoded);
  return rgba;
}

// The caller's `dst` must hold `height` rows of `dstStride` bytes.
bool RgbaConverter::scaleInto(const AVFrame* decoded, int width, int height, uint8_t* dst,
                              int dstStride) {
  return width > 0 && height > 0 &&
         convertColours(decoded, AV_PIX_FMT_RGBA, dst, dstStride, width, height);
}

void RgbaConverter::rotate(const uint8_t* src, int srcStride, int width, int height, int rotation,
                           uint8_t* dst, int dstStride) {
  rotation = ((rotation % 4) + 4) % 4;
  const int shownWidth = rotation % 2 ? height : width;
  const int shownHeight = rotation % 2 ? width : height;
  // Shown row y walks the stored picture from `first` by `step` bytes.
  for (int ty = 0; ty < shownHeight; ty += kTile)
    for (int tx = 0; tx < shownWidth; tx += kTile)
      for (int y = ty; y < std::min(ty + kTile, shownHeight); ++y) {
        const uint8_t* first = src + int64_t(y) * srcStride;
        int64_t step = 4;
        // Shown row y is stored column y read from the bottom up, so the shown top left pixel is
        // the stored bottom left one.
        if (rotation == 1) {
          first = src + int64_t(height - 1) * srcStride + int64_t(y) * 4;
          step = -int64_t(srcStride);
        } else if (rotation == 2) {
          first = src + int64_t(height - 1 - y) * srcStride + int64_t(width - 1) * 4;
          step = -4;
        } else if (rotation == 3) {
          // Shown row y is stored column width - 1 - y, read from the top down.
          first = src + int64_t(width - 1 - y) * 4;
          step = srcStride;
        }
        uint8_t* row = dst + int64_t(y) * dstStride;
        // x counts from the start of the shown row, not of the tile, so `first` needs no shift per
        // tile.
        for (int x = tx; x < std::min(tx + kTile, shownWidth); ++x)
          std::memcpy(row + int64_t(x) * 4, first + x * step, 4);
      }
}
