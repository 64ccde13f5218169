/*
 * Encodes synthetic movies with FFmpeg and reads the frame number back out of decoded pictures.
 * TestClip::write() hands the spec to a Writer, whose run() opens the encoders and streams, adds
 * chapters, then writes the header, the pictures and sound, and the trailer, in the order the
 * muxer needs. Steps that report failure answer an error text, empty on success, and the first
 * error ends the run. Drawing and reading share one layout: patternLuma() picks the shade of each
 * cell for fillPattern(), and readBits() turns the cells back into bits for frameNumberIn().
 */
#include "tests/support/TestClip.h"

#include "tests/support/TestEnvironment.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <algorithm>
#include <functional>
#include <memory>

namespace {
// Four by three cells give 12 bits, enough for the numbers 0 to 4095. TestClip::kMaxFrames depends
// on this product and must change with it.
constexpr int kCols = 4;
constexpr int kRows = 3;
// White and black in 8-bit video-range luma, which runs from 16 to 235.
constexpr int kWhite = 235;
constexpr int kBlack = 16;

QString avError(int code, const char* what) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof text);
  return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLatin1(text));
}

struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerDeleter {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
// avformat_free_context() does not close the file, so that is done first. pb is still null when
// the run ended before avio_open().
struct OutputDeleter {
  void operator()(AVFormatContext* f) const {
    if (f->pb) avio_closep(&f->pb);
    avformat_free_context(f);
  }
};

// Makes one clip. The output file is closed by the destructor, not by run(), so the file is
// finished only once the Writer is gone.
class Writer {
 public:
  Writer(const QString& path, const TestClipSpec& spec) : path_(path), spec_(spec) {}

  QString run() {
    AVFormatContext* raw = nullptr;
    const char* format = spec_.container == TestClipSpec::Container::Matroska ? "matroska" : "mov";
    int rc = avformat_alloc_output_context2(&raw, nullptr, format, path_.toLocal8Bit().constData());
    if (rc < 0) return avError(rc, "output");
    out_.reset(raw);
    if (QString e = openVideo(); !e.isEmpty()) return e;
    if (spec_.audio)
      if (QString e = openAudio(); !e.isEmpty()) return e;
    // Chapters must be in place before the header is written, because the muxer takes them into
    // account there.
    addChapters();
    rc = avio_open(&out_->pb, path_.toLocal8Bit().constData(), AVIO_FLAG_WRITE);
    if (rc < 0) return avError(rc, "open");
    AVDictionary* options = nullptr;
    if (spec_.moovFirst) av_dict_set(&options, "movflags", "+faststart", 0);
    if (spec_.timeScale > 0) av_dict_set_int(&options, "video_track_timescale", spec_.timeScale, 0);
    // Options the muxer does not know stay in the dictionary and are freed with it, so the
    // QuickTime ones have no effect on Matroska. This call may also change the streams' time
    // bases, which is why encode() reads them from the stream for each packet.
    rc = avformat_write_header(out_.get(), &options);
    av_dict_free(&options);
    if (rc < 0) return avError(rc, "header");
    if (QString e = writeMedia(); !e.isEmpty()) return e;
    rc = av_write_trailer(out_.get());
    if (rc < 0) return avError(rc, "trailer");
    return {};
  }

 private:
  QString openVideo() {
    const AVCodec* codec = avcodec_find_encoder_by_name(TestClip::encoderName(spec_.codec));
    if (!codec)
      return QStringLiteral("no %1 encoder")
          .arg(QString::fromLatin1(TestClip::encoderName(spec_.codec)));
    video_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = video_.get();
    c->width = spec_.width;
    c->height = spec_.height;
    c->pix_fmt = encoderPixelFormat();
    // One tick is one frame, so a pts can be a plain frame number. At 30000/1001 frames per second
    // a tick lasts 1001/30000 s.
    c->time_base = AVRational{spec_.fpsDen, spec_.fpsNum};
    c->framerate = AVRational{spec_.fpsNum, spec_.fpsDen};
    const bool intra = spec_.gop == TestClipSpec::Gop::AllIntra;
    c->gop_size = intra ? 1 : spec_.gopSize;
    c->max_b_frames = (!intra && spec_.bFrames) ? 2 : 0;
    c->thread_count = 1;
    // This comes before setEncoderOptions(), which replaces the colour range for Mjpeg.
    setColourTags(c);
    // Must be set before the encoder opens. Such containers keep the codec's headers once for the
    // whole stream, and avcodec_parameters_from_context() below copies them from the opened
    // encoder.
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    setEncoderOptions(c, intra);
    int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) return avError(rc, "video encoder");
    videoStream_ = avformat_new_stream(out_.get(), nullptr);
    // A hint that the muxer may change. At 30/1 frames per second it is 1/15360 s, so a frame
    // lasts 512 units.
    videoStream_->time_base = AVRational{1, spec_.fpsNum * 512};
    avcodec_parameters_from_context(videoStream_->codecpar, c);
    // Set after the parameters are copied, since the copy would overwrite it. The encoder is
    // already open without an aspect, so only the container states one.
    if (spec_.containerAspectNum > 0 && spec_.containerAspectDen > 0) {
      const AVRational aspect{spec_.containerAspectNum, spec_.containerAspectDen};
      videoStream_->codecpar->sample_aspect_ratio = aspect;
      videoStream_->sample_aspect_ratio = aspect;
    }
    if (spec_.rotation != 0) {
      auto* matrix = reinterpret_cast<int32_t*>(
          av_stream_new_side_data(videoStream_, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
      if (!matrix) return QStringLiteral("no display matrix");
      // The setter takes the angle clockwise; the matrix states it as FFmpeg
      // reads it back (counter-clockwise).
      av_display_rotation_set(matrix, -spec_.rotation);
    }
    return {};
  }

  // fillPattern() draws in YUV420P. Any other format answered here sends every frame through
  // convertForEncoder().
  AVPixelFormat encoderPixelFormat() const {
    switch (spec_.codec) {
      case TestClipSpec::Codec::Hap:
        return AV_PIX_FMT_RGBA;
      case TestClipSpec::Codec::Mjpeg:
        return AV_PIX_FMT_YUVJ420P;
      case TestClipSpec::Codec::ProRes:
        return AV_PIX_FMT_YUV422P10LE;
      case TestClipSpec::Codec::H264:
        break;
    }
    return AV_PIX_FMT_YUV420P;
  }

  // Has to run before avcodec_open2(), which reads these settings. The spec's quality reaches H264
  // only: Mjpeg gets a fixed quantiser of 3, and Hap and ProRes get a GOP of 1 whatever the spec
  // says.
  void setEncoderOptions(AVCodecContext* c, bool intra) const {
    switch (spec_.codec) {
      case TestClipSpec::Codec::H264:
        av_opt_set(c->priv_data, "preset", "veryfast", 0);
        av_opt_set(c->priv_data, "crf", QByteArray::number(spec_.quality).constData(), 0);
        // Closed GOPs and no scene-cut key frames: the key frames fall where asked.
        av_opt_set(c->priv_data, "x264-params", intra ? "keyint=1" : "scenecut=0:open-gop=0", 0);
        break;
      case TestClipSpec::Codec::Mjpeg:
        c->color_range = AVCOL_RANGE_JPEG;
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * 3;
        break;
      case TestClipSpec::Codec::Hap:
      case TestClipSpec::Codec::ProRes:
        c->gop_size = 1;
        break;
    }
  }

  void setColourTags(AVCodecContext* c) const {
    c->color_range = spec_.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    switch (spec_.matrix) {
      case TestClipSpec::Matrix::Bt601:
        c->colorspace = AVCOL_SPC_SMPTE170M;
        c->color_primaries = AVCOL_PRI_SMPTE170M;
        c->color_trc = AVCOL_TRC_SMPTE170M;
        break;
      case TestClipSpec::Matrix::Bt709:
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        break;
      // Primaries, transfer and matrix stay unspecified, but the range set above still applies.
      case TestClipSpec::Matrix::Untagged:
        break;
    }
  }

  // PCM accepts blocks of any length, so the short last block from writeAudio() needs no padding.
  // The time base of 1/48000 lets a pts count samples.
  QString openAudio() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    audio_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = audio_.get();
    c->sample_fmt = AV_SAMPLE_FMT_S16;
    c->sample_rate = 48000;
    av_channel_layout_default(&c->ch_layout, 2);
    c->time_base = AVRational{1, 48000};
    int rc = avcodec_open2(c, codec, nullptr);
    if (rc < 0) return avError(rc, "audio encoder");
    audioStream_ = avformat_new_stream(out_.get(), nullptr);
    audioStream_->time_base = AVRational{1, 48000};
    avcodec_parameters_from_context(audioStream_->codecpar, c);
    return {};
  }

  void addChapters() {
    if (spec_.chapters.empty()) return;
    const int n = int(spec_.chapters.size());
    // The format context frees this array and its entries, so both must come from FFmpeg's
    // allocator.
    out_->chapters = static_cast<AVChapter**>(av_calloc(n, sizeof(AVChapter*)));
    for (int i = 0; i < n; ++i) {
      auto* ch = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
      ch->id = i + 1;
      ch->time_base = AVRational{spec_.fpsDen, spec_.fpsNum};
      ch->start = spec_.chapters[i].startFrame;
      // A chapter ends where the next one starts, and the last ends with the clip: starts 0 and 10
      // in 30 frames give 0 to 10 and 10 to 30. The starts must therefore be in rising order.
      ch->end = i + 1 < n ? spec_.chapters[i + 1].startFrame : spec_.frames;
      av_dict_set(&ch->metadata, "title", spec_.chapters[i].title.toUtf8().constData(), 0);
      out_->chapters[i] = ch;
    }
    out_->nb_chapters = n;
  }

  QString writeMedia() {
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = spec_.width;
    frame->height = spec_.height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return QStringLiteral("no frame buffer");
    const double seconds = spec_.audioSeconds > 0.0
                               ? spec_.audioSeconds
                               : double(spec_.frames) * spec_.fpsDen / spec_.fpsNum;
    const int64_t audioSamples = spec_.audio ? int64_t(std::llround(seconds * 48000)) : 0;
    int64_t samplesWritten = 0;
    for (int n = 0; n < spec_.frames; ++n) {
      const double videoSeconds = double(n) * spec_.fpsDen / spec_.fpsNum;
      // Keeps the sound about 0.1 s ahead of the pictures, so that the two lie interleaved in the
      // file. Before frame 0 the limit is 4800 samples, so with enough sound five blocks of 1024
      // go out, 5120 samples in all.
      while (samplesWritten < audioSamples && samplesWritten < (videoSeconds + 0.1) * 48000)
        if (QString e = writeAudio(samplesWritten, audioSamples); !e.isEmpty()) return e;
      // The encoder may still hold a reference to the previous picture's buffer. Drawing into it
      // without this call could change a frame that is waiting to be coded.
      av_frame_make_writable(frame.get());
      fillPattern(frame.get(), n);
      AVFrame* coded = frame.get();
      if (video_->pix_fmt != AV_PIX_FMT_YUV420P) {
        if (QString e = convertForEncoder(frame.get()); !e.isEmpty()) return e;
        coded = converted_.get();
      }
      // Slots {0, 1, 4} put frame 2 in slot 4 and leave 2 and 3 empty. Frames past the end of the
      // list fall back to their own number, and the times must still rise from frame to frame.
      coded->pts = n < int(spec_.slots.size()) ? spec_.slots[size_t(n)] : n;
      if (QString e = encode(video_.get(), coded, videoStream_); !e.isEmpty()) return e;
    }
    // A null frame makes the encoder give out the frames it has held back for reordering. Without
    // it the end of the clip would be lost.
    if (QString e = encode(video_.get(), nullptr, videoStream_); !e.isEmpty()) return e;
    // Writes what is left when the sound lasts longer than the pictures.
    while (samplesWritten < audioSamples)
      if (QString e = writeAudio(samplesWritten, audioSamples); !e.isEmpty()) return e;
    if (spec_.audio) return encode(audio_.get(), nullptr, audioStream_);
    return {};
  }

  // The pattern (4:2:0, video levels) in the encoder's own pixel format.
  QString convertForEncoder(const AVFrame* pattern) {
    // The frame and scaler are made on the first call and kept, since size and format stay the
    // same for the whole clip.
    if (!converted_) {
      converted_.reset(av_frame_alloc());
      converted_->format = video_->pix_fmt;
      converted_->width = pattern->width;
      converted_->height = pattern->height;
      if (av_frame_get_buffer(converted_.get(), 0) < 0) return QStringLiteral("no frame buffer");
      scaler_.reset(sws_getContext(pattern->width, pattern->height, AV_PIX_FMT_YUV420P,
                                   pattern->width, pattern->height, video_->pix_fmt, SWS_POINT,
                                   nullptr, nullptr, nullptr));
      if (!scaler_) return QStringLiteral("no pixel conversion for the encoder");
    }
    if (av_frame_make_writable(converted_.get()) < 0) return QStringLiteral("no frame buffer");
    sws_scale(scaler_.get(), pattern->data, pattern->linesize, 0, pattern->height, converted_->data,
              converted_->linesize);
    return {};
  }

  // Moves `written` on by the block's length, which is what ends the loops in writeMedia(). Blocks
  // hold 1024 samples except perhaps the last: of 48000 samples, 46 blocks are full and the last
  // has 896.
  QString writeAudio(int64_t& written, int64_t total) {
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = 48000;
    av_channel_layout_copy(&frame->ch_layout, &audio_->ch_layout);
    frame->nb_samples = int(std::min<int64_t>(1024, total - written));
    if (av_frame_get_buffer(frame.get(), 0) < 0) return QStringLiteral("no audio buffer");
    auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
    for (int i = 0; i < frame->nb_samples; ++i) {
      // Time is counted from the start of the clip, not of the block, so the sine runs on without
      // a jump between blocks.
      const double t = double(written + i) / 48000.0;
      const auto v = int16_t(std::lround(16383.0 * std::sin(2.0 * M_PI * 440.0 * t)));
      samples[2 * i] = v;
      samples[2 * i + 1] = v;
    }
    frame->pts = written;
    written += frame->nb_samples;
    return encode(audio_.get(), frame.get(), audioStream_);
  }

  // Sends one frame, or null to drain, and writes each packet that is ready. One frame may yield
  // no packet or several.
  QString encode(AVCodecContext* c, AVFrame* frame, AVStream* stream) {
    int rc = avcodec_send_frame(c, frame);
    if (rc < 0) return avError(rc, "encode");
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    while ((rc = avcodec_receive_packet(c, packet.get())) >= 0) {
      // A missing duration becomes one tick of the encoder's time base, which is one frame. It
      // must be set before the rescaling, which converts it along with the timestamps.
      if (packet->duration == 0 && c->codec_type == AVMEDIA_TYPE_VIDEO) packet->duration = 1;
      av_packet_rescale_ts(packet.get(), c->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // Takes over the packet's data and leaves the packet blank, so the same one serves the next
      // round.
      rc = av_interleaved_write_frame(out_.get(), packet.get());
      if (rc < 0) return avError(rc, "write");
    }
    // EAGAIN means the encoder wants another frame and EOF that it is drained. Both are the normal
    // end of the loop.
    return (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) ? QString() : avError(rc, "encode");
  }

  // Stored pixel (x, y) shows at (sx, sy) of the picture turned by the
  // display matrix (quarter turns clockwise).
  void fillPattern(AVFrame* f, int n) {
    // Brings the angle to 0 to 3 clockwise quarter turns: -90 gives 1, 180 gives 2 and 90 gives 3.
    // The added 4 is needed because % keeps the sign in C++. With one turn, stored pixel (0, 0) of
    // a 32 × 24 frame shows at (23, 0), the top right corner of a 24 × 32 picture.
    const int turns = ((-spec_.rotation / 90) % 4 + 4) % 4;
    const int w = f->width;
    const int h = f->height;
    const int shownWidth = turns % 2 ? h : w;
    const int shownHeight = turns % 2 ? w : h;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int sx = x;
        int sy = y;
        if (turns == 1) {
          sx = h - 1 - y;
          sy = x;
        } else if (turns == 2) {
          sx = w - 1 - x;
          sy = h - 1 - y;
        } else if (turns == 3) {
          sx = y;
          sy = w - 1 - x;
        }
        f->data[0][y * f->linesize[0] + x] =
            uint8_t(TestClip::patternLuma(n, sx, sy, shownWidth, shownHeight));
      }
    // The seed depends on the frame number alone, so a clip has the same noise on every run while
    // each frame differs from the one before.
    uint32_t seed = 2166136261u ^ uint32_t(n);
    auto noise = [&]() -> int {
      if (spec_.chromaNoise <= 0) return 0;
      seed = seed * 1664525u + 1013904223u;
      // An amplitude of 10 gives -10 to 10. The chroma value plus this must stay within 0 to 255,
      // because the cast to uint8_t wraps.
      return int((seed >> 16) % uint32_t(2 * spec_.chromaNoise + 1)) - spec_.chromaNoise;
    };
    for (int y = 0; y < f->height / 2; ++y)
      for (int x = 0; x < f->width / 2; ++x) {
        f->data[1][y * f->linesize[1] + x] = uint8_t(spec_.chromaU + noise());
        f->data[2][y * f->linesize[2] + x] = uint8_t(spec_.chromaV + noise());
      }
  }

  QString path_;
  TestClipSpec spec_;
  // Declared before the encoders, so it is destroyed after them. It owns the streams that
  // videoStream_ and audioStream_ point to.
  std::unique_ptr<AVFormatContext, OutputDeleter> out_;
  std::unique_ptr<AVCodecContext, CodecDeleter> video_;
  std::unique_ptr<AVCodecContext, CodecDeleter> audio_;
  std::unique_ptr<AVFrame, FrameDeleter> converted_;
  std::unique_ptr<SwsContext, ScalerDeleter> scaler_;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
};

// Averages the middle of each cell and sets a bit for each bright one. At 32 × 24 a cell is 8 × 8
// pixels with a margin of 2, so the second cell of the top row is read from x 10 to 13 and y 2 to
// 5.
int readBits(const std::function<int(int, int)>& luma, int width, int height) {
  int n = 0;
  for (int bit = 0; bit < kCols * kRows; ++bit) {
    const int col = bit % kCols;
    const int row = bit / kCols;
    int sum = 0;
    int count = 0;
    // The middle half of the cell, away from blurred edges.
    const int x0 = col * width / kCols + width / (kCols * 4);
    const int x1 = (col + 1) * width / kCols - width / (kCols * 4);
    const int y0 = row * height / kRows + height / (kRows * 4);
    const int y1 = (row + 1) * height / kRows - height / (kRows * 4);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        sum += luma(x, y);
        ++count;
      }
    if (count == 0) return -1;
    const int mean = sum / count;
    // Values between the two limits are neither black nor white. One such cell makes the whole
    // number unreadable, so a blend of two frames is not taken for a third.
    if (mean > 60 && mean < 190) return -1;
    if (mean >= 190) n |= 1 << bit;
  }
  return n;
}
}  // namespace

QString TestClip::write(const QString& path, const TestClipSpec& spec) {
  // Beyond kMaxFrames the 12 bits would repeat, and frame 4096 would look like frame 0.
  if (spec.frames < 1 || spec.frames > kMaxFrames)
    return QStringLiteral("frame count out of range");
  av_log_set_level(AV_LOG_ERROR);
  // The temporary Writer is destroyed before this function returns, so the caller finds the file
  // closed.
  return Writer(path, spec).run();
}

// Names one encoder instead of a codec id, since FFmpeg can have several encoders for a codec and
// the options in setEncoderOptions() suit these.
const char* TestClip::encoderName(TestClipSpec::Codec codec) {
  switch (codec) {
    case TestClipSpec::Codec::Hap:
      return "hap";
    case TestClipSpec::Codec::Mjpeg:
      return "mjpeg";
    case TestClipSpec::Codec::ProRes:
      return "prores_ks";
    case TestClipSpec::Codec::H264:
      break;
  }
  return "libx264";
}

bool TestClip::canEncode(TestClipSpec::Codec codec) {
  return avcodec_find_encoder_by_name(encoderName(codec)) != nullptr;
}

QString TestClip::create(const TestClipSpec& spec, const QString& fileName, QString* error) {
  const QString path =
      TestEnvironment::makeTempDir(QStringLiteral("clip")) + QLatin1Char('/') + fileName;
  const QString result = write(path, spec);
  // Written on success as well, so an older message in `error` is cleared.
  if (error) *error = result;
  return result.isEmpty() ? path : QString();
}

// Bit 0 is the top left cell, counting along the rows. Frame 5 is binary 101, so the first and
// third cells of the top row are white.
int TestClip::patternLuma(int n, int x, int y, int width, int height) {
  const int col = x * kCols / width;
  const int row = y * kRows / height;
  const int bit = row * kCols + col;
  return (n >> bit) & 1 ? kWhite : kBlack;
}

int TestClip::frameNumberIn(const unsigned char* rgba, int width, int height, int bytesPerLine) {
  // A smaller picture would leave some cells without a pixel.
  if (!rgba || width < kCols || height < kRows) return -1;
  return readBits(
      [&](int x, int y) {
        const unsigned char* p = rgba + y * bytesPerLine + 4 * x;
        // Weighs red, green and blue into one brightness. The weights add up to 1000, so the
        // result stays within 0 to 255.
        return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
      },
      width, height);
}

int TestClip::frameNumberIn(const QImage& image) {
  if (image.isNull()) return -1;
  // Fixes the byte order at red, green, blue, alpha, which the other overload expects, whatever
  // format the image came in.
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  return frameNumberIn(rgba.constBits(), rgba.width(), rgba.height(), int(rgba.bytesPerLine()));
}
