#pragma once

#include "platform/movie/Movie.h"

#include <cstdint>
#include <memory>
#include <vector>

// A movie's decoding: the decode thread's passes (which frames it decodes
// next, for the render thread's pace and the play's direction, which it may
// pass over, when it makes pictures of the planes it holds), its parking and
// the rest on planes of a clip on standby, and how the store and the
// decoder's pools give back what the play does not use. The movie's opening,
// transport and frames for the render thread stay with `Movie`.
//
// The decode thread's, but for what the render thread asks through the
// movie (`noteAsk`, `lateReach`, `showsPlanes`, `restingFrameUploaded`)
// and the pre-roll's look (`holdsPictureOf`); the locks are the movie's.
class MovieDecodeWork {
 public:
  // A standing movie gives back its cache after this long.
  static constexpr int64_t kParkAfterNanos = 3'000'000'000;

  // One pass of the worker: a frame decoded, nothing to do, or nothing to do
  // for a while (the movie stands: it parks).
  enum class Work { Decoded, Idle, Parked };
  // How far ahead of the play head a playing movie's decoding starts (0
  // while the decoder keeps up with the frames).
  static int64_t decodeLead(const Movie& movie, const MovieTimeline& timeline);
  // The frames the worker decodes next: those of the next display frames,
  // from the first one it can still have ready in time.
  // (Display frames come at the display period, or as seldom as the render
  // thread asks lately when that is less often.)
  static std::vector<int64_t> wantedFrames(const Movie& movie, const MovieTimeline& timeline,
                                           int64_t host);
  // Of those, the frames whose pictures are made as soon as they are
  // decoded: the ones the next display frame or two show.
  static std::vector<int64_t> picturesDue(const Movie& movie, const MovieTimeline& timeline,
                                          int64_t host);
  // Whether the render thread asks less often than the display refreshes.
  static bool asksAtOwnPace(const Movie& movie);
  // Whether the last picture made waits for the render thread to take it
  // before a picture of frame `index` may be made.
  static bool lastPictureWaits(const Movie& movie, int64_t index);
  // The frames `ahead` display frames show from the first one the decoder
  // can still have ready in time (for a frame it passed over ahead, the
  // one before it).
  static std::vector<int64_t> framesOfDisplayFrames(const Movie& movie,
                                                    const MovieTimeline& timeline, int64_t host,
                                                    int ahead);
  static void workerMain(Movie& movie);
  // Records how long (on the movie's clock) a decode of `frames` frames took.
  static void noteDecodeTime(Movie& movie, int64_t tookNanos, int frames);
  // Playing onward, whether a frame is behind the frame due now: it will not
  // be shown, and a decoder behind passes it when no other frame depends on
  // it.
  static bool frameIsPast(Movie& movie, int64_t index);
  // Whether the decoder may pass frame `index` undecoded should no other
  // frame depend on it: it is past, or (playing onward) no display frame
  // at the render thread's pace needs it (noted in `passedAhead_`).
  // Asked on the decode thread for each packet read.
  static bool framePassable(Movie& movie, int64_t index);
  // Playing onward, whether the frame `ahead` frames ahead of the play
  // head `head` is one no display frame from `host` on needs at the
  // render thread's pace: none shows it, or the one that does may show the
  // nearest frame before it that is decoded, newer than the frame due at
  // the display frame before (the picture moves on all the same).
  static bool needlessAhead(const Movie& movie, const MovieTimeline& timeline, int64_t host,
                            int64_t head, int64_t ahead);
  // Whether a wanted frame is one the decoder passed over ahead: it is not
  // asked for again (the frame before it stands in), unless it is the frame
  // due and a pre-roll waits for it or the render thread asks for it again
  // and again at the very time the clock stands at (it is then decoded
  // again from its key frame).
  static bool passedOver(Movie& movie, int64_t index, int64_t head, int64_t host);
  // Looping, the frames of a lap (0: not looping).
  static int64_t lapFrames(const Movie& movie, const MovieTimeline& timeline);
  // Looping onward, whether the decoder at `at` reaches the next lap's frame
  // `missing` through the rest of this lap, within `reach` frames.
  static bool endsLapOnTheWay(const Movie& movie, const MovieTimeline& timeline, int64_t at,
                              int64_t head, int64_t missing, int64_t reach);
  // Playing onward with the planes' share of the store full of frames the
  // decoder ran ahead to (a slow reader's asks reach far ahead), whether it
  // waits rather than decode frame `index`: one ahead of the play head, not
  // due yet. Decoded, it would only grow the codec's pool by planes the
  // store lets go; it comes once the play head has passed those.
  static bool waitsForRoom(const Movie& movie, const MovieTimeline& timeline, int64_t index,
                           int64_t head, const std::vector<int64_t>& due);
  // Forwards at a rate, neither turning back nor warped: the frames come in
  // their order.
  static bool playsOnward(const MovieTimeline& timeline);
  static bool stoodLongEnough(const Movie& movie, int64_t host);
  static Work workOnce(Movie& movie);
  // Makes the picture of a frame held as planes and keeps it in their place.
  static Work makePicture(Movie& movie, int64_t index,
                          const std::shared_ptr<const VideoFrame>& planes, int64_t head,
                          int direction, const std::vector<int64_t>& due);
  // Notes a render thread's ask at a display time.
  static void noteAsk(Movie& movie, int64_t displayHostNanos);
  // Records a picture the worker put into the store.
  static void notePicture(Movie& movie, const std::shared_ptr<const VideoFrame>& frame);
  // How long one frame of the movie stands on screen at the timeline's rate.
  static int64_t shownPeriodNanos(const Movie& movie, const MovieTimeline& timeline);
  // How far behind the frame due a picture may still stand in for it.
  static int64_t lateReach(const Movie& movie);
  // Playing onward: whether a frame the decoder puts out (or holds as
  // planes) becomes a picture now. A frame due next does (where the render
  // thread asks at its own pace, once it took the picture made before); a
  // late one only when it is newer than every picture held and the last
  // picture made has stood a frame (a decoder catching up converts none
  // that a newer one would hide at once).
  static bool pictureNow(const Movie& movie, const MovieTimeline& timeline, int64_t index);
  // A frame held as planes behind the play head that should be shown now
  // (a decoder that stalled after putting it out), or null.
  static std::shared_ptr<const VideoFrame> lateFrameToShow(const Movie& movie,
                                                           const MovieTimeline& timeline,
                                                           int64_t head);
  // Whether the render thread can show the frame: a movie of four-byte
  // pictures holds some frames as planes until they are due.
  static bool shows(const Movie& movie, const VideoFrame& frame);
  // Whether the render thread gets frames held as planes: from a movie of
  // planes, and from one of four-byte pictures at rest.
  static bool showsPlanes(const Movie& movie);
  static bool restsAsPlanes(const Movie& movie);
  // Parking on standby with a picture at the play head: lets it go so that
  // the next pass decodes its planes (once a rest).
  static bool dropsPictureToRest(Movie& movie, int64_t head);
  static void restingFrameUploaded(Movie& movie, uint64_t serial);
  // Parking on standby with planes at the play head: whether to wait (a
  // second at most) for a texture to put them up first, and whether one has.
  static bool awaitsRestUpload(Movie& movie, int64_t head);
  static bool restsInTextureOnly(const Movie& movie, int64_t head);
  static bool holdsPictureOf(const Movie& movie, int64_t index);
  // When the way the movie plays changes, lets the store and the decoder's
  // pools give back what the new play does not use.
  // Playing on one way, every few seconds the pools let go of what stayed
  // free since (`host`: the pass's time).
  static void settleForPlay(Movie& movie, int direction, bool scratched, int64_t head,
                            const std::vector<int64_t>& due, int64_t host);
  // Has the pools let go of what stayed free since the last time, beyond
  // what the play that way takes at most.
  static void giveBackUnused(Movie& movie, int direction);
  static int64_t planeShareBytes(const MovieOptions& options);
  static int64_t backwardCacheBytes(const MovieOptions& options);
};
