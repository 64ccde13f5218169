/*
 * Counts pre-rolled movies and reads available memory, and turns both into flags that loading
 * threads can poll. Counting a movie up checks memory first and the movie threshold second;
 * counting down rereads memory and lifts the pre-roll stop on the way below the threshold.
 * Warnings are posted to the main thread, where the user's answer may set the stop flag. Renderer
 * vendors are a separate service, with the main thread's last result kept for other threads.
 */
#include "framework/toolkit/QKStatChecker.h"

#include "platform/foundation/Alert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

#include <QFile>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>

#include <array>
#include <atomic>
#include <charconv>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {
const QString kWarningTitle = QStringLiteral("Warning!");

std::atomic<unsigned> cachedCount{0};
// Shared by both warnings: set before a panel is queued and cleared after it is answered. While it
// is set, checkMemoryThreshold answers true.
std::atomic<bool> alertOpen{false};
// Set by the user's choice in the pre-roll warning; lowered when the count drops from 100 to 99,
// or by reset.
std::atomic<bool> stopFlag{false};
// Sticky: once true, checkMemoryThreshold stops reading memory. A decrement or
// updateBelowMemoryThreshold takes a new reading and can clear it.
std::atomic<bool> belowMemory{false};

// The renderer vendors the main thread found last (none: it never looked).
std::mutex vendorMutex;
std::optional<QStringList> knownVendors;
bool vendorLookPosted = false;

// Guards the path and the presenter below; held only long enough to copy or replace them.
std::mutex settingsMutex;
QString memInfoPath = QStringLiteral("/proc/meminfo");
QKStatChecker::Presenter presenter;

QString currentMemInfoPath() {
  std::lock_guard<std::mutex> lock(settingsMutex);
  return memInfoPath;
}

// The first number after "MemAvailable:" at the start of a line, in kB.
std::optional<double> memAvailableIn(std::string_view text) {
  constexpr std::string_view kKey = "MemAvailable:";
  for (std::size_t at = text.find(kKey); at != std::string_view::npos;
       at = text.find(kKey, at + 1)) {
    // A match inside a line is not the key, so the search moves on.
    if (at > 0 && text[at - 1] != '\n') continue;
    // std::from_chars does not skip leading blanks, so they are stepped over here.
    std::size_t number = at + kKey.size();
    while (number < text.size() && (text[number] == ' ' || text[number] == '\t')) ++number;
    double kilobytes = 0;
    const char* first = text.data() + number;
    const char* last = text.data() + text.size();
    const std::from_chars_result read = std::from_chars(first, last, kilobytes);
    if (read.ec == std::errc() && read.ptr != first) return kilobytes;
  }
  return std::nullopt;
}

// Temporary contexts on every screen; main thread only (a surface is made
// there).
QStringList readRendererVendors() {
  QStringList vendors;
  if (!QGuiApplication::instance()) return vendors;
  // Making the temporary contexts current displaces the caller's context, which is therefore
  // remembered and restored after the loop.
  QOpenGLContext* previous = QOpenGLContext::currentContext();
  QSurface* previousSurface = previous ? previous->surface() : nullptr;
  for (QScreen* screen : QGuiApplication::screens()) {
    QOffscreenSurface surface(screen);
    surface.create();
    QOpenGLContext context;
    context.setScreen(screen);
    // A screen whose context cannot be made is left out, so the list may be shorter than the
    // screen list.
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) continue;
    const auto* vendor = reinterpret_cast<const char*>(context.functions()->glGetString(GL_VENDOR));
    if (vendor) vendors << QString::fromLatin1(vendor);
    context.doneCurrent();
  }
  if (previous && previousSurface) previous->makeCurrent(previousSurface);
  return vendors;
}

// Another thread never waits for the main thread (which may be waiting for
// it): it answers what the main thread found last, and when the main thread
// never looked, asks it to look and answers an empty list.
QStringList lastVendorsFound() {
  std::lock_guard<std::mutex> lock(vendorMutex);
  if (knownVendors) return *knownVendors;
  // The exchange lets only the first caller queue a look; the flag falls again when gpuVendorArray
  // has stored its result.
  if (!std::exchange(vendorLookPosted, true))
    MainThread::post([] { QKStatChecker::gpuVendorArray(); });
  return {};
}

int present(const QString& title, const QString& message, const QStringList& buttons, int def) {
  QKStatChecker::Presenter show;
  {
    // The presenter is copied and called after the lock is released. A panel can stay open for
    // long, and availableRAM needs the same mutex to get its path.
    std::lock_guard<std::mutex> lock(settingsMutex);
    show = presenter;
  }
  return show ? show(title, message, buttons, def) : Alert::show(title, message, buttons, def);
}

void showPrerollWarning(unsigned count) {
  const QString message =
      QStringLiteral(
          "The current project now has over %1 pre-rolled movies. This may lead to "
          "performance or stability problems.")
          .arg(count);
  const int answer =
      present(kWarningTitle, message,
              {QStringLiteral("Continue loading"), QStringLiteral("Stop Pre-rolling")}, 0);
  // Answers are button indexes, so 1 is "Stop Pre-rolling"; 0, the default, carries on.
  if (answer == 1) {
    Log::line("err:Blocking prerolling until below threshold");
    stopFlag = true;
  }
  alertOpen = false;
}

void showMemoryWarning() {
  present(kWarningTitle,
          QStringLiteral("ZAPH is running low on available memory. This may result in stability or "
                         "performance issues. Image caching and movie pre-rolling / ramloading may "
                         "be temporarily disabled until more memory is available."),
          {QStringLiteral("Okay")}, 0);
  alertOpen = false;
}
}  // namespace

// The warning is tied to one crossing: with a threshold of 100, the call that takes the count from
// 100 to 101 may warn, while the next one, from 101, does not. Short memory suppresses it.
void QKStatChecker::incrementCachedMovieCount() {
  const unsigned old = cachedCount.fetch_add(1);
  const bool shortOfMemory = checkMemoryThreshold();
  if (shortOfMemory) belowMemory = true;
  if (old != kMovieThreshold || shortOfMemory) return;
  bool expected = false;
  // Only the thread that turns the flag from false to true goes on to post the panel.
  if (!alertOpen.compare_exchange_strong(expected, true)) return;
  Log::line("err:Exceeded movie pre-roll safety threshold");
  const unsigned count = old + 1;
  MainThread::post([count] { showPrerollWarning(count); });
}

void QKStatChecker::decrementCachedMovieCount() {
  // A plain fetch_sub at zero would wrap the unsigned count to its maximum. The loop subtracts
  // only from a nonzero value, and a failed exchange reloads old and tests it again.
  unsigned old = cachedCount.load();
  do {
    if (old == 0) {
      Log::line("\t\terr: more pre-rolled movies released than counted");
      break;
    }
  } while (!cachedCount.compare_exchange_weak(old, old - 1));
  belowMemory = belowPhysicalRAMThreshold();
  // old is the value before the decrement, so this holds just for the step from 100 to 99.
  if (old == kMovieThreshold) {
    stopFlag = false;
    Log::line("err:Below VC threshold, resuming pre-rolling");
  }
}

unsigned QKStatChecker::cachedMovieCount() { return cachedCount.load(); }

// The cheap flags come first, so memory is read only while no shortage is known and no warning is
// open.
bool QKStatChecker::checkMemoryThreshold() {
  if (alertOpen) return true;
  if (belowMemory) return true;
  if (!belowPhysicalRAMThreshold()) return false;
  belowMemory = true;
  Log::line("Err: exceeded memory usage threshold");
  openMemoryWarningAlert();
  return true;
}

void QKStatChecker::openMemoryWarningAlert() {
  // Raised before posting, so callers see a warning as open even while its panel is still waiting
  // in the queue.
  alertOpen = true;
  MainThread::post(&showMemoryWarning);
}

bool QKStatChecker::stopPrerolling() { return stopFlag.load(); }

// Read with plain calls into a buffer: the loader asks before each file of a
// set, and a QFile read whole and split into lines cost the main thread a
// seventh of its time opening ten thousand files.
double QKStatChecker::availableRAM() {
  const QByteArray path = QFile::encodeName(currentMemInfoPath());
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    // /proc files report no size: read until the end rather than by size.
    std::array<char, 16384> text;
    std::size_t used = 0;
    // Starting got at 1 enters the loop; end of file, a read error or a full buffer ends it, and
    // whatever was read is still searched.
    for (ssize_t got = 1; got > 0 && used < text.size();) {
      got = ::read(fd, text.data() + used, text.size() - used);
      if (got > 0) used += std::size_t(got);
    }
    ::close(fd);
    if (const std::optional<double> kilobytes = memAvailableIn(std::string_view(text.data(), used)))
      return *kilobytes;
  }
  Log::line("Failed to get VM statistics.");
  return -2.0;
}

bool QKStatChecker::belowPhysicalRAMThreshold() {
  const double available = availableRAM();
  // A failed reading (-2.0) counts as short of memory. Exactly 102400 kB does not; 102399 does.
  return available < 0.0 || available < kMemoryFloorKilobytes;
}

void QKStatChecker::updateBelowMemoryThreshold() { belowMemory = belowPhysicalRAMThreshold(); }

QStringList QKStatChecker::gpuVendorArray() {
  if (!MainThread::isMainThread()) return lastVendorsFound();
  // The contexts are created before the lock is taken, so other threads asking for the last answer
  // do not wait for them.
  const QStringList vendors = readRendererVendors();
  std::lock_guard<std::mutex> lock(vendorMutex);
  knownVendors = vendors;
  vendorLookPosted = false;
  return vendors;
}

void QKStatChecker::setMemInfoPath(const QString& path) {
  std::lock_guard<std::mutex> lock(settingsMutex);
  memInfoPath = path.isEmpty() ? QStringLiteral("/proc/meminfo") : path;
}

void QKStatChecker::setPresenter(Presenter show) {
  std::lock_guard<std::mutex> lock(settingsMutex);
  presenter = std::move(show);
}

void QKStatChecker::reset() {
  cachedCount = 0;
  alertOpen = false;
  stopFlag = false;
  belowMemory = false;
  // Both setters lock settingsMutex themselves, so it must not be held here: std::mutex is not
  // recursive.
  setMemInfoPath({});
  setPresenter({});
  std::lock_guard<std::mutex> lock(vendorMutex);
  knownVendors.reset();
  vendorLookPosted = false;
}
