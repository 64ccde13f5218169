#pragma once

#include "platform/foundation/MainThread.h"

#include <shared_mutex>

// A media bin lock (the queue's, the pages') held shared, taken once per call:
// a second shared lock on one thread is undefined and deadlocks behind a
// waiting writer. The main thread waits for it; the MIDI, OSC, tick, clock,
// trigger and render threads only try it (check `owns_lock`) and, while the
// main thread holds it to make a change, hand their call to the main thread.
inline std::shared_lock<std::shared_mutex> lockSharedOrTryOffMain(std::shared_mutex& mutex) {
  if (MainThread::isMainThread()) return std::shared_lock<std::shared_mutex>(mutex);
  return std::shared_lock<std::shared_mutex>(mutex, std::try_to_lock);
}
