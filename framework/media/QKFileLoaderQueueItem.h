#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

class MovieOpening;

// One queued load of the file loader: a path, a file snapshot (restored, or
// copied with a fresh ID), or a relink of a missing file to a new path.
struct QKFileLoaderQueueItem {
  QString fullPath;         // the path to load, or a relink's new path
  long parentUniqueID = 0;  // the destination page or folder
  int index = -1;           // the destination cell, blanks counted; negative: none
  bool isRelinking = false;
  bool isGridIndex = false;
  bool isCopy = false;
  QVariantMap fileSnapshot;
  // A movie snapshot's movie, opened ahead while the item waits its turn.
  std::shared_ptr<MovieOpening> opening;
  bool openingLookedAt = false;  // whether an opening was considered
  // The project a snapshot item was read with: its paths lead from there.
  QString projectPath;

  static QKFileLoaderQueueItem createWithPath(const QString& path, long parentId, int index,
                                              bool isGridIndex) {
    return {path, parentId, index, false, isGridIndex, false, {}, nullptr, false, {}};
  }
  static QKFileLoaderQueueItem createWithSnapshot(const QVariantMap& snapshot, long parentId,
                                                  int index, bool isGridIndex,
                                                  bool isCopy = false) {
    return {{}, parentId, index, false, isGridIndex, isCopy, snapshot, nullptr, false, {}};
  }
  static QKFileLoaderQueueItem createWithRelinkingSnapshot(const QVariantMap& snapshot,
                                                           const QString& path) {
    return {path, 0, 0, true, false, false, snapshot, nullptr, false, {}};
  }
  bool isSnapshotItem() const { return !isRelinking && fullPath.isNull(); }
};
