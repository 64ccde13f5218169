/*
 * Stores each image by rendering a copy over the fixed extent, and replaces the contents only when
 * that succeeds.
 */
#include "platform/image/ImageAccumulator.h"

#include "platform/foundation/Log.h"
#include "platform/gl/GLContext.h"
#include "platform/image/ImageContext.h"

#include <atomic>

namespace image {

namespace {
// Shared by all accumulators: once half floats are refused, new ones start at 8 bits.
std::atomic<bool> halfFloatRefused_{false};

Image renderedCopy(const Image& image, const QRectF& extent, gl::TextureFormat format) {
  Image stored = ImageContext::copy(image, extent, format);
  // Reading the texture forces the render now; otherwise the copy would stay pending and hold on
  // to its inputs.
  if (stored.isNull() || !stored.texture()) return {};
  return stored;
}
}  // namespace

ImageAccumulator::ImageAccumulator(const QRectF& extent, gl::TextureFormat format)
    : extent_(extent),
      format_(format == gl::TextureFormat::RGBA16F && halfFloatRefused_.load()
                  ? gl::TextureFormat::RGBA8
                  : format) {}

Image ImageAccumulator::image() {
  // Storing a null image renders transparent black, so readers get a real texture.
  if (contents_.isNull()) setImage(Image());
  return contents_;
}

bool ImageAccumulator::setImage(const Image& image) {
  Image stored = renderedCopy(image, extent_, format_);
  // Without a current context any format fails, so that failure must not lower the format.
  if (stored.isNull() && format_ == gl::TextureFormat::RGBA16F && gl::GLContext::current()) {
    stored = renderedCopy(image, extent_, gl::TextureFormat::RGBA8);
    if (!stored.isNull()) {
      format_ = gl::TextureFormat::RGBA8;
      if (!halfFloatRefused_.exchange(true))
        Log::line(QStringLiteral(
            "\t\terr: half-float feedback buffers cannot be drawn into here; using 8 bits"));
    }
  }
  if (stored.isNull()) return false;
  contents_ = stored;
  return true;
}

void ImageAccumulator::clear() { contents_ = Image(); }

}  // namespace image
