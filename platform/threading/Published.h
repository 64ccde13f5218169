#pragma once

#include "platform/threading/ReadGate.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

// A value that writers replace whole and readers on any thread read with no
// lock: the writer swaps the owner under a mutex and publishes the new
// value's address; the value it replaced is retired through the shared
// ReadGate, so it lives while a reader may still be inside a section that
// read it. Readers read through a Section of the shared gate.
template <class T>
class Published {
 public:
  Published() = default;
  ~Published() { ReadGate::retire(std::move(owner_)); }
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  // The value now (null: none), valid until the section ends.
  T* get(const ReadGate::Section&) const { return current_.load(std::memory_order_seq_cst); }
  // Whether there is a value; compares only (a look before a read).
  bool empty() const { return current_.load(std::memory_order_seq_cst) == nullptr; }

  // The owner now, for a writer or a reader that keeps it past a section.
  std::shared_ptr<T> owner() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return owner_;
  }

  // Replaces the value; the old one is retired when the answer is let go
  // (keep it past the caller's own locks).
  [[nodiscard]] ReadGate::Retired publish(std::shared_ptr<T> next) {
    return update([&](std::shared_ptr<T>& value) { value = std::move(next); });
  }
  // Runs `change` on a copy of the owner under the mutex (writers one at a
  // time) and publishes what it leaves there when that differs.
  template <class Change>
  [[nodiscard]] ReadGate::Retired update(Change&& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<T> next = owner_;
    change(next);
    if (next == owner_) return {};
    std::shared_ptr<T> old = std::exchange(owner_, std::move(next));
    current_.store(owner_.get(), std::memory_order_seq_cst);
    return ReadGate::Retired(std::move(old));
  }

 private:
  mutable std::mutex mutex_;  // a leaf: `change` takes no other lock
  std::shared_ptr<T> owner_;
  std::atomic<T*> current_{nullptr};
};
