// The JACK watch on a machine so busy that the threads libjack starts begin
// to run only after libjack has stopped waiting for them.
#include "platform/midi/QKJackWatch.h"
#include "tests/support/JackServer.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <chrono>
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

}  // namespace

// Every thread of this program is made here; only those made where
// `startsLate` is set are held back.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*function)(void*), void* argument) noexcept {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  if (!startsLate) return create(thread, attributes, function, argument);
  return create(thread, attributes, &runLate, new LateStart{function, argument});
}

namespace {

// The watch is the process's first client (the server's probe has closed),
// so libjack makes its message buffer's thread and the client's own, both
// late: the watch connects all the same, and once both threads have come,
// the process goes on with the watch alive. (Left to itself, libjack gives
// such a thread up after a second and frees the message buffer it is to
// run on; the late thread then calls through freed memory.)
TEST(QKJackWatch, ConnectsWhenLibjackThreadsStartLate) {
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

}  // namespace
