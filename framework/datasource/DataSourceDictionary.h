#pragma once

#include "framework/datasource/KeyPath.h"
#include "platform/threading/Published.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class DataSource;
class DataSourceController;
class DataSourceHolder;

// One level of the data-source tree: the named children of a holder, or the
// controller's roots. Names are kept in ascending order by plain
// (case-sensitive) comparison.
//
// Each change publishes the level anew as one array of (name, node) in name
// order that is never changed afterwards (Published), and retires the array
// it replaced. Readers (lookups, walks, the tick) read that array inside a
// read section and take no lock, so a reader never waits and may change the
// level it reads. Writers take the level's mutex, one at a time; a node
// taken out is retired too, so it lives on while a reader may still hold
// it, and a reader that starts after the change returns never sees it.
// Nodes leave the level as shared_ptrs handed back to the caller, so none
// is destroyed under the mutex.
class DataSourceDictionary {
 public:
  using Map = std::map<QString, std::shared_ptr<DataSource>>;

  DataSourceDictionary() = default;
  DataSourceDictionary(const DataSourceDictionary&) = delete;
  DataSourceDictionary& operator=(const DataSourceDictionary&) = delete;

  // The node at path[from …] below this level, holders descended in one read
  // section. Null when a name is missing or a leaf has names left over.
  std::shared_ptr<DataSource> dataSourceForKeyArray(const KeyPath& path, qsizetype from = 0) const;
  std::shared_ptr<DataSource> objectForKey(const QString& key) const;

  struct Insertion {
    bool inserted = false;
    std::shared_ptr<DataSource> displaced;  // what stood under the key before
  };
  // Stores the node under the key, replacing what was there; refused for a
  // node that is deleted (checked under the level's lock and the node's).
  Insertion setObject(std::shared_ptr<DataSource> node, const QString& key);
  // Stores the node unless something stands under the key; answers the node
  // now under the key (null when the write was refused).
  std::shared_ptr<DataSource> setObjectIfAbsent(const std::shared_ptr<DataSource>& node,
                                                const QString& key, bool* inserted);
  // Removes and answers the entry under the key (null: none, or refused).
  std::shared_ptr<DataSource> removeObjectForKey(const QString& key);
  // Removes the entry only when it is this very node.
  bool removeObjectForKey(const QString& key, const DataSource* ifIdenticalTo);
  // Takes the node out to move it elsewhere: only when it is this very node
  // and the level is not closed (a holder being deleted takes its children
  // with it).
  bool takeOutForMove(const QString& key, const DataSource* node);

  // Names the node after the key, stores it, prepares a node it displaced for
  // deletion (so that node's subscribers hear of it) and places the node
  // under `parent` (null: a root).
  bool insertAndPlace(const std::shared_ptr<DataSource>& node, const QString& key,
                      const std::shared_ptr<DataSourceHolder>& parent, DataSourceController* dsc);

  // Refuses every later insertion and move out (a holder being deleted) and
  // answers the children at that moment, for the deletion's walk: a node
  // inserted or moved concurrently is either refused or in the answer.
  std::vector<std::shared_ptr<DataSource>> close();

  std::size_t count() const;
  // A copy of the children, in name order, for walks that call out.
  std::vector<std::shared_ptr<DataSource>> allObjects() const;

  // Every child's tick step, in name order, through the published array;
  // takes no lock and never waits.
  void DSCProcAll() const;
  // The same, by a caller inside a read section already (the tick).
  void DSCProcAllWhileReading(const ReadGate::Section& read) const;

  // Calls `visit(name, node)` in name order over the level as it stands when
  // the call begins; `visit` may change the level (it does not see that).
  template <class Visit>
  void forEach(Visit&& visit) const {
    const ReadGate::Section read;
    if (const Entries* entries = entries_.get(read))
      for (const Entry& entry : *entries) visit(entry.name, entry.node->shared_from_this());
  }

 private:
  // Removes the entry only when it is this very node; a closed level keeps
  // it unless `evenWhenClosed`.
  bool removeIdentical(const QString& key, const DataSource* node, bool evenWhenClosed);
  struct Entry {
    QString name;
    DataSource* node;  // owned by map_, or retired with the array that held it
  };
  using Entries = std::vector<Entry>;
  // What a change leaves to retire once the mutex is let go: the array it
  // replaced and the node it took out.
  struct Replaced {
    ReadGate::Retired order;
    std::shared_ptr<DataSource> node;
    ~Replaced() { ReadGate::retire(std::move(node)); }
  };
  // After a change of the map (mutex held): publishes the map anew; the
  // array replaced is retired when the answer goes.
  [[nodiscard]] ReadGate::Retired publishEntriesLocked();
  // The published entry under the key, or null; inside the caller's section.
  const Entry* find(const QString& key, const ReadGate::Section& read) const;

  // Writers one at a time; held over a node's identity lock (a leaf).
  std::mutex mutex_;
  Map map_;  // under mutex_: the owners
  // The map as readers see it, in name order.
  Published<const Entries> entries_;
  bool closed_ = false;  // under mutex_
};
