#include "platform/movie/VideoDecoder.h"

#include "platform/foundation/HappensBefore.h"
#include "platform/foundation/Log.h"
#include "platform/movie/MovieByteSource.h"
#include "platform/movie/MovieDemuxer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <atomic>
#include <vector>

namespace {
constexpr int kSeekTries = 14;
std::atomic<int> liveDecoders{0};

bool isYuv420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

// HAP's RGB0 counts as opaque: its texture decoder fills the fourth byte so.
bool hasAlpha(int format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(format));
  return d && (d->flags & AV_PIX_FMT_FLAG_ALPHA) && format != AV_PIX_FMT_RGB0;
}

// Pictures the decoder already hands over as upright RGBA need no copy: RGBA
// itself, and HAP's RGB0, whose fourth byte its texture decoder fills opaque.
bool isPlainRgba(const AVFrame* decoded, AVCodecID codec, int rotation) {
  if (rotation % 4 != 0) return false;
  return decoded->format == AV_PIX_FMT_RGBA ||
         (decoded->format == AV_PIX_FMT_RGB0 && codec == AV_CODEC_ID_HAP);
}

// The bands of one picture, handed to the slice threads. FFmpeg orders the
// hand-over with its own locks, which ThreadSanitizer does not see: the
// picture and the job are published to the bands when they start, and the
// bands' planes to the decode thread when they are done.
struct BandHandOver {
  const std::function<void(int)>& job;
  char started = 0;
  char done = 0;
};

int runBand(AVCodecContext*, void* arg, int band, int) {
  auto* handOver = static_cast<BandHandOver*>(arg);
  HappensBefore::observe(&handOver->started);
  handOver->job(band);
  HappensBefore::publish(&handOver->done);
  return 0;
}

// What FFmpeg's own pools add to each plane: room to read a little past its
// end.
constexpr std::size_t kPlanePadding = 16 + 64 - 1;

// The planes of a decoded picture as FFmpeg lays them out: each line aligned
// as the codec asks. False for a layout left to FFmpeg (palettes, hardware
// and bit-stream formats).
bool planeLayout(AVCodecContext* codec, const AVFrame* frame, int linesize[4], size_t sizes[4]) {
  const auto format = AVPixelFormat(frame->format);
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  if (!d ||
      (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)))
    return false;
  int w = frame->width;
  int h = frame->height;
  int align[AV_NUM_DATA_POINTERS];
  avcodec_align_dimensions2(codec, &w, &h, align);
  // Widen until every line is aligned (the lines of a plane keep their ratio).
  for (int tries = 0;; ++tries) {
    if (av_image_fill_linesizes(linesize, format, w) < 0 || tries > 16) return false;
    bool aligned = true;
    for (int i = 0; i < 4; ++i) aligned = aligned && linesize[i] % align[i] == 0;
    if (aligned) break;
    w += w & ~(w - 1);
  }
  ptrdiff_t lines[4] = {linesize[0], linesize[1], linesize[2], linesize[3]};
  return av_image_fill_plane_sizes(sizes, format, h, lines) >= 0;
}

// A decoder with slice threads lends them for the bands of a picture it has
// made: between two pictures they are idle, and the movie keeps to its
// threads.
Yuv420Reducer::Bands sliceThreadBands(AVCodecContext* codec) {
  if (!(codec->active_thread_type & FF_THREAD_SLICE) || codec->thread_count <= 1) return {};
  return [codec](int count, const std::function<void(int)>& job) {
    BandHandOver handOver{job};
    HappensBefore::publish(&handOver.started);
    codec->execute2(codec, runBand, &handOver, nullptr, count);
    HappensBefore::observe(&handOver.done);
  };
}
}  // namespace

std::unique_ptr<VideoDecoder> VideoDecoder::create(const std::shared_ptr<MovieByteSource>& source,
                                                   const MovieInfo& info,
                                                   std::shared_ptr<KeyframeIndex> keyframes,
                                                   const Options& options, QString* error) {
  std::unique_ptr<VideoDecoder> d(new VideoDecoder);
  d->demuxer_ = MovieDemuxer::open(source, error);
  if (!d->demuxer_) return nullptr;
  d->stream_ = d->demuxer_->videoStream();
  if (d->stream_ < 0) {
    if (error) *error = QStringLiteral("the movie has no pictures.");
    return nullptr;
  }
  d->info_ = info;
  d->options_ = options;
  d->keyframes_ = keyframes ? std::move(keyframes) : std::make_shared<KeyframeIndex>();
  AVFormatContext* fc = d->demuxer_->context();
  // Only the picture stream is read here.
  for (unsigned i = 0; i < fc->nb_streams; ++i)
    fc->streams[i]->discard = int(i) == d->stream_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  const AVCodecParameters* par = fc->streams[d->stream_]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) {
    if (error) *error = MovieDemuxer::unsupportedCodec(par) + QLatin1Char('.');
    return nullptr;
  }
  d->codec_ = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(d->codec_, par);
  d->seedKeyframesFromContainer();
  d->codec_->thread_count = options.threads;
  // Key frames only: each frame is drained on its own (random access), where
  // frame threads only add hand-overs; slices still share the work.
  d->codec_->thread_type = d->allIntra_ ? FF_THREAD_SLICE : FF_THREAD_FRAME | FF_THREAD_SLICE;
  d->codec_->pkt_timebase = fc->streams[d->stream_]->time_base;
  d->codec_->opaque = d.get();
  d->codec_->get_buffer2 = &VideoDecoder::getBuffer;
#if LIBAVCODEC_VERSION_MAJOR < 60
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  d->codec_->thread_safe_callbacks = 1;  // the pool takes its lock
#pragma GCC diagnostic pop
#endif
  if (avcodec_open2(d->codec_, codec, nullptr) < 0) {
    if (error) *error = QStringLiteral("its pictures cannot be decoded.");
    return nullptr;
  }
  d->packet_ = av_packet_alloc();
  d->decoded_ = av_frame_alloc();
  return d;
}

VideoDecoder::VideoDecoder() { ++liveDecoders; }

int VideoDecoder::getBuffer(AVCodecContext* codec, AVFrame* frame, int flags) {
  auto* self = static_cast<VideoDecoder*>(codec->opaque);
  int linesize[4];
  size_t sizes[4];
  if (!self || !(codec->codec->capabilities & AV_CODEC_CAP_DR1) ||
      !planeLayout(codec, frame, linesize, sizes))
    return avcodec_default_get_buffer2(codec, frame, flags);
  std::vector<std::size_t> layout;
  for (int i = 0; i < 4 && sizes[i] > 0; ++i) layout.push_back(sizes[i] + kPlanePadding);
  self->planes_.setPictureLayout(layout);
  for (int i = 0; i < 4 && sizes[i] > 0; ++i) {
    frame->buf[i] = self->planes_.get(sizes[i] + kPlanePadding);
    if (!frame->buf[i]) {
      for (int j = 0; j < i; ++j) av_buffer_unref(&frame->buf[j]);
      return AVERROR(ENOMEM);
    }
    frame->data[i] = frame->buf[i]->data;
    frame->linesize[i] = linesize[i];
  }
  frame->extended_data = frame->data;
  return 0;
}

void VideoDecoder::giveBackFree(int planeFrames, int pictures) {
  planes_.giveBackFree(planeFrames);
  yuv420_.pool().giveBackFree(planeFrames);
  rgba_.pool().giveBackFree(pictures);
}

void VideoDecoder::giveBackUnused(int planeFrames, int pictures) {
  planes_.giveBackUnused(0, planeFrames + codecFrames());
  yuv420_.pool().giveBackUnused(0, planeFrames);
  rgba_.pool().giveBackUnused(0, pictures);
}

int VideoDecoder::codecFrames() const {
  return std::max(codec_->thread_count, 1) + std::max(codec_->refs, 1) + codec_->has_b_frames + 1;
}

int VideoDecoder::liveCount() { return liveDecoders.load(); }

VideoDecoder::~VideoDecoder() {
  --liveDecoders;
  last_.reset();
  av_frame_free(&decoded_);
  av_packet_free(&packet_);
  avcodec_free_context(&codec_);
}

void VideoDecoder::seedKeyframesFromContainer() {
  // Index time stamps are decode times; they equal presentation times only
  // when no frame is reordered.
  AVStream* st = demuxer_->context()->streams[stream_];
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(st->codecpar->codec_id);
  const int count = avformat_index_get_entries_count(st);
  int keys = 0;
  for (int i = 0; i < count; ++i) {
    const AVIndexEntry* e = avformat_index_get_entry(st, i);
    if (!e || !(e->flags & AVINDEX_KEYFRAME)) continue;
    ++keys;
    if (st->codecpar->video_delay == 0) keyframes_->add(info_.frameIndexForPts(e->timestamp));
  }
  allIntra_ = (descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY)) ||
              (count > 1 && keys == count && st->codecpar->video_delay == 0);
}

bool VideoDecoder::needsSeek(int64_t index) const {
  if (!fresh_ && position_ < 0) return true;
  const int64_t at = fresh_ ? -1 : position_;
  if (index <= at) return index != at || !last_;
  if (atEnd_) return false;
  // A known key frame between here and the target is the short way.
  if (index - at > 2 && keyframes_->anyIn(at, index)) return true;
  return index - at > kMaxForwardDecode;
}

std::shared_ptr<const VideoFrame> VideoDecoder::decode(int64_t index, const Sink& sink,
                                                       const Wanted& wanted, const Shown& shown) {
  index = std::clamp<int64_t>(index, 0, info_.lastFrameIndex());
  if (endIndex_ >= 0) index = std::min(index, endIndex_);
  target_ = index;
  wanted_ = wanted ? &wanted : nullptr;
  shown_ = shown ? &shown : nullptr;
  // Its packet may have gone in, to be passed, during an earlier call.
  targetSkipped_ = std::find(passedIn_.begin(), passedIn_.end(), index) != passedIn_.end();
  std::shared_ptr<const VideoFrame> frame = decodeOnce(index, sink);
  // A damaged file that ends before the frame: step back until frames come.
  for (int64_t step = 1; !frame && index - step >= 0; step *= 2) {
    const int64_t earlier = endIndex_ >= 0 && endIndex_ < index ? endIndex_ : index - step;
    target_ = earlier;
    frame = decodeOnce(earlier, sink);
    if (earlier == endIndex_) break;
  }
  wanted_ = nullptr;
  shown_ = nullptr;
  target_ = -1;
  return frame;
}

void VideoDecoder::forgetPosition() {
  if (fresh_) return;  // the first call finds its way anyway
  position_ = -1;
  last_.reset();
}

std::shared_ptr<const VideoFrame> VideoDecoder::decodeOnce(int64_t index, const Sink& sink) {
  if (last_ && position_ == index) return last_;
  if (needsSeek(index)) {
    // Land at or before the target: a seek that overshoots (reordered frames
    // between the key frame and the target) backs off further.
    int64_t from = keyframes_->atOrBefore(index);
    // One the container knows of after it: FFmpeg finds it from the target.
    if (from < 0 || containerKeyIn(from, index)) from = index;
    for (int attempt = 0;; ++attempt) {
      av_seek_frame(demuxer_->context(), stream_, info_.ptsForFrameIndex(from),
                    AVSEEK_FLAG_BACKWARD);
      avcodec_flush_buffers(codec_);
      passedIn_.clear();
      position_ = -1;
      atEnd_ = false;
      fresh_ = false;
      last_.reset();
      std::shared_ptr<const VideoFrame> first = nextFrame();
      if (!first) break;
      if (first->index() <= index || targetSkipped_ || attempt >= kSeekTries || from <= 0) {
        if (sink) sink(first);
        if (first->index() >= index) return first;
        break;
      }
      from = std::min(from, first->index()) - (int64_t(1) << attempt);
      from = std::max<int64_t>(from, 0);
    }
  }
  std::shared_ptr<const VideoFrame> previous = last_;
  while (true) {
    std::shared_ptr<const VideoFrame> frame = nextFrame();
    if (!frame) return last_;
    if (sink) sink(frame);
    if (frame->index() == index) return frame;
    // A frame missing from the stream: the one before it stays on screen.
    // One passed undecoded: the frame after it is where the call got to.
    if (frame->index() > index) return previous && !targetSkipped_ ? previous : frame;
    previous = frame;
  }
}

bool VideoDecoder::receive(AVFrame* decoded) {
  while (true) {
    const int rc = avcodec_receive_frame(codec_, decoded);
    if (rc == 0) {
      if (decoded->decode_error_flags || (decoded->flags & AV_FRAME_FLAG_CORRUPT)) {
        av_frame_unref(decoded);
        continue;
      }
      return true;
    }
    return false;
  }
}

std::shared_ptr<const VideoFrame> VideoDecoder::nextFrame() {
  if (atEnd_) return nullptr;
  fresh_ = false;
  AVFormatContext* fc = demuxer_->context();
  while (true) {
    if (receive(decoded_)) {
      if (passedBy(decoded_)) continue;
      return wrap(decoded_);
    }
    const int rc = av_read_frame(fc, packet_);
    if (rc < 0) {
      // End of the stream (or of a damaged file): drain what the decoder holds.
      avcodec_send_packet(codec_, nullptr);
      while (receive(decoded_))
        if (!passedBy(decoded_)) return wrap(decoded_);
      atEnd_ = true;
      endIndex_ = std::max(endIndex_, position_);
      if (endIndex_ < 0 && last_) endIndex_ = last_->index();
      return nullptr;
    }
    if (packet_->stream_index != stream_) {
      av_packet_unref(packet_);
      continue;
    }
    const bool key = packet_->flags & AV_PKT_FLAG_KEY;
    const int64_t packetIndex =
        packet_->pts != AV_NOPTS_VALUE ? info_.frameIndexForPts(packet_->pts) : -1;
    // Read by the codec as each packet goes in (its frame threads too).
    const bool mayBePassed = !key && !surelyReferenced(packet_) && mayPass(packetIndex);
    codec_->skip_frame = mayBePassed ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    if (mayBePassed && packetIndex == target_) targetSkipped_ = true;
    if (mayBePassed) passedIn_.push_back(packetIndex);
    int sent = avcodec_send_packet(codec_, packet_);
    av_packet_unref(packet_);
    if (sent < 0 && sent != AVERROR(EAGAIN))
      Log::limited(
          QStringLiteral("movie-decode"),
          QStringLiteral("\t\terr: damaged picture in movie %1").arg(demuxer_->source()->path()));
    // Key frames only: the picture can come out at once, without waiting for
    // the decoder's pipeline to fill (what makes random access fast).
    if (key && allIntra_ && packetIndex >= 0 && codec_->has_b_frames == 0) {
      if (receive(decoded_)) {
        if (passedBy(decoded_)) continue;
        return wrap(decoded_);
      }
      avcodec_send_packet(codec_, nullptr);
      const bool got = receive(decoded_);
      avcodec_flush_buffers(codec_);
      if (got && !passedBy(decoded_)) return wrap(decoded_);
    }
  }
}

int64_t VideoDecoder::frameIndexOf(const AVFrame* decoded) const {
  const int64_t pts = decoded->best_effort_timestamp != AV_NOPTS_VALUE
                          ? decoded->best_effort_timestamp
                          : decoded->pts;
  return pts != AV_NOPTS_VALUE ? info_.frameIndexForPts(pts) : position_ + 1;
}

bool VideoDecoder::learnKey(const AVFrame* decoded, int64_t index) {
  ++picturesDecoded_;
  // Frames come out in their order: the packets before this one are done.
  std::erase_if(passedIn_, [index](int64_t passed) { return passed < index; });
  if (options_.decoded) options_.decoded(index);
  const bool key = decoded->key_frame || decoded->pict_type == AV_PICTURE_TYPE_I;
  if (key)
    keyframes_->add(index);
  else
    allIntra_ = false;
  return key;
}

bool VideoDecoder::keyFrameIn(int64_t after, int64_t upTo) const {
  return keyframes_->anyIn(after, upTo) || containerKeyIn(after, upTo);
}

bool VideoDecoder::containerKeyIn(int64_t after, int64_t upTo) const {
  AVStream* st = demuxer_->context()->streams[stream_];
  const int64_t last = upTo - st->codecpar->video_delay;
  if (last <= after) return false;
  const int entry =
      av_index_search_timestamp(st, info_.ptsForFrameIndex(last), AVSEEK_FLAG_BACKWARD);
  const AVIndexEntry* e = entry >= 0 ? avformat_index_get_entry(st, entry) : nullptr;
  // A decode time before the frame's own: the key frame is that late or later.
  return e && (e->flags & AVINDEX_KEYFRAME) && info_.frameIndexForPts(e->timestamp) > after;
}

bool VideoDecoder::surelyReferenced(const AVPacket* packet) const {
  if (codec_->codec_id != AV_CODEC_ID_H264 || !packet->data) return false;
  // H.264: a slice whose reference level is not zero is one other frames
  // may depend on. Length-prefixed units (MP4, MOV) have the prefix's size
  // in the stream's header; the others follow start codes.
  const auto referencedSlice = [](uint8_t header) {
    const int type = header & 0x1f;
    return (type == 1 || type == 5) && (header >> 5) != 0;
  };
  const uint8_t* data = packet->data;
  const int64_t size = packet->size;
  if (codec_->extradata_size > 4 && codec_->extradata[0] == 1) {
    const int prefix = (codec_->extradata[4] & 3) + 1;
    for (int64_t at = 0; at + prefix < size;) {
      int64_t length = 0;
      for (int i = 0; i < prefix; ++i) length = (length << 8) | data[at + i];
      if (referencedSlice(data[at + prefix])) return true;
      at += prefix + length;
    }
    return false;
  }
  for (int64_t at = 0; at + 3 < size; ++at)
    if (data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1 && referencedSlice(data[at + 3]))
      return true;
  return false;
}

bool VideoDecoder::mayPass(int64_t index) const {
  return passed_ && !allIntra_ && index >= 0 && passed_(index);
}

bool VideoDecoder::passedBy(AVFrame* decoded) {
  if (!wanted_) return false;
  const int64_t index = frameIndexOf(decoded);
  if (index >= target_ - 1 || (*wanted_)(index)) return false;
  learnKey(decoded, index);
  av_frame_unref(decoded);
  position_ = index;
  last_.reset();  // no picture of the frame at the position
  return true;
}

std::shared_ptr<const VideoFrame> VideoDecoder::picture(
    const std::shared_ptr<const VideoFrame>& frame) {
  if (!frame || frame->isPacked() || options_.format == VideoFrame::Format::Yuv420) return frame;
  ++picturesConverted_;
  return frame->packed(rgba_, options_.format);
}

std::shared_ptr<const VideoFrame> VideoDecoder::wrap(AVFrame* decoded) {
  // The codec's threads made its buffers (see PicturePool::get).
  for (const AVBufferRef* buffer : decoded->buf)
    if (buffer) HappensBefore::observe(buffer->data);
  const int64_t index = frameIndexOf(decoded);
  const bool key = learnKey(decoded, index);
  const QKTime time = info_.time(info_.frameStart(index));
  std::shared_ptr<const VideoFrame> frame;
  // Planes: a picture the shader turns, or a frame held for later.
  const bool picture = shown_ ? (*shown_)(index) : index == target_;
  const bool planes = options_.format == VideoFrame::Format::Yuv420 ||
                      (options_.planesOnTheWay && target_ >= 0 &&
                       (!picture || (index == target_ && targetAsPlanes_)));
  AVFrame* reduced = planes && !isYuv420(decoded->format) && Yuv420Reducer::handles(decoded->format)
                         ? yuv420_.reduce(decoded, sliceThreadBands(codec_))
                         : nullptr;
  if (planes && isYuv420(decoded->format)) {
    frame = std::make_shared<VideoFrame>(decoded, VideoFrame::Format::Yuv420, index, time, key,
                                         info_.rotation);
  } else if (reduced) {
    // 4:2:2 and 10-bit pictures (ProRes, cameras' MJPEG) as 8-bit planes:
    // far cheaper than RGBA here, and the shader turns them. (Or planes
    // held for later, made into pictures when due.)
    av_frame_unref(decoded);
    frame = std::make_shared<VideoFrame>(reduced, VideoFrame::Format::Yuv420, index, time, key,
                                         info_.rotation);
    av_frame_free(&reduced);
  } else if (options_.format != VideoFrame::Format::Bgra &&
             isPlainRgba(decoded, codec_->codec_id, info_.rotation)) {
    frame = std::make_shared<VideoFrame>(decoded, VideoFrame::Format::Rgba, index, time, key, 0,
                                         !hasAlpha(decoded->format));
  } else {
    const bool opaque = !hasAlpha(decoded->format);
    const bool blueFirst = options_.format == VideoFrame::Format::Bgra;
    AVFrame* rgba = rgba_.convert(decoded, info_.rotation, blueFirst);
    ++picturesConverted_;
    av_frame_unref(decoded);
    if (!rgba) {
      Log::limited(QStringLiteral("movie-convert"),
                   QStringLiteral("\t\terr: pictures of movie %1 cannot be converted")
                       .arg(demuxer_->source()->path()));
      return nullptr;
    }
    frame = std::make_shared<VideoFrame>(
        rgba, blueFirst ? VideoFrame::Format::Bgra : VideoFrame::Format::Rgba, index, time, key, 0,
        opaque);
    av_frame_free(&rgba);
  }
  position_ = index;
  last_ = frame;
  return frame;
}
