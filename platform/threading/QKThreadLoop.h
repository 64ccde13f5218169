#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A thread that calls a procedure once per interval on a steady clock. Calls
// are scheduled at start + k × interval, so the period does not drift; a call
// that outlasts one or more intervals is followed by the next whole interval
// boundary, never by a burst of catch-up calls. Exceptions thrown by the
// procedure are caught and logged, and the loop goes on.
//
// The thread owns what it runs on (the procedure and the loop's state,
// through a shared_ptr), so a loop may leave a thread stuck in its
// procedure (`stopWithin`) and go: the procedure, and what it holds, stays
// with the thread until it returns.
class QKThreadLoop {
 public:
  using Procedure = std::function<void()>;

  QKThreadLoop(double intervalSeconds, Procedure procedure, QString name = QStringLiteral("QKThreadLoop"));
  ~QKThreadLoop();
  QKThreadLoop(const QKThreadLoop&) = delete;
  QKThreadLoop& operator=(const QKThreadLoop&) = delete;

  // From the loop's own procedure (after a stop there) the loop goes on.
  void start();
  // Ends the calls and joins the thread (from the loop's own procedure it
  // only asks the loop to end; the destructor or the next start joins).
  void stop();
  // Ends the calls and waits `seconds` at most for the thread; answers
  // whether it ended. One still in the procedure then is detached: it ends
  // once the procedure returns, making no further call.
  bool stopWithin(double seconds);
  bool running() const { return shared_->running.load(); }

  double interval() const { return shared_->interval.load(); }
  void setInterval(double seconds);
  unsigned long long callCount() const { return shared_->calls.load(); }

 private:
  struct Shared {
    Shared(double intervalSeconds, Procedure call, QString threadName)
        : interval(intervalSeconds), procedure(std::move(call)), name(std::move(threadName)) {}
    std::atomic<double> interval;
    const Procedure procedure;
    const QString name;
    std::atomic<bool> running{false};
    std::atomic<unsigned long long> calls{0};
    std::mutex wakeMutex;
    std::condition_variable wake;
    std::condition_variable ended;
    bool finished = false;  // under wakeMutex: the thread is past its last call
  };
  static void threadMain(const std::shared_ptr<Shared>& shared);
  void join();

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};
