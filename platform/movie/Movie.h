#pragma once

#include "platform/foundation/Lifetime.h"
#include "platform/movie/FrameStore.h"
#include "platform/movie/MovieInfo.h"
#include "platform/movie/MovieTimeline.h"
#include "platform/movie/QKTime.h"
#include "platform/movie/VideoFrame.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct AVFormatContext;
class KeyframeIndex;
class MovieAudio;
class MovieByteSource;
class MovieClock;
class VideoDecoder;

// How a movie decodes and plays.
struct MovieOptions {
  VideoFrame::Format frameFormat = VideoFrame::Format::Yuv420;
  // A codec's threads each hold pictures of their own: four decode 1080p
  // several times faster than it plays. 0: as many as the machine has.
  int decoderThreads = 4;
  // Decoded frames kept around the play head: at 1080p about fifteen. A
  // movie playing backwards keeps twice as many (a GOP of a second), since
  // each of its GOPs is decoded forwards from the key frame.
  int64_t cacheBytes = int64_t(48) << 20;
  // The store for four-byte pictures (BGRA, where the GL draws on the CPU):
  // eight 1080p pictures, and seven eighths of it backwards, where the frames
  // decoded on the way from a key frame wait as 4:2:0 planes (under half the
  // bytes, about fifteen frames) and become pictures only when due; a
  // scratch keeps the frames it passes as planes too, in three eighths of
  // the store, and so does a movie playing onwards with the frames it
  // decoded ahead (its decoder waits when they fill it). The decoder's
  // pools keep what they grew to while the play goes one way and give back
  // their spare buffers when it turns (and, every few seconds of play, what
  // stayed free since beyond what that play takes at most). A 1080p
  // layer then holds about 120 to 140 MB forwards, backwards, scratched and
  // forwards after backwards, within its budget of 150 MB: a layer's codec
  // threads, their frames and the converter hold 55 to 75 MB beside the
  // store. bench_movie --benchmark_filter='MemoryPlaying|StoreDecodeWork'
  // gives the figures.
  static constexpr int64_t kPackedCacheBytes = int64_t(64) << 20;
  MovieClock* clock = nullptr;        // the steady clock when null; must outlive the movie
  double displayPeriod = 1.0 / 60.0;  // how often the render thread asks for a frame
  int framesAhead = 4;                // display frames decoded ahead of the play head
  // Playing onward, the frames no other frame depends on that no display
  // frame at the render thread's pace needs (none shows them, or the frame
  // before them stands in and the picture moves on all the same) are not
  // decoded at all, also ahead of the play head (false: only those already
  // late; benchmarks set it so for the figure before, tests that want every
  // frame ahead decoded).
  bool passesUnseenAhead = true;
  bool audio = true;  // play the sound through the audio output
  // Called on the decode thread with the number of each picture the codec
  // puts out, before it is kept (tests hold a decode back here).
  std::function<void(int64_t frame)> pictureDecoded;
  // Called on the decode thread when the worker has nothing to do and
  // waits, with the clock's time it looked at (tests that step the clock
  // tell a worker with nothing to do from one that has not run yet).
  std::function<void(int64_t host)> workerIdles;
  // Called on the thread that starts a decode thread, just before it does
  // (tests look which one, or hold a start back).
  std::function<void()> workerStarting;
  // Called on the thread that opened the movie as it is made, and first
  // thing on the thread that destroys it (tests look which ones).
  std::function<void()> made;
  std::function<void()> destroying;
};

// A movie opened with FFmpeg: its facts (duration, scale, size, rate, frames,
// tracks, chapters), its transport (time, rate, selection, looping, volume)
// and its pictures. Time runs on the movie's clock at the rate; a worker
// thread decodes the frames the render thread will ask for next into a small
// bounded store, and the render thread takes the frame for its display time
// without ever waiting (no frame ready: it keeps the one it has; playing,
// the newest picture before it stands in, so a late decoder still moves
// the picture on). A movie
// that stands still for a few seconds parks: it keeps only the frame at its
// play head, and its decoders (with their buffer pools and threads) and its
// worker thread go until a transport call or a still wants another frame.
//
// Transport calls may come from any thread but the render thread; the render
// thread calls only frameForDisplayTime (usually through a MovieFrameReader).
// A call that needs a thread started (the decode thread, the sound's) starts
// it there only on a worker of the pool: from any other thread (the main
// thread, a tick) it hands the start to one and returns.
// Lock order: the start's lock, then the worker's lock, then the state, then
// the store; the image decoder's and the handler's locks stand alone.
class Movie {
 public:
  using Options = MovieOptions;
  using OpenHandler = std::function<void(std::shared_ptr<Movie> movie, const QString& error)>;

  // Opening. A missing, unreadable, empty, truncated or foreign file answers
  // null with a clear error; probing is bounded in bytes and time.
  static std::shared_ptr<Movie> openFile(const QString& path, QString* error,
                                         const Options& options = {});
  static std::shared_ptr<Movie> openData(const QByteArray& bytes, QString* error,
                                         const Options& options = {});
  // The same in the worker pool's loading work; `done` runs on the main
  // thread (with an error when the pool drops or refuses the opening).
  static void openFileAsync(const QString& path, OpenHandler done, const Options& options = {});
  ~Movie();
  Movie(const Movie&) = delete;
  Movie& operator=(const Movie&) = delete;

  // Facts.
  QString path() const;  // empty for a movie opened from memory
  const MovieInfo& info() const { return info_; }
  int32_t timeScale() const { return info_.timeScale; }
  QKTime duration() const { return info_.time(info_.duration); }
  QKTime frameDuration() const { return info_.time(info_.frameDuration); }
  QSize naturalSize() const { return info_.naturalSize; }
  double frameRate() const { return info_.frameRate; }
  int64_t frameCount() const { return info_.frameCount; }
  bool hasVideo() const { return info_.hasVideo; }
  bool hasAudio() const { return info_.hasAudio; }
  const std::vector<MovieTrack>& tracks() const { return info_.tracks; }
  const std::vector<MovieChapter>& chapters() const { return info_.chapters; }
  double preferredRate() const { return 1.0; }

  // Time warp: playback, seeking and stepping run in warped time, and the
  // map says which movie time shows at each (the movie keeps its duration).
  // Null plays the movie as made.
  void setTimeMap(std::shared_ptr<const MovieTimeMap> map);
  std::shared_ptr<const MovieTimeMap> timeMap() const;

  // Poster: the frame that stands for the movie (the first one unless set).
  QKTime posterTime() const;
  void setPosterTime(const QKTime& time);
  // Movie files are never rewritten: the poster time lives in the project.
  bool canUpdateMovieFile() const { return false; }
  bool updateMovieFile() { return false; }

  // The picture at a movie time, decoded at once (not on the render thread).
  // `scaledTo` (valid): the picture made at that size straight from the
  // decoded planes, no full-size picture on the way (a poster of a clip).
  QImage frameImage(const QKTime& time, QSize scaledTo = QSize());
  QImage posterImage(QSize scaledTo = QSize()) { return frameImage(posterTime(), scaledTo); }
  // Frees the decoder of frameImage unless it is at work (never waits): a
  // clip whose poster is made keeps no decoder while it waits in the bin.
  void dropImageDecoder();

  // Transport.
  QKTime currentTime();
  void setCurrentTime(const QKTime& time);
  double rate();
  void setRate(double rate);  // negative plays backwards
  void play() { setRate(preferredRate()); }
  void stop() { setRate(0.0); }
  float volume() const { return volume_.load(); }
  void setVolume(float volume);
  bool muted() const { return muted_.load(); }
  void setMuted(bool muted);
  QKTimeRange selection() const;
  void setSelection(const QKTimeRange& range);
  bool playsSelectionOnly() const;
  void setPlaysSelectionOnly(bool only);
  bool loops() const;
  void setLoops(bool loops);
  bool loopsBackAndForth() const;
  void setLoopsBackAndForth(bool backAndForth);
  // Steps stop the movie and move it by one frame within the play bounds.
  void stepForward();
  void stepBackward();
  // The start and end of the selection while it plays alone, else of the movie.
  void gotoBeginning();
  void gotoEnd();
  // While a performer scratches, the sound is off.
  void setScratching(bool scratching);
  bool scratching() const { return scratching_.load(); }

  // Main-thread housekeeping: delivers the end-of-play notice. Skipped while
  // idling is off.
  void idle();
  void setIdling(bool idling) { idling_ = idling; }
  bool idling() const { return idling_.load(); }
  // Called from idle when the movie stopped at a bound (not looping).
  void setDidEndHandler(std::function<void()> handler);

  // Render thread: the frame due at a display time or, playing, the newest
  // picture before it when that one is not made yet; null when there is
  // none (or the movie is busy); never waits.
  std::shared_ptr<const VideoFrame> frameForDisplayTime(int64_t displayHostNanos);
  // Render thread, right after frameForDisplayTime: whether its answer was
  // the frame due on a movie standing still (at rate 0), so that asking
  // again gets the same picture until pictureChanges() moves.
  bool lastAskStandsStill() const { return lastAskStill_.load(); }
  // Any thread: counts what may change the picture of a movie standing
  // still (each transport change and time map, each picture stored), and
  // asks the render thread for a frame at each, so that a reader of a still
  // movie may let its frames stop.
  uint64_t pictureChanges() const { return pictureChanges_.load(); }
  // The frame number shown at a display time.
  int64_t frameIndexAt(int64_t displayHostNanos);
  // Pre-roll: waits (at most `timeoutSeconds`) until the frame for the
  // current time is decoded. Not for the render thread.
  bool preroll(double timeoutSeconds = 2.0);
  // A pre-roll for a movie that parks as soon as it has its frame (a clip
  // in the media bin), then parks it. Its decoder decodes with one thread:
  // frame threads would each decode a frame only for the first to be kept.
  // Played meanwhile, the movie gets its full decoder.
  bool prerollToPark(double timeoutSeconds = 2.0);
  // A standing movie that has its frame parks at once rather than after
  // standing a while: its decoder and threads go until it is played again
  // (a pre-roll done ahead of a trigger).
  void parkNow();
  // On standby (a movie no one shows yet: a clip parked in the media bin),
  // transport calls move the play head without starting a decode; a running
  // worker still follows them, and a pre-roll or a transport call off standby
  // starts one. A movie of four-byte pictures keeps the frame at its play
  // head as planes on standby, and its render thread gets them.
  void setStandby(bool standby) { standby_ = standby; }
  bool standby() const { return standby_.load(); }
  // A movie of four-byte pictures on standby (a clip waiting in the bin)
  // rests on the frame at its play head as 4:2:0 planes, under half the
  // bytes of its picture, and shows them so: its texture context puts the
  // planes up, and from then on only the texture holds them. Once a layer
  // plays it, the picture is made when it is due.
  bool restsAsPlanes() const;
  // Render thread, never waits: a texture now holds the planes this movie
  // rests on (`serial`: their frame's), and the reader that put them up let
  // them go. The store then lets them go too as the movie parks, so that a
  // clip waiting in the bin keeps its frame once, in its texture; a
  // transport call or a pre-roll has the frame decoded again when wanted.
  void restingFrameUploaded(uint64_t serial);
  MovieClock& clock() const { return *clock_; }

  // RAM loading: the compressed data of a time range kept in memory, so that
  // playing it never reads the disk. Answers false when the file cannot be
  // read there.
  bool loadIntoRam(const QKTimeRange& range);
  void flushFromRam(const QKTimeRange& range);
  int64_t ramBytes() const;
  int64_t fileBytesRead() const;

  // Lets go at once of what the movie holds to play: its frames, its decoder
  // and its threads (the sound's too). From then on it shows nothing and no
  // call starts it again, so whoever still holds it (the render thread, until
  // its next frame) keeps only the movie's facts. Never waits for a decode.
  void release();

  // Decoded frames now held, and every frame decoded for playing so far
  // (for tests and statistics).
  const FrameStore& frameStore() const { return store_; }
  int64_t framesDecoded() const { return framesDecoded_.load(); }
  // Pictures of four-byte pixels made of decoded planes for playing, and
  // the pictures the render thread was handed (each counted once).
  int64_t picturesConverted() const { return picturesConverted_.load(); }
  int64_t picturesShown() const { return picturesShown_.load(); }
  // The frame of the picture the render thread was handed last (-1: none).
  int64_t lastShownFrame() const { return lastShownIndex_.load(); }
  // For statistics, on the render thread (never waits): whether the store
  // holds a picture newer than the one last handed out that is due by the
  // display time, so that the next ask takes a newer picture (false when
  // busy).
  bool newerPictureWaits(int64_t displayHostNanos);
  const std::shared_ptr<KeyframeIndex>& keyframes() const { return keyframes_; }

 private:
  friend class MovieAudio;
  friend class MovieDecodeWork;
  // The sound's view: the movie's own time (seconds) at the play head and
  // how fast it runs there (the rate, times the warp's stretch).
  void soundPosition(double* seconds, double* rate);
  Movie(std::shared_ptr<MovieByteSource> source, const MovieInfo& info, const Options& options,
        std::vector<std::pair<int64_t, int64_t>> headerSpans);
  static std::shared_ptr<Movie> openSource(std::shared_ptr<MovieByteSource> source, QString* error,
                                           const Options& options);
  int64_t now() const;
  // What a transport change means for the sound: nothing, a jump to follow,
  // or the movie starting to play (the sound starts if it has not yet).
  enum class Sound { Unchanged, Follows, Plays };
  // Runs `change` under the state lock with the host time (after applying a
  // stop at a bound), then lets the sound and the decode worker follow.
  void changeTimeline(Sound sound, const std::function<void(int64_t host)>& change);
  // Applies a stop at a bound (under stateMutex_).
  void settleLocked(int64_t host);
  MovieTimeline timelineSnapshot(int64_t host);
  void updateBounds();  // under stateMutex_
  int64_t frameFor(const MovieTimeline& timeline, int64_t host) const;
  // The frame shown at a (warped) time value.
  int64_t frameShownAt(const MovieTimeline& timeline, int64_t value) const;
  // Where a movie time plays under the warp (under stateMutex_).
  int64_t playingValueOf(int64_t movieValue) const;
  // Moves the play head (a step: looping back and forth, the leg stays).
  void setPositionLocked(int64_t value, int64_t host);
  // The same for a jump: looping back and forth, it starts on the way out.
  void jumpLocked(int64_t value, int64_t host);
  void wakeWorker();
  // Makes sure a decode thread runs or is on its way. Making a thread (its
  // stack mapped) may take seconds on a loaded machine: a worker of the
  // pool starts it, so that the main thread (or a tick, an input's thread)
  // hands the start over and goes on.
  void ensureWorker();
  // Runs a thread's start (the decode thread's, the sound's) at once on a
  // worker of the pool, else hands it to one under the movie's lifetime;
  // `notStarted` runs instead when no worker takes it.
  void startOnAWorker(const std::function<void()>& start, const std::function<void()>& notStarted);
  // On a worker: starts the decode thread and joins the one that parked.
  void startWorker();
  // The start handed over will not come (the pool refused or dropped it):
  // the next transport call or idle step asks again.
  void workerNotStarted();
  // Counts a change to the picture a still movie shows and asks for a frame.
  void pictureMayChange();
  static void joinOnAWorker(std::thread parked);
  // The decoder of frameImage, unless it is at work (never waits).
  std::unique_ptr<VideoDecoder> takeImageDecoder();
  // What both pre-rolls do: wakes the worker and waits for the frame due.
  bool prerollFor(double timeoutSeconds);
  // The bytes a time range plays from (offset, length).
  std::pair<int64_t, int64_t> byteSpan(const QKTimeRange& range);
  std::optional<std::pair<int64_t, int64_t>> indexedSpan(AVFormatContext* fc, int stream,
                                                         int64_t startTs, int64_t endTs,
                                                         int64_t frameTs) const;

  std::shared_ptr<MovieByteSource> source_;
  std::vector<std::pair<int64_t, int64_t>> headerSpans_;  // what opening reads
  MovieInfo info_;
  Options options_;
  MovieClock* clock_;
  std::shared_ptr<KeyframeIndex> keyframes_;
  FrameStore store_;

  mutable std::mutex stateMutex_;
  MovieTimeline timeline_;
  QKTimeRange selection_;
  bool playsSelectionOnly_ = false;
  QKTime posterTime_;
  std::atomic<bool> didEndPending_{false};
  std::atomic<float> volume_{1.0f};
  std::atomic<bool> muted_{false};
  std::atomic<bool> scratching_{false};
  std::atomic<int64_t> framesDecoded_{0};
  std::atomic<int64_t> picturesConverted_{0};
  std::atomic<int64_t> picturesShown_{0};
  std::atomic<uint64_t> lastShownSerial_{0};
  std::atomic<bool> lastAskStill_{false};  // render thread
  std::atomic<uint64_t> pictureChanges_{0};
  std::atomic<int64_t> lastShownIndex_{-1};  // the frame of that picture
  // When the render thread last asked for a frame (its display time) and how
  // often it asks lately: a render thread slower than the frames does not
  // see them all, and the worker makes pictures only of those it will.
  std::atomic<int64_t> lastAskHost_{0};
  std::atomic<int64_t> askPeriodNanos_{0};
  // The display time the render thread asked at again and again (a test's
  // clock that stands while it asks until it gets its frame).
  std::atomic<int64_t> repeatedAskHost_{0};
  std::atomic<int> prerolls_{0};  // pre-rolls waiting for the frame due now
  std::atomic<bool> parksAfterPreroll_{false};
  std::atomic<bool> idling_{true};
  std::atomic<bool> standby_{false};
  std::mutex handlerMutex_;
  std::function<void()> didEndHandler_;

  // Decode worker (started when first needed).
  std::mutex workMutex_;
  std::condition_variable workCv_;
  std::condition_variable readyCv_;
  bool wake_ = false;
  bool quit_ = false;           // released or going: no worker starts again
  bool workerRunning_ = false;  // a decode thread runs, or a worker is starting one
  std::atomic<bool> startRefused_{false};
  // Held by a worker starting a decode thread (never by the main thread):
  // starts take turns, each putting its thread in worker_.
  std::mutex startMutex_;
  bool decoderFailed_ = false;
  std::atomic<bool> wakeRequested_{false};
  std::thread worker_;
  std::unique_ptr<VideoDecoder> decoder_;  // worker thread only
  bool decoderForPark_ = false;            // it decodes with one thread
  // A movie parks once it has stood for a while: since the later of its last
  // transport call (or pre-roll) and the last time the worker saw it move.
  std::atomic<int64_t> lastTransportHost_{0};
  // Counts transport calls: a decode asked for under an earlier timeline
  // keeps only the frame shown now.
  std::atomic<uint64_t> transportSerial_{0};
  int64_t lastMovingHost_ = 0;  // worker thread only
  int64_t lastPassHost_ = 0;    // worker thread only: the time its last pass looked at
  int64_t decodeNanos_ = 0;     // worker thread only: what a frame's decode takes lately
  int64_t lastPictureHost_ = 0;  // worker thread only: when it last put a picture in the store
  // Worker thread only: the frames ahead of the play head the decoder was
  // told it may pass (under the transport call of `passedAheadTransport_`);
  // those no other frame depends on never come out of the codec.
  std::vector<int64_t> passedAhead_;
  uint64_t passedAheadTransport_ = 0;
  // Worker thread only: that picture, and the transport call it came after.
  std::weak_ptr<const VideoFrame> lastPicture_;
  uint64_t lastPictureTransport_ = 0;
  bool keyFramesOnly_ = false;  // worker thread only: the stream has key frames only
  // Worker thread only: the way the movie played at the last pass (Unset
  // with a new decoder), and whether planes from before a turn forwards
  // are still held.
  enum class Play { Unset, Forwards, Backwards, Scratched, Standing };
  Play play_ = Play::Unset;
  bool planesLeftAfterTurn_ = false;
  int64_t poolLookHost_ = 0;  // worker thread only: when the pools last let go of what stayed free
  bool restPlanesTried_ = false;  // worker thread only: the picture at rest went for planes
  // The planes at rest that a texture put up (their frame's serial), and the
  // frame at rest that only a texture holds now (-1: none; a transport call
  // or a pre-roll wants it decoded again).
  std::atomic<uint64_t> restUploadedSerial_{0};
  std::atomic<int64_t> restedInTexture_{-1};
  // Worker thread only: since when parking has waited for that upload.
  std::optional<std::chrono::steady_clock::time_point> restUploadWaitStart_;

  std::mutex imageMutex_;
  std::unique_ptr<VideoDecoder> imageDecoder_;

  std::unique_ptr<MovieAudio> audio_;
  // Ended first thing as the movie goes: a start handed to a worker then
  // does nothing.
  Lifetime lifetime_;
};
