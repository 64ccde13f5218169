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
// Each change publishes the level anew (Published) and retires what it
// replaced. Readers (lookups, walks, the tick) read the published level
// inside a read section and take no lock, so a reader never waits and may
// change the level it reads. The level is a list of chunks of (name, node)
// in name order, each chunk never changed once published: a change copies
// the one chunk it touches (at most kMaxChunk entries) and the list of
// chunk addresses, so that a level of tens of thousands of names (an OSC
// peer's addresses) takes a new one in microseconds. Writers take the
// level's mutex, one at a time; a node taken out is retired too, so it
// lives on while a reader may still hold it, and a reader that starts after
// the change returns never sees it.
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
    if (const Level* level = level_.get(read))
      for (const Chunk* chunk : level->chunks)
        for (const Entry& entry : chunk->entries) visit(entry.name, shared(entry.node));
  }

  // Entries a chunk holds at most; a fuller one is split in two.
  static constexpr std::size_t kMaxChunk = 64;

 private:
  // The node's owner, defined where DataSource is whole.
  static std::shared_ptr<DataSource> shared(DataSource* node);
  // Removes the entry only when it is this very node; a closed level keeps
  // it unless `evenWhenClosed`.
  bool removeIdentical(const QString& key, const DataSource* node, bool evenWhenClosed);
  struct Entry {
    QString name;
    DataSource* node;  // owned by map_, or retired with the chunk that held it
  };
  // Entries in name order, never empty.
  struct Chunk {
    std::vector<Entry> entries;
  };
  // What readers see: the chunks in name order (owned by chunks_, or
  // retired when replaced) and the number of entries.
  struct Level {
    std::vector<const Chunk*> chunks;
    std::size_t size = 0;
  };
  using ChunkOwners = std::vector<std::shared_ptr<const Chunk>>;
  // What a change leaves to retire once the mutex is let go: the level and
  // the chunks it replaced, and the node it took out.
  struct Replaced {
    ReadGate::Retired order;
    ChunkOwners chunks;
    std::shared_ptr<DataSource> node;
    ~Replaced();
  };
  // The chunk that holds, or would hold, the name.
  template <class Chunks>
  static std::size_t chunkFor(const Chunks& chunks, const QString& name);
  // After a change of the map (mutex held): the chunks follow it (an entry
  // put in or replaced, or taken out) and the level is published anew.
  void putEntryLocked(const QString& name, DataSource* node, Replaced& replaced);
  void takeEntryLocked(const QString& name, Replaced& replaced);
  void publishLocked(Replaced& replaced);
  // The published entry under the key, or null; inside the caller's section.
  const Entry* find(const QString& key, const ReadGate::Section& read) const;

  // Writers one at a time; held over a node's identity lock (a leaf).
  std::mutex mutex_;
  Map map_;             // under mutex_: the owners
  ChunkOwners chunks_;  // under mutex_: the published level's chunks
  Published<const Level> level_;
  bool closed_ = false;  // under mutex_
};
