#pragma once

#include <functional>
#include <memory>

// Shares an object whose destructor may wait for threads of its own (a
// movie joins its decoder, which frees its codec's threads): the last owner
// never waits for them on the main thread, the render thread or a tick.
// When the last owner lets go on one of the shared worker pool's threads,
// the object goes at once; on any other thread it is handed to the pool to
// destroy. Where the pool takes no job (it shuts down at quit, or its queue
// is full), the object goes at once on the thread that let it go.
class WorkerRelease {
 public:
  template <class T>
  static std::shared_ptr<T> share(T* object) {
    return std::shared_ptr<T>(object, [](T* owned) {
      if (onWorker()) {
        delete owned;
        return;
      }
      // Held by the job, not only named in it: a job the pool refuses or
      // drops unrun frees it as it goes.
      handOver([held = std::shared_ptr<T>(owned)]() mutable { held.reset(); });
    });
  }

  WorkerRelease() = delete;

 private:
  static bool onWorker();
  static void handOver(std::function<void()> destroy);
};
