#pragma once

#include "platform/gl/TextureHandle.h"

#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <cstdint>
#include <cstring>

// Everything a part of the output picture is drawn from, folded into one
// number: the frame compares the stamp of what it would draw with the stamp
// of what it drew last and draws again only when they differ. A stamp
// marked live (a time-driven source or effect, or a part that cannot tell)
// equals no stamp, not even itself. Textures enter with their content
// stamp, so a texture written again counts as a new picture.
class PictureStamp {
 public:
  PictureStamp& add(std::uint64_t value);
  PictureStamp& add(bool value) { return add(std::uint64_t(value ? 1 : 2)); }
  PictureStamp& add(int value) { return add(std::uint64_t(std::int64_t(value))); }
  PictureStamp& add(unsigned value) { return add(std::uint64_t(value)); }
  PictureStamp& add(double value);
  PictureStamp& add(const void* pointer) { return add(std::uint64_t(std::uintptr_t(pointer))); }
  PictureStamp& add(const QSizeF& size) { return add(size.width()).add(size.height()); }
  PictureStamp& add(const QRectF& rect) {
    return add(rect.topLeft().x()).add(rect.y()).add(rect.size());
  }
  PictureStamp& add(const QTransform& transform);
  PictureStamp& add(const gl::TextureHandle& texture);
  // Takes in another stamp, its liveness too.
  PictureStamp& add(const PictureStamp& part);

  void markLive() { live_ = true; }
  bool live() const { return live_; }
  bool operator==(const PictureStamp& other) const {
    return !live_ && !other.live_ && value_ == other.value_;
  }
  bool operator!=(const PictureStamp& other) const { return !(*this == other); }

  // A stamp that matches nothing: for what cannot tell whether it changed.
  static PictureStamp liveStamp() {
    PictureStamp stamp;
    stamp.markLive();
    return stamp;
  }

 private:
  std::uint64_t value_ = 0xcbf29ce484222325ull;
  bool live_ = false;
};

inline PictureStamp& PictureStamp::add(std::uint64_t value) {
  // One round of a 64-bit mixer per word: order matters, and nearby values
  // land far apart.
  std::uint64_t x = value_ ^ (value + 0x9e3779b97f4a7c15ull + (value_ << 6) + (value_ >> 2));
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  value_ = x;
  return *this;
}

inline PictureStamp& PictureStamp::add(double value) {
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof value);
  std::memcpy(&bits, &value, sizeof bits);
  return add(bits);
}

inline PictureStamp& PictureStamp::add(const QTransform& transform) {
  return add(transform.m11())
      .add(transform.m12())
      .add(transform.m13())
      .add(transform.m21())
      .add(transform.m22())
      .add(transform.m23())
      .add(transform.m31())
      .add(transform.m32())
      .add(transform.m33());
}

inline PictureStamp& PictureStamp::add(const gl::TextureHandle& texture) {
  gl::Texture* storage = texture.storage();
  add(static_cast<const void*>(storage));
  if (!storage) return *this;
  return add(storage->contentStamp()).add(texture.isFlipped());
}

inline PictureStamp& PictureStamp::add(const PictureStamp& part) {
  if (part.live_) live_ = true;
  return add(part.value_);
}
