#pragma once

#include "platform/movie/KeyframeIndex.h"
#include "platform/movie/MovieInfo.h"
#include "platform/movie/PicturePool.h"
#include "platform/movie/RgbaConverter.h"
#include "platform/movie/VideoFrame.h"
#include "platform/movie/Yuv420Reducer.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
class MovieByteSource;
class MovieDemuxer;

// Decodes the picture stream of a movie by frame number: forward through the
// stream while that is the short way, otherwise by a seek to the nearest key
// frame at or before the target (learning key frames as it goes). In a stream
// of key frames only, a seek decodes exactly the frame asked for.
class VideoDecoder {
 public:
  struct Options {
    VideoFrame::Format format = VideoFrame::Format::Yuv420;
    int threads = 0;  // 0: as many as the machine has
    // Four-byte formats: the frames handed over on the way to a call's
    // target stay 8-bit 4:2:0 planes (under half the bytes, and no
    // conversion for a frame never shown); `picture` makes one into the
    // format when it is due. The target comes in the format.
    bool planesOnTheWay = false;
    // Called on the decoding thread with the number of each picture the
    // codec puts out, before it is kept or passed by (tests hold a decode
    // back here).
    std::function<void(int64_t index)> decoded;
  };
  using Sink = std::function<void(const std::shared_ptr<const VideoFrame>&)>;
  // Whether a frame decoded on the way to the target is wanted.
  using Wanted = std::function<bool(int64_t index)>;
  // With planes on the way: whether a frame kept (the target too) is made
  // into a picture at once rather than held as planes.
  using Shown = std::function<bool(int64_t index)>;

  static std::unique_ptr<VideoDecoder> create(const std::shared_ptr<MovieByteSource>& source,
                                              const MovieInfo& info,
                                              std::shared_ptr<KeyframeIndex> keyframes,
                                              const Options& options, QString* error);
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  // The frame with number `index` (clamped to the movie). Every frame decoded
  // on the way is handed to `sink` first, but those `wanted` declines: they
  // are only decoded (a reference for the next), never made into pictures
  // (the frame just before the target always is: it stands in for a target
  // the stream lacks). With planes on the way, `shown` (when given) says
  // which of the frames kept become pictures, the target among them;
  // without it only the target does. When the stream ends before the frame
  // (a damaged file), the last frame there is answers; null when no frame
  // can be decoded at all.
  std::shared_ptr<const VideoFrame> decode(int64_t index, const Sink& sink = {},
                                           const Wanted& wanted = {}, const Shown& shown = {});
  // A frame in the decoder's format: planes handed over on the way made into
  // a picture, any other frame as it is; null when it cannot be converted.
  std::shared_ptr<const VideoFrame> picture(const std::shared_ptr<const VideoFrame>& frame);
  // While set, the frames it says may be passed (behind the frame due now,
  // or ahead of it where no display frame needs them) that no other frame
  // depends on are not decoded at all: a decoder running late passes them,
  // and one ahead passes those the output's pace passes over. A call whose
  // own frame is so passed answers the first frame decoded after it. Asked
  // once for each packet read but key frames and those whose headers say
  // other frames depend on them (a frame the codec decodes all the same
  // comes out still).
  void setFramePast(std::function<bool(int64_t index)> past) { passed_ = std::move(past); }
  // Whether the last call's own frame may have been passed so (its answer
  // is then a later frame).
  bool targetSkipped() const { return targetSkipped_; }
  // With planes on the way: the target too comes as planes (a movie at rest
  // keeps its picture small) until told otherwise.
  void setTargetAsPlanes(bool planes) { targetAsPlanes_ = planes; }
  // Frees what its pools hold free beyond `planeFrames` frames of planes
  // and `pictures` pictures (the pools otherwise keep what they grew to).
  void giveBackFree(int planeFrames, int pictures);
  // Frees what stayed free in its pools since the last call (a passing
  // peak), while they hold more than the depth of the play they feed:
  // `planeFrames` frames of planes beside the codec's own references, and
  // `pictures` pictures.
  void giveBackUnused(int planeFrames, int pictures);
  // Whether reaching `index` takes a seek rather than decoding on.
  bool needsSeek(int64_t index) const;
  // The frames the codec itself may hold at once: its references, the
  // pictures its threads decode and those it holds back to reorder.
  int codecFrames() const;
  // Whether a key frame lies in (after, upTo], known from the frames
  // decoded or from the container's index.
  bool keyFrameIn(int64_t after, int64_t upTo) const;
  // The last frame decoded (-1 before the first and after a seek).
  int64_t position() const { return position_; }
  // The next call seeks to the key frame before its frame rather than
  // decoding on (a jump ahead of a long way through the stream).
  void forgetPosition();
  // Every frame is a key frame: any frame costs one decode.
  bool keyFramesOnly() const { return allIntra_; }
  // Decoders alive in the process now, and the pictures this one decoded
  // (for tests and statistics).
  static int liveCount();
  int64_t picturesDecoded() const { return picturesDecoded_; }
  // Pictures this one made of four-byte pixels (converted from planes).
  int64_t picturesConverted() const { return picturesConverted_; }

  static constexpr int64_t kMaxForwardDecode = 120;

 private:
  VideoDecoder();
  // The codec's buffers for its pictures, from the decoder's pool.
  static int getBuffer(AVCodecContext* codec, AVFrame* frame, int flags);
  std::shared_ptr<const VideoFrame> decodeOnce(int64_t index, const Sink& sink);
  // Feeds packets until a frame comes out; null at the end of the stream.
  std::shared_ptr<const VideoFrame> nextFrame();
  std::shared_ptr<const VideoFrame> wrap(AVFrame* decoded);
  // A picture out of the codec that the call does not want (then dropped,
  // its key frame learnt and its place kept).
  bool passedBy(AVFrame* decoded);
  int64_t frameIndexOf(const AVFrame* decoded) const;
  // Learns the frame's key-frame status; true for a key frame.
  bool learnKey(const AVFrame* decoded, int64_t index);
  bool receive(AVFrame* decoded);
  void seedKeyframesFromContainer();
  // Whether the container's index has a key frame that surely lies in
  // (after, upTo] (its times are decode times: a reordered key frame shows
  // up to the codec's delay later).
  bool containerKeyIn(int64_t after, int64_t upTo) const;
  // Whether the packet holds a frame other frames may depend on, as far as
  // its own headers tell (H.264); false when they do not say.
  bool surelyReferenced(const AVPacket* packet) const;
  // Whether the packet of frame `index` may go undecoded should it be one
  // no other frame depends on.
  bool mayPass(int64_t index) const;

  std::unique_ptr<MovieDemuxer> demuxer_;
  MovieInfo info_;
  Options options_;
  std::shared_ptr<KeyframeIndex> keyframes_;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* decoded_ = nullptr;
  PicturePool planes_;  // the codec's
  RgbaConverter rgba_;
  Yuv420Reducer yuv420_;
  int stream_ = -1;
  int64_t position_ = -1;  // the last frame decoded (-1 after a seek)
  int64_t endIndex_ = -1;  // the last frame the stream has, once its end was reached (-1 before)
  bool atEnd_ = false;
  bool allIntra_ = false;  // every frame is a key frame
  bool fresh_ = true;      // nothing read since open
  std::shared_ptr<const VideoFrame> last_;
  int64_t target_ = -1;             // the frame the running call decodes to
  const Wanted* wanted_ = nullptr;  // the running call's choice, if any
  const Shown* shown_ = nullptr;    // and which of those kept become pictures
  bool targetAsPlanes_ = false;
  std::function<bool(int64_t)> passed_;
  bool targetSkipped_ = false;  // the running call's frame went in to be passed if it may
  // The frames whose packets went in to be passed if they may, since the
  // last seek, that have not come out or been passed by a later frame.
  std::vector<int64_t> passedIn_;
  int64_t picturesDecoded_ = 0;
  int64_t picturesConverted_ = 0;
};
