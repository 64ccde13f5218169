#include "platform/foundation/Lifetime.h"

#include "platform/foundation/MainThread.h"

#include <mutex>

namespace {
std::atomic<std::uint64_t> lateCallCount{0};
}  // namespace

Lifetime::Lifetime(Calls calls)
    : state_(std::make_shared<State>(calls == Calls::TakeTurns)),
      target_(std::make_shared<char>(0)) {}

void Lifetime::end() {
  if (state_->ended.exchange(true, std::memory_order_acq_rel)) return;
  // Waits for the calls under way on other threads; later ones see `ended`.
  { std::unique_lock<std::shared_mutex> wait(state_->calls); }
  // Waits for a call taking its turn on another thread; inside a call on
  // this thread the turn is ours already.
  if (state_->takeTurns) {
    std::lock_guard<std::recursive_mutex> wait(state_->turns);
  }
  target_.reset();
}

bool Lifetime::ended() const { return state_->ended.load(std::memory_order_acquire); }

Lifetime::Weak Lifetime::weak() const { return Weak(state_); }

std::shared_ptr<const void> Lifetime::target() const { return ended() ? nullptr : target_; }

std::uint64_t Lifetime::lateCalls() { return lateCallCount.load(std::memory_order_relaxed); }

void Lifetime::countLate() { lateCallCount.fetch_add(1, std::memory_order_relaxed); }

bool Lifetime::Weak::expired() const {
  const std::shared_ptr<State> state = state_.lock();
  return !state || state->ended.load(std::memory_order_acquire);
}

bool Lifetime::Weak::onMainThread() { return MainThread::isMainThread(); }
