/*
 * Opens a camera, a filter graph or a file through FFmpeg and turns its video packets into 4:2:0
 * pictures. Calls come in pairs: readPacket() fills the stream's single packet, and decode() sends
 * that same packet to the decoder, so a recorder can copy it in between. A file is either held to
 * its own speed or, when unpaced, rewound at its end. The interrupt flag is the one thing meant to
 * be raised from another thread: it breaks off blocking reads and the pacing sleep.
 */
#include "platform/capture/CaptureStream.h"

#include "platform/movie/MovieLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <QRegularExpression>

#include <chrono>
#include <mutex>
#include <thread>

namespace {
int64_t nowNs() {
  // The steady clock does not jump when the system time is set, so pacing is not disturbed.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// FFmpeg's "movie" and "amovie" sources open an input of any kind, its
// JACK input among them, which would hold a JACK client of FFmpeg's own in
// this process: a test-pattern graph naming one is refused.
bool namesAnInputOpeningFilter(const QString& graph) {
  // Matches the name only where a filter can begin (at the start or after a comma, semicolon or
  // closing bracket) and only as a whole word: "testsrc2,amovie=x" and "[a] movie=x" match,
  // "movies=1" does not.
  static const QRegularExpression filter(
      QStringLiteral("(^|[,;\\]])\\s*a?movie\\s*(=|@|,|;|\\[|$)"),
      QRegularExpression::CaseInsensitiveOption);
  return filter.match(graph).hasMatch();
}

const char* inputFormatName(CaptureSettings::Backend backend) {
  switch (backend) {
    case CaptureSettings::Backend::Camera:
      return "video4linux2";
    case CaptureSettings::Backend::TestPattern:
      return "lavfi";
    case CaptureSettings::Backend::File:
      // Null lets FFmpeg detect the file's container by itself.
      return nullptr;
  }
  return nullptr;
}
}  // namespace

std::unique_ptr<CaptureStream> CaptureStream::open(const CaptureSettings& settings,
                                                   QString* error) {
  // Registration is for the whole process, so it is done once, whichever thread opens the first
  // source.
  static std::once_flag registered;
  std::call_once(registered, [] {
    avdevice_register_all();
    MovieLog::install();
  });
  if (settings.backend == CaptureSettings::Backend::TestPattern &&
      namesAnInputOpeningFilter(settings.devicePath)) {
    if (error)
      *error = QStringLiteral("a test pattern may not open another input (\"movie\", \"amovie\")");
    return nullptr;
  }
  MovieLog::Capture capture;
  std::unique_ptr<CaptureStream> stream(new CaptureStream);
  stream->format_ = avformat_alloc_context();
  // Must be in place before the open, as FFmpeg passes it on to the I/O it sets up there. The raw
  // pointer stays valid because the stream lives on the heap and does not move with its
  // unique_ptr.
  stream->format_->interrupt_callback = {&CaptureStream::interruptCallback, stream.get()};
  const AVInputFormat* inputFormat = nullptr;
  if (const char* name = inputFormatName(settings.backend)) {
    inputFormat = av_find_input_format(name);
    if (!inputFormat) {
      if (error) *error = QStringLiteral("FFmpeg has no \"%1\" input").arg(QString::fromUtf8(name));
      return nullptr;
    }
  }
  AVDictionary* options = nullptr;
  // Only a camera is asked for a size, rate and format; a filter graph states its own and a file
  // has them fixed.
  if (settings.backend == CaptureSettings::Backend::Camera) {
    if (settings.size.isValid())
      av_dict_set(&options, "video_size",
                  QStringLiteral("%1x%2")
                      .arg(settings.size.width())
                      .arg(settings.size.height())
                      .toUtf8()
                      .constData(),
                  0);
    if (settings.frameRate > 0)
      av_dict_set(&options, "framerate", QByteArray::number(settings.frameRate).constData(), 0);
    if (!settings.format.isEmpty())
      av_dict_set(&options, "input_format", settings.format.toUtf8().constData(), 0);
  }
  const QByteArray url = settings.devicePath.toUtf8();
  int result = avformat_open_input(&stream->format_, url.constData(), inputFormat, &options);
  // Options the input did not take are left in the dictionary, so it is freed on success as well
  // as on failure.
  av_dict_free(&options);
  if (result < 0) {
    if (error) *error = capture.reasonFor(result);
    return nullptr;  // avformat_open_input freed the context
  }
  // JACK's clients in this process are ZAPH's own: should FFmpeg's JACK
  // input be reached another way, it is closed at once and refused.
  if (stream->format_->iformat && QByteArray(stream->format_->iformat->name) == "jack") {
    if (error) *error = QStringLiteral("FFmpeg's JACK input is not a capture source");
    return nullptr;
  }
  // Probing reads ahead in the file to fill in its stream parameters. Pacing and looping exclude
  // each other: a paced file ends the source at its end, an unpaced one starts over.
  if (settings.backend == CaptureSettings::Backend::File) {
    result = avformat_find_stream_info(stream->format_, nullptr);
    if (result < 0) {
      if (error) *error = capture.reasonFor(result);
      return nullptr;
    }
    stream->paced_ = !settings.unpaced;
    stream->loops_ = settings.unpaced;
  }
  stream->stream_ = av_find_best_stream(stream->format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream->stream_ < 0) {
    if (error) *error = QStringLiteral("it gives no picture");
    return nullptr;
  }
  const AVStream* video = stream->format_->streams[stream->stream_];
  // What the source reports wins over what was asked: a camera asked for 30 may answer 30000/1001,
  // and recordings are stamped with that. The requested rate is used only when neither field gives
  // a usable one.
  const AVRational rate =
      video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
  stream->frameRate_ = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : settings.frameRate;
  if (!stream->openDecoder(error)) return nullptr;
  stream->packet_ = av_packet_alloc();
  stream->decoded_ = av_frame_alloc();
  // Pictures keep the source's size until another one is set.
  stream->outputSize_ = stream->sourceSize();
  return stream;
}

CaptureStream::~CaptureStream() {
  sws_freeContext(sws_);
  av_frame_free(&decoded_);
  av_packet_free(&packet_);
  avcodec_free_context(&codec_);
  // A failed open leaves `format_` null, as FFmpeg has then freed the context already.
  if (format_) avformat_close_input(&format_);
}

bool CaptureStream::openDecoder(QString* error) {
  MovieLog::Capture capture;
  const AVCodecParameters* parameters = format_->streams[stream_]->codecpar;
  const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
  if (!decoder) {
    if (error)
      *error = QStringLiteral("no decoder for %1")
                   .arg(QString::fromUtf8(avcodec_get_name(parameters->codec_id)));
    return false;
  }
  codec_ = avcodec_alloc_context3(decoder);
  // Carries over the size, pixel format and any parameter sets, which the decoder needs before it
  // is opened.
  avcodec_parameters_to_context(codec_, parameters);
  // With frame threading the decoder would hold back pictures, about one for each further thread,
  // and a live picture would come late by as much.
  codec_->thread_count = 1;  // one picture at a time: no frame delay
  const int result = avcodec_open2(codec_, decoder, nullptr);
  if (result < 0) {
    if (error) *error = capture.reasonFor(result);
    return false;
  }
  return true;
}

// FFmpeg polls this during blocking calls; 1 makes the call give up with an error. The flag is
// atomic because another thread raises it.
int CaptureStream::interruptCallback(void* opaque) {
  return static_cast<CaptureStream*>(opaque)->interrupted_.load() ? 1 : 0;
}

QSize CaptureStream::sourceSize() const {
  const AVCodecParameters* parameters = codecParameters();
  return parameters ? QSize(parameters->width, parameters->height) : QSize();
}

const AVCodecParameters* CaptureStream::codecParameters() const {
  return format_ && stream_ >= 0 ? format_->streams[stream_]->codecpar : nullptr;
}

// A file stands in for a camera: its packets come no faster than it plays.
void CaptureStream::paceFile() {
  const AVStream* video = format_->streams[stream_];
  // Without a time there is nothing to wait for, so the packet passes at once.
  if (packet_->pts == AV_NOPTS_VALUE) return;
  // The first timed packet sets the origin and goes out immediately; INT64_MIN means there has
  // been none.
  if (firstPts_ == INT64_MIN) {
    firstPts_ = packet_->pts;
    startedNs_ = nowNs();
    return;
  }
  // Due times are counted from the origin, not from the packet before, so delays do not add up.
  // With a time base of 1/90000, a packet 45000 ticks after the first is due 0.5 s after the
  // start; if that moment has passed, the loop ends at once.
  const int64_t dueNs =
      startedNs_ + av_rescale_q(packet_->pts - firstPts_, video->time_base, {1, 1000000000});
  while (!interrupted_.load()) {
    const int64_t waitNs = dueNs - nowNs();
    if (waitNs <= 0) break;
    // Sleeps at most 20 ms at a time, so an interrupt is noticed soon even when the next packet is
    // far off.
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<int64_t>(waitNs, 20000000)));
  }
}

// The packet returned belongs to the stream and is overwritten by the next call; a caller that
// wants to keep it takes its own reference.
const AVPacket* CaptureStream::readPacket(QString* error) {
  MovieLog::Capture capture;
  for (;;) {
    av_packet_unref(packet_);
    const int result = av_read_frame(format_, packet_);
    // The device has no packet ready yet, which is not an error.
    if (result == AVERROR(EAGAIN)) continue;
    if (result == AVERROR_EOF && loops_) {
      if (!rewind(error)) return nullptr;
      continue;
    }
    if (result < 0) {
      if (error)
        *error =
            result == AVERROR_EOF ? QStringLiteral("the source ended") : capture.reasonFor(result);
      // An interrupted read ends here too, with an error like any other; CaptureInput tells the
      // two apart by its stop flag.
      return nullptr;
    }
    // Packets of other streams, such as a file's sound, are dropped.
    if (packet_->stream_index != stream_) continue;
    if (paced_) paceFile();
    return packet_;
  }
}

// An unpaced file starts over, as a camera that never ends.
bool CaptureStream::rewind(QString* error) {
  MovieLog::Capture capture;
  // The backward flag lands on a key frame at or before time 0, where decoding can begin.
  const int result = av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BACKWARD);
  if (result < 0) {
    if (error) *error = capture.reasonFor(result);
    return false;
  }
  // The decoder still holds reference pictures from the end of the file; without the flush they
  // would be used for the pictures at the start.
  avcodec_flush_buffers(codec_);
  return true;
}

// Gives at most one picture per packet. Null with `error` left alone means the decoder needs more
// data; null with a reason is a failure, and readOne() logs only the latter.
std::shared_ptr<const VideoFrame> CaptureStream::decode(int64_t index, QString* error) {
  MovieLog::Capture capture;
  int result = avcodec_send_packet(codec_, packet_);
  if (result < 0 && result != AVERROR(EAGAIN)) {
    if (error) *error = capture.reasonFor(result);
    return nullptr;
  }
  result = avcodec_receive_frame(codec_, decoded_);
  if (result == AVERROR(EAGAIN)) return nullptr;
  if (result < 0) {
    if (error) *error = capture.reasonFor(result);
    return nullptr;
  }
  AVFrame* out = av_frame_alloc();
  // 4:2:0 pictures of the output size go as they are, full range (MJPEG's
  // yuvj420p) included: the upload's shader reads either range.
  const bool planar420 =
      decoded_->format == AV_PIX_FMT_YUV420P || decoded_->format == AV_PIX_FMT_YUVJ420P;
  // Both format and size must fit. A 640 × 480 yuv420p picture for a 640 × 480 output is only
  // referenced, sharing the decoder's buffer; yuyv422 of the same size still has to be converted.
  const bool direct = planar420 && QSize(decoded_->width, decoded_->height) == outputSize_;
  if (direct) {
    av_frame_ref(out, decoded_);
  } else if (!scaleInto(out)) {
    av_frame_free(&out);
    if (error) *error = QStringLiteral("the picture could not be converted");
    return nullptr;
  }
  const AVStream* video = format_->streams[stream_];
  // The time stays an exact fraction: pts 2 in a time base of 1001/30000 is 2002 over 30000. A
  // picture without a time gets 0.
  const QKTime time{decoded_->pts == AV_NOPTS_VALUE ? 0 : decoded_->pts * video->time_base.num,
                    video->time_base.den, 0};
  auto frame =
      std::make_shared<const VideoFrame>(out, VideoFrame::Format::Yuv420, index, time, true);
  av_frame_free(&out);
  return frame;
}

bool CaptureStream::scaleInto(AVFrame* out) {
  // With no valid output size the picture keeps its own, and only the format changes.
  const QSize size = outputSize_.isValid() ? outputSize_ : QSize(decoded_->width, decoded_->height);
  // The context is reused while sizes and format stay the same and rebuilt when they change, for
  // instance when the source switches size midway.
  sws_ = sws_getCachedContext(sws_, decoded_->width, decoded_->height,
                              AVPixelFormat(decoded_->format), size.width(), size.height(),
                              AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws_) return false;
  // Format and size must be set before the buffer is requested, as they determine its planes.
  out->format = AV_PIX_FMT_YUV420P;
  out->width = size.width();
  out->height = size.height();
  if (av_frame_get_buffer(out, 0) < 0) return false;
  sws_scale(sws_, decoded_->data, decoded_->linesize, 0, decoded_->height, out->data,
            out->linesize);
  // Full-range sources (MJPEG's yuvj) are scaled to video levels.
  out->color_range = AVCOL_RANGE_MPEG;
  // Scaling fills only the planes, so the colour matrix and the time are carried over by hand.
  out->colorspace = decoded_->colorspace;
  out->pts = decoded_->pts;
  return true;
}
