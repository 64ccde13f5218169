#pragma once

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

class DataSource;

// What a subscription (DataSourceCall) delivers to. A call holds its target
// through a std::weak_ptr: it never keeps the target alive and it skips a
// target that is gone. So the owner may drop the target at any time.
//
// A target comes in one of two kinds, by how it was made:
// - Plain (any std::shared_ptr): each delivery locks the weak_ptr, so a
//   delivery under way holds the target until the action returns; if the
//   owner dropped it meanwhile, the delivering thread destroys it then.
// - Reclaimed (made by `makeShared` or `shareReclaimed`): its memory outlives
//   every Reclaimer read that may have reached it, so a delivery, always
//   inside such a read, only checks that the target has not expired and
//   calls the action on it (one load instead of two locked operations).
//   When the last owner lets go, the target is destroyed at once on that
//   thread if no read is under way anywhere (the main thread waits a short
//   while for reads on other threads to end, never from inside a read of its
//   own); otherwise the main thread destroys it once those reads have ended.
//   A reclaimed target is therefore never destroyed by a delivery, and
//   never on a thread other than its last owner's or the main thread.
//
// The action is given with the subscription. The operations below are
// optional (no-ops unless overridden) and run on the thread that changes the
// node.
class DataSourceTarget {
 public:
  virtual ~DataSourceTarget() = default;

  // A reclaimed T made from `args`.
  template <class T, class... Args>
  static std::shared_ptr<T> makeShared(Args&&... args) {
    return shareReclaimed(new T(std::forward<Args>(args)...));
  }
  // Takes `object` (new, owned by nothing else) as a reclaimed target: for
  // a class that makes its own instances through a private constructor.
  template <class T>
  static std::shared_ptr<T> shareReclaimed(T* object) {
    static_assert(std::is_base_of_v<DataSourceTarget, T>);
    return std::shared_ptr<T>(object, ReclaimedDeleter(object));
  }

  // The node was placed or moved: its path or name changed.
  virtual void dataSourceNameChanged(DataSource* source) { (void)source; }
  virtual void dataSourceTypeChanged(DataSource* source) { (void)source; }
  // The node this target subscribed to is being deleted; no value follows.
  virtual void currentDataSourceDeletedUnderMe() {}

  // The deleter of a reclaimed target, in its shared_ptr's control block.
  // A subscription that finds it (std::get_deleter) for the very object it
  // points at calls that object by raw pointer, and marks it reached.
  class ReclaimedDeleter {
   public:
    explicit ReclaimedDeleter(DataSourceTarget* target) : target_(target) {}
    ReclaimedDeleter(const ReclaimedDeleter& other)
        : target_(other.target_), reached_(other.reached_.load(std::memory_order_relaxed)) {}
    ReclaimedDeleter& operator=(const ReclaimedDeleter&) = delete;

    void operator()(DataSourceTarget* target) const;
    // The object this deleter's shared_ptr owns.
    DataSourceTarget* target() const { return target_; }
    // A subscription may call the target by raw pointer from now on. Called
    // while the caller holds the target.
    void markReached() { reached_.store(true, std::memory_order_relaxed); }

   private:
    DataSourceTarget* const target_;
    // Never reached: destroyed at once with no barrier (most controls are
    // never bound). Written before an owner's release, read after the last.
    std::atomic<bool> reached_{false};
  };

 private:
  // Destroys `target` now if no read can still be inside one of its
  // actions, else hands it to the main thread to destroy once they end.
  static void retire(DataSourceTarget* target);
};
