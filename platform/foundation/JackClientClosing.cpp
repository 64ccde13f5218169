#include "platform/foundation/JackClientClosing.h"

#include "platform/foundation/JackClientOpening.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ThreadName.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace {

// One close: whether it returned, and whether its caller gave up on it.
struct Closing {
  std::mutex mutex;
  std::condition_variable returned;
  bool done = false;
  bool abandoned = false;
};

// The closes that were given up on and have not returned. Never freed: a
// stuck thread may still end while the process exits.
struct Stuck {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
};

Stuck& stuckCloses() {
  static Stuck* stuck = new Stuck;
  return *stuck;
}

std::chrono::duration<double> secondsOf(double seconds) {
  return std::chrono::duration<double>(seconds);
}

void runClose(const std::shared_ptr<std::function<void()>>& close, const QString& name,
              const std::shared_ptr<Closing>& closing) {
  ThreadName::setForThisThread(QStringLiteral("JACK close"));
  try {
    (*close)();
  } catch (const std::exception& e) {
    Log::line(QStringLiteral("\t\terr: closing the JACK client \"%1\" threw: %2")
                  .arg(name, QString::fromUtf8(e.what())));
  } catch (...) {
    Log::line(QStringLiteral("\t\terr: closing the JACK client \"%1\" threw").arg(name));
  }
  *close = nullptr;  // what it holds goes here, before the caller hears
  bool wasAbandoned = false;
  {
    std::lock_guard lock(closing->mutex);
    closing->done = true;
    wasAbandoned = closing->abandoned;
  }
  closing->returned.notify_all();
  if (!wasAbandoned) return;
  Log::line(QStringLiteral("the JACK client \"%1\" left open closed at last").arg(name));
  Stuck& stuck = stuckCloses();
  {
    std::lock_guard lock(stuck.mutex);
    --stuck.count;
  }
  stuck.changed.notify_all();
}

}  // namespace

bool JackClientClosing::close(jack_client_t* client, const QString& name,
                              std::shared_ptr<const void> keepAlive) {
  if (!client) return true;
  // The state lets go on the closing thread, once the close has returned.
  return closeWith(
      [client, name, keepAlive = std::move(keepAlive)]() mutable {
        if (!JackClientOpening::close(client))
          Log::line(QStringLiteral("the JACK client \"%1\" went with its server: an open under "
                                   "way as it shut down lets libjack free it")
                        .arg(name));
        keepAlive.reset();
      },
      name);
}

bool JackClientClosing::closeWith(std::function<void()> close, const QString& name) {
  const double wait = stuck() > 0 ? kStuckWaitSeconds : kWaitSeconds;
  auto closing = std::make_shared<Closing>();
  // Shared, because a thread that cannot be made destroys what was moved
  // into it: the close would be lost, and with it what its callbacks reach.
  // The thread empties it once the close returns, so what it holds is let
  // go there.
  auto job = std::make_shared<std::function<void()>>(std::move(close));
  try {
    std::thread(runClose, job, name, closing).detach();
  } catch (const std::exception& e) {
    // No thread to spare: closed here, waiting as long as it takes.
    Log::line(QStringLiteral("\t\terr: no thread to close the JACK client \"%1\" on: %2")
                  .arg(name, QString::fromUtf8(e.what())));
    if (*job) (*job)();
    return true;
  }
  job.reset();
  std::unique_lock lock(closing->mutex);
  if (closing->returned.wait_for(lock, secondsOf(wait), [&] { return closing->done; })) return true;
  closing->abandoned = true;
  {
    // Counted before its thread can see it abandoned and count it out.
    Stuck& stuck = stuckCloses();
    std::lock_guard stuckLock(stuck.mutex);
    ++stuck.count;
  }
  lock.unlock();
  Log::line(QStringLiteral("\t\terr: the JACK server did not answer within %1 s: the JACK client "
                           "\"%2\" is left open")
                .arg(QString::number(wait), name));
  return false;
}

int JackClientClosing::stuck() {
  Stuck& stuck = stuckCloses();
  std::lock_guard lock(stuck.mutex);
  return stuck.count;
}

bool JackClientClosing::waitUntilNoneStuck(double seconds) {
  Stuck& stuck = stuckCloses();
  std::unique_lock lock(stuck.mutex);
  return stuck.changed.wait_for(lock, secondsOf(seconds), [&] { return stuck.count == 0; });
}
