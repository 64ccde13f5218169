/*
 * Turns a stream of packets or decoded pictures into a fragmented movie with one video track.
 * create() claims the file, sets up the track by copying the source's parameters or opening an
 * encoder, and writes the header; the track must be complete by then. After that either
 * writePacket() or writeFrame() is in use, never both, and both end in writeOut(), which stamps
 * times from the count of frames written. finish() writes the trailer and closes the file; the
 * destructor does so if nobody has.
 */
#include "platform/capture/CaptureRecorder.h"

#include "platform/movie/MovieLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The rate as a fraction: whole rates exactly, NTSC rates as n/1001.
AVRational rateFraction(double rate) {
  // An unknown rate is taken as 30 frames a second, which also keeps zero out of the time bases
  // built from this fraction.
  if (rate <= 0) return {30, 1};
  // The bound leaves room for NTSC terms: 29.97002997 becomes 30000/1001, and 25.0 becomes 25/1.
  return av_d2q(rate, 1001 * 1000);
}
}  // namespace

bool CaptureRecorder::canCopy(const AVCodecParameters* source) {
  if (!source) return false;
  if (source->codec_id == AV_CODEC_ID_MJPEG) return true;
  // The movie keeps the H.264 parameter sets in its header, which is written before the first
  // packet, so they must be known from the start. Without them the pictures are encoded instead.
  return source->codec_id == AV_CODEC_ID_H264 && source->extradata_size > 0;
}

std::unique_ptr<CaptureRecorder> CaptureRecorder::create(const QString& path,
                                                         const AVCodecParameters* source,
                                                         double rate, QSize encodeSize,
                                                         QString* error) {
  MovieLog::Capture capture;
  const QByteArray file = QFile::encodeName(path);
  // O_EXCL makes the check and the creation one step: an existing file fails with EEXIST. The
  // muxer opens the file again by name further down, so this descriptor is only a claim.
  const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return nullptr;
  }
  ::close(fd);
  std::unique_ptr<CaptureRecorder> recorder(new CaptureRecorder);
  recorder->path_ = path;
  const AVRational fraction = rateFraction(rate);
  recorder->rateNum_ = fraction.num;
  recorder->rateDen_ = fraction.den;
  // The recorder goes first, so its destructor closes the file before it is removed.
  // `headerWritten_` is still false on each of these paths, so no trailer is attempted.
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    recorder.reset();
    QFile::remove(path);  // ours, made above, and still empty or unusable
    return nullptr;
  };
  int result = avformat_alloc_output_context2(&recorder->muxer_, nullptr, "mov", file.constData());
  if (result < 0) return fail(capture.reasonFor(result));
  recorder->stream_ = avformat_new_stream(recorder->muxer_, nullptr);
  recorder->stream_->time_base = {fraction.den, fraction.num};
  recorder->stream_->avg_frame_rate = fraction;
  recorder->copy_ = canCopy(source);
  if (recorder->copy_) {
    avcodec_parameters_copy(recorder->stream_->codecpar, source);
    // The source's tag belongs to its own container; zero lets the muxer choose the one a
    // QuickTime movie uses.
    recorder->stream_->codecpar->codec_tag = 0;
  } else if (!recorder->openEncoder(encodeSize, rate, error)) {
    return fail(error ? *error : QString());
  }
  result = avio_open(&recorder->muxer_->pb, file.constData(), AVIO_FLAG_WRITE);
  if (result < 0) return fail(capture.reasonFor(result));
  AVDictionary* options = nullptr;
  // The index at the front is written without samples and each fragment describes its own, so
  // playback does not depend on the trailer. The duration is in microseconds: 1000000 is one
  // second.
  av_dict_set(&options, "movflags", "empty_moov+default_base_moof", 0);
  av_dict_set(&options, "frag_duration", "1000000", 0);
  // Every packet reaches the file at once: a crash loses at most the
  // fragment being written.
  recorder->muxer_->flags |= AVFMT_FLAG_FLUSH_PACKETS;
  result = avformat_write_header(recorder->muxer_, &options);
  av_dict_free(&options);
  if (result < 0) return fail(capture.reasonFor(result));
  recorder->headerWritten_ = true;
  recorder->packet_ = av_packet_alloc();
  return recorder;
}

// Needs `muxer_` and `stream_` in place: it reads the container's flags and fills in the track's
// parameters from the opened encoder.
bool CaptureRecorder::openEncoder(QSize size, double rate, QString* error) {
  MovieLog::Capture capture;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!codec || !size.isValid()) {
    if (error) *error = QStringLiteral("no MJPEG encoder");
    return false;
  }
  encoder_ = avcodec_alloc_context3(codec);
  encoder_->width = size.width();
  encoder_->height = size.height();
  encoder_->pix_fmt = AV_PIX_FMT_YUVJ420P;
  const AVRational fraction = rateFraction(rate);
  encoder_->time_base = {fraction.den, fraction.num};
  encoder_->framerate = fraction;
  // Fixed quality instead of a bit rate: the quantizer is 3, given in FFmpeg's lambda units.
  encoder_->flags |= AV_CODEC_FLAG_QSCALE;
  encoder_->global_quality = FF_QP2LAMBDA * 3;
  if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int result = avcodec_open2(encoder_, codec, nullptr);
  if (result < 0) {
    if (error) *error = capture.reasonFor(result);
    return false;
  }
  avcodec_parameters_from_context(stream_->codecpar, encoder_);
  converted_ = av_frame_alloc();
  converted_->format = AV_PIX_FMT_YUVJ420P;
  converted_->width = size.width();
  converted_->height = size.height();
  if (av_frame_get_buffer(converted_, 0) < 0) {
    if (error) *error = QStringLiteral("out of memory");
    return false;
  }
  return true;
}

CaptureRecorder::~CaptureRecorder() {
  if (headerWritten_ && !finished_) finish(nullptr);
  if (muxer_) {
    // finish() leaves `pb` null, so the file is closed here only when finish() never ran.
    if (muxer_->pb) avio_closep(&muxer_->pb);
    avformat_free_context(muxer_);
  }
  avcodec_free_context(&encoder_);
  sws_freeContext(sws_);
  av_frame_free(&converted_);
  av_packet_free(&packet_);
}

bool CaptureRecorder::writeOut(AVPacket* packet, QString* error) {
  MovieLog::Capture capture;
  packet->stream_index = stream_->index;
  // Times count frames, not arrival: at 30000/1001, frame 30 lies at 30 × 1001 / 30000 = 1.001 s,
  // which is 30030 in a time base of 1/30000. The rescale is needed because writing the header may
  // change the stream's time base.
  packet->pts = packet->dts = frames_;
  packet->duration = 1;
  av_packet_rescale_ts(packet, AVRational{rateDen_, rateNum_}, stream_->time_base);
  const int result = av_write_frame(muxer_, packet);
  if (result < 0) {
    if (error) *error = capture.reasonFor(result);
    return false;
  }
  // Only a successful write counts, so a failed packet leaves no gap: the next one takes its time.
  ++frames_;
  return true;
}

bool CaptureRecorder::writePacket(const AVPacket* packet, QString* error) {
  if (!copy_ || finished_) return false;
  // Works on a reference of its own: the caller's packet still goes to the decoder and must keep
  // its times and stream index.
  av_packet_unref(packet_);
  av_packet_ref(packet_, packet);
  // Each MJPEG picture stands alone, so all are marked as key frames; for H.264 the factor is 0
  // and the source's flags stay.
  packet_->flags |= AV_PKT_FLAG_KEY * (stream_->codecpar->codec_id == AV_CODEC_ID_MJPEG);
  return writeOut(packet_, error);
}

bool CaptureRecorder::writeFrame(const AVFrame* frame, QString* error) {
  if (copy_ || finished_ || !frame) return false;
  MovieLog::Capture capture;
  sws_ = sws_getCachedContext(sws_, frame->width, frame->height, AVPixelFormat(frame->format),
                              converted_->width, converted_->height, AV_PIX_FMT_YUVJ420P,
                              SWS_BILINEAR, nullptr, nullptr, nullptr);
  // The encoder may still hold the last picture's buffer; this gives `converted_` a fresh one
  // then, so scaling does not overwrite it.
  if (!sws_ || av_frame_make_writable(converted_) < 0) {
    if (error) *error = QStringLiteral("the picture could not be converted");
    return false;
  }
  sws_scale(sws_, frame->data, frame->linesize, 0, frame->height, converted_->data,
            converted_->linesize);
  converted_->pts = frames_;
  int result = avcodec_send_frame(encoder_, converted_);
  if (result < 0) {
    if (error) *error = capture.reasonFor(result);
    return false;
  }
  for (;;) {
    av_packet_unref(packet_);
    result = avcodec_receive_packet(encoder_, packet_);
    // EAGAIN is the normal way out: the encoder has handed over all it has and wants the next
    // picture.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) {
      if (error) *error = capture.reasonFor(result);
      return false;
    }
    if (!writeOut(packet_, error)) return false;
  }
}

bool CaptureRecorder::finish(QString* error) {
  if (finished_) return true;
  // Set before the trailer is tried, so neither a second call nor the destructor writes it again,
  // even after a failure. Later writes are refused too.
  finished_ = true;
  MovieLog::Capture capture;
  const int result = av_write_trailer(muxer_);
  avio_closep(&muxer_->pb);
  if (result < 0) {
    if (error) *error = capture.reasonFor(result);
    return false;
  }
  return true;
}
