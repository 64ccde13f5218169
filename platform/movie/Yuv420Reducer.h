#pragma once

#include "platform/movie/PicturePool.h"

#include <cstdint>
#include <functional>

struct AVFrame;

// Brings decoded 4:2:2 pictures (8 or 10 bits: ProRes, cameras' MJPEG) and
// 10-bit 4:2:0 ones down to 8-bit 4:2:0 planes in pooled buffers, which the
// uploader and the YUV shader take as they are. One pass of shifts and row
// averages, a few times cheaper on the decode thread than converting such a
// picture to RGBA, and less than half the bytes to keep and upload. Chroma
// rows are averaged in pairs (4:2:2 chroma sits on every luma row, 4:2:0
// chroma between two); 10-bit samples are rounded to 8. One reducer per
// thread; a picture may be reduced in bands on helpers the caller lends.
class Yuv420Reducer {
 public:
  // Runs jobs 0 … count-1, which touch separate rows, possibly at once on
  // other threads, and returns when every one is done.
  using Bands = std::function<void(int count, const std::function<void(int)>& job)>;
  static constexpr int kBands = 8;

  Yuv420Reducer() = default;
  Yuv420Reducer(const Yuv420Reducer&) = delete;
  Yuv420Reducer& operator=(const Yuv420Reducer&) = delete;

  static bool handles(int format);
  // A new 8-bit 4:2:0 frame (the caller frees it) with `decoded`'s
  // properties and levels; null for a format it does not handle. With
  // `bands`, the rows go in kBands bands through it; without, all here.
  AVFrame* reduce(const AVFrame* decoded, const Bands& bands = {});
  PicturePool& pool() { return pool_; }

 private:
  bool allocate(AVFrame* frame, int width, int height);

  PicturePool pool_;
};
