#pragma once

#include <mutex>

// How calls from other threads and later times (control actions, queued
// main-thread work) reach an object that may go first: they hold the link
// (a shared_ptr) and call through it; the object cuts it before it goes,
// waiting for a call under way, after which calls do nothing.
//
// Calls from different threads take turns. A call made from inside a call on
// the same thread goes straight through: work done through the link often
// reaches one of the object's own actions at once (binding a control delivers
// the source's current value, a notification or a learn fires a shortcut), and
// that action calls through the link again. A cut from inside a call returns
// at once; the calls under way on that thread finish and later ones do nothing.
//
// Never wait for another thread while inside a call (a join, a run-and-wait,
// removing an observer whose handler calls through the link): that thread may
// be waiting for its turn.
template <class T>
class CutLink {
 public:
  explicit CutLink(T* object) : object_(object) {}

  template <class F>
  void call(F&& f) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (object_) f(*object_);
  }
  void cut() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    object_ = nullptr;
  }

 private:
  std::recursive_mutex mutex_;
  T* object_;
};
