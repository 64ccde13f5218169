#include "platform/foundation/JackClientOpening.h"

#include <jack/thread.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// What the new thread is to run, on its creator's stack: the thread copies
// it out before it says it runs, and touches it no more.
struct Start {
  void* (*function)(void*);
  void* argument;
  std::atomic<bool> running{false};
};

void* runStarted(void* start) {
  auto* handed = static_cast<Start*>(start);
  void* (*function)(void*) = handed->function;
  void* argument = handed->argument;
  handed->running.store(true, std::memory_order_release);
  return function(argument);
}

}  // namespace

void JackClientOpening::makeThreadsRunning() {
  static std::once_flag once;
  std::call_once(once, [] { jack_set_thread_creator(&JackClientOpening::createRunningThread); });
}

// Looked for, not signalled: the new thread wakes nobody (who might take
// its place) before libjack has seen it run.
int JackClientOpening::createRunningThread(pthread_t* thread, const pthread_attr_t* attributes,
                                           void* (*function)(void*), void* argument) {
  Start start{function, argument};
  const int error = pthread_create(thread, attributes, &runStarted, &start);
  if (error != 0) return error;
  while (!start.running.load(std::memory_order_acquire))
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  return 0;
}
