#pragma once

#include "platform/movie/QKTime.h"

#include <QVariantMap>

#include <optional>

class MovieSource;
class QKSliderCell;

// A movie source's time line: the in and out points (the time slider's
// envelopes, kept as the movie's play range and the file's stored range),
// stepping by frames, seconds or beats and from marker to marker, scratching
// and the scrub pause a bound time or scratch slider takes, and the time
// slider's marks kept as the file's warp markers.
//
// Main thread, but for the calls the source's controls and the sliders'
// delegates make on any thread (`timeEnvelopesChanged`,
// `sliderSyncFlagChanged`, `scratchTo`, `sliderInterestingPointsChanged`),
// which hand the movie's changes to the main thread or only try the source's
// locks.
class MovieSourceTimeline {
 public:
  // A usable stored range in a usable duration's scale, or nothing.
  static std::optional<QKTimeRange> usableRange(const QVariantMap& props);
  explicit MovieSourceTimeline(MovieSource& source) : source_(source) {}

  void setInpoint();
  void setOutpoint();
  void resetInpoint();
  void resetOutpoint();
  void timeEnvelopesChanged();
  void setJumpUnit(int unit);
  void gotoPrevFrame();
  void gotoNextFrame();
  void gotoPrevMarker();
  void gotoNextMarker();
  void sliderSyncFlagChanged(QKSliderCell& cell);
  void startScratching(bool start);
  void scratchTo(float rangedValue);
  void updateSliderInterestingPoints();
  void sliderInterestingPointsChanged();
  void addWarpMarkerAtCurrentTime();
  void clearAllWarpMarkers();
  // The file's stored range (`missing` is logged without one) becomes the
  // time slider's envelopes and the movie's play range.
  void applyRangeProps(const QVariantMap& props, const char* missing);

 private:
  // `range` as the time slider's envelopes `minEnv` … `maxEnv` give it, or
  // the range they were set from while they stand where it set them.
  void setRangeMainThread(const QKTimeRange& range, float minEnv, float maxEnv);
  // The stored selection; without one (or an unusable one) the whole movie.
  QKTimeRange activeRange(const char* missing) const;
  void timeSliderSyncChanged(bool synced, int dataSourceType);
  void resumeUnlessPausedBefore();

  MovieSource& source_;
  // The stored range the time slider's envelopes were set from, and where
  // they stood after (main thread): a range rebuilt from the envelopes'
  // floats would lose a unit at times, and a saved set with it.
  struct EnvelopedRange {
    float minEnv = 0.0f;
    float maxEnv = 1.0f;
    QKTimeRange range;
  };
  std::optional<EnvelopedRange> envelopedRange_;
};
