// Ten 720p movies played for a second and stopped, as a show stops a bank of
// clips: what they hold after the stop, and when they let it go.
#include "platform/movie/Movie.h"
#include "platform/movie/MovieClock.h"
#include "tests/support/Eventually.h"
#include "tests/support/TestMovie.h"
#include "tests/support/UnderSanitizer.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int64_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return int64_t(info.uordblks + info.hblkhd);
}

int64_t residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

// Asks each movie for its frame 60 times a second, as the render thread does,
// and keeps the peak of the memory in use.
class Display {
 public:
  explicit Display(const std::vector<std::shared_ptr<Movie>>& movies)
      : movies_(movies), thread_([this] { run(); }) {}
  ~Display() {
    stop_ = true;
    thread_.join();
  }
  int64_t takePeak() { return peak_.exchange(heapInUse()); }

 private:
  void run() {
    auto next = Clock::now();
    while (!stop_) {
      const int64_t display = MovieClock::steady().nowNanos() + 16'666'667;
      for (const auto& movie : movies_) movie->frameForDisplayTime(display);
      const int64_t used = heapInUse();
      int64_t peak = peak_.load();
      while (used > peak && !peak_.compare_exchange_weak(peak, used)) {
      }
      next += std::chrono::microseconds(16'667);
      std::this_thread::sleep_until(next);
    }
  }

  std::vector<std::shared_ptr<Movie>> movies_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> peak_{0};
  std::thread thread_;
};

std::vector<size_t> storeSizes(const std::vector<std::shared_ptr<Movie>>& movies) {
  std::vector<size_t> sizes;
  for (const auto& movie : movies) sizes.push_back(movie->frameStore().size());
  return sizes;
}

// After the stop a movie decodes only the frame it shows. When its decoder
// was behind the play head (a shared or two-core machine), the pictures it
// holds on the way there are no longer shared with the frame store, so they
// come on top of what it held while playing: the frame shown, the one before
// it, one per decoder thread, and the stream's reference pictures. Frames kept
// on the way from a key frame (up to a GOP of 60) would be far more.
constexpr int kPicturesOnTheWay = 6;

TEST(MovieParkMemory, StoppedMoviesHoldNoMoreThanPlayingOnesAndParkToTheirShownFrame) {
  TestClipSpec spec;
  spec.width = 1280;
  spec.height = 720;
  spec.frames = 120;
  spec.gop = TestClipSpec::Gop::Long;
  spec.gopSize = 60;
  QString path;
  Movie::Options options;
  options.audio = false;
  options.decoderThreads = 2;
  const int64_t residentBefore = residentBytes();
  std::vector<std::shared_ptr<Movie>> movies{TestMovie::open(spec, nullptr, options, &path)};
  ASSERT_TRUE(movies.front());
  for (int k = 1; k < 10; ++k) {
    QString error;
    movies.push_back(Movie::openFile(path, &error, options));
    ASSERT_TRUE(movies.back()) << error.toStdString();
  }
  const int64_t frameBytes = int64_t(spec.width) * spec.height * 3 / 2;

  Display display(movies);
  for (const auto& movie : movies) movie->play();
  // Once every movie shows frames, each plays a second.
  ASSERT_TRUE(waitFor(
      [&] {
        const auto sizes = storeSizes(movies);
        return std::find(sizes.begin(), sizes.end(), 0u) == sizes.end();
      },
      10.0));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int64_t playing = display.takePeak();
  const int64_t playingResident = residentBytes();
  for (const auto& movie : movies) movie->stop();
  const auto stopped = Clock::now();
  const std::vector<size_t> atTheStop = storeSizes(movies);

  int64_t afterStop = 0;
  std::vector<size_t> mostAfterStop(movies.size(), 0);
  while (Clock::now() - stopped < std::chrono::milliseconds(4000)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    afterStop = std::max(afterStop, display.takePeak());
    const auto sizes = storeSizes(movies);
    for (size_t k = 0; k < sizes.size(); ++k)
      mostAfterStop[k] = std::max(mostAfterStop[k], sizes[k]);
  }
  // Each movie parks 3 s after the stop; on a loaded machine its decode on the
  // way to the shown frame may end later, and what it frees goes back after.
  // Parked, the movies give back much of what playing added (kept by the heap,
  // all of it stays resident); on a loaded machine, where the stores were
  // small, up to about 40 % stayed.
  const int64_t mayStayResident = (playingResident - residentBefore) * 3 / 5;
  // (The sanitizers' allocators count and keep freed memory their own way.)
  if (!kUnderSanitizer)
    waitFor([&] { return residentBytes() - residentBefore < mayStayResident; }, 6.0);
  const int64_t parkedResident = residentBytes();
  std::fprintf(stderr,
               "in use while playing %.1f MB, at most after the stop %.1f MB; resident before "
               "%.1f MB, playing %.1f MB, 4 s after the stop %.1f MB\n",
               double(playing) / 1e6, double(afterStop) / 1e6, double(residentBefore) / 1e6,
               double(playingResident) / 1e6, double(parkedResident) / 1e6);
  if (!kUnderSanitizer) {
    const int64_t heldOnTheWay = (kPicturesOnTheWay + options.decoderThreads) * frameBytes;
    EXPECT_LE(afterStop, playing + heldOnTheWay * int64_t(movies.size()));
    EXPECT_LT(parkedResident - residentBefore, mayStayResident);
  }
  for (size_t k = 0; k < movies.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_LE(mostAfterStop[k], atTheStop[k] + 2);
    EXPECT_EQ(movies[k]->frameStore().size(), 1u);
    const int64_t now = MovieClock::steady().nowNanos();
    const auto shown = movies[k]->frameForDisplayTime(now);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->index(), movies[k]->frameIndexAt(now));
  }
}

}  // namespace
