/*
 * Holds one decoded picture by owning an AVFrame, and turns it into packed pixels or a QImage on
 * request. The constructor moves the buffers in and the destructor frees them; in between, methods
 * only read the frame. Planar frames keep their stored orientation, so the size accessors swap
 * sides for odd quarter turns, while the plane accessors describe the stored layout. Conversions
 * go through RgbaConverter and apply the rotation, so their results are upright.
 */
#include "platform/movie/VideoFrame.h"

#include "platform/movie/RgbaConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <QTransform>

#include <algorithm>
#include <atomic>

namespace {
// Atomic, so frames built on different threads still get distinct serials.
std::atomic<uint64_t> nextSerial{1};

// Blue-first bytes are Qt's ARGB32 on a little-endian machine.
QImage copyPacked(const AVFrame* frame, VideoFrame::Format format) {
  const bool bgra = format == VideoFrame::Format::Bgra && Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
  QImage image(frame->width, frame->height, bgra ? QImage::Format_ARGB32 : QImage::Format_RGBA8888);
  if (image.isNull()) return image;
  // Rows are copied one by one because linesize may include padding beyond width * 4.
  for (int y = 0; y < frame->height; ++y)
    std::copy_n(frame->data[0] + int64_t(y) * frame->linesize[0], frame->width * 4,
                image.scanLine(y));
  return bgra ? image.convertToFormat(QImage::Format_RGBA8888) : image;
}
}  // namespace

// Rotation is reduced to 0..3, negatives included: -1 gives (-1 + 4) % 4 = 3. Packed frames store
// 0, since their pixels are already upright and must not be turned again.
VideoFrame::VideoFrame(AVFrame* frame, Format format, int64_t index, QKTime time, bool keyFrame,
                       int rotation, bool opaque)
    : frame_(av_frame_alloc()),
      format_(format),
      index_(index),
      time_(time),
      keyFrame_(keyFrame),
      rotation_(format != Format::Yuv420 ? 0 : ((rotation % 4) + 4) % 4),
      opaque_(opaque || format == Format::Yuv420),
      serial_(nextSerial++) {
  // The caller's AVFrame is left empty but still allocated, so the caller must free it.
  av_frame_move_ref(frame_, frame);
}

VideoFrame::~VideoFrame() { av_frame_free(&frame_); }

int VideoFrame::width() const { return rotation_ % 2 ? frame_->height : frame_->width; }
int VideoFrame::height() const { return rotation_ % 2 ? frame_->width : frame_->height; }

const uint8_t* VideoFrame::plane(int i) const {
  return i >= 0 && i < planeCount() ? frame_->data[i] : nullptr;
}

int VideoFrame::stride(int i) const { return i >= 0 && i < planeCount() ? frame_->linesize[i] : 0; }

int VideoFrame::planeWidth(int i) const {
  if (isPacked() || i == 0) return frame_->width;
  // Rounds up so an odd last column keeps its chroma: width 5 gives 3.
  return (frame_->width + 1) / 2;
}

int VideoFrame::planeHeight(int i) const {
  if (isPacked() || i == 0) return frame_->height;
  return (frame_->height + 1) / 2;
}

int64_t VideoFrame::byteSize() const {
  int64_t total = 0;
  for (int i = 0; i < planeCount(); ++i) total += int64_t(stride(i)) * planeHeight(i);
  return total;
}

bool VideoFrame::fullRange(const AVFrame* frame) {
  return frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P;
}

bool VideoFrame::bt709(const AVFrame* frame) {
  if (frame->colorspace == AVCOL_SPC_BT709) return true;
  // Counts stored rows, so turning a picture doesn't change its matrix.
  if (frame->colorspace == AVCOL_SPC_UNSPECIFIED) return frame->height > 576;
  return false;
}

std::shared_ptr<const VideoFrame> VideoFrame::packed(RgbaConverter& converter,
                                                     Format format) const {
  AVFrame* converted = converter.convert(frame_, rotation_, format == Format::Bgra);
  if (!converted) return nullptr;
  auto picture =
      std::make_shared<VideoFrame>(converted, format, index_, time_, keyFrame_, 0, opaque_);
  // Frees only the emptied shell; the buffers now belong to the picture.
  av_frame_free(&converted);
  return picture;
}

QImage VideoFrame::toImage(QSize size) const {
  if (!size.isValid()) return toImage();
  if (isPacked()) return toImage().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // The planes are turned after scaling: scaled to the size turned back.
  QImage image(rotation_ % 2 ? size.transposed() : size, QImage::Format_RGBA8888);
  // An empty size or a failed allocation gives a null image, which is caught before scaling.
  if (image.isNull() || !RgbaConverter().scaleInto(frame_, image.width(), image.height(),
                                                   image.bits(), int(image.bytesPerLine())))
    return QImage();
  return rotation_ ? image.transformed(QTransform().rotate(90.0 * rotation_)) : image;
}

QImage VideoFrame::toImage() const {
  if (isPacked()) return copyPacked(frame_, format_);
  AVFrame* rgba = RgbaConverter().convert(frame_, rotation_);
  if (!rgba) return QImage();
  QImage image = copyPacked(rgba, Format::Rgba);
  av_frame_free(&rgba);
  return image;
}
