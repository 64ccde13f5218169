#pragma once

#include <QSize>

#include <cstdint>

// What pre-rolling a movie holds while it decodes its first picture, the
// cost its job is counted for in the worker pool's bytes in flight: the
// pictures a decoder keeps at most on the way (its threads' pictures and the
// references), each of 4:2:0 samples.
struct PrerollCost {
  static constexpr int kPicturesPerDecode = 24;
  static int64_t bytes(const QSize& size) {
    const int64_t width = size.width() > 0 ? size.width() : 0;
    const int64_t height = size.height() > 0 ? size.height() : 0;
    return width * height * 3 / 2 * kPicturesPerDecode;
  }
};
