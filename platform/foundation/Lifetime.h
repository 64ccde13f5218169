#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

// Says "this may be gone" for every call an object hands to another thread
// or a later time: the object owns a Lifetime and ends it first thing when
// it goes; a call carried through its Weak handle runs only while the
// lifetime has not ended. It is carried in three forms (the folder's
// README names the few plug-in flags kept beside it):
// - A call handed to the main thread: the posting helpers take the lifetime
//   or a handle (MainThread::run/post/runLater/coalesce(lifetime, …)), so
//   no such call writes the check itself (folder_graph holds this).
// - An action of the object that a control, a menu or another thread calls
//   (a slider's or button's action, a shortcut, a trigger thread): set with
//   a handle taken then, its body runs inside `alive.run(…)`.
// - A worker job: one that needs only what it carries takes a handle and
//   posts its answer through it (MainThread::post(weak, …)), so a slow job
//   never holds the end off; WorkerPool::post(lifetime, …) runs a job that
//   uses the object itself under the lifetime.
//
// On the main thread a call only checks (the object goes on the main thread
// too). On any other thread a call holds the end off while it runs: end()
// waits for calls under way on other threads, and calls after it do nothing.
// A call off the main thread never waits for end(): one that finds the
// lifetime ending does nothing. Never wait for the main thread inside such
// a call (a run-and-wait, a join): the main thread may be waiting in end().
//
// An object whose calls must take turns (control actions and shortcuts
// firing on the MIDI, OSC and main threads at once, on state with no lock of
// its own) makes its lifetime with `Calls::TakeTurns`: every call, on the
// main thread too, then waits for its turn, and a call made from inside a
// call on the same thread goes straight through, since work done in a call
// often reaches one of the object's own actions at once (binding a control
// delivers the source's current value, a learnt note still held fires its
// new shortcut). end() from inside a call returns at once: the calls under
// way on that thread finish and later ones do nothing. Never wait for
// another thread inside such a call (a join, a run-and-wait, removing an
// observer whose handler calls in turn): that thread may be waiting for its
// turn.
//
// The token also serves as a subscription target (`target()`): a control
// holds it weakly and finds it gone once the lifetime has ended.
class Lifetime {
 public:
  class Weak;
  enum class Calls { Overlap, TakeTurns };

  explicit Lifetime(Calls calls = Calls::Overlap);
  ~Lifetime() { end(); }
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  // Calls carried after this do nothing; returns once the calls under way
  // on other threads have returned (from inside a call taking its turn: at
  // once). Idempotent.
  void end();
  bool ended() const;

  // Any thread may take a handle, also while the lifetime ends.
  Weak weak() const;
  // A strong reference for a subscription's weak target (null once ended).
  // Taken on the main thread, where the lifetime ends.
  std::shared_ptr<const void> target() const;

  // Calls that arrived after their lifetime had ended (and did nothing),
  // since the program started: a test that makes a call outlive its object
  // sees the count move, whether or not the freed memory would have shown.
  static std::uint64_t lateCalls();

 private:
  struct State {
    explicit State(bool turns) : takeTurns(turns) {}
    const bool takeTurns;
    std::shared_mutex calls;     // shared by calls off the main thread, taken whole by end()
    std::recursive_mutex turns;  // held by every call when calls take turns, and by end()
    std::atomic<bool> ended{false};
  };
  static void countLate();

  const std::shared_ptr<State> state_;  // never replaced: other threads read it
  std::shared_ptr<const void> target_;
};

class Lifetime::Weak {
 public:
  Weak() = default;

  // Runs `f` if the lifetime has not ended and answers whether it ran.
  template <class F>
  bool run(F&& f) const {
    const std::shared_ptr<State> state = state_.lock();
    if (!state || state->ended.load(std::memory_order_acquire)) return late();
    if (state->takeTurns) {
      std::lock_guard<std::recursive_mutex> turn(state->turns);
      if (state->ended.load(std::memory_order_acquire)) return late();
      f();
      return true;
    }
    if (onMainThread()) {
      f();
      return true;
    }
    // Only end() takes the lock whole, after marking the end: a call that
    // cannot share it finds the lifetime ending and does not wait.
    std::shared_lock<std::shared_mutex> hold(state->calls, std::try_to_lock);
    if (!hold.owns_lock()) {
      if (state->ended.load(std::memory_order_acquire)) return late();
      hold.lock();  // the try may fail spuriously
    }
    if (state->ended.load(std::memory_order_acquire)) return late();
    f();
    return true;
  }
  bool expired() const;

 private:
  friend class Lifetime;
  explicit Weak(std::weak_ptr<State> state) : state_(std::move(state)) {}
  static bool onMainThread();
  static bool late() {
    Lifetime::countLate();
    return false;
  }

  std::weak_ptr<State> state_;
};
