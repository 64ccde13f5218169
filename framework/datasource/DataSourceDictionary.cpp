#include "framework/datasource/DataSourceDictionary.h"

#include "framework/datasource/DataSource.h"
#include "framework/datasource/DataSourceHolder.h"

#include <algorithm>

std::shared_ptr<DataSource> DataSourceDictionary::dataSourceForKeyArray(const KeyPath& path,
                                                                        qsizetype from) const {
  if (from < 0 || from >= path.size()) return nullptr;
  const ReadGate::Section read;
  const DataSourceDictionary* level = this;
  for (;;) {
    const Entry* entry = level->find(path.at(from), read);
    if (!entry) return nullptr;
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

const DataSourceDictionary::Entry* DataSourceDictionary::find(const QString& key,
                                                              const ReadGate::Section& read) const {
  const Entries* entries = entries_.get(read);
  if (!entries) return nullptr;
  const auto it =
      std::lower_bound(entries->begin(), entries->end(), key,
                       [](const Entry& entry, const QString& name) { return entry.name < name; });
  return it != entries->end() && it->name == key ? &*it : nullptr;
}

DataSourceDictionary::Insertion DataSourceDictionary::setObject(std::shared_ptr<DataSource> node,
                                                                const QString& key) {
  Insertion result;
  if (!node) return result;
  Replaced replaced;  // retired after the lock
  const std::lock_guard<std::mutex> guard(mutex_);
  if (closed_) return result;
  DataSource& stored = *node;
  stored.unlessDeleted([&] {
    auto& slot = map_[KeyPathAdditions::ownCopy(key)];
    result.displaced = std::exchange(slot, std::move(node));
    result.inserted = true;
  });
  if (result.inserted) {
    if (result.displaced.get() != &stored) replaced.order = publishEntriesLocked();
    replaced.node = result.displaced;
  }
  return result;
}

std::shared_ptr<DataSource> DataSourceDictionary::setObjectIfAbsent(
    const std::shared_ptr<DataSource>& node, const QString& key, bool* inserted) {
  *inserted = false;
  Replaced replaced;  // retired after the lock
  const std::lock_guard<std::mutex> guard(mutex_);
  if (closed_) return nullptr;
  const auto [it, added] = map_.try_emplace(KeyPathAdditions::ownCopy(key), node);
  *inserted = added;
  if (added) replaced.order = publishEntriesLocked();
  return it->second;
}

std::shared_ptr<DataSource> DataSourceDictionary::removeObjectForKey(const QString& key) {
  Replaced replaced;  // retired after the lock
  const std::lock_guard<std::mutex> guard(mutex_);
  const auto it = map_.find(key);
  if (it == map_.end()) return nullptr;
  replaced.node = std::move(it->second);
  map_.erase(it);
  replaced.order = publishEntriesLocked();
  return replaced.node;
}

bool DataSourceDictionary::removeObjectForKey(const QString& key, const DataSource* ifIdenticalTo) {
  return removeIdentical(key, ifIdenticalTo, true);
}

bool DataSourceDictionary::takeOutForMove(const QString& key, const DataSource* node) {
  return removeIdentical(key, node, false);
}

bool DataSourceDictionary::removeIdentical(const QString& key, const DataSource* node,
                                           bool evenWhenClosed) {
  Replaced replaced;  // retired after the lock
  const std::lock_guard<std::mutex> guard(mutex_);
  if (closed_ && !evenWhenClosed) return false;
  const auto it = map_.find(key);
  if (it == map_.end() || it->second.get() != node) return false;
  replaced.node = std::move(it->second);
  map_.erase(it);
  replaced.order = publishEntriesLocked();
  return true;
}

bool DataSourceDictionary::insertAndPlace(const std::shared_ptr<DataSource>& node,
                                          const QString& key,
                                          const std::shared_ptr<DataSourceHolder>& parent,
                                          DataSourceController* dsc) {
  if (!node || key.isNull()) return false;
  node->setSourceName(key);
  const Insertion insertion = setObject(node, key);
  if (!insertion.inserted) return false;
  if (insertion.displaced && insertion.displaced != node) insertion.displaced->prepareToBeDeleted();
  node->setParentSource(parent, dsc);
  return true;
}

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
  const Entries* entries = entries_.get(read);
  return entries ? entries->size() : 0;
}

std::vector<std::shared_ptr<DataSource>> DataSourceDictionary::allObjects() const {
  std::vector<std::shared_ptr<DataSource>> nodes;
  const ReadGate::Section read;
  if (const Entries* entries = entries_.get(read)) {
    nodes.reserve(entries->size());
    for (const Entry& entry : *entries) nodes.push_back(entry.node->shared_from_this());
  }
  return nodes;
}

void DataSourceDictionary::DSCProcAll() const {
  const ReadGate::Section read;
  DSCProcAllWhileReading(read);
}

void DataSourceDictionary::DSCProcAllWhileReading(const ReadGate::Section& read) const {
  if (const Entries* const entries = entries_.get(read))
    for (const Entry& entry : *entries) entry.node->DSCProc();
}

ReadGate::Retired DataSourceDictionary::publishEntriesLocked() {
  auto entries = std::make_shared<Entries>();
  entries->reserve(map_.size());
  for (const auto& [name, node] : map_) entries->push_back(Entry{name, node.get()});
  return entries_.publish(std::move(entries));
}
