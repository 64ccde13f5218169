/*
 * Gets work onto the application's thread and runs it there behind one guard that logs what it
 * throws. A call made on that thread runs inline or is queued; from elsewhere it goes through Qt's
 * event queue, wrapped so that ThreadSanitizer can follow the hand-over. The overloads that take a
 * lifetime wrap the work in a liveness check and forward to the plain ones. Delayed and coalesced
 * calls share two maps under one mutex, which is released before the work runs.
 */
#include "platform/foundation/MainThread.h"

#include "platform/foundation/HappensBefore.h"
#include "platform/foundation/Lifetime.h"
#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <exception>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace {

void runGuarded(const MainThread::Work& work) {
  try {
    if (work) work();
  } catch (const std::exception& e) {
    Log::line(QStringLiteral("\t\terr: caught exception on main thread: %1").arg(e.what()));
  } catch (...) {
    Log::line("\t\terr: caught unknown exception on main thread");
  }
}

// Work on its way to the main thread through Qt's event queue. Qt moves it
// once into the queued call it makes; each construction publishes the new
// address, and the call observes it before touching anything else, so
// ThreadSanitizer sees the ordering that Qt's own queue lock gives (Qt is
// not instrumented).
template <class Fn>
class HandedWork {
 public:
  explicit HandedWork(Fn fn) : fn_(std::move(fn)) { HappensBefore::publish(this); }
  HandedWork(HandedWork&& other) noexcept : fn_(std::move(other.fn_)) {
    HappensBefore::publish(this);
  }
  HandedWork(const HandedWork& other) : fn_(other.fn_) { HappensBefore::publish(this); }
  HandedWork& operator=(const HandedWork&) = delete;
  HandedWork& operator=(HandedWork&&) = delete;
  // A blocking call is destroyed by the waiting thread, after the main
  // thread ran it.
  ~HandedWork() { HappensBefore::observe(this); }

  void operator()() const {
    HappensBefore::observe(this);
    fn_();
    // Pairs with the observe in the destructor, so what the call wrote is ordered before its
    // destruction on the waiting thread.
    HappensBefore::publish(this);
  }

 private:
  Fn fn_;
};

QObject* mainContext() { return QCoreApplication::instance(); }

struct DelayedCalls {
  std::mutex mutex;
  // Generation per target: a delayed call runs only if its target's
  // generation has not moved on (cancel bumps it).
  std::unordered_map<const void*, unsigned long> generation;
  // While a key is in here, a further request for it replaces the work and queues nothing.
  std::unordered_map<const void*, MainThread::Work> coalesced;
};

DelayedCalls& delayed() {
  static DelayedCalls calls;
  return calls;
}

// The check is made when the wrapped work runs, not when it is handed over, so an object that ends
// in between is covered too.
MainThread::Work whileAlive(const Lifetime::Weak& weak, MainThread::Work work) {
  return [weak, work = std::move(work)] { weak.run(work); };
}

MainThread::Work whileAlive(const Lifetime& lifetime, MainThread::Work work) {
  return whileAlive(lifetime.weak(), std::move(work));
}

}  // namespace

void MainThread::run(const Lifetime& lifetime, Work work) {
  run(whileAlive(lifetime, std::move(work)));
}

void MainThread::run(const Lifetime& lifetime, Work work, Work afterTurn) {
  // Both parts travel in one call, so no other queued work gets between them. `afterTurn` is
  // called without a test for empty, so pass a callable one.
  run([weak = lifetime.weak(), work = std::move(work), afterTurn = std::move(afterTurn)] {
    if (weak.run(work)) afterTurn();
  });
}

void MainThread::post(const Lifetime& lifetime, Work work) {
  post(whileAlive(lifetime, std::move(work)));
}

void MainThread::run(const Lifetime::Weak& lifetime, Work work) {
  run(whileAlive(lifetime, std::move(work)));
}

void MainThread::post(const Lifetime::Weak& lifetime, Work work) {
  post(whileAlive(lifetime, std::move(work)));
}

void MainThread::coalesce(const void* key, const Lifetime::Weak& lifetime, Work work) {
  coalesce(key, whileAlive(lifetime, std::move(work)));
}

// `cancel(target)` and the end of the lifetime each stop the call on their own: the generation is
// compared first, then the wrapped work asks the lifetime.
void MainThread::runLater(const void* target, const Lifetime& lifetime, double delaySeconds,
                          Work work) {
  runLater(target, delaySeconds, whileAlive(lifetime, std::move(work)));
}

void MainThread::coalesce(const void* key, const Lifetime& lifetime, Work work) {
  coalesce(key, whileAlive(lifetime, std::move(work)));
}

// False on every thread while there is no application object; `run` then goes on to `post`, which
// logs and drops the work.
bool MainThread::isMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void MainThread::run(Work work) {
  // Inline work finishes before `run` returns and so overtakes work that was posted earlier and is
  // still queued.
  if (isMainThread()) {
    runGuarded(work);
    return;
  }
  post(std::move(work));
}

void MainThread::post(Work work) {
  QObject* context = mainContext();
  if (!context) {
    Log::line("\t\terr: no application: main-thread work dropped");
    return;
  }
  QMetaObject::invokeMethod(context, HandedWork([work = std::move(work)] { runGuarded(work); }),
                            Qt::QueuedConnection);
}

void MainThread::runAndWait(Work work) {
  // A blocking queued call to the caller's own thread would deadlock, so the main thread runs the
  // work directly.
  if (isMainThread()) {
    runGuarded(work);
    return;
  }
  QObject* context = mainContext();
  if (!context) {
    Log::line("\t\terr: no application: main-thread work dropped");
    return;
  }
  // The work's writes happen before the caller goes on (Qt's semaphore is
  // as invisible to ThreadSanitizer as its queue).
  QMetaObject::invokeMethod(context, HandedWork([&work] {
                              runGuarded(work);
                              HappensBefore::publish(&work);
                            }),
                            Qt::BlockingQueuedConnection);
  HappensBefore::observe(&work);
}

void MainThread::runLater(const void* target, double delaySeconds, Work work) {
  unsigned long gen;
  {
    std::lock_guard<std::mutex> lock(delayed().mutex);
    // The generation is read now, not when the timer starts, so a cancel that comes before the
    // main thread takes the post still counts. A new target starts at 0: after one `cancel` it is
    // 1, the waiting call holding 0 returns without running, and a later `runLater` takes 1 and
    // runs.
    gen = delayed().generation[target];
  }
  // Rounds to the nearest millisecond: 0.0126 s gives 12.6 + 0.5 = 13.1, cut to 13. Zero and
  // negative delays become 0.
  const int ms = delaySeconds <= 0 ? 0 : static_cast<int>(delaySeconds * 1000.0 + 0.5);
  // The timer is started from the main thread, so the delay counts from when that thread takes the
  // posted call.
  post([target, gen, ms, work = std::move(work)] {
    QTimer::singleShot(ms, mainContext(), [target, gen, work] {
      {
        // The lock ends with this block because the work may itself call `runLater` or `cancel`,
        // which take the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(delayed().mutex);
        auto it = delayed().generation.find(target);
        if (it == delayed().generation.end() || it->second != gen) return;
      }
      runGuarded(work);
    });
  });
}

// Work that has already passed the generation check is neither stopped nor waited for.
void MainThread::cancel(const void* target) {
  std::lock_guard<std::mutex> lock(delayed().mutex);
  ++delayed().generation[target];
}

void MainThread::coalesce(const void* key, Work work) {
  {
    std::lock_guard<std::mutex> lock(delayed().mutex);
    // The request that creates the entry is the one that goes on to post; the insertion takes a
    // copy, which leaves `work` intact for the replacement below.
    auto [it, inserted] = delayed().coalesced.try_emplace(key, work);
    if (!inserted) {
      it->second = std::move(work);
      return;
    }
  }
  post([key] {
    Work latest;
    {
      std::lock_guard<std::mutex> lock(delayed().mutex);
      auto it = delayed().coalesced.find(key);
      if (it == delayed().coalesced.end()) return;
      // The entry goes before the work runs, so a request made during the work makes a new entry
      // and queues another call instead of being lost.
      latest = std::move(it->second);
      delayed().coalesced.erase(it);
    }
    runGuarded(latest);
  });
}

bool MainThread::processUntil(const std::function<bool()>& done, double timeoutSeconds) {
  QElapsedTimer timer;
  timer.start();
  const qint64 limit = static_cast<qint64>(timeoutSeconds * 1000.0);
  while (!done()) {
    // `done` is asked once more at the limit, since the last round may have met it.
    if (timer.elapsed() > limit) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents();
    QThread::msleep(1);
  }
  return true;
}

void MainThread::runPending() {
  if (isMainThread()) QCoreApplication::sendPostedEvents();
}
