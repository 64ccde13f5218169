#include "platform/movie/MovieDecodeWork.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/ThreadName.h"
#include "platform/gl/RenderThread.h"
#include "platform/movie/KeyframeIndex.h"
#include "platform/movie/MovieClock.h"
#include "platform/movie/MovieTimeMap.h"
#include "platform/movie/QKTimeMath.h"
#include "platform/movie/VideoDecoder.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include <malloc.h>

namespace {
constexpr auto kIdleWait = std::chrono::milliseconds(250);
constexpr auto kPlayingWait = std::chrono::milliseconds(8);
// How long a movie parking on standby waits for a texture to put up the
// planes it rests on (a clip no texture shows parks with them).
constexpr auto kRestUploadWait = std::chrono::seconds(1);
// Free buffers a decoder's pools keep when the play turns: a frame or two
// beside what the codec and the store still have out.
constexpr int kSparePlaneFrames = 2;
constexpr int kSparePictures = 2;
// How often a movie playing on one way has its pools let go of what stayed
// free all the while since the last time, beyond the depth its play takes
// (the store's frames, the codec's, the pictures out of the store): a peak
// that passed (readers that held on to many pictures) no longer stays with
// the layer, and a peak that comes back within it (a loop's seam, a reader
// whose pace turns) keeps its buffers.
constexpr int64_t kPoolLookNanos = 4'000'000'000;
// Pictures out of the store at once: the one being made, and those readers
// hold (a layer's and a preview's).
constexpr int kPicturesOutOfStore = 3;
}  // namespace

int64_t MovieDecodeWork::decodeLead(const Movie& movie, const MovieTimeline& timeline) {
  if (timeline.rate == 0.0 || movie.decodeNanos_ <= 0 || !movie.keyFramesOnly_) return 0;
  // A decoder that keeps up finds each frame before it is due: it starts at
  // the play head. One slower than the frames go by would always finish a
  // frame after its time, and the render thread would never show any. (In
  // a stream of key frames only, where any frame costs one decode; with
  // GOPs the frames on the way are decoded and shown anyway.)
  const double frameNanos = double(movie.info_.frameDuration) / movie.info_.timeScale * 1e9;
  const double shownNanos = frameNanos / std::abs(timeline.rate);
  if (double(movie.decodeNanos_) < shownNanos) return 0;
  return movie.decodeNanos_ + movie.decodeNanos_ / 2;  // with a margin for a slower one
}

std::vector<int64_t> MovieDecodeWork::wantedFrames(const Movie& movie,
                                                   const MovieTimeline& timeline, int64_t host) {
  return MovieDecodeWork::framesOfDisplayFrames(movie, timeline, host, movie.options_.framesAhead);
}

std::vector<int64_t> MovieDecodeWork::picturesDue(const Movie& movie, const MovieTimeline& timeline,
                                                  int64_t host) {
  // A render thread that asks at every refresh takes the frame due now or
  // at the next refresh; one that asks at its own pace, the frame due at its
  // next ask. The frames due later wait as planes: the asks to come may
  // fall elsewhere (a loaded machine asks irregularly), and a picture made
  // for an ask that takes a newer frame is work for nothing.
  return MovieDecodeWork::framesOfDisplayFrames(movie, timeline, host,
                                                MovieDecodeWork::asksAtOwnPace(movie) ? 0 : 1);
}

bool MovieDecodeWork::asksAtOwnPace(const Movie& movie) {
  const int64_t period = int64_t(movie.options_.displayPeriod * 1e9);
  return movie.askPeriodNanos_.load() > period + period / 4;
}

bool MovieDecodeWork::lastPictureWaits(const Movie& movie, int64_t index) {
  // A pre-roll waits for the frame due now, and a transport call leaves the
  // picture made before it for good.
  if (movie.prerolls_.load() > 0 || movie.lastPictureTransport_ != movie.transportSerial_.load())
    return false;
  // One the store let go of (the render thread fell far behind) waits no more.
  const std::shared_ptr<const VideoFrame> last = movie.lastPicture_.lock();
  if (!last || movie.lastShownSerial_.load() == last->serial()) return false;
  // Only a picture between the frame shown last and `index` would be hidden:
  // one of a later frame (a stream of key frames only makes the frames it
  // decodes ahead into pictures) is still taken after it, and one the render
  // thread has passed never is.
  return last->index() > movie.lastShownIndex_.load() && last->index() < index;
}

std::vector<int64_t> MovieDecodeWork::framesOfDisplayFrames(const Movie& movie,
                                                            const MovieTimeline& timeline,
                                                            int64_t host, int ahead) {
  const int64_t head = movie.frameFor(timeline, host);
  if (timeline.rate == 0.0) return {head};
  // Playing, the frames due before a decode could end are skipped.
  int64_t from = host + MovieDecodeWork::decodeLead(movie, timeline);
  std::vector<int64_t> wanted;
  int64_t period = int64_t(movie.options_.displayPeriod * 1e9);
  // A render thread that asks less often than the display refreshes shows
  // only the frames due when it asks: those are the ones made.
  const bool paced = MovieDecodeWork::asksAtOwnPace(movie);
  if (paced) {
    period = movie.askPeriodNanos_.load();
    const int64_t last = movie.lastAskHost_.load();
    if (last > 0 && from > last) from = last + (from - last + period - 1) / period * period;
  }
  // Looping onward, a frame more than half a lap ahead counts as one the
  // play head has passed: the store lets it go and the codec may skip it.
  // Wanted, it was decoded again at every pass (a slow reader's asks reach
  // that far); it is wanted once the play head comes nearer.
  const int64_t lap =
      MovieDecodeWork::playsOnward(timeline) ? MovieDecodeWork::lapFrames(movie, timeline) : 0;
  for (int k = 0; k <= ahead; ++k) {
    int64_t index = movie.frameFor(timeline, from + k * period);
    if (k > 0 && lap > 0 && FrameStore::framesAhead(index, head, lap) < 0) break;
    // A frame the decoder passed over ahead (the pace turned since): the
    // nearest one before it that it decodes stands in.
    while (index > 0 && FrameStore::framesAhead(index, head, lap) > 0 &&
           std::find(movie.passedAhead_.begin(), movie.passedAhead_.end(), index) !=
               movie.passedAhead_.end())
      --index;
    if (std::find(wanted.begin(), wanted.end(), index) == wanted.end()) wanted.push_back(index);
  }
  // With those at hand, the frame due now still comes: a pre-roll waits for
  // it, and a clock that stands (or jumped during a decode) never brings the
  // others due. (Not for a render thread that asks at its own pace, unless
  // a pre-roll waits or it asked at this very time: it would not see that
  // frame, but it asks for it again and again while the clock stands.)
  const bool headAsked = !paced || movie.prerolls_.load() > 0 || movie.lastAskHost_.load() >= host;
  if (headAsked && std::find(wanted.begin(), wanted.end(), head) == wanted.end())
    wanted.push_back(head);
  return wanted;
}

void MovieDecodeWork::workerMain(Movie& movie) {
  ThreadName::setForThisThread(QStringLiteral("movie decode"));
  try {
    while (true) {
      {
        std::lock_guard<std::mutex> lock(movie.workMutex_);
        if (movie.quit_) break;
      }
      const Work work = MovieDecodeWork::workOnce(movie);
      if (work == Work::Decoded) continue;
      if (work == Work::Parked) {
        movie.parksAfterPreroll_ = false;
        // Its threads and buffer pools go with the decoder (never under the
        // lock: freeing it joins the codec's threads), and so does the
        // still-image decoder unless a still is being made just now.
        movie.decoder_.reset();
        movie.dropImageDecoder();
        // What the frames and the decoder held goes back to the system, not
        // only to the heap (pictures below the mapping threshold and the
        // codec's own buffers come from it). Not under ThreadSanitizer, whose
        // allocator stands in for the heap this walks (it crashed there).
#if !defined(__SANITIZE_THREAD__)
        malloc_trim(0);
#endif
        std::lock_guard<std::mutex> lock(movie.workMutex_);
        movie.readyCv_.notify_all();
        if (movie.quit_) break;
        if (!movie.wake_ && !movie.wakeRequested_) {
          movie.workerRunning_ = false;  // the next transport call starts a worker again
          return;
        }
        movie.wake_ = false;
        movie.wakeRequested_ = false;
        continue;
      }
      if (movie.options_.workerIdles) movie.options_.workerIdles(movie.lastPassHost_);
      std::unique_lock<std::mutex> lock(movie.workMutex_);
      movie.readyCv_.notify_all();
      if (movie.quit_) break;
      const bool playing = movie.timelineSnapshot(movie.now()).rate != 0.0;
      movie.workCv_.wait_for(lock, playing ? kPlayingWait : kIdleWait, [&] {
        return movie.quit_ || movie.wake_ || movie.wakeRequested_.load();
      });
      movie.wake_ = false;
      movie.wakeRequested_ = false;
    }
    // Released or going: the decoder and the frames go now, not when the
    // last holder of the movie lets it go.
    movie.decoder_.reset();
    movie.store_.clear();
    return;
  } catch (const std::exception& e) {
    Log::line(QStringLiteral("\t\terr: caught exception in movie worker: %1")
                  .arg(QString::fromUtf8(e.what())));
  } catch (...) {
    Log::line("\t\terr: caught exception in movie worker");
  }
  std::lock_guard<std::mutex> lock(movie.workMutex_);
  movie.decoderFailed_ = true;
  movie.readyCv_.notify_all();
}

void MovieDecodeWork::noteDecodeTime(Movie& movie, int64_t tookNanos, int frames) {
  if (frames <= 0) return;
  const int64_t perFrame = tookNanos / frames;
  // A running mean that follows a lasting change within a few frames.
  movie.decodeNanos_ = movie.decodeNanos_ <= 0 ? perFrame : (3 * movie.decodeNanos_ + perFrame) / 4;
}

bool MovieDecodeWork::frameIsPast(Movie& movie, int64_t index) {
  const int64_t host = movie.now();
  const MovieTimeline timeline = movie.timelineSnapshot(host);
  // Backwards, scratched or warped, the frames before the play head may
  // still be shown.
  if (!MovieDecodeWork::playsOnward(timeline)) return false;
  // Looping, a frame far before the one due is one of the next lap.
  return FrameStore::framesAhead(index, movie.frameFor(timeline, host),
                                 MovieDecodeWork::lapFrames(movie, timeline)) < 0;
}

bool MovieDecodeWork::framePassable(Movie& movie, int64_t index) {
  const int64_t host = movie.now();
  const MovieTimeline timeline = movie.timelineSnapshot(host);
  // Backwards, scratched or warped, the frames before the play head may
  // still be shown, and the pace's frames are not the stream's order.
  if (!MovieDecodeWork::playsOnward(timeline)) return false;
  const int64_t head = movie.frameFor(timeline, host);
  // Looping, a frame far before the one due is one of the next lap.
  const int64_t ahead =
      FrameStore::framesAhead(index, head, MovieDecodeWork::lapFrames(movie, timeline));
  if (ahead < 0) return true;
  if (ahead == 0 || !movie.options_.passesUnseenAhead ||
      !MovieDecodeWork::needlessAhead(movie, timeline, host, head, ahead))
    return false;
  if (const uint64_t transport = movie.transportSerial_.load();
      transport != movie.passedAheadTransport_) {
    movie.passedAhead_.clear();
    movie.passedAheadTransport_ = transport;
  }
  if (std::find(movie.passedAhead_.begin(), movie.passedAhead_.end(), index) ==
      movie.passedAhead_.end())
    movie.passedAhead_.push_back(index);
  return true;
}

bool MovieDecodeWork::needlessAhead(const Movie& movie, const MovieTimeline& timeline, int64_t host,
                                    int64_t head, int64_t ahead) {
  // A pre-roll waits for the frames it asked for.
  if (movie.prerolls_.load() > 0) return false;
  // The display frames to come lie on the render thread's own pace from
  // its last ask (the display's period while it asks at every refresh):
  // the frames between two of them are never shown.
  const int64_t last = movie.lastAskHost_.load();
  const int64_t period = MovieDecodeWork::asksAtOwnPace(movie)
                             ? movie.askPeriodNanos_.load()
                             : int64_t(movie.options_.displayPeriod * 1e9);
  if (last <= 0 || period <= 0) return false;
  const int64_t lap = MovieDecodeWork::lapFrames(movie, timeline);
  int64_t k = std::max<int64_t>(1, (host - last + period - 1) / period);
  const auto dueAt = [&](int64_t ask) {
    return FrameStore::framesAhead(movie.frameFor(timeline, last + ask * period), head, lap);
  };
  // The frames the asks show only move onward: the first one at or past
  // `ahead` says. (Bounded: a clock near a bound stands on its last frame.)
  int64_t before = dueAt(k - 1);
  for (int n = 0; n < 256; ++n, ++k) {
    const int64_t shown = dueAt(k);
    if (shown > ahead) return true;
    if (shown < ahead) {
      before = shown;
      continue;
    }
    // An ask shows it: the nearest frame before it that is decoded (one
    // no other frame depends on may be passed too) stands in, should that
    // one be newer than the frame due at the ask before, where the picture
    // moves on all the same. Where it would stand, the frame is decoded.
    int64_t standIn = ahead - 1;
    while (standIn > 0 &&
           std::any_of(movie.passedAhead_.begin(), movie.passedAhead_.end(), [&](int64_t frame) {
             return FrameStore::framesAhead(frame, head, lap) == standIn;
           }))
      --standIn;
    return standIn > before;
  }
  return false;
}

bool MovieDecodeWork::passedOver(Movie& movie, int64_t index, int64_t head, int64_t host) {
  const auto it = std::find(movie.passedAhead_.begin(), movie.passedAhead_.end(), index);
  if (it == movie.passedAhead_.end()) return false;
  if (index != head || (movie.repeatedAskHost_.load() != host && movie.prerolls_.load() == 0))
    return true;
  // A pre-roll waits for it, or the render thread asks for it again and
  // again at the time the clock stands at (a frame-exact test steps the
  // clock): it is made after all, from its key frame, since the codec let
  // it go.
  movie.passedAhead_.erase(it);
  if (movie.decoder_) movie.decoder_->forgetPosition();
  return false;
}

int64_t MovieDecodeWork::lapFrames(const Movie& movie, const MovieTimeline& timeline) {
  if (!timeline.loops) return 0;
  const int64_t first = movie.frameShownAt(timeline, timeline.boundStart);
  const int64_t last = movie.frameShownAt(timeline, timeline.boundEnd - 1);
  return last - first + 1;
}

bool MovieDecodeWork::endsLapOnTheWay(const Movie& movie, const MovieTimeline& timeline, int64_t at,
                                      int64_t head, int64_t missing, int64_t reach) {
  // Looping, a frame missing before the play head is one of the next lap. A
  // decoder at the head or ahead of it in this lap decodes the lap's last
  // frames on its way there: an ask that lands on one it sought over would
  // send it back from the next lap to the key frame before that frame.
  if (!timeline.loops || at < 0 || at + 1 < head || missing >= head) return false;
  const int64_t last = movie.frameShownAt(timeline, timeline.boundEnd - 1);
  return at < last && missing - at + MovieDecodeWork::lapFrames(movie, timeline) - 1 <= reach;
}

bool MovieDecodeWork::waitsForRoom(const Movie& movie, const MovieTimeline& timeline, int64_t index,
                                   int64_t head, const std::vector<int64_t>& due) {
  return std::find(due.begin(), due.end(), index) == due.end() &&
         FrameStore::framesAhead(index, head, MovieDecodeWork::lapFrames(movie, timeline)) > 0;
}

bool MovieDecodeWork::playsOnward(const MovieTimeline& timeline) {
  return timeline.rate > 0.0 && !timeline.backAndForth && !timeline.timeMap;
}

bool MovieDecodeWork::stoodLongEnough(const Movie& movie, int64_t host) {
  return host - std::max(movie.lastTransportHost_.load(), movie.lastMovingHost_) > kParkAfterNanos;
}

MovieDecodeWork::Work MovieDecodeWork::workOnce(Movie& movie) {
  const uint64_t serial = movie.transportSerial_.load();
  const int64_t host = movie.now();
  movie.lastPassHost_ = host;
  const MovieTimeline timeline = movie.timelineSnapshot(host);
  const bool standing = timeline.rate == 0.0;
  if (!standing) movie.lastMovingHost_ = host;
  const std::vector<int64_t> wanted = MovieDecodeWork::wantedFrames(movie, timeline, host);
  const int64_t head = movie.frameFor(timeline, host);
  // Playing onward, a frame held as planes becomes a picture once it is due
  // at the next display frames; until then it waits.
  const std::vector<int64_t> due = MovieDecodeWork::playsOnward(timeline)
                                       ? MovieDecodeWork::picturesDue(movie, timeline, host)
                                       : std::vector<int64_t>{};
  int64_t missing = -1;
  std::shared_ptr<const VideoFrame> planes;  // the missing frame, held as planes
  const bool planesFull = MovieDecodeWork::playsOnward(timeline) && !movie.store_.roomForPlanes();
  // The frames the decoder passed over ahead count until the play head
  // passes them, under the transport call they were passed under.
  if (movie.passedAheadTransport_ != serial || !movie.decoder_) movie.passedAhead_.clear();
  movie.passedAheadTransport_ = serial;
  std::erase_if(movie.passedAhead_, [&](int64_t index) {
    return FrameStore::framesAhead(index, head, MovieDecodeWork::lapFrames(movie, timeline)) < 0;
  });
  for (int64_t index : wanted) {
    if (standing && index == movie.restedInTexture_.load()) continue;
    std::shared_ptr<const VideoFrame> held = movie.store_.find(index);
    if (held && MovieDecodeWork::shows(movie, *held)) continue;
    if (!held && MovieDecodeWork::passedOver(movie, index, head, host)) continue;
    if (!held && planesFull && MovieDecodeWork::waitsForRoom(movie, timeline, index, head, due))
      continue;
    if (held && MovieDecodeWork::playsOnward(timeline) &&
        (std::find(due.begin(), due.end(), index) == due.end() ||
         !MovieDecodeWork::pictureNow(movie, timeline, index)))
      continue;
    missing = index;
    planes = std::move(held);
    break;
  }
  // Onwards, the planes passed by go at every pass, not only when a frame is
  // decoded: the next frames due may all be at hand already. (Looping, those
  // of the next lap are ahead.)
  movie.store_.setLapFrames(
      MovieDecodeWork::playsOnward(timeline) ? MovieDecodeWork::lapFrames(movie, timeline) : 0);
  if (timeline.rate > 0.0) movie.store_.dropPassedPlanes(head, wanted);
  if (missing < 0) {
    if (standing && MovieDecodeWork::stoodLongEnough(movie, host)) {
      if (MovieDecodeWork::dropsPictureToRest(movie, head)) return Work::Decoded;
      if (MovieDecodeWork::awaitsRestUpload(movie, head)) return Work::Idle;
      movie.restPlanesTried_ = false;
      movie.restUploadWaitStart_.reset();
      if (MovieDecodeWork::restsInTextureOnly(movie, head)) {
        movie.restedInTexture_ = head;
        movie.store_.clear();
      } else {
        movie.store_.keepOnly(head, head);
      }
      return Work::Parked;
    }
    return Work::Idle;
  }
  // Played, a movie pre-rolled to park gets its full decoder.
  if (movie.decoder_ && movie.decoderForPark_ && !standing) movie.decoder_.reset();
  if (!movie.decoder_) {
    {
      std::lock_guard<std::mutex> lock(movie.workMutex_);
      if (movie.decoderFailed_) return Work::Idle;
    }
    movie.decoderForPark_ = standing && movie.parksAfterPreroll_.load();
    VideoDecoder::Options o;
    o.format = movie.options_.frameFormat;
    o.threads = movie.decoderForPark_ ? 1 : movie.options_.decoderThreads;
    o.planesOnTheWay = movie.options_.frameFormat != VideoFrame::Format::Yuv420;
    // A frame told passable that comes out all the same (one other frames
    // depend on, where the stream's headers did not say) is no longer
    // passed over: its picture is there to show.
    o.decoded = [&movie, decoded = movie.options_.pictureDecoded](int64_t index) {
      std::erase(movie.passedAhead_, index);
      if (decoded) decoded(index);
    };
    QString error;
    movie.decoder_ = VideoDecoder::create(movie.source_, movie.info_, movie.keyframes_, o, &error);
    if (!movie.decoder_) {
      Log::line(QStringLiteral("\t\terr: cannot decode movie %1: %2").arg(movie.path(), error));
      std::lock_guard<std::mutex> lock(movie.workMutex_);
      movie.decoderFailed_ = true;
      return Work::Idle;
    }
    movie.play_ = Movie::Play::Unset;
    movie.decoder_->setFramePast(
        [&movie](int64_t index) { return MovieDecodeWork::framePassable(movie, index); });
  }
  movie.decoder_->setTargetAsPlanes(movie.restsAsPlanes() && standing && !movie.scratching_.load());
  const int direction = timeline.rate < 0 ? -1 : timeline.rate > 0 ? 1 : 0;
  MovieDecodeWork::settleForPlay(movie, direction, standing && movie.scratching_.load(), head,
                                 wanted, host);
  if (planes) return MovieDecodeWork::makePicture(movie, missing, planes, head, direction, wanted);
  if (MovieDecodeWork::playsOnward(timeline))
    if (std::shared_ptr<const VideoFrame> late =
            MovieDecodeWork::lateFrameToShow(movie, timeline, head))
      return MovieDecodeWork::makePicture(movie, late->index(), late, head, direction, wanted);
  // Playing, the frames decoded on the way are those the next display frames
  // and the cache behind want. Standing, only the wanted frame is kept: the
  // way there from a key frame may be long, and nothing else is shown.
  // Scratched, the frames on the way are kept too, since the scratch comes
  // back over them (a movie of four-byte pictures holds them as planes,
  // within their share of the store). A transport call during the decode (a
  // stop) makes it stale: from then on only the frame shown now is kept.
  // Playing plainly onward, the decoder goes on through the stream one frame
  // a pass, and a frame becomes a picture only when it will be seen
  // (`pictureNow`): a decoder that fell behind (a loaded machine) shows the
  // newest frame it has now and then and converts none that a newer one
  // hides at once; far behind, it jumps to the key frame before the frame
  // due.
  uint64_t seen = serial;
  bool moving = !standing;
  bool scratched = standing && movie.scratching_.load();
  MovieTimeline live = timeline;
  bool onward = MovieDecodeWork::playsOnward(timeline);
  int64_t shown = missing;
  const auto keeps = [&](int64_t index) {
    if (const uint64_t current = movie.transportSerial_.load(); current != seen) {
      seen = current;
      const int64_t at = movie.now();
      live = movie.timelineSnapshot(at);
      moving = live.rate != 0.0;
      scratched = !moving && movie.scratching_.load();
      onward = MovieDecodeWork::playsOnward(live);
      shown = movie.frameFor(live, at);
    }
    return moving || scratched || index == shown;
  };
  const auto madeOnTheWay = [&](int64_t index) {
    return keeps(index) && (!onward || MovieDecodeWork::pictureNow(movie, live, index));
  };
  int64_t target = missing;
  VideoDecoder::Shown pictures;
  if (onward && !movie.decoder_->keyFramesOnly()) {
    pictures = [&](int64_t index) {
      return !onward || MovieDecodeWork::pictureNow(movie, live, index);
    };
    const int64_t at = movie.decoder_->position();
    const int64_t farBehind = std::max<int64_t>(8, std::llround(2.0 * movie.info_.frameRate));
    // At the play head or ahead of it, the frames between the decoder and
    // the one missing are decoded on the way rather than sought over to a
    // key frame after them: the render thread's asks are foreseen, not
    // known, and one that lands on a frame sought over would wait for a
    // whole GOP decoded again.
    const bool onTheWay = at + 1 >= head && missing - at <= farBehind;
    // Behind the play head, a key frame between the decoder and the frame
    // missing is where the way there is shortest. Looping, a decoder that
    // went on over the seam ahead of the play head is in the next lap: not
    // behind, however far its frame lies before the one due.
    const bool behind = at >= 0 && at + 1 < head && MovieDecodeWork::frameIsPast(movie, at);
    if (behind && (head - at > farBehind || movie.decoder_->keyFrameIn(at, missing)))
      movie.decoder_->forgetPosition();
    else if (at >= 0 && at + 1 < missing && (onTheWay || !movie.decoder_->needsSeek(missing)))
      target = at + 1;
    else if (MovieDecodeWork::endsLapOnTheWay(movie, timeline, at, head, missing, farBehind))
      target = at + 1;
  }
  const int64_t started = movie.now();
  const int64_t decodedBefore = movie.decoder_->picturesDecoded();
  const int64_t convertedBefore = movie.decoder_->picturesConverted();
  auto frame = movie.decoder_->decode(
      target,
      [&](const std::shared_ptr<const VideoFrame>& f) {
        if (!keeps(f->index())) return;
        movie.store_.insert(f->index(), f, head, direction, wanted);
        MovieDecodeWork::notePicture(movie, f);
      },
      madeOnTheWay, pictures);
  const int64_t decoded = movie.decoder_->picturesDecoded() - decodedBefore;
  MovieDecodeWork::noteDecodeTime(movie, movie.now() - started, int(decoded));
  movie.framesDecoded_ += decoded;
  movie.picturesConverted_ += movie.decoder_->picturesConverted() - convertedBefore;
  movie.keyFramesOnly_ = movie.decoder_->keyFramesOnly();
  if (!frame) {
    Log::limited(QStringLiteral("movie-frame"),
                 QStringLiteral("\t\terr: no frame %1 in movie %2").arg(target).arg(movie.path()));
    std::lock_guard<std::mutex> lock(movie.workMutex_);
    movie.decoderFailed_ = true;
    return Work::Idle;
  }
  // A frame the stream does not have (a damaged file): the nearest one stands
  // in. And a frame the decoder made before but the store did not keep (a
  // stop came during its decode) comes back from the decoder without passing
  // the sink: kept now, or the worker would ask for it again and again. (A
  // late frame passed undecoded is not asked for again: the frame after it
  // went by the sink.)
  const bool passed = movie.decoder_->targetSkipped() && frame->index() > target;
  if (!passed && keeps(target) && !movie.store_.contains(target)) {
    movie.store_.insert(target, frame, head, direction, wanted);
    MovieDecodeWork::notePicture(movie, frame);
  }
  {
    std::lock_guard<std::mutex> lock(movie.workMutex_);
    movie.readyCv_.notify_all();
  }
  return Work::Decoded;
}

MovieDecodeWork::Work MovieDecodeWork::makePicture(Movie& movie, int64_t index,
                                                   const std::shared_ptr<const VideoFrame>& planes,
                                                   int64_t head, int direction,
                                                   const std::vector<int64_t>& due) {
  std::shared_ptr<const VideoFrame> picture = movie.decoder_->picture(planes);
  ++movie.picturesConverted_;
  if (!picture) {
    Log::limited(QStringLiteral("movie-frame"),
                 QStringLiteral("\t\terr: frame %1 of movie %2 cannot be converted")
                     .arg(index)
                     .arg(movie.path()));
    std::lock_guard<std::mutex> lock(movie.workMutex_);
    movie.decoderFailed_ = true;
    return Work::Idle;
  }
  movie.store_.insert(index, picture, head, direction, due);
  MovieDecodeWork::notePicture(movie, picture);
  std::lock_guard<std::mutex> lock(movie.workMutex_);
  movie.readyCv_.notify_all();
  return Work::Decoded;
}

void MovieDecodeWork::noteAsk(Movie& movie, int64_t displayHostNanos) {
  const int64_t last = movie.lastAskHost_.exchange(displayHostNanos);
  const int64_t interval = displayHostNanos - last;
  if (interval == 0) movie.repeatedAskHost_ = displayHostNanos;
  // Another consumer of the same display frame, or a render thread that
  // slept (nothing asked for frames): no measure of its pace.
  if (last <= 0 || interval <= 0 || interval > 1'000'000'000) return;
  const int64_t mean = movie.askPeriodNanos_.load();
  movie.askPeriodNanos_ = mean <= 0 ? interval : (7 * mean + interval) / 8;
}

void MovieDecodeWork::notePicture(Movie& movie, const std::shared_ptr<const VideoFrame>& frame) {
  movie.pictureMayChange();
  if (!MovieDecodeWork::shows(movie, *frame)) return;
  movie.lastPictureHost_ = movie.now();
  movie.lastPicture_ = frame;
  movie.lastPictureTransport_ = movie.transportSerial_.load();
}

int64_t MovieDecodeWork::shownPeriodNanos(const Movie& movie, const MovieTimeline& timeline) {
  const double frameNanos = double(movie.info_.frameDuration) / movie.info_.timeScale * 1e9;
  return int64_t(frameNanos / std::max(std::abs(timeline.rate), 1e-6));
}

int64_t MovieDecodeWork::lateReach(const Movie& movie) {
  // Beyond the decoder's own jump ahead (two seconds), so that a picture
  // stands in for as long as the decoder may lag.
  return std::max<int64_t>(16, std::llround(4.0 * movie.info_.frameRate));
}

bool MovieDecodeWork::pictureNow(const Movie& movie, const MovieTimeline& timeline, int64_t index) {
  const int64_t at = movie.now();
  // A render thread that asks at its own pace takes one picture an ask:
  // while the last one made waits for it, a newer one would hide it.
  if (MovieDecodeWork::asksAtOwnPace(movie) && MovieDecodeWork::lastPictureWaits(movie, index))
    return false;
  const std::vector<int64_t> due = MovieDecodeWork::picturesDue(movie, timeline, at);
  if (std::find(due.begin(), due.end(), index) != due.end()) return true;
  const int64_t head = movie.frameFor(timeline, at);
  // The last picture has stood a frame, or as long as the render thread
  // takes to ask again when that is longer.
  const int64_t stood =
      std::max(MovieDecodeWork::shownPeriodNanos(movie, timeline), movie.askPeriodNanos_.load());
  if (index > head || at - movie.lastPictureHost_ < stood) return false;
  // Useless when a newer picture is there for the next display frame.
  const int64_t next = due.empty() ? head : std::max(head, due.front());
  const std::shared_ptr<const VideoFrame> newest =
      movie.store_.findLatest(next, 1, MovieDecodeWork::lateReach(movie),
                              movie.options_.frameFormat != VideoFrame::Format::Yuv420);
  return !newest || newest->index() < index;
}

std::shared_ptr<const VideoFrame> MovieDecodeWork::lateFrameToShow(const Movie& movie,
                                                                   const MovieTimeline& timeline,
                                                                   int64_t head) {
  std::shared_ptr<const VideoFrame> newest =
      movie.store_.findLatest(head, 1, MovieDecodeWork::lateReach(movie), false);
  if (!newest || MovieDecodeWork::shows(movie, *newest) ||
      !MovieDecodeWork::pictureNow(movie, timeline, newest->index()))
    return nullptr;
  return newest;
}

bool MovieDecodeWork::shows(const Movie& movie, const VideoFrame& frame) {
  return frame.isPacked() || MovieDecodeWork::showsPlanes(movie);
}

bool MovieDecodeWork::showsPlanes(const Movie& movie) {
  return movie.options_.frameFormat == VideoFrame::Format::Yuv420 || movie.restsAsPlanes();
}

bool MovieDecodeWork::restsAsPlanes(const Movie& movie) {
  return movie.standby_.load() && movie.options_.frameFormat != VideoFrame::Format::Yuv420;
}

bool MovieDecodeWork::dropsPictureToRest(Movie& movie, int64_t head) {
  if (!movie.restsAsPlanes() || movie.restPlanesTried_) return false;
  {
    std::lock_guard<std::mutex> lock(movie.workMutex_);
    if (movie.decoderFailed_) return false;
  }
  const std::shared_ptr<const VideoFrame> held = movie.store_.find(head);
  if (!held || !held->isPacked()) return false;
  // Tried once a rest: a codec whose pictures come out packed anyway parks
  // with its picture.
  movie.restPlanesTried_ = true;
  movie.store_.clear();
  return true;
}

void MovieDecodeWork::restingFrameUploaded(Movie& movie, uint64_t serial) {
  movie.restUploadedSerial_ = serial;
  movie.wakeRequested_ = true;
  movie.workCv_.notify_one();
}

bool MovieDecodeWork::awaitsRestUpload(Movie& movie, int64_t head) {
  if (!movie.restsAsPlanes() || movie.prerolls_.load() > 0 ||
      MovieDecodeWork::restsInTextureOnly(movie, head))
    return false;
  const std::shared_ptr<const VideoFrame> held = movie.store_.find(head);
  if (!held || held->isPacked()) return false;
  const auto now = std::chrono::steady_clock::now();
  if (!movie.restUploadWaitStart_) {
    movie.restUploadWaitStart_ = now;
    // Frames run on demand: one puts the planes up.
    gl::RenderThread::requestFrame();
  }
  return now - *movie.restUploadWaitStart_ < kRestUploadWait;
}

bool MovieDecodeWork::restsInTextureOnly(const Movie& movie, int64_t head) {
  if (!movie.restsAsPlanes()) return false;
  const std::shared_ptr<const VideoFrame> held = movie.store_.find(head);
  return held && !held->isPacked() && held->serial() == movie.restUploadedSerial_.load();
}

bool MovieDecodeWork::holdsPictureOf(const Movie& movie, int64_t index) {
  const std::shared_ptr<const VideoFrame> frame = movie.store_.find(index);
  return frame && MovieDecodeWork::shows(movie, *frame);
}

void MovieDecodeWork::settleForPlay(Movie& movie, int direction, bool scratched, int64_t head,
                                    const std::vector<int64_t>& due, int64_t host) {
  const Movie::Play play = direction > 0   ? Movie::Play::Forwards
                           : direction < 0 ? Movie::Play::Backwards
                           : scratched     ? Movie::Play::Scratched
                                           : Movie::Play::Standing;
  if (play == movie.play_) {
    // Planes the turn forwards left ahead of the play head: once they are
    // shown, what held them goes back too.
    if (movie.planesLeftAfterTurn_ && movie.store_.planeBytes() == 0) {
      movie.planesLeftAfterTurn_ = false;
      movie.decoder_->giveBackFree(kSparePlaneFrames, kSparePictures);
    }
    if (host - movie.poolLookHost_ >= kPoolLookNanos) {
      movie.poolLookHost_ = host;
      MovieDecodeWork::giveBackUnused(movie, direction);
    }
    return;
  }
  movie.poolLookHost_ = host;
  const Movie::Play previous = std::exchange(movie.play_, play);
  movie.planesLeftAfterTurn_ = false;
  if (previous == Movie::Play::Unset) return;  // a new decoder: its pools are empty
  // Each pool keeps what it grew to while the play stays as it is: the
  // store holds mostly pictures forwards, mostly planes backwards, and a
  // scratch splits its bytes between the two. When the play turns, the
  // store first lets go of what the new play has no use for (forwards the
  // planes behind the play head, backwards what was shown), then the pools
  // give back their free buffers: so a layer does not keep the peaks of
  // both kinds.
  movie.store_.settle(head, direction, due);
  movie.decoder_->giveBackFree(kSparePlaneFrames, kSparePictures);
  movie.planesLeftAfterTurn_ = direction > 0 &&
                               movie.options_.frameFormat != VideoFrame::Format::Yuv420 &&
                               movie.store_.planeBytes() > 0;
}

void MovieDecodeWork::giveBackUnused(Movie& movie, int direction) {
  // In frames of the movie's size: its planes (4:2:0 at most), its pictures.
  const int64_t pixels = std::max<int64_t>(
      1, int64_t(movie.info_.naturalSize.width()) * std::max(movie.info_.naturalSize.height(), 1));
  const auto framesIn = [](int64_t bytes, int64_t frameBytes) {
    return int(std::min<int64_t>((bytes + frameBytes - 1) / frameBytes, 1 << 16));
  };
  const int64_t limit = movie.store_.byteLimit(direction);
  const bool split = direction >= 0 && movie.store_.planeByteLimit() >= 0;
  const int64_t planes = split ? movie.store_.planeByteLimit() : limit;
  const int64_t pictures = movie.options_.frameFormat == VideoFrame::Format::Yuv420 ? 0
                           : split                                                  ? limit - planes
                                                                                    : limit;
  movie.decoder_->giveBackUnused(framesIn(planes, pixels * 3 / 2) + kSparePlaneFrames,
                                 framesIn(pictures, pixels * 4) + kPicturesOutOfStore);
}

int64_t MovieDecodeWork::planeShareBytes(const MovieOptions& options) {
  // Four-byte pictures: a scratch holds planes on the way beside its
  // pictures, and a movie playing onwards the frames it decoded ahead of
  // the play head, three eighths of the store (eight 1080p frames of
  // planes).
  return options.frameFormat == VideoFrame::Format::Yuv420 ? -1 : options.cacheBytes * 3 / 8;
}

int64_t MovieDecodeWork::backwardCacheBytes(const MovieOptions& options) {
  // Four-byte pictures: the planes the store holds come from the codec's
  // pool and the pictures made of them from the converter's, and each pool
  // keeps what it grew to while the play keeps its way; with an eighth less,
  // a 1080p layer played backwards stays within its budget however the two
  // grew.
  return options.frameFormat == VideoFrame::Format::Yuv420 ? 2 * options.cacheBytes
                                                           : options.cacheBytes * 7 / 8;
}
