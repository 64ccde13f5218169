/*
 * Keeps each registration as a shared entry, indexed by name and object, by observer and by id. A
 * post copies the matching entries under the mutex, releases it, and then calls the handlers in id
 * order. Removal unlinks entries under the same mutex, marks them dead and waits outside it for
 * deliveries on other threads. Two atomics in the entry settle the race between a post that
 * already holds it and its removal.
 */
#include "platform/foundation/NotificationCenter.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

// Held by the indexes and by posts under way, so it outlives its removal until the last post lets
// go of it.
struct NotificationCenter::Entry {
  ObserverId id;
  const void* observer;
  QString name;
  const void* object;
  Handler handler;
  std::atomic<bool> alive{true};
  // Deliveries in progress, counting those that have yet to look at `alive`.
  std::atomic<int> inFlight{0};
};

namespace {
// Entries whose handlers run on this thread right now (a handler may remove
// its own observer, which must not wait for itself).
thread_local std::vector<const void*> deliveringHere;
}  // namespace

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter center;
  return center;
}

size_t NotificationCenter::BucketKeyHash::operator()(
    const std::pair<QString, const void*>& key) const {
  return qHash(key.first) ^ (std::hash<const void*>()(key.second) * 31);
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const void* observer,
                                                               const QString& name,
                                                               const void* object,
                                                               Handler handler) {
  auto entry = std::make_shared<Entry>();
  entry->observer = observer;
  entry->name = name;
  entry->object = object;
  entry->handler = std::move(handler);
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids are given under the lock and rise, which is what delivery order rests on. They start at 1,
  // so a registration does not get the value of `None`.
  entry->id = static_cast<ObserverId>(nextId_++);
  const ObserverId id = entry->id;
  buckets_[{name, object}].emplace(std::uint64_t(id), entry);
  byObserver_[observer].push_back(entry);
  ++namedCount_[name];
  byId_.emplace(std::uint64_t(id), std::move(entry));
  // Raised once the indexes are complete, so a poster that sees the new generation and then asks
  // `hasObservers` gets an answer that counts this entry.
  generation_.fetch_add(1, std::memory_order_release);
  return id;
}

// Takes the entry out of every index but its observer's list.
void NotificationCenter::unlinkLocked(const EntryPtr& entry) {
  const auto bucket = buckets_.find({entry->name, entry->object});
  if (bucket != buckets_.end()) {
    bucket->second.erase(std::uint64_t(entry->id));
    // Emptied buckets and zero counts are erased, so the maps do not grow with names and objects
    // that are no longer observed.
    if (bucket->second.empty()) buckets_.erase(bucket);
  }
  const auto count = namedCount_.find(entry->name);
  if (count != namedCount_.end() && --count->second <= 0) namedCount_.erase(count);
  byId_.erase(std::uint64_t(entry->id));
}

template <class Match>
void NotificationCenter::removeMatching(const void* observer, Match match) {
  std::vector<EntryPtr> removed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto own = byObserver_.find(observer);
    if (own != byObserver_.end()) {
      std::vector<EntryPtr>& entries = own->second;
      // The entries that stay keep their order at the front; the matching ones gather at the back,
      // to be moved out in one piece.
      auto it = std::stable_partition(entries.begin(), entries.end(),
                                      [&](const EntryPtr& e) { return !match(*e); });
      removed.assign(it, entries.end());
      entries.erase(it, entries.end());
      // `entries` refers into this map element and must not be used after the erase.
      if (entries.empty()) byObserver_.erase(own);
      for (const EntryPtr& entry : removed) unlinkLocked(entry);
    }
    generation_.fetch_add(1, std::memory_order_release);
  }
  // Called with the mutex released: a handler being waited for may itself post, add or remove, and
  // would need it.
  retire(removed);
}

void NotificationCenter::removeObserver(const void* observer) {
  removeMatching(observer, [](const Entry&) { return true; });
}

void NotificationCenter::removeObserver(const void* observer, const QString& name,
                                        const void* object) {
  removeMatching(observer, [&](const Entry& e) {
    // An empty name or a null object works as a wildcard here: it matches registrations for any
    // name or object, not just those made with an empty name or null.
    return (name.isEmpty() || e.name == name) && (!object || e.object == object);
  });
}

void NotificationCenter::removeObserver(ObserverId id) {
  if (id == ObserverId::None) return;
  const void* observer = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = byId_.find(std::uint64_t(id));
    if (found == byId_.end()) return;
    observer = found->second->observer;
  }
  // The lock was released after the lookup, so the entry may be gone by now; the match then finds
  // nothing.
  removeMatching(observer, [id](const Entry& e) { return e.id == id; });
}

void NotificationCenter::retire(const std::vector<EntryPtr>& removed) {
  // Must come before the wait. A post raises `inFlight` and then reads `alive`, while this writes
  // `alive` and then reads `inFlight`; with sequentially consistent atomics, either the post sees
  // false or the wait sees its count.
  for (const auto& entry : removed) entry->alive.store(false);
  // Wait for deliveries on other threads to finish; a delivery on this
  // thread is our own caller and finishes after we return.
  for (const auto& entry : removed) {
    // A handler that posts again can be on this thread's stack twice. With `inFlight` at 3 and two
    // deliveries here, the wait ends when the one on the other thread does.
    const int ownDeliveries =
        static_cast<int>(std::count(deliveringHere.begin(), deliveringHere.end(), entry.get()));
    while (entry->inFlight.load() > ownDeliveries) std::this_thread::yield();
  }
}

void NotificationCenter::collectLocked(const QString& name, const void* object,
                                       std::vector<EntryPtr>& into) const {
  const auto bucket = buckets_.find({name, object});
  if (bucket == buckets_.end()) return;
  for (const auto& [id, entry] : bucket->second) into.push_back(entry);
}

void NotificationCenter::post(const QString& name, void* object, const QVariantMap& userInfo) {
  std::vector<EntryPtr> targets;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const QString every;
    collectLocked(name, nullptr, targets);
    if (object) collectLocked(name, object, targets);
    // An empty name already is the key for every name, so collecting it again would deliver twice;
    // the tests on `object` do the same for null.
    if (!name.isEmpty()) {
      collectLocked(every, nullptr, targets);
      if (object) collectLocked(every, object, targets);
    }
  }
  // In the order the observers were added.
  std::sort(targets.begin(), targets.end(),
            [](const EntryPtr& a, const EntryPtr& b) { return a->id < b->id; });
  const Notification note{name, object, userInfo};
  for (const auto& entry : targets) {
    entry->inFlight.fetch_add(1);
    // An entry removed after the targets were collected is skipped here. One added since then is
    // not in the list and waits for the next post.
    if (entry->alive.load()) {
      deliveringHere.push_back(entry.get());
      // A throwing handler must not cut the loop short: the other targets still get the note, and
      // the steps below undo the marks that `retire` waits on.
      try {
        entry->handler(note);
      } catch (const std::exception& e) {
        Log::line(
            QStringLiteral("\t\terr: caught exception in observer of %1: %2").arg(name, e.what()));
      } catch (...) {
        Log::line(QStringLiteral("\t\terr: caught unknown exception in observer of %1").arg(name));
      }
      deliveringHere.pop_back();
    }
    entry->inFlight.fetch_sub(1);
  }
}

bool NotificationCenter::hasObservers(const QString& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Goes by name alone, whatever the object, so it can answer true for a post whose object nobody
  // observes.
  return namedCount_.count(name) > 0 || namedCount_.count(QString()) > 0;
}

void NotificationCenter::postOnMainThread(const QString& name, void* object,
                                          const QVariantMap& userInfo) {
  // The name and user info are copied into the call, but `object` and the center go as bare
  // pointers that the call does not keep alive.
  MainThread::run([this, name, object, userInfo] { post(name, object, userInfo); });
}
