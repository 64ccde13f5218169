/*
 * Runs one thread that alternates between posted tasks and a paced frame callback. Other threads
 * change atomics or the task queue and then notify `wake_`; `threadMain` sleeps on it until there
 * is a task, a stop or a due frame. Each pass takes the whole queue, runs it with no lock held,
 * and then decides afresh whether a frame is due. `start` returns only once the thread has
 * accepted or refused to run, and `stop` lets the queued tasks finish before the thread ends.
 */
#include "platform/gl/DisplayLink.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/ThreadName.h"

#include <exception>
#include <future>

namespace gl {

DisplayLink::DisplayLink(QString name) : name_(std::move(name)) {}

DisplayLink::~DisplayLink() { stop(); }

// The link's thread reads `callback_` without a lock, so set it before `start`.
void DisplayLink::setCallback(Callback callback) { callback_ = std::move(callback); }

void DisplayLink::setRefreshRate(double hertz) {
  refreshRate_.store(hertz);
  wake_.notify_all();
}

void DisplayLink::setPaced(bool paced) {
  paced_.store(paced);
  wake_.notify_all();
}

void DisplayLink::setOnDemand(bool onDemand) {
  {
    // Under the lock, the change cannot fall between the link's check and its sleep, where the
    // notification would be lost.
    std::lock_guard<std::mutex> lock(mutex_);
    onDemand_.store(onDemand);
  }
  wake_.notify_all();
}

void DisplayLink::requestFrame() {
  if (frameWanted_.exchange(true)) return;  // asked already: the link knows
  {
    // The link checks for a request under this lock before it sleeps.
    std::lock_guard<std::mutex> lock(mutex_);
  }
  wake_.notify_all();
}

bool DisplayLink::start(Hooks hooks) {
  // `joinable` also covers a thread that has ended but was not joined, as after a `stop` from the
  // link's own thread; another `stop` must join it first.
  if (running_.load() || thread_.joinable()) return false;
  stopping_.store(false);
  std::promise<bool> started;
  std::future<bool> answer = started.get_future();
  Hooks wrapped = std::move(hooks);
  std::function<bool()> threadStarted = std::move(wrapped.threadStarted);
  // Answers on every path, even when the caller's hook throws; without an answer `start` would
  // wait forever.
  wrapped.threadStarted = [threadStarted, &started, this]() {
    bool ok = true;
    try {
      ok = !threadStarted || threadStarted();
    } catch (const std::exception& e) {
      Log::line(QStringLiteral("\t\tcaught exception while starting %1: %2").arg(name_, e.what()));
      ok = false;
    } catch (...) {
      Log::line(QStringLiteral("\t\tcaught exception while starting %1").arg(name_));
      ok = false;
    }
    // Set before the answer, so `post` is accepted as soon as `start` returns true.
    running_.store(ok);
    started.set_value(ok);
    return ok;
  };
  thread_ = std::thread([this, wrapped] { threadMain(wrapped); });
  const bool ok = answer.get();
  if (!ok && thread_.joinable()) thread_.join();
  return ok;
}

void DisplayLink::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
  }
  wake_.notify_all();
  // A thread cannot join itself: called from a task or frame, this only asks for the end.
  if (thread_.joinable() && !isLinkThread()) thread_.join();
}

bool DisplayLink::post(Task task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // `stop` sets its flag under the same lock, so a task accepted here is queued before the link
    // can see the stop, and still runs.
    if (!running_.load() || stopping_.load()) return false;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
  return true;
}

bool DisplayLink::invokeAndWait(Task task) {
  // Posting from the link's own thread and waiting would block the one thread able to run the
  // task.
  if (isLinkThread()) {
    runGuarded(task, "task");
    return true;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  if (!post([task = std::move(task), done] {
        // The destructor signals during unwinding too, so a task that throws still releases the
        // waiting caller.
        struct Signal {
          std::shared_ptr<std::promise<void>> promise;
          ~Signal() { promise->set_value(); }
        } signal{done};
        task();
      }))
    return false;
  finished.wait();
  return true;
}

bool DisplayLink::frameNow() {
  return invokeAndWait([this] { runFrame(FramePacer::Clock::now(), 0); });
}

// An exception leaving the thread's function would terminate the program.
void DisplayLink::runGuarded(const Task& task, const char* what) {
  try {
    task();
  } catch (const std::exception& e) {
    Log::line(QStringLiteral("\t\tcaught exception in %1 %2: %3").arg(name_, what, e.what()));
  } catch (...) {
    Log::line(QStringLiteral("\t\tcaught unknown exception in %1 %2").arg(name_, what));
  }
}

void DisplayLink::runFrame(FramePacer::TimePoint deadline, std::int64_t skipped) {
  if (!callback_) return;
  // The index is the count before this frame, so the first frame has index 0.
  Frame frame{deadline, FramePacer::Clock::now(), skipped, frames_.load()};
  // Asked from here on, also by the frame itself: another frame follows.
  frameWanted_.store(false);
  inFrame_.store(true);
  runGuarded([&] { callback_(frame); }, "callback");
  inFrame_.store(false);
  frames_.fetch_add(1);
}

void DisplayLink::threadMain(Hooks hooks) {
  threadId_.store(std::this_thread::get_id());
  ThreadName::setForThisThread(name_);
  if (!hooks.threadStarted()) {
    threadId_.store(std::thread::id());
    return;
  }
  FramePacer pacer(FramePacer::periodForRate(refreshRate_.load()));
  pacer.reset(FramePacer::Clock::now());
  std::int64_t skipped = 0;
  bool idle = true;  // no frame wanted since the last one ran
  for (;;) {
    std::deque<Task> work;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      auto framesWanted = [&] {
        return paced_.load() && (!onDemand_.load() || frameWanted_.load());
      };
      while (!stopping_.load() && tasks_.empty()) {
        if (framesWanted()) {
          if (pacer.isDue(FramePacer::Clock::now())) break;
          wake_.wait_until(lock, pacer.deadline());
          continue;
        }
        idle = true;
        wake_.wait(lock);
      }
      // Taking the whole queue lets tasks run unlocked and post more work, which waits for the
      // next pass.
      work.swap(tasks_);
      if (stopping_.load() && work.empty()) break;
    }
    for (const Task& task : work) runGuarded(task, "task");
    if (stopping_.load()) continue;  // run what is still queued, then end
    if (!paced_.load()) {
      pacer.reset(FramePacer::Clock::now());
      continue;
    }
    // A task may have woken the link with no frame wanted, or run the wanted one itself through
    // `frameNow`, which clears the request.
    if (onDemand_.load() && !frameWanted_.load()) {
      idle = true;
      continue;
    }
    if (idle) {
      // The first frame asked for after a sleep is due now and has missed
      // nothing, however long the tasks run since the wake took.
      pacer.reset(FramePacer::Clock::now());
      skipped = 0;
      idle = false;
    }
    // A task can end the wait early: woken 5 ms before the boundary, the link runs the task and
    // goes back to waiting.
    if (!pacer.isDue(FramePacer::Clock::now())) continue;
    pacer.setPeriod(FramePacer::periodForRate(refreshRate_.load()));
    runFrame(pacer.deadline(), skipped);
    skipped = pacer.frameDone(FramePacer::Clock::now());
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_.store(false);
  }
  // `threadId_` is cleared only after this hook, so `invokeAndWait` still runs inline within it,
  // while `post` already refuses.
  if (hooks.threadFinishing) runGuarded(hooks.threadFinishing, "shutdown");
  threadId_.store(std::thread::id());
}

}  // namespace gl
