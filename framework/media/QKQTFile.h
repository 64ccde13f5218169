#pragma once

#include "framework/media/QKFile.h"
#include "framework/media/MovieOpening.h"
#include "framework/media/WarpMarkerList.h"
#include "platform/movie/Movie.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/movie/QKTime.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QKMovieTextureContext;
class QKQTMovie;
struct RamloadRangeChange;
class QKQTMovieSubscriber;
struct Notification;

// The movie kind of media file: a movie in the media bin (or the placeholder
// of a recording still running). It opens the movie, derives and keeps the
// properties that layer sources and the media inspector use, works out the
// movie's length in measures for tempo sync, turns chapters into warp
// markers, prepares the movie for an instant trigger (parked, pre-rolled into
// a texture context, a range kept in RAM), warps its time, and writes and
// reads its part of the project.
//
// Threads: made, restored, snapshotted and edited on the main thread;
// `threadedVisualContextInit` may run on a worker. A worker never waits for
// the main thread: when the movie must be opened first, it hands the call to
// the main thread (as `setRamloadRange` does). The movie and the
// texture context are guarded by the file's own mutex; the texture context
// is swapped only while the compositor's render lock is held too, so a frame
// never sees one half made or half gone. Lock order: the render lock, then
// the file's mutex; nothing is posted or waited for while either is held.
//
// Pre-rolled count: every texture context made raises the count of
// QKStatChecker by one and every one released lowers it by one, so the
// count always equals the number of files that hold a context.
class QKQTFile : public QKFile {
 public:
  static const QString kMoviePropsKey;  // "movieProps"
  static const QString kWarpArrayKey;   // "warpArray"
  static constexpr double kRamloadRetrySeconds = 5.0;

  // A file for the movie at `path`, opened by the caller (null: the file
  // stays invalid).
  static std::shared_ptr<QKQTFile> createQTWithPath(const QString& path, const QString& name,
                                                    std::shared_ptr<QKQTMovie> movie,
                                                    CompositorInterface* compositor);
  // An empty file to restore from a snapshot.
  static std::shared_ptr<QKQTFile> createWithCompositor(CompositorInterface* compositor);
  // The placeholder of a recording of the live input `inputName`.
  static std::shared_ptr<QKQTFile> createFromRecordingSource(const QString& inputName,
                                                             CompositorInterface* compositor);

  // How files open their movies (frame format, clock); applies to movies
  // opened afterwards.
  static void setMovieOptions(const Movie::Options& options);
  static Movie::Options movieOptions();

  explicit QKQTFile(CompositorInterface* compositor);
  QKQTFile(const QString& name, CompositorInterface* compositor);
  ~QKQTFile() override;

  // Takes the movie and derives the properties from it.
  void initWithQTMovie(std::shared_ptr<QKQTMovie> movie);
  // The movie the next restore takes, opened ahead by the file loader (used
  // when it is of the restored path; otherwise a worker opens it).
  void useOpening(std::shared_ptr<MovieOpening> opening);

  // A restore with no finished opening of its path at hand does not open the
  // movie on the main thread: the file takes its ID, name, path and stored
  // properties at once (it is placed, and saves back what it was given), a
  // worker opens the movie, and the file becomes valid once it is in (a
  // failure is logged and kept in loadError then, and a whole restore posts
  // the missing-file notice). Answers true while the movie is opening; false
  // when the media is missing or could not be opened.
  using QKFile::loadFromSnapshot;
  bool loadFromSnapshot(const QVariantMap& snapshot, CompositorInterface* compositor) override;
  bool loadFromSnapshot(const QVariantMap& snapshot, const QString& fullPath,
                        CompositorInterface* compositor) override;
  // Main thread: a restore waits for its movie.
  bool restoreUnderWay() const { return restoreUnderWay_; }
  QVariantMap createSnapshot() override;
  // The stored form of the properties, and back.
  QVariantMap convertMoviePropsToDict();
  void convertDictToMovieProps(const QVariantMap& stored);

  void recordingDidStop(const Notification& notification);
  void recordingDidStopMainThread(const QVariantMap& userInfo);

  // Where a file with no movie opens one afresh: the bytes it was handed in
  // from, else its path. Read on the main thread; the opening itself runs on
  // a worker (`openForTrigger`), and the main thread takes its movie
  // (`adoptMovieForTrigger`).
  struct MovieOrigin {
    QString path;
    QByteArray data;
  };
  MovieOrigin movieOrigin() const { return {fullPath_, dataReference_}; }
  // Any thread but the main one: opens the movie; null with the reason in
  // `error`.
  static std::shared_ptr<QKQTMovie> openForTrigger(const MovieOrigin& origin, QString* error);
  // Main thread: takes a movie opened for a trigger, parked (and warped
  // by the file's markers); a file that got its movie meanwhile keeps it
  // and the new one is let go. Null: the reason is kept and logged.
  void adoptMovieForTrigger(std::shared_ptr<QKQTMovie> movie, const QString& error);
  void threadedVisualContextInit();
  void preRollOnMainThread();
  void unPreRollOnMainThread();
  // Any thread. Keeps `range` of the movie in memory: the read runs on the
  // shared worker pool and is recorded on the main thread once it is done
  // (the playing source pauses meanwhile).
  void setRamloadRange(const QKTimeRange& range);
  // Main thread: the range whose read is under way.
  std::optional<QKTimeRange> ramloadUnderWay() const { return ramloadUnderWay_; }
  // A range refused for lack of memory, still to be loaded.
  std::optional<QKTimeRange> pendingRamloadRange() const { return pendingRamload_; }
  // Loads the pending range once memory allows (also run on a timer while
  // one is pending).
  void retryPendingRamloadRange();

  // Time warp.
  void addWarpMarkerAtTime(const QKTime& time);
  void addWarpMarkerAtWarpedTime(const QKTime& time);
  void deleteWarpMarker(const std::shared_ptr<QKWarpMarker>& marker);
  void deleteWarpMarkerWithOriginalTime(const QKTime& time);
  void warpMarkerMoved(const std::shared_ptr<QKWarpMarker>& marker);
  // A closed clip is opened on a worker first: the change is made on a
  // later turn of the main loop, once the movie is in.
  void createWarpedMovieFile();
  void createUnwarpedMovieFile();
  const std::vector<std::shared_ptr<QKWarpMarker>>& warpMarkers() const { return warp_.markers(); }
  // Empties the marker array (callers un-warp the movie when it is warped).
  void clearWarpMarkers() { warp_.clear(); }
  bool movieIsWarped() const { return movieIsWarped_; }
  // The warp the movie plays with (null: none).
  std::shared_ptr<const MovieTimeMap> timeMap() const;

  void prepareToBeDeleted() override;

  std::shared_ptr<QKQTMovie> movieFile() const;
  std::shared_ptr<QKMovieTextureContext> visualContext() const;
  QString recSourceName() const { return recSourceName_; }
  bool stillFlag() const { return stillFlag_; }
  bool idleCheck() const { return idleCheck_; }
  void setIdleCheck(bool check) { idleCheck_ = check; }
  // Bytes of the movie when it was handed in from memory; a closed movie is
  // reopened from them rather than from the path.
  QByteArray dataReference() const { return dataReference_; }
  void setDataReference(const QByteArray& data) { dataReference_ = data; }
  bool isMovieCached() const { return false; }

 private:
  class RenderLock;

  // The result of the opening made ahead for `path`, if it is done (the
  // opening is let go either way).
  std::optional<MovieOpening::Result> takeOpening(const QString& path);
  // The restore once the movie is in (null: none, for `error`, kept in
  // loadError); answers whether the file is valid. The second logs an
  // opening that failed.
  bool restoreWithMovie(const QVariantMap& snapshot, std::shared_ptr<QKQTMovie> movie,
                        const QString& error);
  bool restoreWithOpenedMovie(const QVariantMap& snapshot, std::shared_ptr<QKQTMovie> movie,
                              const QString& error);
  // Main thread: places the file with what the snapshot holds and has a
  // worker open its movie, then restores with it and runs `then` (a failure
  // of a whole restore is reported missing); false when no worker took the
  // opening.
  bool restoreOnWorker(const QVariantMap& snapshot, bool reportMissing,
                       std::function<void(QKQTFile&)> then);
  void park(const std::shared_ptr<QKQTMovie>& movie) const;
  void setMovie(std::shared_ptr<QKQTMovie> movie);
  // Main thread: the poster is decoded on a worker, in the pool's background
  // work (behind a set's loading), and shown once it is there: the frame at
  // `time` (the stored poster frame), else the movie's own poster frame.
  void makePosterLater(std::optional<QKTime> time);
  // The poster frame the project stored ("InstancePosterTime"), if any.
  std::optional<QKTime> storedPosterTime() const;
  std::shared_ptr<QKMovieTextureContext> takeVisualContext();
  void releaseVisualContext();
  void releasePlayback();
  void deriveTracks(const Movie& movie, QVariantMap& props) const;
  void deriveFromDefaults(const Movie& movie, QVariantMap& props) const;
  QKTimeRange initialRamloadRange(const Movie& movie) const;
  QKTimeRange originalRange(const QKTimeRange& range) const;
  QKTime warpDuration() const;
  void applyTimeMap(const MovieTimeMap& map);
  void postMarkersChanged();
  struct RamloadRead {
    QKTimeRange wanted, kept, loadRange;
    std::vector<QKTimeRange> flush;  // in the movie's original time
    bool load = false;
    bool noMemory = false;
    bool loaded = false;
  };
  // Opens a closed clip on a worker, then loads; false when no worker took it.
  bool startRamloadOpen(const QKTimeRange& wanted);
  void finishRamloadOpen(const QKTimeRange& wanted, std::shared_ptr<QKQTMovie> movie,
                         const QString& error);
  void startRamloadRead(const std::shared_ptr<QKQTMovie>& movie, const QKTimeRange& wanted,
                        const RamloadRangeChange& change, bool noMemory);
  void finishRamloadRead(const RamloadRead& read);
  void scheduleRamloadRetry();
  // Main thread: a worker opens the movie at `origin` and `landed` takes it
  // on the main thread (null with the reason when it could not be opened, or
  // when the pool dropped the opening), unless the file went meanwhile. The
  // one way the file itself opens a movie (a layer's load and the file
  // loader open theirs on their own workers); false when no worker took it.
  using Landed = std::function<void(QKQTFile&, std::shared_ptr<QKQTMovie>, const QString&)>;
  bool openOnWorker(WorkerPool::Priority priority, const MovieOrigin& origin, Landed landed);
  // Main thread: a worker opens the movie, then the main thread takes it
  // and makes the texture context.
  void openThenMakeVisualContext();
  // Main thread: a worker opens the movie; the main thread takes it (and
  // builds its warp), then runs `then` (not when the opening failed,
  // logged, or the file went meanwhile).
  void openThen(WorkerPool::Priority priority, std::function<void(QKQTFile&)> then);
  std::weak_ptr<QKQTFile> weakSelf();

  mutable std::mutex stateMutex_;  // guards movieFile_, visualContext_, timeMap_
  std::shared_ptr<QKQTMovie> movieFile_;
  std::shared_ptr<QKMovieTextureContext> visualContext_;
  std::shared_ptr<const MovieTimeMap> timeMap_;

  WarpMarkerList warp_;
  bool idleCheck_ = false;
  bool stillFlag_ = false;
  QString recSourceName_;
  bool movieIsWarped_ = false;
  QByteArray dataReference_;
  // The "movieProps" the file was restored from: an invalid file writes back
  // every key of it that it did not read.
  QVariantMap storedProps_;
  std::shared_ptr<MovieOpening> opening_;
  // Main thread: restores asked for (only the last one's movie is taken),
  // whether one waits for its movie, whether the restore under way is a
  // whole one (from the snapshot alone), and what the next restore runs
  // once it is done (a stopped recording's notices).
  int restores_ = 0;
  bool restoreUnderWay_ = false;
  bool wholeRestore_ = false;
  std::function<void(QKQTFile&)> whenRestored_;
  // Main thread: a restore is under way (it asks for the poster once, at its
  // end, with the stored poster time).
  bool restoring_ = false;
  // Main thread: posters asked for; only the last one asked for is shown.
  int posterAsks_ = 0;
  std::optional<QKTimeRange> pendingRamload_;
  std::optional<QKTimeRange> ramloadUnderWay_;  // main thread
  std::optional<QKTimeRange> ramloadNext_;      // main thread: asked for during a read
  bool ramloadRetryScheduled_ = false;
  // The props in the form a snapshot stores them, and what they were taken
  // from: a set of ten thousand clips gathered (a save, the set as read, an
  // unsaved-changes comparison) forms them again only for a file whose props
  // or ramload range changed.
  struct StoredMovieProps {
    quint64 changes = 0;
    std::optional<QKTimeRange> ramload;
    QVariantMap stored;
  };
  std::optional<StoredMovieProps> storedMovieProps_;
};
