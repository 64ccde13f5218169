// The JACK watch, and the MIDI clients around it, on a machine so busy that
// the threads they start begin to run long after they were made.
#include "platform/foundation/JackClientClosing.h"
#include "platform/midi/QKJackWatch.h"
#include "platform/midi/SafeMidiIn.h"
#include "platform/midi/SafeMidiOut.h"
#include "tests/support/Eventually.h"
#include "tests/support/JackServer.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

namespace {

// libjack waits about a second for a thread it starts.
constexpr auto kLateStart = std::chrono::milliseconds(1500);

// While set on a thread, every thread it makes begins to run kLateStart
// after it is made, as on a starved machine.
thread_local bool startsLate = false;

struct LateStart {
  void* (*function)(void*);
  void* argument;
};

void* runLate(void* handed) {
  const LateStart late = *static_cast<LateStart*>(handed);
  delete static_cast<LateStart*>(handed);
  std::this_thread::sleep_for(kLateStart);
  return late.function(late.argument);
}

// While set on a thread, every thread it makes waits, made, until
// `releaseHeld` is set: a thread the machine gives no time until then.
thread_local bool startsHeld = false;
std::atomic<bool> heldMade{false};
std::atomic<bool> releaseHeld{false};

// Set by every thread made through the pthread_create below.
std::atomic<int> madeHere{0};

void* runHeld(void* handed) {
  const LateStart held = *static_cast<LateStart*>(handed);
  delete static_cast<LateStart*>(handed);
  waitFor([] { return releaseHeld.load(); }, 60.0);
  return held.function(held.argument);
}

}  // namespace

// Every thread of this program is made here; only those made where
// `startsLate` or `startsHeld` is set are held back.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*function)(void*), void* argument) noexcept {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  madeHere.fetch_add(1);
  if (startsHeld) {
    heldMade.store(true);
    return create(thread, attributes, &runHeld, new LateStart{function, argument});
  }
  if (!startsLate) return create(thread, attributes, function, argument);
  return create(thread, attributes, &runLate, new LateStart{function, argument});
}

namespace {

// Whether a thread a library makes (here libstdc++'s std::thread) passes
// through the pthread_create above. The ThreadSanitizer build names a
// version for everything the program exports, so the libraries' versioned
// references bind past it: these tests could then hold back no thread.
bool librariesMakeThreadsHere() {
  const int before = madeHere.load();
  std::thread([] {}).join();
  return madeHere.load() != before;
}

constexpr const char* kNotMadeHere =
    "the libraries' threads are not made through this program here";

// The watch is the process's first client (the server's probe has closed),
// so libjack makes its message buffer's thread and the client's own, both
// late: the watch connects all the same, and once both threads have come,
// the process goes on with the watch alive. (Left to itself, libjack gives
// such a thread up after a second and frees the message buffer it is to
// run on; the late thread then calls through freed memory.)
TEST(QKJackWatch, ConnectsWhenLibjackThreadsStartLate) {
  if (!librariesMakeThreadsHere()) GTEST_SKIP() << kNotMadeHere;
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  QKJackWatch watch;
  startsLate = true;
  const bool connected = watch.connect();
  startsLate = false;
  EXPECT_TRUE(connected);
  std::this_thread::sleep_for(kLateStart * 2);
  EXPECT_TRUE(watch.alive());
}

// A controller's client is handed to its closing thread, which the machine
// gives no time, and meanwhile the server dies and ZAPH opens a client to
// list the sources, as its poll does. libjack frees every client of the dead
// server at that open, the controller's too, and the close that ran after
// called through what libjack had freed. The open waits for the close of
// every client of the dead server (the watch's, closed as the manager
// does, and the controller's, still held): it is refused after its wait,
// and the close, coming late, closes a client libjack never freed.
TEST(QKJackWatch, AClientClosedLateAfterItsServerWentHoldsBackTheNextOpen) {
  if (!librariesMakeThreadsHere()) GTEST_SKIP() << kNotMadeHere;
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  QKJackWatch watch;  // says when the server's end has been seen
  ASSERT_TRUE(watch.connect());
  auto controller = std::make_unique<SafeMidiOut>(RtMidi::UNIX_JACK, "controller");
  controller->openVirtualPort("out");
  LogCapture log;

  std::thread serverEnds([&] {
    ASSERT_TRUE(waitFor([] { return heldMade.load(); }, 30.0));
    ASSERT_EQ(::kill(jack.pid(), SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return !watch.alive(); }, 30.0));
    watch.disconnect();
    SafeMidiIn lister(RtMidi::UNIX_JACK, "ZAPH sources");
    releaseHeld.store(true);
  });
  startsHeld = true;
  controller.reset();  // hands the client to its closing thread
  startsHeld = false;
  serverEnds.join();
  releaseHeld.store(true);
  EXPECT_TRUE(JackClientClosing::waitUntilNoneStuck(30.0));
  EXPECT_TRUE(log.contains(QStringLiteral("\"ZAPH sources\" is not opened yet")));
  EXPECT_TRUE(log.contains(QStringLiteral("\"controller\" left open closed at last")));
  EXPECT_FALSE(log.contains(QStringLiteral("went with its server")));
}

}  // namespace
