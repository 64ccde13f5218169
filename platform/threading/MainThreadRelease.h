#pragma once

#include <functional>
#include <memory>

// Shares an object whose destructor must run on the main thread: when the
// last owner lets go there (or there is no main thread), the object goes at
// once; on any other thread it is handed to the main thread to destroy.
class MainThreadRelease {
 public:
  template <class T>
  static std::shared_ptr<T> share(T* object) {
    return std::shared_ptr<T>(object, [](T* owned) {
      if (!mustHandOver()) {
        delete owned;
        return;
      }
      // Held by the call, not only named in it: a call the main thread never
      // runs (the application goes with it still queued) frees it as it goes.
      handOver([held = std::shared_ptr<T>(owned)]() mutable { held.reset(); });
    });
  }

  MainThreadRelease() = delete;

 private:
  // Whether the calling thread is another than a running main thread.
  static bool mustHandOver();
  static void handOver(std::function<void()> destroy);
};
