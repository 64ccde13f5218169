// Pre-roll into texture contexts and RAM ranges of movie files: the
// pre-rolled count, contexts swapped only under the render lock, closing on
// eject, RAM ranges refused for lack of memory, and a pre-rolled movie's
// first frame on screen at the first frame after its trigger.
#include "framework/media/MovieProps.h"
#include "framework/render/DeferredReleaseArrays.h"
#include "framework/media/QKFileSource.h"
#include "framework/media/QKMovieTextureContext.h"
#include "framework/media/QKQTFile.h"
#include "framework/media/QKQTMovie.h"
#include "framework/toolkit/QKStatChecker.h"
#include "platform/foundation/HeapSetup.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/gl/Texture.h"
#include "platform/gl/TextureReader.h"
#include "platform/movie/MovieClock.h"
#include "platform/movie/PicturePool.h"
#include "tests/framework/media/MediaTestSupport.h"
#include "tests/support/GLTest.h"
#include "tests/support/TestClip.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ThreadCensus.h"
#include "tests/support/UnderSanitizer.h"
#include "tests/support/Eventually.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {
namespace P = MovieProps;

// A layer source: it plays the file's movie and can be paused.
class FakeSource : public QKFileSource, public QKQTMovieSubscriber {
 public:
  QString name() const override { return QStringLiteral("MovieSource"); }
  bool paused() const override { return paused_; }
  void setPausedMainThread(bool paused) override {
    paused_ = paused;
    ++pauseCalls;
  }
  std::atomic<bool> paused_{false};
  int pauseCalls = 0;
};

void writeMemInfo(const QString& path, long kilobytes) {
  writeFile(
      path,
      QStringLiteral("MemTotal: 16000000 kB\nMemAvailable: %1 kB\n").arg(kilobytes).toLatin1());
}

class MoviePrerollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UserDefaults::standard().resetForTesting();
    QKStatChecker::reset();
    QKStatChecker::setPresenter(
        [](const QString&, const QString&, const QStringList&, int) { return 0; });
    memInfo = TestEnvironment::makeTempDir() + "/meminfo";
    writeMemInfo(memInfo, 8000000);
    QKStatChecker::setMemInfoPath(memInfo);
  }
  void TearDown() override {
    for (auto& file : files) file->prepareToBeDeleted();
    files.clear();
    QKStatChecker::reset();
    UserDefaults::standard().resetForTesting();
  }

  std::shared_ptr<QKQTFile> open(const TestClipSpec& spec) {
    QString error;
    const QString path = TestClip::create(spec, QStringLiteral("clip.mov"), &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    auto movie = QKQTMovie::movieWithFile(path, &error, QKQTFile::movieOptions());
    EXPECT_TRUE(movie) << error.toStdString();
    auto file = QKQTFile::createQTWithPath(path, QFileInfo(path).fileName(), movie, &compositor);
    files.push_back(file);
    // Its poster is decoded on a worker: done before a test counts reads
    // or holds the workers.
    EXPECT_TRUE(MainThread::processUntil([&] { return !file->posterImage().isNull(); }, 10.0));
    return file;
  }

  static void setPreroll(const std::shared_ptr<QKQTFile>& file, int on) {
    file->setMovieProp(P::kDoMoviePreroll, on);
    file->threadedVisualContextInit();
  }

  unsigned filesWithAContext() const {
    unsigned n = 0;
    for (const auto& file : files) n += file->visualContext() ? 1 : 0;
    return n;
  }

  void memoryShort(bool isShort) {
    writeMemInfo(memInfo, isShort ? 1000 : 8000000);
    if (isShort) return;
    // The warning panel closes and the watchdog sees memory again.
    ASSERT_TRUE(MainThread::processUntil(
        [] {
          QKStatChecker::updateBelowMemoryThreshold();
          return !QKStatChecker::checkMemoryThreshold();
        },
        5.0));
  }

  // Runs the main thread until the file's RAM read (on a worker) is recorded.
  static void settle(const std::shared_ptr<QKQTFile>& file) {
    ASSERT_TRUE(MainThread::processUntil([&] { return !file->ramloadUnderWay(); }, 20.0));
  }
  static void setRam(const std::shared_ptr<QKQTFile>& file, const QKTimeRange& range) {
    file->setRamloadRange(range);
    settle(file);
  }

  FakeCompositor compositor;
  std::vector<std::shared_ptr<QKQTFile>> files;
  QString memInfo;
};

// Drops a file's pages from the page cache, so that its next read comes
// from the disk.
void evictFromPageCache(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

TestClipSpec smallClip(int frames = 10) {
  TestClipSpec spec;
  spec.frames = frames;
  return spec;
}

QKTimeRange range(const std::shared_ptr<QKQTFile>& file, int64_t startFrame, int64_t frames) {
  const Movie& movie = file->movieFile()->movie();
  const int64_t unit = movie.frameDuration().value;
  return QKTimeRange{QKTime{startFrame * unit, movie.timeScale(), 0},
                     QKTime{frames * unit, movie.timeScale(), 0}};
}

}  // namespace

TEST_F(MoviePrerollTest, ThePrerolledCountAlwaysEqualsTheFilesHoldingAContext) {
  for (int i = 0; i < 3; ++i) open(smallClip());
  ASSERT_EQ(QKStatChecker::cachedMovieCount(), 0u);
  for (int cycle = 0; cycle < 4; ++cycle) {
    for (const auto& file : files) {
      setPreroll(file, 1);
      EXPECT_EQ(QKStatChecker::cachedMovieCount(), filesWithAContext()) << "on, cycle " << cycle;
      // A movie let go of is opened again on a worker; the main thread
      // makes the context once it is open.
      EXPECT_TRUE(MainThread::processUntil([&] { return file->visualContext() != nullptr; }, 10.0));
      EXPECT_EQ(QKStatChecker::cachedMovieCount(), filesWithAContext()) << "on, cycle " << cycle;
    }
    setPreroll(files[0], 1);  // made again: the old context goes
    EXPECT_EQ(QKStatChecker::cachedMovieCount(), 3u);
    for (const auto& file : files) {
      setPreroll(file, 0);
      setPreroll(file, 0);
      EXPECT_EQ(QKStatChecker::cachedMovieCount(), filesWithAContext()) << "off, cycle " << cycle;
    }
    files[1]->unPreRollOnMainThread();
    EXPECT_EQ(QKStatChecker::cachedMovieCount(), 0u) << "nothing to release lowers nothing";
  }
  // The media inspector switches pre-roll on from a worker thread; a closed
  // movie is opened on a worker, and its context made on the main thread.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (const auto& file : files) setPreroll(file, 1);
    done = true;
  });
  ASSERT_TRUE(MainThread::processUntil(
      [&] { return done.load() && QKStatChecker::cachedMovieCount() == 3u; }, 10.0));
  worker.join();
  EXPECT_EQ(filesWithAContext(), 3u);
  files[2]->prepareToBeDeleted();
  EXPECT_EQ(QKStatChecker::cachedMovieCount(), 2u);
  EXPECT_EQ(QKStatChecker::cachedMovieCount(), filesWithAContext());
}

// A context the file holds is attached; one let go is detached as it
// leaves the file. A frame that read it just before may find it detached
// (it draws its last picture once more, kept until the frame's end), but
// never finds the file holding one detached, nor one not yet attached.
TEST_F(MoviePrerollTest, AFrameNeverSeesAContextHalfMadeOrHalfGone) {
  auto file = open(smallClip());
  std::atomic<bool> stop{false};
  std::atomic<int> seen{0};
  std::atomic<int> detachedSeen{0};
  // Draws the way the compositor does: under the render lock, never waiting.
  std::thread frames([&] {
    while (!stop) {
      std::this_thread::yield();
      if (!compositor.tryLockForFrame()) continue;
      if (auto context = file->visualContext()) {
        ++seen;
        if (!context->movie() && file->visualContext() == context) ++detachedSeen;
      }
      compositor.unlockFrame();
    }
  });
  for (int i = 0; i < 200; ++i) {
    setPreroll(file, 1);
    setPreroll(file, 1);
    if (i % 2)
      setPreroll(file, 0);
    else
      file->unPreRollOnMainThread();
    MainThread::processUntil([] { return false; }, 0.0);
  }
  // On a loaded machine the frame thread may not have run while a context
  // was there: leave one in place until a frame has drawn with it.
  setPreroll(file, 1);
  EXPECT_TRUE(MainThread::processUntil([&] { return seen.load() > 0; }, 10.0));
  stop = true;
  frames.join();
  EXPECT_EQ(detachedSeen.load(), 0);
  EXPECT_GT(compositor.locks.load(), 0) << "contexts are swapped under the render lock";
}

// A clip that is not pre-rolled has no texture context to let go: coming in,
// or having pre-roll turned off again, it never waits for the frame under
// way (the render lock), which would hold a set's load clip by clip.
TEST_F(MoviePrerollTest, AClipNotPrerolledNeverTakesTheRenderLock) {
  const int before = compositor.locks.load();
  auto file = open(smallClip());
  setPreroll(file, 0);
  file->unPreRollOnMainThread();
  EXPECT_EQ(compositor.locks.load(), before);
  setPreroll(file, 1);  // its movie went: a worker opens it again first
  ASSERT_TRUE(MainThread::processUntil([&] { return file->visualContext() != nullptr; }, 10.0));
  EXPECT_GT(compositor.locks.load(), before) << "a context made is swapped under the lock";
}

// The last reference to a pre-rolled file may go after the compositor has
// (a release the main thread runs as the application ends): going, the file
// never calls on the compositor.
TEST_F(MoviePrerollTest, APrerolledFileLetGoTakesNoRenderLock) {
  auto file = open(smallClip());
  setPreroll(file, 1);
  ASSERT_TRUE(MainThread::processUntil([&] { return file->visualContext() != nullptr; }, 10.0));
  const std::weak_ptr<QKMovieTextureContext> context = file->visualContext();
  const std::weak_ptr<QKQTFile> gone = file;
  const int before = compositor.locks.load();
  files.clear();
  file.reset();
  ASSERT_TRUE(gone.expired()) << "the test held the last reference";
  EXPECT_EQ(compositor.locks.load(), before);
  ASSERT_FALSE(context.expired()) << "handed to the deferred-release arrays";
  EXPECT_FALSE(context.lock()->movie()) << "detached";
  DeferredReleaseArrays::shared().purgeRenderers();
}

// A frame under way holds the render lock (a first draw compiling its
// shaders holds it for most of a second) while the main thread lets a
// pre-roll go: the eject's queued call, or the pre-roll switched off. Each
// returns at once rather than wait for the frame; the context is let go,
// detached, and handed over for release after the frame.
TEST_F(MoviePrerollTest, LettingAPrerollGoNeverWaitsForAFrameUnderWay) {
  struct Case {
    const char* how;
    std::function<void(const std::shared_ptr<QKQTFile>&)> letGo;
  };
  const Case cases[] = {
      {"ejected", [](const auto& file) { file->unPreRollOnMainThread(); }},
      {"pre-roll off", [](const auto& file) { setPreroll(file, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    auto file = open(smallClip());
    setPreroll(file, 1);
    const std::weak_ptr<QKMovieTextureContext> context = file->visualContext();
    ASSERT_FALSE(context.expired());
    std::mutex mutex;
    std::condition_variable changed;
    bool frameHeld = false, returned = false, frameGaveUp = false;
    std::thread frame([&] {
      while (!compositor.tryLockForFrame()) std::this_thread::yield();
      std::unique_lock<std::mutex> lock(mutex);
      frameHeld = true;
      changed.notify_all();
      // Let go once the main thread returned, or (it would never return
      // while the frame holds the lock) after a while, noting it.
      frameGaveUp = !changed.wait_for(lock, std::chrono::seconds(5), [&] { return returned; });
      compositor.unlockFrame();
    });
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return frameHeld; });
    }
    c.letGo(file);
    {
      std::lock_guard<std::mutex> lock(mutex);
      returned = true;
    }
    changed.notify_all();
    frame.join();
    EXPECT_FALSE(frameGaveUp) << "letting the pre-roll go waited for the frame under way";
    EXPECT_FALSE(file->visualContext());
    ASSERT_FALSE(context.expired()) << "handed to the deferred-release arrays, not freed here";
    EXPECT_FALSE(context.lock()->movie()) << "detached";
    EXPECT_EQ(QKStatChecker::cachedMovieCount(), 0u);
    DeferredReleaseArrays::shared().purgeRenderers();
  }
}

TEST_F(MoviePrerollTest, EjectingClosesTheMovieUnlessItIsKeptInRam) {
  auto plain = open(smallClip());
  auto kept = open(smallClip());
  kept->setMovieProp(P::kRamload, 1);
  setPreroll(plain, 1);
  setPreroll(kept, 1);

  auto source = std::make_shared<FakeSource>();
  plain->setCurrentSource(source);
  plain->unPreRollOnMainThread();
  EXPECT_TRUE(plain->visualContext()) << "a playing file keeps its pre-roll";
  plain->setCurrentSource(nullptr);

  const std::weak_ptr<QKMovieTextureContext> context = plain->visualContext();
  plain->unPreRollOnMainThread();
  kept->unPreRollOnMainThread();
  EXPECT_FALSE(plain->visualContext());
  EXPECT_FALSE(context.expired()) << "handed to the deferred-release arrays, not freed here";
  EXPECT_FALSE(context.lock()->movie()) << "detached";
  DeferredReleaseArrays::shared().purgeRenderers();
  EXPECT_TRUE(context.expired());
  EXPECT_FALSE(plain->movieFile()) << "closed until it is played again";
  EXPECT_FALSE(kept->visualContext());
  EXPECT_TRUE(kept->movieFile());

  QString error;  // a trigger opens it on a worker; the main thread takes it
  plain->adoptMovieForTrigger(QKQTFile::openForTrigger(plain->movieOrigin(), &error), error);
  ASSERT_TRUE(plain->movieFile()) << "reopened for the next trigger";
  EXPECT_TRUE(plain->movieFile()->isLocked());
}

// A movie the file lets go of (ejected or deleted) gives back its frames,
// decoder and threads at once, though the render thread may still hold it
// for the texture it is letting go.
TEST_F(MoviePrerollTest, AMovieLetGoOfFreesItsFramesAndThreadsAtOnce) {
  const QString decodeThread = QStringLiteral("movie decode");
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted" : "ejected");
    auto file = open(smallClip());
    setPreroll(file, 1);
    const std::shared_ptr<Movie> held = file->movieFile()->sharedMovie();
    ASSERT_TRUE(held->preroll(5.0));
    held->setStandby(false);
    held->setRate(1.0);  // playing, it does not park
    ASSERT_TRUE(waitFor([&] { return !ThreadCensus::named(decodeThread).empty(); }));

    deleted ? file->prepareToBeDeleted() : file->unPreRollOnMainThread();
    EXPECT_FALSE(file->movieFile());
    EXPECT_TRUE(waitFor([&] { return ThreadCensus::named(decodeThread).empty(); }));
    EXPECT_EQ(held->frameStore().size(), 0u);
  }
}

// A clip waiting in the bin is set up (play head, selection) without a
// decode; a pre-rolled one has its first picture and parks at once, its
// decoder and thread gone long before a standing movie would park; a layer
// taking a clip makes it decode what its transport asks for.
TEST_F(MoviePrerollTest, AClipWaitingInTheBinDecodesNothingAndAPrerolledOneParksAtOnce) {
  const QString decodeThread = QStringLiteral("movie decode");
  auto waiting = open(smallClip(30));
  auto prerolled = open(smallClip(30));
  Movie& still = waiting->movieFile()->movie();
  EXPECT_TRUE(still.standby());
  still.setCurrentTime(range(waiting, 5, 1).start);
  MainThread::processUntil([] { return false; }, 0.3);
  EXPECT_EQ(still.frameStore().size(), 0u) << "nothing shows the clip yet";
  EXPECT_TRUE(ThreadCensus::named(decodeThread).empty());

  setPreroll(prerolled, 1);
  Movie& ready = prerolled->movieFile()->movie();
  ASSERT_TRUE(waitFor(
      [&] { return ready.frameStore().contains(ready.frameIndexAt(ready.clock().nowNanos())); },
      10.0));
  EXPECT_TRUE(waitFor([&] { return ThreadCensus::named(decodeThread).empty(); }, 1.5))
      << "the pre-rolled movie parks at once";
  EXPECT_TRUE(ready.frameStore().contains(ready.frameIndexAt(ready.clock().nowNanos())))
      << "parked, it keeps the picture its texture shows";

  auto source = std::make_shared<FakeSource>();
  waiting->setCurrentSource(source);
  waiting->movieFile()->setSubscriber(source);
  EXPECT_FALSE(still.standby());
  still.setRate(1.0);
  EXPECT_TRUE(waitFor([&] { return still.frameStore().size() > 0; }, 10.0));
  waiting->movieFile()->clearSubscriber();
  EXPECT_TRUE(still.standby()) << "let go, it waits again";
  waiting->setCurrentSource(nullptr);
}

// The bin's pre-roll of a clip decodes its one picture on the movie's worker
// alone: frame threads would each decode a frame only for the first to be
// kept, and the clip parks at once. The census is taken as the picture comes
// out of the codec, while the decoder that made it is alive.
TEST_F(MoviePrerollTest, TheBinsPrerollDecodesItsPictureWithoutCodecThreads) {
  // Shared with the movie, which the fixture keeps until its tear-down.
  struct Census {
    std::mutex mutex;
    std::vector<std::size_t> threadsAtPicture;
  };
  const auto census = std::make_shared<Census>();
  const Movie::Options before = QKQTFile::movieOptions();
  Movie::Options options = before;
  options.pictureDecoded = [census](int64_t) {
    const std::size_t threads = ThreadCensus::named(QStringLiteral("movie decode")).size();
    std::lock_guard<std::mutex> lock(census->mutex);
    census->threadsAtPicture.push_back(threads);
  };
  QKQTFile::setMovieOptions(options);
  auto file = open(smallClip(30));
  QKQTFile::setMovieOptions(before);
  ASSERT_TRUE(waitFor([] { return ThreadCensus::named(QStringLiteral("movie decode")).empty(); }));

  setPreroll(file, 1);
  Movie& movie = file->movieFile()->movie();
  ASSERT_TRUE(waitFor(
      [&] { return movie.frameStore().contains(movie.frameIndexAt(movie.clock().nowNanos())); },
      10.0));
  std::lock_guard<std::mutex> lock(census->mutex);
  const std::vector<std::size_t>& counts = census->threadsAtPicture;
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(*std::max_element(counts.begin(), counts.end()), 1u)
      << "threads decoding while the bin pre-rolled the clip";
}

// Pre-roll and RAM loading asked for on a worker for a closed movie, while
// the main thread waits for that worker: the worker hands the call to the
// main thread instead of waiting for it, and the work is done there.
TEST_F(MoviePrerollTest, AWorkerPreparingAClosedMovieDoesNotWaitForTheMainThread) {
  auto file = open(smallClip(30));
  const QKTimeRange firstTen = range(file, 0, 10);
  struct Case {
    const char* name;
    std::function<void()> onWorker;
    std::function<bool()> done;
  };
  const Case cases[] = {
      {"pre-roll", [&] { file->threadedVisualContextInit(); },
       [&] { return file->visualContext() != nullptr; }},
      {"RAM range", [&] { file->setRamloadRange(firstTen); },
       [&] { return P::range(file->movieProp(P::kRamloadRange)) == firstTen; }},
  };
  file->setMovieProp(P::kDoMoviePreroll, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file->unPreRollOnMainThread();  // closed until played again
    ASSERT_FALSE(file->movieFile());
    auto worker = std::async(std::launch::async, c.onWorker);
    // This thread waits for the worker, as the main thread may.
    const bool withoutTheMainThread =
        worker.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    // Frees a worker that waits for the main thread after all.
    MainThread::processUntil(
        [&] {
          return worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready && c.done();
        },
        30.0);
    EXPECT_TRUE(withoutTheMainThread) << "the worker waited for the main thread";
    EXPECT_TRUE(c.done());
    EXPECT_TRUE(file->movieFile());
  }
}

TEST_F(MoviePrerollTest, ShortMemoryTurnsPreRollOff) {
  auto file = open(smallClip());
  memoryShort(true);
  setPreroll(file, 1);
  EXPECT_EQ(file->movieProp(P::kDoMoviePreroll).toInt(), 0);
  EXPECT_FALSE(file->visualContext());
  EXPECT_EQ(QKStatChecker::cachedMovieCount(), 0u);
}

TEST_F(MoviePrerollTest, RamRangesLoadFlushAndStayWhenUnchanged) {
  auto file = open(smallClip(30));
  Movie& movie = file->movieFile()->movie();
  setRam(file, range(file, 0, 10));
  EXPECT_GT(movie.ramBytes(), 0);
  EXPECT_EQ(P::range(file->movieProp(P::kRamloadRange)), range(file, 0, 10));
  const int64_t loaded = movie.ramBytes();
  const int64_t reads = movie.fileBytesRead();

  auto source = std::make_shared<FakeSource>();
  file->movieFile()->setSubscriber(source);
  file->setRamloadRange(range(file, 0, 10));
  EXPECT_FALSE(file->ramloadUnderWay());
  EXPECT_EQ(movie.ramBytes(), loaded);
  EXPECT_EQ(movie.fileBytesRead(), reads) << "the range already recorded does nothing at all";
  EXPECT_EQ(source->pauseCalls, 0);

  setRam(file, range(file, 5, 10));
  EXPECT_EQ(source->pauseCalls, 0) << "the playing clip goes on through the flush and the load";
  const int64_t moved = movie.ramBytes();
  setRam(file, range(file, 0, 0));
  EXPECT_LT(movie.ramBytes(), moved) << "flushed; the movie's header may stay";
  EXPECT_EQ(P::range(file->movieProp(P::kRamloadRange)).duration.value, 0);
}

TEST_F(MoviePrerollTest, ARangeRefusedForLackOfMemoryIsLoadedOnceMemoryAllows) {
  auto file = open(smallClip(30));
  Movie& movie = file->movieFile()->movie();
  setRam(file, range(file, 0, 10));
  memoryShort(true);
  setRam(file, range(file, 5, 20));
  EXPECT_EQ(P::range(file->movieProp(P::kRamloadRange)), range(file, 5, 5))
      << "only what stayed in memory is recorded";
  ASSERT_TRUE(file->pendingRamloadRange());
  const QVariantMap stored = file->createSnapshot().value("movieProps").toMap();
  EXPECT_EQ(P::range(stored.value(P::kRamloadRange)), range(file, 5, 20))
      << "the project keeps what the user asked for";

  file->retryPendingRamloadRange();
  settle(file);
  EXPECT_TRUE(file->pendingRamloadRange()) << "still short";
  memoryShort(false);
  file->retryPendingRamloadRange();
  settle(file);
  EXPECT_FALSE(file->pendingRamloadRange());
  EXPECT_EQ(P::range(file->movieProp(P::kRamloadRange)), range(file, 5, 20));
  EXPECT_GT(movie.ramBytes(), 0);
}

// A large movie read into memory whole: the read runs on a worker while the
// main thread goes on (its posted calls run while the read has not ended),
// the playing source plays on meanwhile, and the range recorded at the end is
// the one read. Ranges asked for during the read follow it, the last first.
TEST_F(MoviePrerollTest, AWholeMovieIsReadIntoMemoryOffTheMainThread) {
  TestClipSpec spec;
  spec.width = 640;
  spec.height = 360;
  spec.frames = 90;
  spec.chromaNoise = 40;
  auto file = open(spec);
  Movie& movie = file->movieFile()->movie();
  auto source = std::make_shared<FakeSource>();
  file->movieFile()->setSubscriber(source);
  const QKTimeRange all{QKTime{0, movie.duration().scale, 0}, movie.duration()};
  const int64_t readBefore = movie.fileBytesRead();

  // Every worker of the pool held: the read waits for one of them.
  HeldWorkers gates;
  file->setRamloadRange(all);
  ASSERT_TRUE(file->ramloadUnderWay());
  EXPECT_FALSE(source->paused());
  int ranDuringTheRead = 0;
  for (int i = 0; i < 5; ++i)
    MainThread::post([&] { ranDuringTheRead += file->ramloadUnderWay() ? 1 : 0; });
  MainThread::processUntil([] { return false; }, 0.1);
  EXPECT_EQ(ranDuringTheRead, 5) << "the main thread was held by the read";
  EXPECT_EQ(movie.ramBytes(), 0) << "read on the main thread";
  EXPECT_EQ(movie.fileBytesRead(), readBefore);
  EXPECT_FALSE(file->movieProp(P::kRamloadRange).isValid() &&
               P::range(file->movieProp(P::kRamloadRange)) == all)
      << "recorded before it was read";
  // Asked for during the read: only the last is applied, after it.
  file->setRamloadRange(range(file, 0, 10));
  file->setRamloadRange(all);
  EXPECT_EQ(P::range(file->createSnapshot().value("movieProps").toMap().value(P::kRamloadRange)),
            all);

  gates.release();
  settle(file);
  EXPECT_EQ(P::range(file->movieProp(P::kRamloadRange)), all);
  EXPECT_FALSE(file->pendingRamloadRange());
  EXPECT_GE(movie.ramBytes(), QFileInfo(file->fullPath()).size() / 2)
      << "the movie's frames are in memory";
  EXPECT_EQ(source->pauseCalls, 0);
}

// Runs the main loop until the file's RAM load has ended, a timer turning
// every millisecond beside it; answers how often the timer ran while the
// load was under way (the call that asks for the load starts it and
// returns). How long the loop may stand still is bench_media's RamLoad.
int timerTurnsWhileLoading(const std::shared_ptr<QKQTFile>& file,
                           const std::function<void()>& ask) {
  int turns = 0;
  QTimer ticker;
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] { turns += file->ramloadUnderWay() ? 1 : 0; });
  ticker.start();
  ask();
  EXPECT_TRUE(file->ramloadUnderWay()) << "the load is left to a worker";
  EXPECT_TRUE(MainThread::processUntil([&] { return !file->ramloadUnderWay(); }, 120.0));
  return turns;
}

// A clip of 200 MB read into memory whole, from the disk: the main loop
// goes on meanwhile, whether the clip was open or closed (a worker opens
// it), and the source playing the clip is not paused: it goes on from the
// disk until the read has ended.
TEST_F(MoviePrerollTest, ALargeClipLoadsIntoMemoryWhileTheInterfaceAndTheClipGoOn) {
  // The heap as ZAPH sets it up (the test has a process of its own).
  HeapSetup::apply();
  TestClipSpec spec;
  spec.width = 1920;
  spec.height = 1080;
  spec.frames = 150;
  spec.quality = 1;
  spec.chromaNoise = 127;
  auto file = open(spec);
  const int64_t bytes = QFileInfo(file->fullPath()).size();
  ASSERT_GE(bytes, int64_t(200) << 20);
  Movie& movie = file->movieFile()->movie();
  const QKTimeRange all{QKTime{0, movie.duration().scale, 0}, movie.duration()};
  const QKTimeRange none{QKTime{0, movie.duration().scale, 0},
                         QKTime{0, movie.duration().scale, 0}};

  // Playing.
  auto source = std::make_shared<FakeSource>();
  file->movieFile()->setSubscriber(source);
  evictFromPageCache(file->fullPath());
  EXPECT_GT(timerTurnsWhileLoading(file,
                                   [&] {
                                     file->setRamloadRange(all);
                                     EXPECT_FALSE(source->paused())
                                         << "the clip plays from the disk meanwhile";
                                   }),
            0);
  EXPECT_EQ(source->pauseCalls, 0);
  EXPECT_EQ(P::range(file->movieProp(P::kRamloadRange)), all);
  EXPECT_GE(movie.ramBytes(), bytes * 9 / 10);

  // Closed: the load opens it.
  setRam(file, none);
  file->setMovieProp(P::kRamload, 0);
  file->unPreRollOnMainThread();
  ASSERT_FALSE(file->movieFile());
  evictFromPageCache(file->fullPath());
  EXPECT_GT(timerTurnsWhileLoading(file, [&] { file->setRamloadRange(all); }), 0);
  ASSERT_TRUE(file->movieFile());
  EXPECT_GE(file->movieFile()->movie().ramBytes(), bytes * 9 / 10);
}

// A closed clip triggered while a worker opens it for its RAM load: the
// trigger opens it at once and plays, and the load goes on into that movie.
TEST_F(MoviePrerollTest, AClipTriggeredWhileItsLoadOpensItPlaysAndTheLoadFollows) {
  auto file = open(smallClip(30));
  const QKTimeRange first = range(file, 0, 10);
  file->unPreRollOnMainThread();
  ASSERT_FALSE(file->movieFile());
  HeldWorkers gates;
  file->setRamloadRange(first);
  EXPECT_TRUE(file->ramloadUnderWay());
  EXPECT_FALSE(file->movieFile()) << "opened on the main thread";
  QString error;  // the trigger's own opening, on the layer's worker
  file->adoptMovieForTrigger(QKQTFile::openForTrigger(file->movieOrigin(), &error), error);
  const std::shared_ptr<QKQTMovie> triggered = file->movieFile();
  ASSERT_TRUE(triggered);
  gates.release();
  settle(file);
  EXPECT_EQ(file->movieFile(), triggered);
  EXPECT_EQ(P::range(file->movieProp(P::kRamloadRange)), first);
  EXPECT_GT(triggered->movie().ramBytes(), 0);
}

// A warped clip closed since its last play: the inspector's Warp and Reset
// and a RAM load each open it on a worker (the workers held, it stays
// closed on the main thread); once it is in, the main thread builds its
// warp and makes the change.
TEST_F(MoviePrerollTest, AClosedWarpedClipOpensOnAWorkerForItsWarpResetAndRamLoad) {
  struct Case {
    const char* what;
    std::function<void(const std::shared_ptr<QKQTFile>&, const QKTimeRange&)> ask;
    std::function<bool(const std::shared_ptr<QKQTFile>&, const QKTimeRange&)> done;
  };
  const Case cases[] = {
      {"warp", [](const auto& file, const auto&) { file->createWarpedMovieFile(); },
       [](const auto& file, const auto&) { return file->movieFile() && file->movieIsWarped(); }},
      {"reset", [](const auto& file, const auto&) { file->createUnwarpedMovieFile(); },
       [](const auto& file, const auto&) {
         return file->movieFile() && !file->movieIsWarped() &&
                file->warpMarkers()[0]->warpTime() == file->warpMarkers()[0]->originalTime();
       }},
      {"RAM load", [](const auto& file, const auto& wanted) { file->setRamloadRange(wanted); },
       [](const auto& file, const auto& wanted) {
         return file->movieFile() && file->movieIsWarped() && !file->ramloadUnderWay() &&
                P::range(file->movieProp(P::kRamloadRange)) == wanted;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto file = open(smallClip(30));
    const QKTime duration = file->movieFile()->movie().duration();
    file->addWarpMarkerAtTime(QKTime{duration.value / 2, duration.scale, 0});
    file->warpMarkers()[0]->setBeatPosition(0.25f);
    file->createWarpedMovieFile();
    ASSERT_TRUE(file->movieIsWarped());
    const QKTimeRange wanted = range(file, 0, 10);
    file->unPreRollOnMainThread();
    ASSERT_FALSE(file->movieFile());

    HeldWorkers gates;
    c.ask(file, wanted);
    EXPECT_FALSE(file->movieFile()) << "opened on the main thread";
    gates.release();
    EXPECT_TRUE(MainThread::processUntil([&] { return c.done(file, wanted); }, 20.0));
  }
}

TEST_F(MoviePrerollTest, AFileDeletedDuringItsReadRecordsNothing) {
  auto file = open(smallClip(30));
  HeldWorkers gates;
  file->setRamloadRange(range(file, 0, 10));
  file->prepareToBeDeleted();
  gates.release();
  settle(file);
  EXPECT_FALSE(file->movieProp(P::kRamloadRange).isValid() &&
               P::range(file->movieProp(P::kRamloadRange)) == range(file, 0, 10));
}

TEST_F(MoviePrerollTest, ANewFileKeepsItsFirstFramesInRamWhenAsked) {
  UserDefaults::standard().setValue(QStringLiteral("ramloadDefault"), 1);
  UserDefaults::standard().setValue(QStringLiteral("ramloadRangeDefault"), 6);
  auto file = open(smallClip(30));
  settle(file);
  EXPECT_EQ(P::range(file->movieProp(P::kRamloadRange)), range(file, 0, 6));
  EXPECT_GT(file->movieFile()->movie().ramBytes(), 0);
}

class MoviePrerollRenderTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    UserDefaults::standard().resetForTesting();
    QKStatChecker::reset();
    UserDefaults::standard().setValue(QStringLiteral("doMoviePrerollDefault"), 1);
    Movie::Options options;
    options.clock = &clock;
    QKQTFile::setMovieOptions(options);
  }
  void TearDown() override {
    if (file) file->prepareToBeDeleted();
    file.reset();
    QKQTFile::setMovieOptions({});
    QKStatChecker::reset();
    UserDefaults::standard().resetForTesting();
    GLTest::TearDown();
  }

  void openClip(int width, int height, int frames) {
    TestClipSpec spec;
    spec.width = width;
    spec.height = height;
    spec.frames = frames;
    QString error;
    const QString path = TestClip::create(spec, QStringLiteral("clip.mov"), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    auto movie = QKQTMovie::movieWithFile(path, &error, QKQTFile::movieOptions());
    ASSERT_TRUE(movie) << error.toStdString();
    file = QKQTFile::createQTWithPath(path, QStringLiteral("clip.mov"), movie, &compositor);
  }

  bool renderUntilPrerolled() {
    return MainThread::processUntil(
        [&] {
          gl::RenderThread::instance().runFrameNow();
          auto context = file->visualContext();
          return context && context->hasPicture();
        },
        20.0);
  }

  // Movies may outlive a test by a little (a pre-roll still finishing, a
  // release queued to the main thread): their clock lives on.
  static inline ManualMovieClock clock;
  FakeCompositor compositor;
  std::shared_ptr<QKQTFile> file;
};

TEST_F(MoviePrerollRenderTest, APrerolledMovieShowsItsFirstFrameOnTheFirstFrameAfterItsTrigger) {
  openClip(64, 48, 20);
  const auto context = file->visualContext();
  ASSERT_TRUE(context) << "pre-rolled into a texture context when made";
  ASSERT_TRUE(renderUntilPrerolled());
  EXPECT_EQ(context->frameIndex(), 0);

  // The layer: on each frame, under the render lock, it draws what the
  // file's texture context holds.
  std::atomic<int> framesAfterTrigger{0};
  int firstShown = -2;
  std::atomic<bool> triggered{false};
  const int handler = gl::RenderThread::instance().addFrameHandler([&](const auto&) {
    if (!triggered || !compositor.tryLockForFrame()) return;
    if (++framesAfterTrigger == 1) {
      const auto shown = file->visualContext();
      firstShown = shown && shown->texture()
                       ? TestClip::frameNumberIn(gl::TextureReader::read(shown->texture()))
                       : -1;
    }
    compositor.unlockFrame();
  });

  auto source = std::make_shared<FakeSource>();
  const std::shared_ptr<QKQTMovie> movie = file->movieFile();
  file->setCurrentSource(source);
  movie->setSubscriber(source);
  movie->unlock();
  movie->movie().play();
  triggered = true;
  gl::RenderThread::instance().runFrameNow();
  gl::RenderThread::instance().removeFrameHandler(handler);
  EXPECT_EQ(framesAfterTrigger.load(), 1);
  EXPECT_EQ(firstShown, 0) << "the first frame is on screen at the first frame after the trigger";

  file->setCurrentSource(nullptr);
  movie->clearSubscriber();
  movie->lock();
}

// Where the GL draws on the CPU (four-byte pictures) a texture is a picture
// in memory too. A pre-rolled clip waiting in the bin keeps the frame at its
// play head once, as 4:2:0 planes (under half a picture) in its texture:
// neither the movie's store nor a decoder's pool holds them besides; a
// trigger shows that frame at once and the pictures follow; a clip a layer
// played and let go rests the same once it parks.
TEST_F(MoviePrerollRenderTest, AnIdleClipOfFourBytePicturesKeepsItsPlayHeadOnceAsPlanes) {
  Movie::Options options;
  options.clock = &clock;
  options.frameFormat = VideoFrame::Format::Bgra;
  options.cacheBytes = Movie::Options::kPackedCacheBytes;
  QKQTFile::setMovieOptions(options);
  constexpr int kWidth = 640;
  constexpr int kHeight = 360;
  openClip(kWidth, kHeight, 30);
  ASSERT_TRUE(renderUntilPrerolled());
  const auto context = file->visualContext();
  const std::shared_ptr<QKQTMovie> qt = file->movieFile();
  Movie& movie = qt->movie();
  const FrameStore& store = movie.frameStore();
  const QString decodeThread = QStringLiteral("movie decode");
  // What the texture holds, looked at on the render thread.
  const auto textureIs = [&](bool planes) {
    std::atomic<int> answer{-1};
    const int handler = gl::RenderThread::instance().addFrameHandler([&](const auto&) {
      const gl::TextureHandle& texture = context->texture();
      if (texture && texture.storage()) answer = texture.storage()->yuvPicture() ? 1 : 0;
    });
    gl::RenderThread::instance().runFrameNow();
    gl::RenderThread::instance().removeFrameHandler(handler);
    return answer.load() == (planes ? 1 : 0);
  };
  // The clock past the park time from its start: a movie parks no sooner
  // than that after it was made.
  clock.advance(4.0);
  const int64_t planeBytes = int64_t(kWidth) * kHeight * 3 / 2;
  const auto restsAsPlanes = [&] {
    const bool planesUp = textureIs(true);  // runs a frame, as the render thread would
    return planesUp && context->frameIndex() == 0 && ThreadCensus::named(decodeThread).empty() &&
           store.size() == 0 && PicturePool::bytesInProcess() < planeBytes;
  };
  EXPECT_TRUE(MainThread::processUntil(restsAsPlanes, 5.0))
      << "pre-rolled: " << store.size() << " frames, " << store.bytes() << " bytes; "
      << PicturePool::bytesInProcess() << " bytes in decoders' pools; decode threads "
      << ThreadCensus::named(decodeThread).size() << ", texture of planes " << textureIs(true);
  // The render thread asks on at every frame and finds nothing in the store:
  // the frame at rest is not decoded again.
  const int64_t decodedAtRest = movie.framesDecoded();
  for (int frame = 0; frame < 10; ++frame) {
    gl::RenderThread::instance().runFrameNow();
    QThread::msleep(10);
  }
  EXPECT_EQ(movie.framesDecoded(), decodedAtRest);
  EXPECT_TRUE(ThreadCensus::named(decodeThread).empty());
  EXPECT_EQ(store.size(), 0u);

  auto source = std::make_shared<FakeSource>();
  file->setCurrentSource(source);
  qt->setSubscriber(source);
  qt->unlock();
  movie.play();
  gl::RenderThread::instance().runFrameNow();
  EXPECT_EQ(context->frameIndex(), 0) << "the trigger shows the pre-rolled frame at once";
  for (int frame = 1; frame <= 10; ++frame) {
    clock.advance(1.0 / 30.0);
    ASSERT_TRUE(movie.preroll(5.0));
    gl::RenderThread::instance().runFrameNow();
  }
  EXPECT_GT(context->frameIndex(), 0);
  EXPECT_TRUE(textureIs(false)) << "playing, the texture is a picture";
  EXPECT_GT(store.bytes() - store.planeBytes(), 0);

  movie.stop();
  movie.gotoBeginning();
  file->setCurrentSource(nullptr);
  qt->clearSubscriber();
  qt->lock();
  clock.advance(4.0);  // past the time a standing movie parks after
  EXPECT_TRUE(MainThread::processUntil(restsAsPlanes, 5.0))
      << "let go: " << store.size() << " frames, " << store.bytes() << " bytes; "
      << PicturePool::bytesInProcess() << " bytes in decoders' pools";
  EXPECT_EQ(context->frameIndex(), 0);
}

TEST_F(MoviePrerollRenderTest, PrerollingAFullHdMovieNeverHoldsTheRenderLockForTheDecode) {
  std::atomic<int> drawn{0};
  std::atomic<int> skipped{0};
  const int handler = gl::RenderThread::instance().addFrameHandler([&](const auto&) {
    if (!compositor.tryLockForFrame()) {
      ++skipped;
      return;
    }
    ++drawn;
    compositor.unlockFrame();
  });
  std::atomic<bool> stop{false};
  std::thread display([&] {
    while (!stop) gl::RenderThread::instance().runFrameNow();
  });
  openClip(1920, 1080, 3);
  const bool prerolled = renderUntilPrerolled();
  stop = true;
  display.join();
  gl::RenderThread::instance().removeFrameHandler(handler);
  ASSERT_TRUE(prerolled);
  EXPECT_EQ(file->visualContext()->frameIndex(), 0);
  EXPECT_GT(compositor.locks.load(), 0);
  EXPECT_GT(drawn.load(), 0);
  // Swapping a context in is a few pointer moves; decoding or uploading a
  // 1080p frame under the lock would cost milliseconds of the holder's time
  // (tens of them under a sanitizer, where the swap itself may take one).
  const long budgetMicros = kUnderSanitizer ? 5000 : 1000;
  EXPECT_LT(compositor.longestHoldCpuMicros.load(), budgetMicros)
      << "frames drawn " << drawn.load() << ", skipped " << skipped.load();
}
