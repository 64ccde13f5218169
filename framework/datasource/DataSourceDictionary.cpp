/*
 * Keeps one level of the tree in two forms: a map that owns the nodes, changed under the level's
 * mutex, and a published array of sorted chunks that readers walk inside a read section without
 * that mutex. A change edits the map first, then swaps in a copy of the one chunk concerned and
 * publishes a new level. What it replaced is gathered in a Replaced and retired through the read
 * gate once the mutex is let go. Closing a level refuses later insertions and moves but still
 * allows removals.
 */
#include "framework/datasource/DataSourceDictionary.h"

#include "framework/datasource/DataSource.h"
#include "framework/datasource/DataSourceHolder.h"

#include <algorithm>
#include <iterator>
#include <utility>

std::shared_ptr<DataSource> DataSourceDictionary::dataSourceForKeyArray(const KeyPath& path,
                                                                        qsizetype from) const {
  if (from < 0 || from >= path.size()) return nullptr;
  // One section covers the whole descent, because the entries and holders reached on the way are
  // held only by raw pointers.
  const ReadGate::Section read;
  const DataSourceDictionary* level = this;
  for (;;) {
    const Entry* entry = level->find(path.at(from), read);
    if (!entry) return nullptr;
    // With two names and from 0, the first match makes from 1 and descends, the second makes it 2
    // and returns. A node in mid-path that is no holder ends the search with null.
    if (++from == path.size()) return entry->node->shared_from_this();
    const DataSourceHolder* holder = entry->node->asHolder();
    if (!holder) return nullptr;
    level = &holder->elements();
  }
}

std::shared_ptr<DataSource> DataSourceDictionary::objectForKey(const QString& key) const {
  const ReadGate::Section read;
  const Entry* entry = find(key, read);
  return entry ? entry->node->shared_from_this() : nullptr;
}

std::shared_ptr<DataSource> DataSourceDictionary::shared(DataSource* node) {
  return node->shared_from_this();
}

namespace {
template <class Entries>
auto entryAtOrAfter(Entries& entries, const QString& name) {
  return std::lower_bound(entries.begin(), entries.end(), name,
                          [](const auto& entry, const QString& key) { return entry.name < key; });
}
}  // namespace

// Picks the last chunk whose first name is not after the name. With first names "b", "f" and "m",
// "h" gives chunk 1, and "a", before them all, gives 0. No chunk may be empty, since front() is
// read.
template <class Chunks>
std::size_t DataSourceDictionary::chunkFor(const Chunks& chunks, const QString& name) {
  const auto after = std::upper_bound(
      chunks.begin(), chunks.end(), name,
      [](const QString& key, const auto& chunk) { return key < chunk->entries.front().name; });
  return after == chunks.begin() ? 0 : static_cast<std::size_t>(after - chunks.begin() - 1);
}

// The entry returned is valid only while the caller's read section lasts. A level emptied by
// removals is still published, with no chunks, hence the second check.
const DataSourceDictionary::Entry* DataSourceDictionary::find(const QString& key,
                                                              const ReadGate::Section& read) const {
  const Level* level = level_.get(read);
  if (!level || level->chunks.empty()) return nullptr;
  const std::vector<Entry>& entries = level->chunks[chunkFor(level->chunks, key)]->entries;
  const auto it = entryAtOrAfter(entries, key);
  return it != entries.end() && it->name == key ? &*it : nullptr;
}

// Callers declare their Replaced before the lock guard, so this runs after the mutex is released.
DataSourceDictionary::Replaced::~Replaced() {
  for (auto& chunk : chunks) ReadGate::retire(std::move(chunk));
  ReadGate::retire(std::move(node));
}

void DataSourceDictionary::putEntryLocked(const QString& name, DataSource* node,
                                          Replaced& replaced) {
  if (chunks_.empty()) {
    chunks_.push_back(std::make_shared<const Chunk>(Chunk{{Entry{name, node}}}));
    publishLocked(replaced);
    return;
  }
  const std::size_t at = chunkFor(chunks_, name);
  // Readers may be in the published chunk, so the change goes into a copy.
  auto copy = std::make_shared<Chunk>(*chunks_[at]);
  const auto it = entryAtOrAfter(copy->entries, name);
  if (it != copy->entries.end() && it->name == name)
    it->node = node;
  else
    copy->entries.insert(it, Entry{name, node});
  // The old chunk is kept for retiring, while copy still points to the chunk now in the list, so
  // the split below can edit it before it is published.
  replaced.chunks.push_back(std::exchange(chunks_[at], copy));
  if (copy->entries.size() > kMaxChunk) {
    // Nine entries, for example, would split into a lower chunk of four and an upper one of five,
    // inserted right after it to keep the names in order.
    const auto half = copy->entries.begin() + static_cast<std::ptrdiff_t>(copy->entries.size() / 2);
    auto upper = std::make_shared<Chunk>();
    upper->entries.assign(std::make_move_iterator(half),
                          std::make_move_iterator(copy->entries.end()));
    copy->entries.erase(half, copy->entries.end());
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(at) + 1, std::move(upper));
  }
  publishLocked(replaced);
}

void DataSourceDictionary::takeEntryLocked(const QString& name, Replaced& replaced) {
  if (chunks_.empty()) return;
  const std::size_t at = chunkFor(chunks_, name);
  auto copy = std::make_shared<Chunk>(*chunks_[at]);
  const auto it = entryAtOrAfter(copy->entries, name);
  if (it == copy->entries.end() || it->name != name) return;
  copy->entries.erase(it);
  const auto position = chunks_.begin() + static_cast<std::ptrdiff_t>(at);
  replaced.chunks.push_back(*position);
  // An emptied chunk is dropped, as chunkFor needs a first name in each one.
  if (copy->entries.empty())
    chunks_.erase(position);
  else
    *position = std::move(copy);
  publishLocked(replaced);
}

// The level holds raw chunk pointers, kept alive by chunks_ and, once replaced, by the read gate.
// The size comes from the map, so the map must be changed before this is called.
void DataSourceDictionary::publishLocked(Replaced& replaced) {
  auto level = std::make_shared<Level>();
  level->chunks.reserve(chunks_.size());
  for (const auto& chunk : chunks_) level->chunks.push_back(chunk.get());
  level->size = map_.size();
  replaced.order = level_.publish(std::move(level));
}

DataSourceDictionary::Insertion DataSourceDictionary::setObject(std::shared_ptr<DataSource> node,
                                                                const QString& key) {
  Insertion result;
  if (!node) return result;
  Replaced replaced;  // retired after the lock
  const std::lock_guard<std::mutex> guard(mutex_);
  if (closed_) return result;
  DataSource& stored = *node;
  const QString* name = nullptr;
  // The node is stored only if it is not deleted; otherwise the step is skipped and inserted stays
  // false.
  stored.unlessDeleted([&] {
    const auto slot = map_.try_emplace(KeyPathAdditions::ownCopy(key)).first;
    result.displaced = std::exchange(slot->second, std::move(node));
    result.inserted = true;
    name = &slot->first;
  });
  if (result.inserted) {
    // Storing the same node again under its name leaves the entries as they are, so nothing is
    // published.
    if (result.displaced.get() != &stored) putEntryLocked(*name, &stored, replaced);
    replaced.node = result.displaced;
  }
  return result;
}

// The search and the insertion share one hold of the mutex, so of several threads asking for a
// name one inserts and the others get its node. A closed level answers null.
std::shared_ptr<DataSource> DataSourceDictionary::setObjectIfAbsent(
    const std::shared_ptr<DataSource>& node, const QString& key, bool* inserted) {
  *inserted = false;
  Replaced replaced;  // retired after the lock
  const std::lock_guard<std::mutex> guard(mutex_);
  if (closed_) return nullptr;
  const auto [it, added] = map_.try_emplace(KeyPathAdditions::ownCopy(key), node);
  *inserted = added;
  if (added) putEntryLocked(it->first, node.get(), replaced);
  return it->second;
}

std::shared_ptr<DataSource> DataSourceDictionary::removeObjectForKey(const QString& key) {
  Replaced replaced;  // retired after the lock
  const std::lock_guard<std::mutex> guard(mutex_);
  const auto it = map_.find(key);
  if (it == map_.end()) return nullptr;
  replaced.node = std::move(it->second);
  map_.erase(it);
  takeEntryLocked(key, replaced);
  // Returns a second reference, as the one in replaced goes to the read gate.
  return replaced.node;
}

bool DataSourceDictionary::removeObjectForKey(const QString& key, const DataSource* ifIdenticalTo) {
  return removeIdentical(key, ifIdenticalTo, true);
}

bool DataSourceDictionary::takeOutForMove(const QString& key, const DataSource* node) {
  return removeIdentical(key, node, false);
}

// Removes the name only if this very node still stands there, since another may have taken its
// place. A closed level refuses a move but not a plain removal.
bool DataSourceDictionary::removeIdentical(const QString& key, const DataSource* node,
                                           bool evenWhenClosed) {
  Replaced replaced;  // retired after the lock
  const std::lock_guard<std::mutex> guard(mutex_);
  if (closed_ && !evenWhenClosed) return false;
  const auto it = map_.find(key);
  if (it == map_.end() || it->second.get() != node) return false;
  replaced.node = std::move(it->second);
  map_.erase(it);
  takeEntryLocked(key, replaced);
  return true;
}

bool DataSourceDictionary::insertAndPlace(const std::shared_ptr<DataSource>& node,
                                          const QString& key,
                                          const std::shared_ptr<DataSourceHolder>& parent,
                                          DataSourceController* dsc) {
  if (!node || key.isNull()) return false;
  // Named before it is stored, so that readers who find the node see its new name.
  node->setSourceName(key);
  const Insertion insertion = setObject(node, key);
  if (!insertion.inserted) return false;
  // By now setObject has released the mutex, so the displaced node's subscribers are called
  // without it.
  if (insertion.displaced && insertion.displaced != node) insertion.displaced->prepareToBeDeleted();
  node->setParentSource(parent, dsc);
  return true;
}

// Marking and copying under one hold of the mutex means an insertion is either in the returned
// list or refused. The map keeps its nodes.
std::vector<std::shared_ptr<DataSource>> DataSourceDictionary::close() {
  std::vector<std::shared_ptr<DataSource>> children;
  const std::lock_guard<std::mutex> guard(mutex_);
  closed_ = true;
  children.reserve(map_.size());
  for (const auto& entry : map_) children.push_back(entry.second);
  return children;
}

std::size_t DataSourceDictionary::count() const {
  const ReadGate::Section read;
  const Level* level = level_.get(read);
  return level ? level->size : 0;
}

std::vector<std::shared_ptr<DataSource>> DataSourceDictionary::allObjects() const {
  std::vector<std::shared_ptr<DataSource>> nodes;
  const ReadGate::Section read;
  if (const Level* level = level_.get(read)) {
    nodes.reserve(level->size);
    // Shared references let the nodes outlive the read section.
    for (const Chunk* chunk : level->chunks)
      for (const Entry& entry : chunk->entries) nodes.push_back(entry.node->shared_from_this());
  }
  return nodes;
}

void DataSourceDictionary::DSCProcAll() const {
  const ReadGate::Section read;
  DSCProcAllWhileReading(read);
}

// The level is read once, so a change made during the walk shows only in the next one. The
// caller's section must last throughout.
void DataSourceDictionary::DSCProcAllWhileReading(const ReadGate::Section& read) const {
  if (const Level* const level = level_.get(read))
    for (const Chunk* chunk : level->chunks)
      for (const Entry& entry : chunk->entries) entry.node->DSCProc();
}
