/*
 * Runs queued tasks one at a time on a thread with its own shared GL context. post() fills the
 * queue, run() drains it through nextTask(), and stop() empties it and joins the thread. The queue
 * and both flags are shared under mutex_.
 */
#include "platform/gl/SharedContextThread.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/ThreadName.h"

namespace gl {

void SharedContextThread::start(QSurface* surface, GLContext* shareWith) {
  stop();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before the thread exists, so tasks posted while it is still making its context are
    // queued, not refused.
    running_ = true;
    stopping_ = false;
  }
  thread_ = std::thread([this, surface, shareWith] { run(surface, shareWith); });
}

void SharedContextThread::stop() {
  std::deque<Task> dropped;  // let go after the lock
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    running_ = false;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool SharedContextThread::post(Task task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return false;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

bool SharedContextThread::nextTask(Task& task) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
  // Checked before the queue, so a stop wins over waiting tasks.
  if (stopping_) return false;
  task = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

void SharedContextThread::run(QSurface* surface, GLContext* shareWith) {
  ThreadName::setForThisThread(QStringLiteral("GL helper"));
  std::unique_ptr<GLContext> context;
  try {
    QString error;
    context = GLContext::create(surface, shareWith, &error);
    if (!context) {
      Log::line(QStringLiteral("\t\terr: no GL context for the GL helper thread: %1").arg(error));
      // Declared before the lock and so destroyed after it: the tasks' captures are released with
      // the mutex free.
      std::deque<Task> dropped;
      std::lock_guard<std::mutex> lock(mutex_);
      running_ = false;
      dropped.swap(queue_);
      return;
    }
    Task task;
    while (nextTask(task)) {
      try {
        context->makeCurrent();
        task();
      } catch (const std::exception& e) {
        Log::line(QStringLiteral("\t\tcaught exception in a GL helper task: %1").arg(e.what()));
      } catch (...) {
        Log::line(QStringLiteral("\t\tcaught exception in a GL helper task"));
      }
      // Releases the task's captures now; otherwise they would live until the next task arrives.
      task = nullptr;
    }
    // Destroyed on its own thread, so it is gone once the join in stop() returns.
    context.reset();
  } catch (const std::exception& e) {
    Log::line(QStringLiteral("\t\tcaught exception on the GL helper thread: %1").arg(e.what()));
  } catch (...) {
    Log::line(QStringLiteral("\t\tcaught exception on the GL helper thread"));
  }
}

}  // namespace gl
