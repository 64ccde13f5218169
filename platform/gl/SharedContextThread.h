#pragma once

#include "platform/gl/GLContext.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QSurface;

namespace gl {

// A thread with a GL context of its own in the render thread's share group,
// for GL work that must not hold up a frame: the programs it links and the
// textures it fills serve the render thread's contexts once the task that
// made them has finished (each task ends with glFinish). On a renderer that
// draws on the CPU, a program's first draw in a given state makes the
// driver compile that variant; a draw made here makes it for every context
// of the group.
//
// The render thread starts it once its main context exists and stops it
// (joining the task under way) before that context goes. Tasks run in the
// order posted, with the thread's context current; those still queued at
// stop are dropped.
class SharedContextThread {
 public:
  using Task = std::function<void()>;

  SharedContextThread() = default;
  ~SharedContextThread() { stop(); }
  SharedContextThread(const SharedContextThread&) = delete;
  SharedContextThread& operator=(const SharedContextThread&) = delete;

  // Starts the thread, whose context shares with `shareWith` on `surface`
  // (made on the main thread). The thread makes its context at once; a
  // failure is logged and the tasks posted then are dropped.
  void start(QSurface* surface, GLContext* shareWith);
  void stop();
  // Any thread: false when the thread does not run (the task is dropped).
  bool post(Task task);

 private:
  void run(QSurface* surface, GLContext* shareWith);
  bool nextTask(Task& task);

  std::mutex mutex_;  // guards the queue and the flags (held briefly)
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace gl
