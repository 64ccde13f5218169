#pragma once

#include <functional>
#include <memory>

// Lets go of a reference to an object whose destructor may wait for threads
// of its own (a movie joins its decoder, which frees its codec's threads),
// so that the main thread, the render thread or a tick never waits for them
// should theirs be the last reference: on one of the shared worker pool's
// threads the reference goes at once; on any other thread it is handed to
// the pool, which lets go of it there, however many jobs wait. Only while
// the pool shuts down at quit does it go at once on the calling thread.
class WorkerRelease {
 public:
  template <class T>
  static void letGo(std::shared_ptr<T> object) {
    if (!object || onWorker()) return;
    // Held by the job, not only named in it: a job the pool refuses or drops
    // unrun lets go of it as it goes.
    handOver([held = std::move(object)]() mutable { held.reset(); });
  }

  WorkerRelease() = delete;

 private:
  static bool onWorker();
  static void handOver(std::function<void()> release);
};
