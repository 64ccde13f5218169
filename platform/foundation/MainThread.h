#pragma once

#include "platform/foundation/Lifetime.h"

#include <functional>

// Work handed to the main thread (the Qt event loop of the application).
// Every function here may be called from any thread. Work that throws is
// caught and logged.
class MainThread {
 public:
  using Work = std::function<void()>;

  static bool isMainThread();

  // Runs `work` on the main thread: inline when already there, otherwise
  // queued; returns at once.
  static void run(Work work);
  // Always queued, even on the main thread (runs on a later event-loop pass).
  static void post(Work work);
  // Runs `work` on the main thread and waits for it: inline when already
  // there. Never call it while holding a lock the main thread may take.
  static void runAndWait(Work work);

  // Runs `work` after `delaySeconds` on the main thread. `target` identifies
  // the caller so that its pending calls can be cancelled together.
  static void runLater(const void* target, double delaySeconds, Work work);
  static void cancel(const void* target);

  // Coalesced request: while one request for `key` is pending, further ones
  // are dropped (the pending one runs the latest `work`). Used for view
  // refreshes requested from the tick, MIDI, OSC and audio threads.
  static void coalesce(const void* key, Work work);

  // The same for work that uses an object that may go first: the work runs
  // only while the object's lifetime has not ended (a late call does
  // nothing and is counted in Lifetime::lateCalls).
  static void run(const Lifetime& lifetime, Work work);
  static void post(const Lifetime& lifetime, Work work);
  static void runLater(const void* target, const Lifetime& lifetime, double delaySeconds,
                       Work work);
  static void coalesce(const void* key, const Lifetime& lifetime, Work work);
  // The same, then `afterTurn` right after `work` once the call has let go
  // of the object's turn (only if `work` ran): what waits for another thread
  // that may wait for that turn (stopping a learn whose delivery fires one
  // of the object's actions) goes there, holding what `work` left it and
  // not the object.
  static void run(const Lifetime& lifetime, Work work, Work afterTurn);
  // The same through a handle taken before, for a caller that must not
  // touch the object (a worker's job that may outlive it, a delegate).
  static void run(const Lifetime::Weak& lifetime, Work work);
  static void post(const Lifetime::Weak& lifetime, Work work);
  static void coalesce(const void* key, const Lifetime::Weak& lifetime, Work work);

  // Runs the main thread's pending work until `done` answers true or the
  // time runs out; answers `done()`. For tests and synchronous shutdown.
  static bool processUntil(const std::function<bool()>& done, double timeoutSeconds);
  // On the main thread: runs the work already handed to it, once.
  static void runPending();
};
