// The main loop while a clip of 200 MB (1080p, 150 frames) is read into
// memory whole, from the disk (its pages dropped from the cache first).
//   bench_media --benchmark_filter=RamLoad
//   Playing: the clip's movie is open and a source plays it
//   Closed:  the clip is closed, so the load opens it (on a worker)
// "gap_ms" is the longest time the main loop, turned every millisecond,
// stood still while the load ran, less what was not ours (the main thread
// waiting for a processor, and the loop's own millisecond of sleep however
// long the machine let it last); "wall_gap_ms" is the same by the clock.
// The budget is 50 ms: a performer's clicks and the palettes' redraws
// never wait longer for a load.
#include "bench/Budget.h"
#include "framework/media/CompositorInterface.h"
#include "framework/media/MovieProps.h"
#include "framework/media/QKFileSource.h"
#include "framework/media/QKQTFile.h"
#include "framework/media/QKQTMovie.h"
#include "framework/media/QKQTMovieSubscriber.h"
#include "framework/media/UniqueIDCounter.h"
#include "framework/toolkit/QKStatChecker.h"
#include "platform/foundation/HeapSetup.h"
#include "platform/movie/Movie.h"
#include "tests/support/TestClip.h"
#include "tests/support/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>

namespace {

constexpr double kBudgetMs = 50.0;

class BenchCompositor : public CompositorInterface {
 public:
  long getUniqueID() override { return ids_.next(); }
  void uniqueIDRecovered(long uniqueID) override { ids_.recovered(uniqueID); }
  void lockForRender() override { renderMutex_.lock(); }
  void unlockRender() override { renderMutex_.unlock(); }

 private:
  UniqueIDCounter ids_;
  std::mutex renderMutex_;
};

// A layer source playing the file's movie.
class PlayingSource : public QKFileSource, public QKQTMovieSubscriber {
 public:
  QString name() const override { return QStringLiteral("MovieSource"); }
  bool paused() const override { return false; }
  void setPausedMainThread(bool) override {}
};

// What the kernel counts of the calling thread (its schedstat): the time it
// ran and the time it waited, runnable, for a processor, in nanoseconds.
struct ThreadTimes {
  qint64 ranNs = 0;
  qint64 waitedNs = 0;
  static ThreadTimes now() {
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    if (fields.size() < 2) return {};
    return {fields[0].toLongLong(), fields[1].toLongLong()};
  }
};

struct LoopGap {
  qint64 wallMs = 0;
  qint64 ownMs = 0;
};

void evictFromPageCache(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// Runs the main loop until the file's RAM load has ended, turning every
// millisecond; answers the longest gap between turns, the call that asks
// for the load included.
LoopGap longestGapWhileLoading(const std::shared_ptr<QKQTFile>& file,
                               const std::function<void()>& ask) {
  QElapsedTimer sinceLastTurn;
  LoopGap longest;
  qint64 notOursNs = 0;
  qint64 notOursAtTurn = 0;
  qint64 waitedAtTurn = ThreadTimes::now().waitedNs;
  auto turn = [&] {
    const qint64 gapNs = sinceLastTurn.nsecsElapsed();
    sinceLastTurn.restart();
    const qint64 waited = ThreadTimes::now().waitedNs;
    const qint64 ownNs = gapNs - (waited - waitedAtTurn) - (notOursNs - notOursAtTurn);
    longest.wallMs = std::max(longest.wallMs, gapNs / 1000000);
    longest.ownMs = std::max(longest.ownMs, ownNs / 1000000);
    waitedAtTurn = waited;
    notOursAtTurn = notOursNs;
  };
  QTimer ticker;
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, turn);
  ticker.start();
  sinceLastTurn.start();
  ask();
  QElapsedTimer limit;
  limit.start();
  while (file->ramloadUnderWay() && limit.elapsed() < 120000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents();
    const ThreadTimes before = ThreadTimes::now();
    QElapsedTimer slept;
    slept.start();
    QThread::msleep(1);
    const qint64 sleptNs = slept.nsecsElapsed();
    const ThreadTimes after = ThreadTimes::now();
    notOursNs += sleptNs - (after.waitedNs - before.waitedNs) - (after.ranNs - before.ranNs);
  }
  turn();
  return longest;
}

const QString& largeClip() {
  static const QString path = [] {
    TestClipSpec spec;
    spec.width = 1920;
    spec.height = 1080;
    spec.frames = 150;
    spec.quality = 1;
    spec.chromaNoise = 127;
    QString error;
    const QString made = TestClip::create(spec, QStringLiteral("large.mov"), &error);
    if (!error.isEmpty()) std::fprintf(stderr, "clip: %s\n", qPrintable(error));
    return made;
  }();
  return path;
}

void setUpMemoryCheck() {
  // Memory is never short here: no warning panel, no refusal.
  const QString memInfo = TestEnvironment::makeTempDir(QStringLiteral("bench")) + "/meminfo";
  QFile file(memInfo);
  if (file.open(QIODevice::WriteOnly))
    file.write("MemTotal: 16000000 kB\nMemAvailable: 8000000 kB\n");
  file.close();
  QKStatChecker::reset();
  QKStatChecker::setPresenter(
      [](const QString&, const QString&, const QStringList&, int) { return 0; });
  QKStatChecker::setMemInfoPath(memInfo);
}

void RamLoadMainLoop(benchmark::State& state) {
  const bool closed = state.range(0) == 1;
  HeapSetup::apply();
  setUpMemoryCheck();
  const QString& path = largeClip();
  if (path.isEmpty()) {
    state.SkipWithError("no clip");
    return;
  }
  BenchCompositor compositor;
  LoopGap worst;
  for (auto _ : state) {
    state.PauseTiming();
    QString error;
    auto movie = QKQTMovie::movieWithFile(path, &error, QKQTFile::movieOptions());
    if (!movie) {
      state.SkipWithError(qPrintable(error));
      return;
    }
    auto file = QKQTFile::createQTWithPath(path, QFileInfo(path).fileName(), movie, &compositor);
    auto source = std::make_shared<PlayingSource>();
    if (closed)
      file->unPreRollOnMainThread();
    else
      file->movieFile()->setSubscriber(source);
    evictFromPageCache(path);
    const QKTimeRange all{QKTime{0, movie->movie().duration().scale, 0}, movie->movie().duration()};
    movie.reset();
    state.ResumeTiming();
    const LoopGap gap = longestGapWhileLoading(file, [&] { file->setRamloadRange(all); });
    state.PauseTiming();
    worst.ownMs = std::max(worst.ownMs, gap.ownMs);
    worst.wallMs = std::max(worst.wallMs, gap.wallMs);
    file->prepareToBeDeleted();
    file.reset();
    state.ResumeTiming();
  }
  state.counters["wall_gap_ms"] = double(worst.wallMs);
  bench::reportAgainstBudget(state, "gap_ms", double(worst.ownMs), kBudgetMs,
                             closed ? "closed: the load opens the clip"
                                    : "playing: the clip's movie open, a source on it");
  QKStatChecker::reset();
}

}  // namespace

BENCHMARK(RamLoadMainLoop)
    ->ArgName("closed")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
